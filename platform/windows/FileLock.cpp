// Byte-range locks (LockFileEx) cannot be taken on a directory, and an open that shares nothing
// would keep other runs from listing the directory and this run from renaming in it. So the lock
// is a named mutex whose name is the file's identity (volume serial number and file index):
// every path that reaches the same file or directory names the same mutex, the system releases
// it when its holder ends however it ends (the next holder finds it abandoned, which is as good
// as released), and a wait for it can be cut short by a stop request. A mutex may be entered
// again by the thread that owns it, so the holders inside this process are kept apart by a table
// of their own.
#include "platform/FileLock.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/Directory.h"
#include "platform/FileIdentity.h"
#include "platform/Signals.h"

namespace platform {

namespace {

constexpr DWORD kPollMilliseconds = 20;

std::mutex heldMutex;
std::set<std::string> held;  // the identities this process holds or is waiting for

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The name of the lock of what stands at path: its volume serial number and file index.
bool LockNameOf(const char* path, std::string& name) {
  FileIdentity identity;
  if (!IdentityOf(path, identity))
    return false;
  char text[64];
  std::snprintf(text, sizeof text, "cvnvf-lock-%08llx-%016llx",
                static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.inode));
  name = text;
  return true;
}

// The mutex is shared by every session where the system allows it, else by this session's.
HANDLE MutexFor(const std::string& identity) {
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, ("Global\\" + identity).c_str());
  if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
    mutex = ::CreateMutexA(nullptr, FALSE, ("Local\\" + identity).c_str());
  return mutex;
}

// Takes the identity in this process's table; false when another holder here has it.
bool Reserve(const std::string& identity) {
  std::lock_guard<std::mutex> guard(heldMutex);
  return held.insert(identity).second;
}

void Unreserve(const std::string& identity) {
  std::lock_guard<std::mutex> guard(heldMutex);
  held.erase(identity);
}

bool Refuse(DWORD error) {
  ::SetLastError(error);
  return false;
}

}  // namespace

FileLock::~FileLock() {
  Release();
}

bool FileLock::Acquire(const char* path, bool wait) {
  Release();
  std::string identity;
  if (!LockNameOf(path, identity))
    return false;
  while (!Reserve(identity)) {
    if (!wait)
      return Refuse(ERROR_LOCK_VIOLATION);
    if (StopRequested())
      return Refuse(ERROR_OPERATION_ABORTED);
    ::Sleep(kPollMilliseconds);
  }
  const HANDLE mutex = MutexFor(identity);
  if (mutex == nullptr) {
    const DWORD error = ::GetLastError();
    Unreserve(identity);
    return Refuse(error);
  }
  for (;;) {
    const DWORD waited = ::WaitForSingleObject(mutex, wait ? kPollMilliseconds : 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
      break;
    DWORD error = ERROR_LOCK_VIOLATION;
    if (waited == WAIT_FAILED)
      error = ::GetLastError();
    else if (wait && !StopRequested())
      continue;
    else if (wait)
      error = ERROR_OPERATION_ABORTED;
    ::CloseHandle(mutex);
    Unreserve(identity);
    return Refuse(error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  identity_ = identity;
  return true;
}

bool FileLock::AcquireOnDisk(const Directory& directory, const char* name, bool wait) {
  Release();
  // A reparse point under the name is refused, as the no-follow open refuses one on POSIX.
  EntryStatus status;
  if (!directory.StatusOnDisk(name, status))
    return false;
  if (status.kind == EntryKind::Link)
    return Refuse(ERROR_CANT_ACCESS_FILE);
  return Acquire(directory.PathOf(name).c_str(), wait);
}

void FileLock::Release() {
  if (handle_ == -1)
    return;
  ::ReleaseMutex(Handle(handle_));
  ::CloseHandle(Handle(handle_));
  handle_ = -1;
  Unreserve(identity_);
  identity_.clear();
}

}  // namespace platform
