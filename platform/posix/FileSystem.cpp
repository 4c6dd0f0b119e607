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

bool Exists(const char* path) {
  struct stat status;
  return ::lstat(path, &status) == 0;
}

bool IsFile(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool RenameFile(const char* from, const char* to) {
  return std::rename(from, to) == 0;
}

bool RemoveFile(const char* path) {
  // unlink never removes a directory.
  return ::unlink(path) == 0;
}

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

std::string ErrorText(int errorNumber) {
  const char* text = ::strerrordesc_np(errorNumber);
  return text != nullptr ? text : "unknown error";
}

}  // namespace platform
