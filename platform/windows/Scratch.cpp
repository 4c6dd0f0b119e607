#include "platform/Scratch.h"

#include <windows.h>
// The system's header names its own CopyFileA after this one.
#undef CopyFile

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/InputFile.h"

namespace platform {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Closes a handle on every path out of a function.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (IsOpen())
      ::CloseHandle(handle_);
  }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Reads as much as fits into buffer; false on an error.
bool ReadFull(InputFile& file, char* buffer, std::size_t size, std::size_t& total) {
  total = 0;
  while (total < size) {
    std::size_t count = 0;
    if (!file.Read(buffer + total, size - total, count))
      return false;
    if (count == 0)
      break;
    total += count;
  }
  return true;
}

}  // namespace

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty())
    return;
  std::error_code ignored;
  // Read-only files (copies keep the attribute) are made writable first, so that all can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool ScratchDirectory::Create(std::string& where) {
  // The user's own temporary directory, which other users cannot enter.
  char base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH)
    return false;
  where.assign(base, length);
  while (!where.empty() && (where.back() == '\\' || where.back() == '/'))
    where.pop_back();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = where + "\\cvnvf-check." + std::to_string(::GetCurrentProcessId()) +
                             "." + std::to_string(attempt);
    if (::CreateDirectoryA(path.c_str(), nullptr)) {
      path_ = path;
      return true;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

bool IdentityOf(const char* path, FileIdentity& identity) {
  const Handle file(::CreateFileA(path, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.IsOpen() || !::GetFileInformationByHandle(file.Get(), &information))
    return false;
  identity.device = information.dwVolumeSerialNumber;
  identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

bool MakePrivateDirectory(const char* path) {
  // Inside the scratch directory, which is the user's alone.
  return ::CreateDirectoryA(path, nullptr) != 0;
}

bool CopyFile(const char* from, const char* to) {
  const DWORD attributes = ::GetFileAttributesA(from);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return false;
  // The copy takes the original's attributes (read-only among them); an existing to is kept.
  return ::CopyFileA(from, to, TRUE) != 0;
}

bool CreateEmptyFile(const char* path) {
  const Handle file(
      ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsOpen();
}

bool CanChangeDirectory(const char* path) {
  // Asking for the rights opens nothing for change: the system only checks them.
  const Handle directory(
      ::CreateFileA(path, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return directory.IsOpen();
}

bool SetDirectoryChangeable(const char*, bool) {
  // Taking the right away would need an access list of the scratch copy's own; the copies stay
  // changeable, so a check on Windows does not foresee a rename that the tree's access list
  // refuses.
  return true;
}

bool SameBytes(const char* first, const char* second) {
  InputFile a;
  InputFile b;
  if (!a.Open(first) || !b.Open(second))
    return false;
  std::vector<char> left(kChunk);
  std::vector<char> right(kChunk);
  for (;;) {
    std::size_t countA = 0;
    std::size_t countB = 0;
    if (!ReadFull(a, left.data(), left.size(), countA) ||
        !ReadFull(b, right.data(), right.size(), countB) || countA != countB)
      return false;
    if (countA == 0)
      return true;
    if (std::memcmp(left.data(), right.data(), countA) != 0)
      return false;
  }
}

}  // namespace platform
