// Text-mode files, the same bytes on every platform. Save files and beta files are opened in
// binary mode and translated here:
//   reading: a carriage return directly before a line feed is dropped; a Ctrl-Z byte (0x1A)
//            ends the input; every other byte is delivered as it is;
//   writing: every line feed is written as carriage return + line feed.
// A written file appears under its name only when it is complete: the output goes to a
// temporary file beside the target, and Commit renames it over the target after every write,
// the flush and the close succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/Directory.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"

namespace platform {

// The largest save file or beta file that is read: 2 GiB. A conversion holds a file in memory
// several times over (its bytes, its tree, its converted text), so a larger one, or a sparse file
// that claims to be larger, is refused before anything of it is read.
inline constexpr std::uint64_t kLargestTextFile = std::uint64_t{1} << 31;

class TextInput {
 public:
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  // False when the file cannot be opened (LastError tells why), when it is neither a regular
  // file nor a directory (a FIFO or a device is never waited for), or when it holds more than
  // kLargestTextFile bytes (LastError: ErrorOf(ErrorKind::FileTooLarge)).
  bool Open(const char* path);
  // The same for the entry name of a directory held open: a regular file only, a symbolic link
  // under the name refused (see InputFile).
  bool Open(const Directory& directory, const char* name);
  bool IsOpen() const { return file_.IsOpen(); }
  void Close();
  // The open file, whose permissions a file that replaces it takes.
  const InputFile& File() const { return file_; }
  // Hands the open file over once nothing more is to be read; the input is then closed.
  InputFile TakeFile();

  // Reads one line as the C library's line reader does: up to size - 1 bytes, stopping after a
  // line feed, and a terminator after them. Returns the number of bytes stored (0 when nothing
  // could be read: end of input or an error).
  std::size_t ReadLine(char* buffer, std::size_t size);

  // Reads up to size bytes; returns how many arrived, fewer than size only at the end of input
  // or on an error (0 then). A large request is read straight into the buffer with few system
  // calls and translated there in bulk.
  std::size_t Read(char* buffer, std::size_t size);

  // Reads up to size bytes as the file stores them: line ends are left as they are (a reader
  // that takes this must drop a carriage return before a line feed itself), but a Ctrl-Z byte
  // still ends the input. Returns how many arrived, fewer than size only at the end of input or
  // on an error.
  std::size_t ReadStored(char* buffer, std::size_t size);

  // Reads what ReadStored would, the bytes of a regular file beyond those already held cut into
  // `parts` ranges that are read at once, each straight into its place. runParts(parts, readPart)
  // must call readPart(i) once for each i below parts, on whichever threads it likes, and return
  // once every call has returned. Any other input is read as ReadStored reads it.
  using PartReader = std::function<void(std::size_t part)>;
  using PartRunner = std::function<void(std::size_t parts, const PartReader& readPart)>;
  std::size_t ReadStoredInParts(char* buffer, std::size_t size, std::size_t parts,
                                const PartRunner& runParts);

  // How many bytes the file holds beyond those read so far, before translation; 0 when that
  // cannot be told (the input may still hold more).
  std::size_t RemainingSizeHint() const;

  // True after a read error (not the end of input); ErrorNumber tells which.
  bool Failed() const { return failed_; }
  int ErrorNumber() const { return errorNumber_; }
  void ClearError() {
    failed_ = false;
    errorNumber_ = 0;
  }

 private:
  // Forgets the file and what was read of it.
  void Restart();
  // Next translated byte, or -1 at the end of input or on an error.
  int Next();
  bool Fill();
  // Moves a held carriage return and what the line reader left in the raw buffer to buffer;
  // returns how many bytes it moved.
  std::size_t TakeHeld(char* buffer, std::size_t size);
  // One read of the file into buffer; 0 at the end or on an error.
  std::size_t ReadRaw(char* buffer, std::size_t size);
  // Reads into buffer and translates in place; 0 at the end of input or on an error.
  std::size_t ReadTranslated(char* buffer, std::size_t size);

  InputFile file_;
  char raw_[8192];
  std::size_t rawCount_ = 0;
  std::size_t rawPos_ = 0;
  bool ended_ = false;      // Ctrl-Z or the end of the file was met
  bool pendingCR_ = false;  // a carriage return ended the last bulk read: the next byte decides
  bool failed_ = false;
  int errorNumber_ = 0;
};

// Copies size bytes to out in the form a text file stores them: each line feed becomes carriage
// return + line feed. out must have room for twice size bytes; returns the bytes stored.
std::size_t StoreLineEnds(const char* data, std::size_t size, char* out);

class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  // An output that was not committed is abandoned: the temporary file is removed, the target is
  // left as it was.

  // Creates the temporary file beside path. permissionsFrom names the file whose permissions
  // the result takes (see ReplacementFile); null means path itself. False when the file cannot
  // be created (ErrorNumber tells why).
  bool Open(const char* path, const char* permissionsFrom = nullptr);
  // The same beside the entry name of a directory held open, taking the permissions of the open
  // file model (null: those of a new file; see ReplacementFile).
  bool Open(const Directory& directory, const char* name, const InputFile* model);
  bool IsOpen() const { return file_.IsOpen(); }

  // Writes size bytes, each line feed as carriage return + line feed. The bytes are gathered and
  // go to the file in large pieces, the rest at the commit. False on a write error; after one,
  // every later write and the commit fail too.
  bool Write(const char* data, std::size_t size);
  bool Write(const char* text);
  // Writes size bytes that are already in the file's form (line ends as carriage return + line
  // feed), as they are, after what is gathered. Same failure rules as Write.
  bool WriteStored(const char* data, std::size_t size);

  // Flushes the data to the disk and renames the temporary file to the target. False (with
  // ErrorNumber set) when anything failed; the temporary file is then removed.
  bool Commit();
  // Commit in its three parts, for a caller that puts many files in place together (see
  // ReplacementFile): the data started on its way to the disk, waited for, the file renamed.
  bool StartCommit();
  bool FinishData();
  bool Install();
  // The flush of the whole file system in place of FinishData (see ReplacementFile).
  bool FileSystemOf(std::uint64_t& id) const { return file_.FileSystemOf(id); }
  bool FlushFileSystem() const { return file_.FlushFileSystem(); }
  bool FinishFlushedData();
  // Closes and removes the temporary file without touching the target.
  void Abandon();

  bool Failed() const { return file_.Failed(); }
  int ErrorNumber() const { return errorNumber_; }

  // The temporary name used for a target: the target's name followed by ".cvnvf-tmp" (see
  // ReplacementFile for a name too long for that).
  static std::string TemporaryName(const char* path) {
    return ReplacementFile::TemporaryName(path);
  }

 private:
  // Starts an output whose temporary file was created (opened) or not.
  bool Opened(bool opened);
  bool Fail();
  // Writes what is gathered to the file and gives the buffer back.
  bool Drain();

  static constexpr std::size_t kBufferSize = 64 * 1024;

  ReplacementFile file_;
  std::unique_ptr<char[]> buffer_;  // the gathered bytes, made at the first write
  std::size_t used_ = 0;
  int errorNumber_ = 0;
};

}  // namespace platform
