#include "platform/Directory.h"
#include "platform/ChangeLayer.h"

#include <windows.h>

#include <memory>

#include "platform/FileSystem.h"

namespace platform {

namespace {

// The listing's state: the entry FindFirstFileA delivered waits until the first Next.
struct Search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool pending = false;
};

EntryKind KindOf(const WIN32_FIND_DATAA& data) {
  const DWORD attributes = data.dwFileAttributes;
  // A symbolic link or a junction, to a file or to a directory, is never looked through.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return EntryKind::Other;
  return EntryKind::File;
}

// Reads the identity and the attributes of what stands at path; a reparse point there is opened
// itself, not followed, unless follow. False when nothing can be opened there.
bool InformationOf(const std::string& path, bool follow, BY_HANDLE_FILE_INFORMATION& information) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  const bool read = ::GetFileInformationByHandle(handle, &information) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return read;
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& information) {
  FileIdentity identity;
  identity.device = information.dwVolumeSerialNumber;
  identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return identity;
}

constexpr std::intptr_t kOpenMark = 1;

}  // namespace

// The directory is known by its path here: the system opens names relative to no handle for the
// calls a run makes. It is checked once, by a handle, when it is opened: a directory below the
// named part that is a reparse point (a link or a junction put in its place) is refused.
Directory::~Directory() {
  Close();
}

bool Directory::Open(std::string_view path, std::size_t namedLength) {
  Close();
  const std::string whole(path.empty() ? std::string_view(".") : path);
  const bool belowNamed = namedLength < path.size();
  BY_HANDLE_FILE_INFORMATION information;
  if (!InformationOf(whole, !belowNamed, information))
    return false;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (belowNamed && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    ::SetLastError(ERROR_DIRECTORY);
    return false;
  }
  handle_ = kOpenMark;
  path_ = path;
  identity_ = IdentityFrom(information);
  return true;
}

bool Directory::OpenBelow(const Directory& parent, const char* name, std::string_view path) {
  Close();
  if (!parent.IsEntryName(name))
    return false;
  // Below a named directory: a reparse point is refused.
  return Open(path, 0);
}

bool Directory::OpenAs(std::string_view path, std::size_t namedLength,
                       const FileIdentity& expected) {
  if (!Open(path, namedLength))
    return false;
  if (identity_ == expected)
    return true;
  Close();
  ::SetLastError(ERROR_PATH_NOT_FOUND);
  return false;
}

void Directory::Close() {
  Unlock();
  handle_ = kClosed;
  path_.clear();
  identity_ = FileIdentity();
  layer_.reset();  // the changes kept were the closed directory's
}

const Directory& Directory::Working() {
  static const Directory working(kOpenMark);
  return working;
}

std::string Directory::PathOf(const char* name) const {
  if (path_.empty())
    return name;
  const char last = path_.back();
  return last == '\\' || last == '/' || last == ':' ? path_ + name : path_ + '\\' + name;
}

bool Directory::StatusOnDisk(const char* name, EntryStatus& status) const {
  if (!IsEntryName(name))
    return false;
  const std::string path = PathOf(name);
  BY_HANDLE_FILE_INFORMATION information;
  if (!InformationOf(path, false, information))
    return false;
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    status.kind = EntryKind::Link;
  else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    status.kind = EntryKind::Directory;
  else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
    status.kind = EntryKind::Other;
  else
    status.kind = EntryKind::File;
  status.identity = IdentityFrom(information);
  return true;
}

bool Directory::RenameOnDisk(const char* from, const char* to) const {
  return IsEntryName(from) && IsEntryName(to) &&
         RenameFile(PathOf(from).c_str(), PathOf(to).c_str());
}

bool Directory::RemoveOnDisk(const char* name) const {
  return IsEntryName(name) && RemoveFile(PathOf(name).c_str());
}

bool Directory::Lock() {
  if (handle_ == kClosed) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!locked_ && !namedLock_.Acquire(path_.empty() ? "." : path_.c_str(), false))
    return false;
  locked_ = true;
  return true;
}

void Directory::Unlock() {
  namedLock_.Release();
  locked_ = false;
}

DirectoryListing::~DirectoryListing() {
  Close();
}

bool DirectoryListing::Open(const char* path) {
  Close();
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
    pattern += '\\';
  pattern += '*';
  auto search = std::make_unique<Search>();
  search->handle = ::FindFirstFileA(pattern.c_str(), &search->data);
  if (search->handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A directory without a single entry (a drive's empty root) is listed as empty.
    const DWORD attributes = ::GetFileAttributesA(path);
    if (error != ERROR_FILE_NOT_FOUND || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::SetLastError(error);
      return false;
    }
  } else {
    search->pending = true;
  }
  handle_ = search.release();
  path_ = path;
  return true;
}

bool DirectoryListing::Open(const Directory& directory) {
  return Open(directory.Path().empty() ? "." : directory.Path().c_str());
}

bool DirectoryListing::Next(DirectoryEntry& entry) {
  auto search = static_cast<Search*>(handle_);
  if (search == nullptr || search->handle == INVALID_HANDLE_VALUE)
    return false;
  if (search->pending) {
    search->pending = false;
  } else if (!::FindNextFileA(search->handle, &search->data)) {
    return false;
  }
  entry.name = search->data.cFileName;
  entry.kind = KindOf(search->data);
  return true;
}

bool DirectoryListing::Identity(FileIdentity& identity) const {
  return handle_ != nullptr && IdentityOf(path_.c_str(), identity);
}

void DirectoryListing::Close() {
  std::unique_ptr<Search> search(static_cast<Search*>(handle_));
  handle_ = nullptr;
  if (search != nullptr && search->handle != INVALID_HANDLE_VALUE)
    ::FindClose(search->handle);
}

int Directory::ChangeRefusal() const {
  // Asking for the rights opens nothing for change: the system only checks them.
  const HANDLE directory =
      ::CreateFileA(path_.c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE)
    return static_cast<int>(::GetLastError());
  ::CloseHandle(directory);
  return 0;
}

std::string ChangeLayer::KeyOf(const std::string& name) {
  // The file system takes names that differ only in the letter case of A to Z for one name.
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace platform
