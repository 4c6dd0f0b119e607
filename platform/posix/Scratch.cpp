/*
 * Provides a private temporary directory that is deleted with its object, and helpers that create,
 * copy, compare and identify files or change directory permissions. Create remembers the directory
 * it made, and the destructor empties and removes exactly that one. The helpers do not depend on
 * the object and report failure by returning false. Those that open files hold them in Descriptor,
 * so an early return closes them too.
 */
#include "platform/Scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now; false when the close reported an error.
  bool Close() {
    const int fd = fd_;
    // Forgotten before the close, so the destructor cannot close the number again after another
    // open has reused it.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads up to size bytes, retrying when interrupted; -1 on an error.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0 || errno != EINTR)
      return count;
  }
}

// write may take only part of the data, so the loop advances by what was taken until nothing is
// left. An interrupted call is repeated from the same place.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// Reads as much as fits into buffer; the count, or -1 on an error.
ssize_t ReadFull(int fd, char* buffer, std::size_t size) {
  // A short read is not taken as the end; only a read of 0 bytes is. A result below size therefore
  // means the file ended there.
  std::size_t total = 0;
  while (total < size) {
    const ssize_t count = ReadSome(fd, buffer + total, size - total);
    if (count < 0)
      return -1;
    if (count == 0)
      break;
    total += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(total);
}

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

// An empty path means Create never succeeded, and then nothing is removed. Errors during the
// cleanup are ignored, since a destructor has no way to return them.
ScratchDirectory::~ScratchDirectory() {
  if (path_.empty())
    return;
  std::error_code ignored;
  // Directories that were made read-only are made changeable first, so that all can go.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // chmod follows links, so a link is skipped: otherwise a directory outside the scratch tree
    // could have its mode changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

// where receives the base directory even when the creation fails, so the caller can name it in a
// message. An unset or empty TMPDIR means /tmp.
bool ScratchDirectory::Create(std::string& where) {
  const char* base = std::getenv("TMPDIR");
  where = base != nullptr && base[0] != '\0' ? base : "/tmp";
  // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
  std::string pattern = where + "/cvnvf-check.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)  // mode 0700
    return false;
  path_ = pattern;
  return true;
}

// stat follows links, so a link and its target give the same device and inode pair, as do two hard
// links to one file.
bool IdentityOf(const char* path, FileIdentity& identity) {
  struct stat status;
  if (::stat(path, &status) != 0)
    return false;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

bool MakePrivateDirectory(const char* path) {
  return ::mkdir(path, 0700) == 0;
}

// Copies regular files only. O_EXCL makes an existing target a failure instead of overwriting it,
// and a copy that fails midway leaves what was written so far.
bool CopyFile(const char* from, const char* to) {
  Descriptor source(::open(from, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status;
  if (source.Get() < 0 || ::fstat(source.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  Descriptor target(
      ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, status.st_mode & 07777));
  if (target.Get() < 0)
    return false;
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t count = ReadSome(source.Get(), buffer.data(), buffer.size());
    if (count < 0)
      return false;
    if (count == 0)
      break;
    if (!WriteAll(target.Get(), buffer.data(), static_cast<std::size_t>(count)))
      return false;
  }
  // The mode asked for at creation is narrowed by the umask; the copy takes the original's.
  return ::fchmod(target.Get(), status.st_mode & 07777) == 0 && target.Close();
}

bool CreateEmptyFile(const char* path) {
  Descriptor file(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  return file.Get() >= 0 && file.Close();
}

// Creating, renaming or removing an entry needs both write and search permission on the directory
// itself.
bool CanChangeDirectory(const char* path) {
  return ::access(path, W_OK | X_OK) == 0;
}

// 0500 still lets the owner list and enter the directory, but not add or remove names in it.
bool SetDirectoryChangeable(const char* path, bool changeable) {
  return ::chmod(path, changeable ? 0700 : 0500) == 0;
}

// ReadFull keeps both sides at the same offset even if their reads come back in different sizes.
// Two equal files of 70000 bytes compare 65536 bytes, then 4464, then meet at a count of 0.
bool SameBytes(const char* first, const char* second) {
  Descriptor a(::open(first, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  Descriptor b(::open(second, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (a.Get() < 0 || b.Get() < 0)
    return false;
  std::vector<char> left(kChunk);
  std::vector<char> right(kChunk);
  for (;;) {
    const ssize_t countA = ReadFull(a.Get(), left.data(), left.size());
    const ssize_t countB = ReadFull(b.Get(), right.data(), right.size());
    // Full chunks differ in count only when one file ends first, so unequal lengths are settled
    // here without comparing bytes.
    if (countA < 0 || countB < 0 || countA != countB)
      return false;
    if (countA == 0)
      return true;
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(countA)) != 0)
      return false;
  }
}

}  // namespace platform
