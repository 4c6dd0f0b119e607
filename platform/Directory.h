// Directories: one held open, whose entries are reached through it, and the listing of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileIdentity.h"
#include "platform/FileLock.h"

namespace platform {

class ChangeLayer;

// What an entry is by itself; a symbolic link is never looked through.
enum class EntryKind {
  Directory,  // a real directory
  File,       // a regular file
  Link,       // a symbolic link to anything, or to nothing (on Windows any reparse point)
  Other,      // FIFOs, sockets, devices
};

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

// What stands under a name of a directory, the name itself looked at (a link is not followed).
struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  FileIdentity identity;
};

// The name of the entry a path leads to: the part after its last separator ('/', and on
// Windows also '\'); the whole path when it has none.
const char* EntryNameOf(const char* path);

// A directory held open. Once opened it stays the directory it was, whatever is renamed, removed
// or linked in its place: on POSIX every operation on its entries goes through its descriptor
// with the *at calls, and no name is ever followed as a symbolic link, so no operation can reach
// another directory. On Windows the operations go by the directory's path, checked once by its
// identity when it is opened.
//
// The entry operations take a name in the directory, never a path: a name that holds a separator
// is refused (EINVAL), but by the working directory (Working), whose names are paths.
class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // Opens the directory at path. Its first namedLength bytes are opened as a user's path is,
  // symbolic links followed: they are what the user named. Each component after them is opened
  // by itself, in the one before, without following a link, so that a directory swapped for a
  // link anywhere below the named one is refused; a path of any length can be opened so. False
  // when it cannot be opened (LastError tells why). Whatever this object held before is closed.
  bool Open(std::string_view path, std::size_t namedLength);
  // Opens the directory name of parent (held open) without following a link there; path is the
  // path it is known by. False when it cannot be opened (LastError tells why).
  bool OpenBelow(const Directory& parent, const char* name, std::string_view path);
  // Opens the directory as Open does, and keeps it only when it is the one of that identity.
  // False when it cannot be opened or is another one (LastError then tells "no such file").
  bool OpenAs(std::string_view path, std::size_t namedLength, const FileIdentity& expected);
  bool IsOpen() const { return handle_ != kClosed; }
  // Closes the directory; its lock goes with it, and the change layer it kept.
  void Close();

  // The directory's identity, as it was when it was opened.
  const FileIdentity& Identity() const { return identity_; }
  // The path it was opened by (empty for the working directory).
  const std::string& Path() const { return path_; }

  // The working directory, where a name may be a whole path: the entry operations on it are
  // those of paths, for files that belong to no listed directory (tools, tests).
  static const Directory& Working();
  // The name through which this directory reaches the entry that path (a path into it, as the
  // report names it) leads to: the path's last component (see EntryNameOf); for the working
  // directory, the whole path.
  const char* NameOf(const char* path) const;

  // What stands under the name, not following a link there. False when nothing does, or it
  // cannot be looked at (LastError tells why).
  bool StatusOf(const char* name, EntryStatus& status) const;
  // Renames the entry from to the name to, both in this directory; a file standing at to is
  // replaced (a directory there makes it fail). A link is renamed as itself.
  bool Rename(const char* from, const char* to) const;
  // Removes the entry; it is never a directory: the call fails for one.
  bool Remove(const char* name) const;

  // From now on keeps every change of the directory's entries in layer instead of making it on
  // the disk (see ChangeLayer); null makes the changes on the disk again. Gives back the layer
  // it kept them in before (null: the disk). Not for the working directory.
  std::shared_ptr<ChangeLayer> KeepChangesIn(std::shared_ptr<ChangeLayer> layer) {
    layer_.swap(layer);
    return layer;
  }
  ChangeLayer* Changes() const { return layer_.get(); }

  // Takes the exclusive advisory lock of the directory (flock on its own descriptor on POSIX;
  // on Windows the lock of its identity, as FileLock gives it), without waiting: false at once
  // when another holder has it (IsLockBusy holds for LastError then). Close releases it.
  bool Lock();
  bool IsLocked() const { return locked_; }
  void Unlock();

 private:
  friend class DirectoryListing;
  friend class InputFile;
  friend class ReplacementFile;
  friend class FileLock;
  friend class ChangeLayer;

  static constexpr std::intptr_t kClosed = -1;
  explicit Directory(std::intptr_t handle) : handle_(handle) {}
  // False, with the platform's "invalid argument", for a name that is not one entry's name: a
  // separator in it would lead through other directories, following links on the way. The
  // working directory takes any path.
  bool IsEntryName(const char* name) const;
  // Keeps the directory open at fd, known by path; false (fd closed) when it cannot be looked at
  // (POSIX only).
  bool Hold(int fd, std::string_view path);
  // The path an entry operation reaches on a platform that works by paths.
  std::string PathOf(const char* name) const;
  // The entry operations on the disk, below those of a change layer.
  bool StatusOnDisk(const char* name, EntryStatus& status) const;
  bool RenameOnDisk(const char* from, const char* to) const;
  bool RemoveOnDisk(const char* name) const;
  // The platform's error that creating, renaming or removing an entry here would fail with for
  // want of permission (or on a read-only file system); 0 when it may.
  int ChangeRefusal() const;

  std::intptr_t handle_ = kClosed;  // on POSIX the descriptor; on Windows a mark that it is open
  std::string path_;
  FileIdentity identity_;
  bool locked_ = false;
  FileLock namedLock_;  // where the platform locks a directory by its identity (Windows)
  std::shared_ptr<ChangeLayer> layer_;  // the changes kept in memory; null: the disk
};

// Directory listing: entries in the order the platform delivers them, hidden entries
// included, "." and ".." as the platform delivers them.
class DirectoryListing {
 public:
  DirectoryListing() = default;
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  ~DirectoryListing();

  // False when the directory cannot be listed (LastError tells why).
  bool Open(const char* path);
  // Lists a directory held open: the very directory it holds, whatever stands under its path.
  bool Open(const Directory& directory);
  // False when the listing is exhausted or the next entry cannot be delivered.
  bool Next(DirectoryEntry& entry);
  // The identity of the directory being listed (on POSIX, of the directory the listing has
  // open). False when it cannot be had.
  bool Identity(FileIdentity& identity) const;
  void Close();

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace platform
