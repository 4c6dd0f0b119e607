// An exclusive advisory lock on a file or a directory, shared by every process that asks for
// it through this class: while one holder has it, another Acquire of the same path waits (or
// fails at once when told not to wait). The lock is released by Release or on destruction, and
// by the system when the process ends, however it ends. A lock is released by the thread that
// took it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class Directory;

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // False when the path cannot be opened, or when wait is false and another holder has the
  // lock, or when a stop request interrupted the wait (LastError tells which; IsInterruption
  // holds for the last).
  // A lock already held by this object is released first.
  bool Acquire(const char* path, bool wait);
  // The same for the entry name of a directory held open; a symbolic link under the name is
  // refused, never followed.
  bool Acquire(const Directory& directory, const char* name, bool wait);
  bool IsHeld() const { return handle_ != -1; }
  void Release();

 private:
  bool AcquireOnDisk(const Directory& directory, const char* name, bool wait);

  std::intptr_t handle_ = -1;
  std::string identity_;  // what the lock is known by, where the platform names its locks
};

}  // namespace platform
