// A binary file that replaces its target only when it is complete and on the disk: the bytes go
// to a temporary file beside the target (the target's name followed by ".cvnvf-tmp"; a name too
// long for that is cut and marked with a hash of the whole name), created
// so that nobody else can read it while it is written (mode 0600 on POSIX; on Windows no other
// open is shared); Commit flushes the data to the disk, gives the temporary file the permissions
// of the file it replaces, and renames it over the target, replacing a file that stands there.
// The permissions are those of the open file the replaced content was read from, never looked up
// by a name that may lead elsewhere by then: on POSIX its owner and group where the process may
// set them, its access control list and other extended attributes (as `cp -a` keeps them), then
// its mode bits, in that order, so that the file is never more readable than the one it
// replaces; on Windows its access list and its read-only, hidden, system and archive attributes.
// A file system that keeps no extended attributes is no failure; any other refusal to take them
// fails the commit. A failed write, flush or rename fails the commit and removes the temporary
// file; the target is then left as it was. Every failing call leaves the platform's error value
// in ErrorNumber.
//
// A caller that puts many files in place together splits Commit in its three parts:
// StartCommit on each file (the data starts on its way to the disk, nobody waits), then
// FinishData on each (waits until the data is there; the waits of files whose writing has
// already begun overlap), then Install on each, in the order the files should take their names.
// Between FinishData and Install the caller may rename other files (the target itself among
// them). Where the platform can flush a whole file system with one call, such a caller may do
// that once for all its files (FlushFileSystem on any of them, after every file's data was
// written) and then FinishFlushedData on each in place of FinishData: the disk's cache is then
// flushed once for all, not once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class ChangeLayer;
class Directory;
class InputFile;

class ReplacementFile {
 public:
  ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Abandons an output that was not committed.
  ~ReplacementFile();

  // Creates the temporary file beside the entry name of the directory, which must stay open
  // until this file is installed or abandoned. model is the open file whose content the result
  // replaces (the file read, which may by then stand under a backup name): the result takes its
  // permissions. Null: the permissions a new file would get. model may be closed once Open
  // returns.
  bool Open(const Directory& directory, const char* name, const InputFile* model);
  // The same for a path, in the working directory: permissionsFrom names the file whose
  // permissions the result takes (opened for reading at once); null means the target itself.
  // When that file cannot be opened, the result gets the permissions a new file would get.
  bool Open(const char* target, const char* permissionsFrom = nullptr);
  bool IsOpen() const;

  // False on a write error; after one, every later write and the commit fail too.
  bool Write(const void* data, std::size_t size);

  // StartCommit, FinishData and Install in a row.
  bool Commit();

  // Gives the file its permissions and starts writing its data to the disk without waiting for
  // it (where the platform cannot, FinishData does all the work).
  bool StartCommit();
  // Waits until the data is on the disk and closes the file.
  bool FinishData();
  // Renames the closed temporary file over the target.
  bool Install();

  // The file system that holds the open temporary file, as a number that tells file systems
  // apart. False when it cannot be had.
  bool FileSystemOf(std::uint64_t& id) const;
  // Flushes everything written to the file system that holds this file to the disk. False when
  // that failed, or the platform has no such call: the files must then be waited for one by one
  // with FinishData. Nothing about this file changes either way.
  bool FlushFileSystem() const;
  // In place of FinishData, after a FlushFileSystem that began once this file's data was
  // written and that succeeded: checks that the data reached the disk without an error and
  // closes the file, without a flush of its own.
  bool FinishFlushedData();

  // Closes and removes the temporary file without touching the target.
  void Abandon();

  bool Failed() const { return failed_; }
  int ErrorNumber() const { return errorNumber_; }

  static std::string TemporaryName(const char* target);

 private:
  // What the result takes from the file it replaces, as the platform keeps it.
  struct Model;

  // The operations on the disk, for a directory that keeps no change layer.
  bool OpenOnDisk(const Directory& directory, const char* name, const InputFile* model);
  bool IsOpenOnDisk() const;
  bool WriteOnDisk(const void* data, std::size_t size);
  bool StartCommitOnDisk();
  bool FinishDataOnDisk();
  bool InstallOnDisk();
  bool FileSystemOfOnDisk(std::uint64_t& id) const;
  bool FlushFileSystemOnDisk() const;
  bool FinishFlushedDataOnDisk();
  void AbandonOnDisk();

  bool Fail(int errorNumber);
  bool CloseFile();
  // Gives the open temporary file the model's permissions.
  bool TakePermissions();
  int Descriptor() const { return static_cast<int>(handle_); }

  std::intptr_t handle_ = -1;  // the open temporary file
  const Directory* directory_ = nullptr;
  std::string target_;     // the name in directory_
  std::string temporary_;  // the temporary file's name while it is this object's, open or closed
  std::unique_ptr<Model> model_;
  std::uint64_t written_ = 0;   // bytes written so far
  std::uint64_t sentUpTo_ = 0;  // bytes already started on their way to the disk
  bool failed_ = false;
  int errorNumber_ = 0;
  // Where the directory keeps its changes in memory: the bytes written so far, which become the
  // target's in the directory's layer when the file is installed.
  std::unique_ptr<std::string> memory_;
  ChangeLayer* layer_ = nullptr;  // the layer it is written for, while memory_ is held
};

}  // namespace platform
