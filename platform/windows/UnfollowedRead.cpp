#include "platform/UnfollowedRead.h"

#include <windows.h>

#include "platform/FileSystem.h"

namespace platform {

namespace {

// Closes the handle on every path out of the read.
class OpenHandle {
 public:
  explicit OpenHandle(HANDLE handle) : handle_(handle) {}
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle() { ::CloseHandle(handle_); }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

UnfollowedRead Failure(UnfollowedRead outcome, int& error) {
  const DWORD last = ::GetLastError();
  error = last != ERROR_SUCCESS ? static_cast<int>(last) : ErrorOf(ErrorKind::InputOutput);
  return outcome;
}

}  // namespace

bool IsSharingRefused(int error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

UnfollowedRead ReadFileUnfollowed(const char* path, std::uint64_t maxSize,
                                  std::vector<std::uint8_t>& bytes, int& error) {
  error = 0;
  bytes.clear();
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link (any reparse point) itself instead of what it
  // leads to, so that it can be refused; FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened,
  // and refused, like any other name. Others may read the file meanwhile but not write it: a
  // file that another program holds open for writing (as the structured storage holds an open
  // compound file) is refused as in use, instead of being read while it changes.
  const HANDLE opened =
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD last = ::GetLastError();
    if (IsSharingRefused(static_cast<int>(last)))
      return Failure(UnfollowedRead::InUse, error);
    const bool notFound = IsNotFound(static_cast<int>(last));
    return Failure(notFound ? UnfollowedRead::NotFound : UnfollowedRead::Failed, error);
  }
  const OpenHandle file(opened);
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file.Get(), &information))
    return Failure(UnfollowedRead::Failed, error);
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return Failure(UnfollowedRead::SymbolicLink, error);
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(file.Get()) != FILE_TYPE_DISK)
    return UnfollowedRead::NotRegular;
  const std::uint64_t size =
      (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > maxSize)
    return UnfollowedRead::TooLarge;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::size_t left = bytes.size() - filled;
    const DWORD request = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD count = 0;
    if (!::ReadFile(file.Get(), bytes.data() + filled, request, &count, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF)
        break;
      return Failure(UnfollowedRead::Failed, error);
    }
    if (count == 0)
      break;
    filled += count;
  }
  bytes.resize(filled);
  return UnfollowedRead::Read;
}

}  // namespace platform
