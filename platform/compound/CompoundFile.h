// Compound files (the OLE Compound File Binary format, versions 3 and 4), as much of them as the
// object-list conversion needs: open a file exclusively and transacted for reading and writing,
// read the root storage's class ID, open a stream of the root storage by name, read, seek and
// write it (a stream may grow, also across the mini-stream cut-off), commit, release.
//
// Transacted: nothing reaches the file before Commit. Commit writes a complete new compound
// file beside the old one, flushes it to the disk and renames it over the old one, so that a
// failure or a crash at any point leaves either the old file or the new one. A commit that keeps
// the old file renames it to its backup name once the new file is on the disk, then the new one
// to the file's name: at every moment the old content stands under the file's name or under the
// backup name (a crash between the two renames leaves it under the backup name alone, with the
// new content under the temporary name). The new file takes the permissions of the file that
// was read (see ReplacementFile), which stays open meanwhile. Every other stream and storage
// keeps its content, and every directory entry its name, class ID, state bits and times.
// Releasing without a commit leaves the file byte for byte as it was.
//
// Exclusive: while one CompoundFile holds a file open, a second Open of it fails, also in
// another process (an advisory lock).
//
// A malformed file is refused by Open with a false result; no input can make it crash, hang,
// read out of bounds or allocate more than the file's size justifies.
//
// Links: a name under which a symbolic link stands (on Windows any reparse point) is refused by
// Open and left as it is; the file is read from the name without following a link, so one put
// there after that check is refused as well, and Commit does not put the new file over a link
// that has taken the old file's name meanwhile.
//
// Every stream is held in memory while the file is open: a file larger than 2 GiB is refused
// (ErrorNumber: the platform's "file too large"), and no stream can be sought or written past 2
// GiB. A commit keeps the file's version (3 or 4) and lays its sectors out anew; directory entries
// keep their indices and tree links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

class Directory;
// The largest compound file that is opened: 2 GiB. A larger one is refused before anything of it
// is read.
inline constexpr std::uint64_t kLargestCompoundFile = std::uint64_t{1} << 31;

// A class ID as the file stores it (16 bytes, the first three fields little-endian).
struct ClassId {
  std::uint8_t bytes[16] = {};
  friend bool operator==(const ClassId&, const ClassId&) = default;
};

class CompoundFileImpl;

// Why the last Open or Commit failed, for the caller to tell its user.
enum class CompoundFailure {
  None,
  NotFound,       // nothing stands under the name, or a directory on the way is missing
  Malformed,      // not a regular file, or not a well-formed compound file
  HeldElsewhere,  // another holder has the file open (also, on Windows, one that shares no
                  // reading of it)
  SymbolicLink,   // a symbolic link (on Windows any reparse point) stands under the name
  SystemError,    // opening, reading, writing or renaming failed: ErrorNumber tells why
};

// A stream of an open compound file; it belongs to the file and is valid until the file is
// released. Reads and writes start at the stream's position and move it on.
class CompoundStream {
 public:
  CompoundStream(const CompoundStream&) = delete;
  CompoundStream& operator=(const CompoundStream&) = delete;

  // Reads up to size bytes; count tells how many arrived (fewer at the end of the stream).
  bool Read(void* buffer, std::size_t size, std::size_t& count);
  // Sets the position, counted from the start of the stream; it may lie past the end (a write
  // there fills the gap with zeros).
  bool Seek(std::uint64_t position);
  // Writes size bytes; a write past the end grows the stream.
  bool Write(const void* data, std::size_t size);
  std::uint64_t Size() const;

 private:
  friend class CompoundFileImpl;
  CompoundStream(CompoundFileImpl& file, std::uint32_t entry) : file_(file), entry_(entry) {}

  CompoundFileImpl& file_;
  std::uint32_t entry_;
  std::uint64_t position_ = 0;
};

class CompoundFile {
 public:
  CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;
  // Releases the file without committing.
  ~CompoundFile();

  // False when the file cannot be opened, is held open elsewhere, stands under a symbolic
  // link, or is not a well-formed compound file; Failure tells which.
  bool Open(const char* path);
  // The same for the entry name of a directory held open, which must stay open while the file
  // is.
  bool Open(const Directory& directory, const char* name);
  bool IsOpen() const;

  // The class ID stored in the root storage's directory entry.
  ClassId RootClassId() const;

  // The stream of that name directly under the root storage (names compared as the format
  // compares them: length first, then letter by letter without case). Null when there is none.
  // Opening the same stream twice gives the same object.
  CompoundStream* OpenStream(std::string_view name);

  // Writes the changed file and puts it in the old one's place. False when any write, the
  // flush or the rename failed (SystemError), or when a symbolic link has taken the file's name
  // meanwhile (SymbolicLink); the old file and the link are then left as they were. The file
  // stays open.
  bool Commit();
  // The same, keeping the old file: it is renamed to backupName, an entry name of the same
  // directory, before the new file takes its name. A file or a symbolic link standing at
  // backupName is replaced (a link as itself, never followed); a directory there fails the
  // commit, as does any other failed rename, with the old file left under its name. When the new
  // file cannot take the name, the old one is put back under it; should that fail as well, it
  // stays under backupName.
  bool Commit(const char* backupName);
  // Closes the file and drops every change not committed.
  void Release();

  // Why the last Open or Commit failed; None after one that succeeded.
  CompoundFailure Failure() const;
  // The system's error number behind the last failed Open or Commit (0 where none lies behind
  // the failure: a malformed file, a link seen before the file was opened).
  int ErrorNumber() const;

 private:
  std::unique_ptr<CompoundFileImpl> impl_;
};

}  // namespace platform
