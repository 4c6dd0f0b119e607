#include "platform/FileSystem.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace platform {

namespace {

// Clears the read-only attribute of a file standing at path, so that it can be replaced or
// removed as on POSIX, where a file's own mode never stands in the way. True when it was set.
bool ClearReadOnly(const char* path, DWORD& attributes) {
  attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return false;
  return ::SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

// Runs operation; when it is refused and a read-only file stands at path, runs it once more with
// the attribute cleared, and puts the attribute back should that fail too.
template <typename Operation>
bool DespiteReadOnly(const char* path, Operation operation) {
  if (operation())
    return true;
  const DWORD error = ::GetLastError();
  DWORD attributes = 0;
  if (error != ERROR_ACCESS_DENIED || !ClearReadOnly(path, attributes)) {
    ::SetLastError(error);
    return false;
  }
  if (operation())
    return true;
  const DWORD retryError = ::GetLastError();
  ::SetFileAttributesA(path, attributes);
  ::SetLastError(retryError);
  return false;
}

}  // namespace

char PathSeparator() {
  return '\\';
}

// Files are opened as system handles here, never as C runtime descriptors, so a closed standard
// stream can never be taken by a file of the run: there is nothing to open in its place.
bool KeepStandardStreamsOpen() {
  return true;
}

bool Exists(const char* path) {
  return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsSymbolicLink(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RenameFile(const char* from, const char* to) {
  // MOVEFILE_REPLACE_EXISTING replaces a file and fails for a directory, as rename does on POSIX.
  return DespiteReadOnly(to, [&] { return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING); });
}

bool RemoveFile(const char* path) {
  // DeleteFileA never removes a directory.
  return DespiteReadOnly(path, [&] { return ::DeleteFileA(path) != 0; });
}

int LastError() {
  return static_cast<int>(::GetLastError());
}

void ClearLastError() {
  ::SetLastError(ERROR_SUCCESS);
}

void SetLastErrorValue(int error) {
  ::SetLastError(static_cast<DWORD>(error));
}

int ErrorOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidData:
      return ERROR_INVALID_DATA;
    case ErrorKind::InputOutput:
      return ERROR_IO_DEVICE;
    case ErrorKind::FileTooLarge:
      return ERROR_FILE_TOO_LARGE;
    case ErrorKind::InvalidArgument:
      return ERROR_INVALID_PARAMETER;
    case ErrorKind::OutOfMemory:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ErrorKind::NotFound:
      return ERROR_FILE_NOT_FOUND;
    case ErrorKind::IsDirectory:
      return ERROR_ACCESS_DENIED;
    case ErrorKind::AlreadyExists:
      return ERROR_ALREADY_EXISTS;
  }
  return ERROR_IO_DEVICE;
}

bool IsLockBusy(int error) {
  return error == ERROR_LOCK_VIOLATION;
}

bool IsInterruption(int error) {
  return error == ERROR_OPERATION_ABORTED;
}

bool IsNotFound(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
}

std::string ErrorText(int error) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    if (buffer != nullptr)
      ::LocalFree(buffer);
    return "unknown error";
  }
  std::string text(buffer, length);
  ::LocalFree(buffer);
  // The system's texts end with a full stop and a line end; a diagnostic is one line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (!text.empty() && text.back() == '.')
    text.pop_back();
  return text.empty() ? "unknown error" : text;
}

void PrepareErrorStream() {
  // The Microsoft runtime takes _IOLBF for full buffering, which would hold report lines back
  // until the buffer fills; unbuffered, each line still goes out in one write. Binary mode keeps
  // the line feeds as they are.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  _setmode(_fileno(stderr), _O_BINARY);
}

void PrepareOutputStreamForBytes() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace platform
