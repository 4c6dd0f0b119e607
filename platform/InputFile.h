// A file opened for reading its bytes as they are stored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // False when the file cannot be opened (LastError tells why). A regular file larger than
  // largest bytes is refused as soon as it is open, before anything of it is read (LastError:
  // ErrorOf(ErrorKind::FileTooLarge)); the size is the open file's, whatever the name meets later.
  bool Open(const char* path, std::uint64_t largest = UINT64_MAX);
  bool IsOpen() const { return handle_ != kClosed; }
  void Close();

  // Reads up to size bytes into buffer and stores how many arrived in count (0 at the end of
  // the file). False on a read error, with a nonzero LastError.
  bool Read(void* buffer, std::size_t size, std::size_t& count);
  // Reads as Read does the bytes stored from offset on, without moving the read position. Safe
  // to call on several threads at once.
  bool ReadAt(void* buffer, std::size_t size, std::uint64_t offset, std::size_t& count) const;
  // The read position of a regular file, and a move of it; false when it cannot be told or set.
  bool Position(std::uint64_t& offset) const;
  bool SeekTo(std::uint64_t offset);

  // True for a regular file (not a directory, pipe or device).
  bool IsRegular() const;
  // The bytes between the read position and the end of a regular file; false when that cannot
  // be told.
  bool Remaining(std::uint64_t& bytes) const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace platform
