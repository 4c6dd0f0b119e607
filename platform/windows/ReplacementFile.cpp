#include "platform/ReplacementFile.h"

#include <windows.h>

#include <aclapi.h>

#include <vector>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace platform {

// What the result takes from the file it replaces, read from the open file when the temporary
// file was created: the file's handle would keep it from being replaced.
struct ReplacementFile::Model {
  DWORD attributes = 0;
  std::vector<unsigned char> accessList;
};

namespace {

// The attributes of the replaced file that the result keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The access list of an open file as a self-relative security descriptor; empty when it has none
// to give (a file system without access lists).
std::vector<unsigned char> AccessListOf(HANDLE file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<unsigned char> copy;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS ||
      descriptor == nullptr)
    return copy;
  const auto* bytes = static_cast<const unsigned char*>(descriptor);
  copy.assign(bytes, bytes + ::GetSecurityDescriptorLength(descriptor));
  ::LocalFree(descriptor);
  return copy;
}

void RemoveTemporary(const std::string& temporary) {
  ::SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(temporary.c_str());
}

}  // namespace

ReplacementFile::ReplacementFile() = default;

ReplacementFile::~ReplacementFile() {
  Abandon();
}

bool ReplacementFile::IsOpenOnDisk() const {
  return handle_ != -1;
}

bool ReplacementFile::OpenOnDisk(const Directory& directory, const char* name,
                                 const InputFile* model) {
  Abandon();
  directory_ = &directory;
  target_ = name;
  model_.reset();
  failed_ = false;
  errorNumber_ = 0;
  if (!directory.IsEntryName(name)) {
    errorNumber_ = LastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (model != nullptr && model->handle_ != InputFile::kClosed &&
      ::GetFileInformationByHandle(Handle(model->handle_), &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    model_ = std::make_unique<Model>();
    model_->attributes = information.dwFileAttributes;
    model_->accessList = AccessListOf(Handle(model->handle_));
  }
  const std::string temporary = TemporaryName(name);
  const std::string path = directory.PathOf(temporary.c_str());
  // A leftover of an interrupted run may stand under the temporary name; it is removed, and the
  // new file is created afresh. Nobody else can open it while it is written.
  RemoveFile(path.c_str());
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errorNumber_ = static_cast<int>(::GetLastError());
    model_.reset();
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

bool ReplacementFile::WriteOnDisk(const void* data, std::size_t size) {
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
bool ReplacementFile::StartCommitOnDisk() {
  if (failed_)
    return false;
  if (handle_ == -1)
    return Fail(ERROR_INVALID_HANDLE);
  return true;
}

bool ReplacementFile::FinishDataOnDisk() {
  if (failed_)
    return false;
  if (handle_ == -1)
    return Fail(ERROR_INVALID_HANDLE);
  // The data reaches the disk before the file takes its name.
  if (!::FlushFileBuffers(Handle(handle_)))
    return Fail(static_cast<int>(::GetLastError()));
  if (!CloseFile())
    return false;
  return TakePermissions();
}

bool ReplacementFile::TakePermissions() {
  // The result keeps the access list and the attributes (read-only among them) of the file it
  // replaces; a new file gets what a new file would get.
  if (!model_)
    return true;
  const std::string path = directory_->PathOf(temporary_.c_str());
  if (!model_->accessList.empty() &&
      !::SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, model_->accessList.data()))
    return Fail(static_cast<int>(::GetLastError()));
  const DWORD kept = model_->attributes & kKeptAttributes;
  if (kept != 0 && !::SetFileAttributesA(path.c_str(), kept))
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
bool ReplacementFile::FileSystemOfOnDisk(std::uint64_t& /*id*/) const {
  return false;
}

bool ReplacementFile::FlushFileSystemOnDisk() const {
  return false;
}

bool ReplacementFile::FinishFlushedDataOnDisk() {
  return FinishData();
}

bool ReplacementFile::InstallOnDisk() {
  if (failed_)
    return false;
  if (handle_ != -1 || temporary_.empty())  // still open, or never opened
    return Fail(ERROR_INVALID_HANDLE);
  if (!directory_->Rename(temporary_.c_str(), target_.c_str()))
    return Fail(LastError());
  temporary_.clear();
  return true;
}

void ReplacementFile::AbandonOnDisk() {
  if (handle_ != -1) {
    ::CloseHandle(Handle(handle_));
    handle_ = -1;
  }
  if (!temporary_.empty()) {
    RemoveTemporary(directory_->PathOf(temporary_.c_str()));
    temporary_.clear();
  }
  model_.reset();
}

}  // namespace platform
