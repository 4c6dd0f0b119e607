#include "platform/Directory.h"
#include "platform/ChangeLayer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

EntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode))
    return EntryKind::Directory;
  if (S_ISREG(mode))
    return EntryKind::File;
  if (S_ISLNK(mode))
    return EntryKind::Link;
  return EntryKind::Other;
}

EntryKind KindOf(int directory, const char* name, unsigned char type) {
  switch (type) {
    case DT_UNKNOWN: {
      struct stat status;
      if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Other;
      return KindOfMode(status.st_mode);
    }
    case DT_DIR:
      return EntryKind::Directory;
    case DT_REG:
      return EntryKind::File;
    case DT_LNK:
      return EntryKind::Link;
    default:
      return EntryKind::Other;
  }
}

// Closes a descriptor and leaves errno as the failure before it left it.
void CloseKeepingError(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

}  // namespace

Directory::~Directory() {
  Close();
}

namespace {

// Opens the directory name in the one open at fd, not following a link there; -1 with errno set
// when that fails.
int OpenDirectoryBelow(int fd, const char* name) {
  if (std::string_view(name) == "." || std::string_view(name) == "..") {
    errno = EINVAL;  // never made by the walk: ".." would lead out
    return -1;
  }
  return ::openat(fd, name, kDirectoryFlags | O_NOFOLLOW);
}

}  // namespace

bool Directory::Open(std::string_view path, std::size_t namedLength) {
  Close();
  if (namedLength > path.size())
    namedLength = path.size();
  const std::string named(namedLength == 0 ? std::string_view(".") : path.substr(0, namedLength));
  int fd = ::open(named.c_str(), kDirectoryFlags);
  if (fd < 0)
    return false;
  for (std::size_t at = namedLength; at < path.size();) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string component(path.substr(at, end - at));
    at = end;
    const int below = OpenDirectoryBelow(fd, component.c_str());
    CloseKeepingError(fd);
    if (below < 0)
      return false;
    fd = below;
  }
  return Hold(fd, path);
}

bool Directory::OpenBelow(const Directory& parent, const char* name, std::string_view path) {
  Close();
  if (!parent.IsEntryName(name))
    return false;
  const int fd = OpenDirectoryBelow(static_cast<int>(parent.handle_), name);
  return fd >= 0 && Hold(fd, path);
}

bool Directory::Hold(int fd, std::string_view path) {
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    CloseKeepingError(fd);
    return false;
  }
  handle_ = fd;
  path_ = path;
  identity_.device = static_cast<std::uint64_t>(status.st_dev);
  identity_.inode = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

bool Directory::OpenAs(std::string_view path, std::size_t namedLength,
                       const FileIdentity& expected) {
  if (!Open(path, namedLength))
    return false;
  if (identity_ == expected)
    return true;
  Close();
  errno = ENOENT;
  return false;
}

void Directory::Close() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));  // closing the only descriptor releases the lock
  handle_ = kClosed;
  locked_ = false;
  path_.clear();
  identity_ = FileIdentity();
  layer_.reset();  // the changes kept were the closed directory's
}

const Directory& Directory::Working() {
  static const Directory working(AT_FDCWD);
  return working;
}

std::string Directory::PathOf(const char* name) const {
  return path_.empty() ? std::string(name) : path_ + '/' + name;
}

bool Directory::StatusOnDisk(const char* name, EntryStatus& status) const {
  struct stat found;
  if (!IsEntryName(name) ||
      ::fstatat(static_cast<int>(handle_), name, &found, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  status.kind = KindOfMode(found.st_mode);
  status.identity.device = static_cast<std::uint64_t>(found.st_dev);
  status.identity.inode = static_cast<std::uint64_t>(found.st_ino);
  return true;
}

bool Directory::RenameOnDisk(const char* from, const char* to) const {
  // renameat replaces a file standing at to, and fails for a directory there.
  return IsEntryName(from) && IsEntryName(to) &&
         ::renameat(static_cast<int>(handle_), from, static_cast<int>(handle_), to) == 0;
}

bool Directory::RemoveOnDisk(const char* name) const {
  // unlinkat without AT_REMOVEDIR never removes a directory.
  return IsEntryName(name) && ::unlinkat(static_cast<int>(handle_), name, 0) == 0;
}

bool Directory::Lock() {
  if (handle_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!locked_ && ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0)
    return false;
  locked_ = true;
  return true;
}

void Directory::Unlock() {
  if (locked_ && handle_ >= 0)
    ::flock(static_cast<int>(handle_), LOCK_UN);
  locked_ = false;
}

DirectoryListing::~DirectoryListing() {
  Close();
}

namespace {

// The listing of the directory open at fd, which it takes over; null (the descriptor closed)
// when there is none.
DIR* ListingOf(int fd) {
  if (fd < 0)
    return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr)
    CloseKeepingError(fd);
  return dir;
}

}  // namespace

bool DirectoryListing::Open(const char* path) {
  Close();
  handle_ = ListingOf(::open(path, kDirectoryFlags));
  if (handle_ == nullptr)
    return false;
  path_ = path;
  return true;
}

bool DirectoryListing::Open(const Directory& directory) {
  Close();
  // A descriptor of its own, so that the listing's position is its own too.
  handle_ = ListingOf(::openat(static_cast<int>(directory.handle_), ".", kDirectoryFlags));
  if (handle_ == nullptr)
    return false;
  path_ = directory.Path();
  return true;
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
  if (handle_ == nullptr)
    return false;
  errno = 0;
  DIR* dir = static_cast<DIR*>(handle_);
  struct dirent* found = ::readdir(dir);
  if (found == nullptr)
    return false;
  entry.name = found->d_name;
  entry.kind = KindOf(::dirfd(dir), found->d_name, found->d_type);
  return true;
}

bool DirectoryListing::Identity(FileIdentity& identity) const {
  struct stat status;
  if (handle_ == nullptr || ::fstat(::dirfd(static_cast<DIR*>(handle_)), &status) != 0)
    return false;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

void DirectoryListing::Close() {
  if (handle_ != nullptr)
    ::closedir(static_cast<DIR*>(handle_));
  handle_ = nullptr;
}

int Directory::ChangeRefusal() const {
  // The effective ids decide, as they decide a rename: root may change any directory of a
  // writable file system.
  return ::faccessat(static_cast<int>(handle_), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string ChangeLayer::KeyOf(const std::string& name) {
  return name;  // names are compared byte for byte
}

}  // namespace platform
