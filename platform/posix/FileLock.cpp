#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Directory.h"

namespace platform {

namespace {

// Opens the name in the directory at directoryHandle (AT_FDCWD for a path) with the extra flags
// and locks what it opened; the descriptor, or -1 with errno set.
int LockAt(int directoryHandle, const char* name, int flags, bool wait) {
  // A read-only descriptor can be had for a directory as well as for a file; flock locks the
  // open file description, so even a second holder inside this process is kept out.
  const int handle =
      ::openat(directoryHandle, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
  if (handle < 0)
    return -1;
  if (::flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    const int error = errno;
    ::close(handle);
    errno = error;
    return -1;
  }
  return handle;
}

}  // namespace

FileLock::~FileLock() {
  Release();
}

bool FileLock::Acquire(const char* path, bool wait) {
  Release();
  handle_ = LockAt(AT_FDCWD, path, 0, wait);
  return handle_ >= 0;
}

bool FileLock::AcquireOnDisk(const Directory& directory, const char* name, bool wait) {
  Release();
  if (!directory.IsEntryName(name))
    return false;
  handle_ = LockAt(static_cast<int>(directory.handle_), name, O_NOFOLLOW, wait);
  return handle_ >= 0;
}

void FileLock::Release() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));  // closing the only descriptor releases the lock
    handle_ = -1;
  }
}

}  // namespace platform
