#include "platform/ReplacementFile.h"

#include <windows.h>

#include <vector>

#include "platform/FileSystem.h"

namespace platform {

namespace {

// The attributes of the replaced file that the result keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Gives the file at to the access list of the file at from, so that a file only some may read
// stays so once replaced. True when from has none to give (a file system without access lists).
bool CopyAccessList(const char* from, const char* to) {
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  ::GetFileSecurityA(from, what, nullptr, 0, &size);
  if (size == 0)
    return true;
  std::vector<unsigned char> descriptor(size);
  if (!::GetFileSecurityA(from, what, descriptor.data(), size, &size))
    return true;
  return ::SetFileSecurityA(to, what, descriptor.data()) != 0;
}

void RemoveTemporary(const std::string& temporary) {
  ::SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(temporary.c_str());
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  Abandon();
}

bool ReplacementFile::IsOpen() const {
  return handle_ != -1;
}

bool ReplacementFile::Open(const char* target, const char* permissionsFrom) {
  Abandon();
  target_ = target;
  permissionsFrom_ = permissionsFrom != nullptr ? permissionsFrom : target;
  failed_ = false;
  errorNumber_ = 0;
  const std::string temporary = TemporaryName(target);
  // A leftover of an interrupted run may stand under the temporary name; it is removed, and the
  // new file is created afresh. Nobody else can open it while it is written.
  RemoveFile(temporary.c_str());
  const HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errorNumber_ = static_cast<int>(::GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  temporary_ = temporary;
  return true;
}

bool ReplacementFile::Fail(int errorNumber) {
  if (!failed_) {
    failed_ = true;
    errorNumber_ = errorNumber != 0 ? errorNumber : ErrorOf(ErrorKind::InputOutput);
  }
  Abandon();
  return false;
}

bool ReplacementFile::Write(const void* data, std::size_t size) {
  if (handle_ == -1)
    return Fail(ERROR_INVALID_HANDLE);
  if (failed_)
    return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD request = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(Handle(handle_), bytes, request, &written, nullptr))
      return Fail(static_cast<int>(::GetLastError()));
    if (written == 0)
      return Fail(ERROR_WRITE_FAULT);
    bytes += written;
    size -= written;
  }
  return true;
}

// The system has no call that starts the writing without waiting for it: FinishData does it all.
bool ReplacementFile::StartCommit() {
  if (failed_)
    return false;
  if (handle_ == -1)
    return Fail(ERROR_INVALID_HANDLE);
  return true;
}

bool ReplacementFile::FinishData() {
  if (failed_)
    return false;
  if (handle_ == -1)
    return Fail(ERROR_INVALID_HANDLE);
  // The data reaches the disk before the file takes its name.
  if (!::FlushFileBuffers(Handle(handle_)))
    return Fail(static_cast<int>(::GetLastError()));
  if (!CloseFile())
    return false;
  // The result keeps the access list and the attributes (read-only among them) of the file it
  // replaces; a new file gets what a new file would get.
  const DWORD model = ::GetFileAttributesA(permissionsFrom_.c_str());
  const bool replaces = model != INVALID_FILE_ATTRIBUTES && (model & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (replaces && !CopyAccessList(permissionsFrom_.c_str(), temporary_.c_str()))
    return Fail(static_cast<int>(::GetLastError()));
  if (replaces && (model & kKeptAttributes) != 0 &&
      !::SetFileAttributesA(temporary_.c_str(), model & kKeptAttributes))
    return Fail(static_cast<int>(::GetLastError()));
  return true;
}

bool ReplacementFile::CloseFile() {
  const bool closed = ::CloseHandle(Handle(handle_)) != 0;
  handle_ = -1;
  if (!closed)
    return Fail(static_cast<int>(::GetLastError()));
  return true;
}

// The system has no call that flushes a whole volume for a process without administrator
// rights: every file is flushed by FinishData.
bool ReplacementFile::FileSystemOf(std::uint64_t& /*id*/) const {
  return false;
}

bool ReplacementFile::FlushFileSystem() const {
  return false;
}

bool ReplacementFile::FinishFlushedData() {
  return FinishData();
}

bool ReplacementFile::Install() {
  if (failed_)
    return false;
  if (handle_ != -1 || temporary_.empty())  // still open, or never opened
    return Fail(ERROR_INVALID_HANDLE);
  if (!RenameFile(temporary_.c_str(), target_.c_str()))
    return Fail(LastError());
  temporary_.clear();
  return true;
}

void ReplacementFile::Abandon() {
  if (handle_ != -1) {
    ::CloseHandle(Handle(handle_));
    handle_ = -1;
  }
  if (!temporary_.empty()) {
    RemoveTemporary(temporary_);
    temporary_.clear();
  }
}

}  // namespace platform
