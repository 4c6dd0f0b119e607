#include "platform/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Directory.h"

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

namespace {

// Opens name in the directory at directoryHandle (AT_FDCWD for a path) with the extra flags,
// keeping it only when it is a regular file, or a directory where directories are taken too, and
// a regular file only when it holds at most largest bytes (its size read from the open
// descriptor, whatever the name meets later). The descriptor, or -1 with errno set.
int OpenForReading(int directoryHandle, const char* name, int flags, bool directoriesToo,
                   std::uint64_t largest) {
  // Opened without waiting, so that a FIFO (a backup name may be anything) cannot block the run;
  // only regular files (and directories, whose reads fail, where asked for) are kept open.
  const int fd =
      ::openat(directoryHandle, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags);
  if (fd < 0)
    return -1;
  struct stat status;
  int error = 0;
  if (::fstat(fd, &status) != 0)
    error = errno;
  else if (S_ISDIR(status.st_mode) && !directoriesToo)
    error = EISDIR;
  else if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    error = EINVAL;
  else if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > largest)
    error = EFBIG;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

bool InputFile::Open(const char* path, std::uint64_t largest) {
  Close();
  const int fd = OpenForReading(AT_FDCWD, path, 0, true, largest);
  if (fd < 0)
    return false;
  handle_ = fd;
  return true;
}

bool InputFile::OpenOnDisk(const Directory& directory, const char* name, InputSharing,
                           std::uint64_t largest) {
  Close();
  if (!directory.IsEntryName(name))
    return false;
  const int fd =
      OpenForReading(static_cast<int>(directory.handle_), name, O_NOFOLLOW, false, largest);
  if (fd < 0)
    return false;
  handle_ = fd;
  return true;
}

void InputFile::CloseOnDisk() {
  if (handle_ != kClosed)
    ::close(Descriptor(handle_));
  handle_ = kClosed;
}

bool InputFile::ReadOnDisk(void* buffer, std::size_t size, std::size_t& count) {
  return ReadRetried(handle_, count, [&] { return ::read(Descriptor(handle_), buffer, size); });
}

bool InputFile::ReadAtOnDisk(void* buffer, std::size_t size, std::uint64_t offset,
                             std::size_t& count) const {
  return ReadRetried(handle_, count, [&] {
    return ::pread(Descriptor(handle_), buffer, size, static_cast<off_t>(offset));
  });
}

bool InputFile::PositionOnDisk(std::uint64_t& offset) const {
  if (handle_ == kClosed)
    return false;
  const off_t at = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
  if (at < 0)
    return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool InputFile::SeekToOnDisk(std::uint64_t offset) {
  return handle_ != kClosed &&
         ::lseek(Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool InputFile::IsRegularOnDisk() const {
  struct stat status;
  return handle_ != kClosed && ::fstat(Descriptor(handle_), &status) == 0 &&
         S_ISREG(status.st_mode);
}

bool InputFile::RemainingOnDisk(std::uint64_t& bytes) const {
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
