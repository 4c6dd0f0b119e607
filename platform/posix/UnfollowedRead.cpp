#include "platform/UnfollowedRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"

namespace platform {

namespace {

// Closes the descriptor on every path out of the read.
class OpenDescriptor {
 public:
  explicit OpenDescriptor(int fd) : fd_(fd) {}
  OpenDescriptor(const OpenDescriptor&) = delete;
  OpenDescriptor& operator=(const OpenDescriptor&) = delete;
  ~OpenDescriptor() { ::close(fd_); }
  int Get() const { return fd_; }

 private:
  int fd_;
};

UnfollowedRead Failure(UnfollowedRead outcome, int cause, int& error) {
  error = cause != 0 ? cause : EIO;
  return outcome;
}

}  // namespace

bool IsSharingRefused(int) {
  return false;
}

UnfollowedRead ReadFileUnfollowed(const char* path, std::uint64_t maxSize,
                                  std::vector<std::uint8_t>& bytes, int& error) {
  error = 0;
  bytes.clear();
  // Opened without waiting, so that a FIFO cannot block the run before it is refused below.
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int cause = errno;
    // O_NOFOLLOW answers a link under the name with ELOOP; so does a loop of links on the way,
    // which the name's own status tells apart.
    if (cause == ELOOP && IsSymbolicLink(path))
      return Failure(UnfollowedRead::SymbolicLink, cause, error);
    return Failure(IsNotFound(cause) ? UnfollowedRead::NotFound : UnfollowedRead::Failed, cause,
                   error);
  }
  const OpenDescriptor file(fd);
  struct stat status;
  if (::fstat(file.Get(), &status) != 0)
    return Failure(UnfollowedRead::Failed, errno, error);
  if (!S_ISREG(status.st_mode))
    return UnfollowedRead::NotRegular;
  if (static_cast<std::uint64_t>(status.st_size) > maxSize)
    return UnfollowedRead::TooLarge;
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = ::read(file.Get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return Failure(UnfollowedRead::Failed, errno, error);
    if (count == 0)
      break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return UnfollowedRead::Read;
}

}  // namespace platform
