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

// Runs read (a read of the file) again while a signal interrupts it; stores how many bytes
// arrived in count. False on a read error, with a nonzero errno.
template <typename ReadCall>
bool ReadRetried(std::intptr_t handle, std::size_t& count, ReadCall read) {
  count = 0;
  if (handle < 0) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    const ssize_t n = read();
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
}  // namespace

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const char* path, std::uint64_t largest) {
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
  if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > largest) {
    ::close(fd);
    errno = EFBIG;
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
  return ReadRetried(handle_, count, [&] { return ::read(Descriptor(handle_), buffer, size); });
}

bool InputFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset,
                       std::size_t& count) const {
  return ReadRetried(handle_, count, [&] {
    return ::pread(Descriptor(handle_), buffer, size, static_cast<off_t>(offset));
  });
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
