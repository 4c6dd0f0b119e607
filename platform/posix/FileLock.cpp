#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileLock::~FileLock() {
  Release();
}

bool FileLock::Acquire(const char* path, bool wait) {
  Release();
  // A read-only descriptor can be had for a directory as well as for a file; flock locks the
  // open file description, so even a second holder inside this process is kept out.
  const int handle = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0)
    return false;
  if (::flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    const int error = errno;
    ::close(handle);
    errno = error;
    return false;
  }
  handle_ = handle;
  return true;
}

void FileLock::Release() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));  // closing the only descriptor releases the lock
    handle_ = -1;
  }
}

}  // namespace platform
