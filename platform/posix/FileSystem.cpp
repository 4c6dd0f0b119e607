/*
 * Wraps POSIX calls on paths, the standard streams and errno. A failed rename or unlink leaves its
 * reason in errno, so LastError must be read before another call overwrites it. ErrorOf makes such
 * numbers from portable kinds; the predicates and ErrorText interpret them.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

char PathSeparator() {
  return '/';
}

// lstat does not follow a link, so a dangling one still exists here.
bool Exists(const char* path) {
  struct stat status;
  return ::lstat(path, &status) == 0;
}

// stat follows links, so a link to a regular file passes both this and IsSymbolicLink.
bool IsFile(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool IsSymbolicLink(const char* path) {
  struct stat status;
  return ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

bool RenameFile(const char* from, const char* to) {
  // rename replaces a file standing at to, and fails for a directory there.
  return std::rename(from, to) == 0;
}

bool RemoveFile(const char* path) {
  // unlink never removes a directory.
  return ::unlink(path) == 0;
}

// Fills closed descriptors 0 to 2, since a file opened later could otherwise take number 2 and
// receive error messages.
bool KeepStandardStreamsOpen() {
  // In ascending order, so that each open takes the lowest closed descriptor, the one it is for.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
      continue;
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened != descriptor) {
      if (opened >= 0)
        ::close(opened);
      return false;
    }
  }
  return true;
}

int LastError() {
  return errno;
}

void ClearLastError() {
  errno = 0;
}

void SetLastErrorValue(int error) {
  errno = error;
}

int ErrorOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidData:
      return EINVAL;
    case ErrorKind::InputOutput:
      return EIO;
    case ErrorKind::FileTooLarge:
      return EFBIG;
    case ErrorKind::InvalidArgument:
      return EINVAL;
    case ErrorKind::OutOfMemory:
      return ENOMEM;
    case ErrorKind::NotFound:
      return ENOENT;
    case ErrorKind::IsDirectory:
      return EISDIR;
    case ErrorKind::AlreadyExists:
      return EEXIST;
  }
  return EIO;
}

bool IsLockBusy(int error) {
  return error == EWOULDBLOCK;
}

bool IsInterruption(int error) {
  return error == EINTR;
}

// ENOTDIR counts too: when a is a file, a/b cannot exist.
bool IsNotFound(int error) {
  return error == ENOENT || error == ENOTDIR;
}

std::string ErrorText(int error) {
  const char* text = ::strerrordesc_np(error);
  return text != nullptr ? text : "unknown error";
}

// stderr is unbuffered by default; line buffering sends a line built from several writes out
// together.
void PrepareErrorStream() {
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

void PrepareOutputStreamForBytes() {}  // POSIX streams never translate line ends

}  // namespace platform
