// A file opened for reading its bytes as they are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace platform {

class Directory;

// Whether other programs may write a file while it is open for reading. Opens never exclude
// each other on POSIX; on Windows NoWriters refuses the open while another program writes the
// file (IsSharingRefused holds for the error then), and lets none write it meanwhile.
enum class InputSharing { Everyone, NoWriters };

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept
      : handle_(other.handle_), memory_(std::move(other.memory_)), memoryAt_(other.memoryAt_) {
    other.handle_ = kClosed;
  }
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  // False when the file cannot be opened (LastError tells why). A symbolic link is followed,
  // and a directory is kept open too (its reads fail). A regular file larger than largest bytes
  // is refused as soon as it is open, before anything of it is read (LastError:
  // ErrorOf(ErrorKind::FileTooLarge)); the size is the open file's, whatever the name meets later.
  bool Open(const char* path, std::uint64_t largest = UINT64_MAX);
  // Opens the regular file standing under name in the directory, without following a symbolic
  // link there (refused as the platform refuses a link on the way: ELOOP on POSIX) and without
  // waiting on a FIFO: anything but a regular file is refused (a directory with the platform's
  // "is a directory", the rest with "invalid argument"), and one larger than largest bytes as the
  // open by path refuses it.
  bool Open(const Directory& directory, const char* name,
            InputSharing sharing = InputSharing::Everyone, std::uint64_t largest = UINT64_MAX);
  bool IsOpen() const { return handle_ != kClosed || memory_ != nullptr; }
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
  friend class ReplacementFile;
  friend class ChangeLayer;

  // The operations on a file of the disk, for a file that a directory's change layer does not
  // hold in memory.
  bool OpenOnDisk(const Directory& directory, const char* name, InputSharing sharing,
                  std::uint64_t largest);
  void CloseOnDisk();
  bool ReadOnDisk(void* buffer, std::size_t size, std::size_t& count);
  bool ReadAtOnDisk(void* buffer, std::size_t size, std::uint64_t offset, std::size_t& count) const;
  bool PositionOnDisk(std::uint64_t& offset) const;
  bool SeekToOnDisk(std::uint64_t offset);
  bool IsRegularOnDisk() const;
  bool RemainingOnDisk(std::uint64_t& bytes) const;

  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  // A file that a change layer holds in memory: its bytes, and the read position in them.
  std::shared_ptr<const std::string> memory_;
  std::uint64_t memoryAt_ = 0;
};

}  // namespace platform
