#include "platform/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
int Descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}
}  // namespace

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const char* path) {
  Close();
  // Opened without waiting, so that a FIFO (a backup name may be anything) cannot block the run;
  // only regular files and directories (whose reads fail as they always did) are kept open.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat status;
  if (::fstat(fd, &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  handle_ = fd;
  return true;
}

void InputFile::Close() {
  if (handle_ != kClosed)
    ::close(Descriptor(handle_));
  handle_ = kClosed;
}

bool InputFile::Read(void* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  if (handle_ == kClosed) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    const ssize_t n = ::read(Descriptor(handle_), buffer, size);
    if (n >= 0) {
      count = static_cast<std::size_t>(n);
      return true;
    }
    if (errno == EINTR)
      continue;
    if (errno == 0)
      errno = EIO;
    return false;
  }
}

bool InputFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset,
                       std::size_t& count) const {
  count = 0;
  if (handle_ == kClosed) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    const ssize_t n = ::pread(Descriptor(handle_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      count = static_cast<std::size_t>(n);
      return true;
    }
    if (errno == EINTR)
      continue;
    if (errno == 0)
      errno = EIO;
    return false;
  }
}

bool InputFile::Position(std::uint64_t& offset) const {
  if (handle_ == kClosed)
    return false;
  const off_t at = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
  if (at < 0)
    return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool InputFile::SeekTo(std::uint64_t offset) {
  return handle_ != kClosed &&
         ::lseek(Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool InputFile::IsRegular() const {
  struct stat status;
  return handle_ != kClosed && ::fstat(Descriptor(handle_), &status) == 0 &&
         S_ISREG(status.st_mode);
}

bool InputFile::Remaining(std::uint64_t& bytes) const {
  struct stat status;
  if (handle_ == kClosed || ::fstat(Descriptor(handle_), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  const off_t at = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
  if (at < 0 || at > status.st_size)
    return false;
  bytes = static_cast<std::uint64_t>(status.st_size - at);
  return true;
}

}  // namespace platform
