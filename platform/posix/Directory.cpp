#include "platform/Directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

namespace {

EntryKind KindOf(const std::string& fullPath, unsigned char type) {
  if (type == DT_UNKNOWN) {
    struct stat status;
    if (::lstat(fullPath.c_str(), &status) != 0)
      return EntryKind::Other;
    if (S_ISDIR(status.st_mode))
      return EntryKind::Directory;
    if (S_ISREG(status.st_mode))
      return EntryKind::File;
    if (S_ISLNK(status.st_mode))
      return EntryKind::Link;
    return EntryKind::Other;
  }
  switch (type) {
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

}  // namespace

DirectoryListing::~DirectoryListing() {
  Close();
}

bool DirectoryListing::Open(const char* path) {
  Close();
  DIR* dir = ::opendir(path);
  if (dir == nullptr)
    return false;
  handle_ = dir;
  path_ = path;
  return true;
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
  if (handle_ == nullptr)
    return false;
  errno = 0;
  struct dirent* found = ::readdir(static_cast<DIR*>(handle_));
  if (found == nullptr)
    return false;
  entry.name = found->d_name;
  entry.kind = KindOf(path_ + '/' + entry.name, found->d_type);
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

}  // namespace platform
