/*
 * Opens files for reading as system handles and reads them in sequence or at a given offset. The
 * handle is kept as an integer in handle_, which both opens set only after their checks have
 * passed, so a refused file is closed again and never stored. Sequential and positioned reads
 * share one helper, which reports the end of the data as success with a count of zero. The
 * position, seek and remaining-size methods work on the system's own file pointer, so no second
 * copy of the position has to be kept in step.
 */
#include "platform/InputFile.h"

#include <windows.h>

#include "platform/Directory.h"

namespace platform {

namespace {
HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// One read of up to size bytes, at the file's position or at the one that at gives; stores how
// many arrived in count. False on a read error, with a nonzero last error.
bool ReadInto(std::intptr_t handle, void* buffer, std::size_t size, OVERLAPPED* at,
              std::size_t& count) {
  // Zeroed first, because the end-of-data return below succeeds without setting it.
  count = 0;
  if (handle == -1) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // ReadFile takes a 32-bit size, so a larger request is cut: 0x50000000 bytes ask for 0x40000000,
  // and the caller must read again for the rest.
  const DWORD request = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!::ReadFile(Handle(handle), buffer, request, &read, at)) {
    // A pipe whose writer has gone has simply ended, and so has a file read beyond its end.
    if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF)
      return true;
    if (::GetLastError() == ERROR_SUCCESS)
      ::SetLastError(ERROR_IO_DEVICE);
    return false;
  }
  count = read;
  return true;
}
}  // namespace

bool InputFile::Open(const char* path, std::uint64_t largest) {
  Close();
  // Others may go on reading, writing, renaming or removing the file while it is read, as on
  // POSIX.
  const HANDLE file =
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size;
  // The limit applies to disk files alone, since a pipe has no size to compare; a file of exactly
  // largest bytes is accepted.
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) &&
      static_cast<std::uint64_t>(size.QuadPart) > largest) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool InputFile::OpenOnDisk(const Directory& directory, const char* name, InputSharing sharing,
                           std::uint64_t largest) {
  Close();
  if (!directory.IsEntryName(name))
    return false;
  // The reparse point itself is opened, so that a link is refused rather than followed.
  const DWORD share = sharing == InputSharing::NoWriters
                          ? FILE_SHARE_READ | FILE_SHARE_DELETE
                          : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Without FILE_SHARE_WRITE this open fails while a writer has the file, and later opens for
  // writing fail until the handle is closed.
  const HANDLE file = ::CreateFileA(directory.PathOf(name).c_str(), GENERIC_READ, share, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION information;
  // Holds the reason until the handle is closed, as CloseHandle may change the last error. The
  // checks run on the open handle, so they describe the very file that will be read, even if the
  // name is given to another meanwhile.
  DWORD refusal = ERROR_SUCCESS;
  if (!::GetFileInformationByHandle(file, &information))
    refusal = ::GetLastError();
  else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    refusal = ERROR_CANT_ACCESS_FILE;
  else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
           ::GetFileType(file) != FILE_TYPE_DISK)
    refusal = ERROR_INVALID_DATA;
  else if ((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 |
            information.nFileSizeLow) > largest)
    refusal = ERROR_FILE_TOO_LARGE;
  if (refusal != ERROR_SUCCESS) {
    ::CloseHandle(file);
    ::SetLastError(refusal);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void InputFile::CloseOnDisk() {
  if (handle_ != kClosed)
    ::CloseHandle(Handle(handle_));
  // Marking it closed makes a second call harmless.
  handle_ = kClosed;
}

bool InputFile::ReadOnDisk(void* buffer, std::size_t size, std::size_t& count) {
  return ReadInto(handle_, buffer, size, nullptr, count);
}

bool InputFile::ReadAtOnDisk(void* buffer, std::size_t size, std::uint64_t offset,
                             std::size_t& count) const {
  OVERLAPPED at{};
  // The offset is split into halves: 0x100000002 gives Offset 2 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ReadInto(handle_, buffer, size, &at, count);
}

bool InputFile::PositionOnDisk(std::uint64_t& offset) const {
  LARGE_INTEGER at;
  const LARGE_INTEGER zero{};
  // A move by zero from the current position changes nothing and reports where the pointer stands.
  if (handle_ == kClosed || !::SetFilePointerEx(Handle(handle_), zero, &at, FILE_CURRENT))
    return false;
  offset = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

bool InputFile::SeekToOnDisk(std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return handle_ != kClosed && ::SetFilePointerEx(Handle(handle_), to, nullptr, FILE_BEGIN);
}

bool InputFile::IsRegularOnDisk() const {
  return handle_ != kClosed && ::GetFileType(Handle(handle_)) == FILE_TYPE_DISK;
}

bool InputFile::RemainingOnDisk(std::uint64_t& bytes) const {
  LARGE_INTEGER size;
  LARGE_INTEGER at;
  const LARGE_INTEGER zero{};
  // A seek may go beyond the end; that is refused here, since the unsigned difference would become
  // huge. With size 100 and position 30, 70 bytes remain.
  if (!IsRegular() || !::GetFileSizeEx(Handle(handle_), &size) ||
      !::SetFilePointerEx(Handle(handle_), zero, &at, FILE_CURRENT) || at.QuadPart > size.QuadPart)
    return false;
  bytes = static_cast<std::uint64_t>(size.QuadPart - at.QuadPart);
  return true;
}

}  // namespace platform
