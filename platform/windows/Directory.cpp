#include "platform/Directory.h"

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

EntryKind KindOf(const std::string& directory, const WIN32_FIND_DATAA& data) {
  const DWORD attributes = data.dwFileAttributes;
  // A link or junction to a directory is not followed; a link to a file counts as the file, and
  // one that leads nowhere as no file.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::Other
                                                            : EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return EntryKind::Other;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const DWORD target = ::GetFileAttributesA((directory + '\\' + data.cFileName).c_str());
    if (target == INVALID_FILE_ATTRIBUTES ||
        (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
      return EntryKind::Other;
  }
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
  entry.kind = KindOf(path_, search->data);
  return true;
}

void DirectoryListing::Close() {
  std::unique_ptr<Search> search(static_cast<Search*>(handle_));
  handle_ = nullptr;
  if (search != nullptr && search->handle != INVALID_HANDLE_VALUE)
    ::FindClose(search->handle);
}

}  // namespace platform
