#include "platform/Directory.h"
#include "platform/Scratch.h"

#include <windows.h>

#include <memory>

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

}  // namespace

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

}  // namespace platform
