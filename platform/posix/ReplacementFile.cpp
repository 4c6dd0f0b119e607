#include "platform/ReplacementFile.h"

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>  // sync_file_range where the system has it (Linux)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/Directory.h"
#include "platform/InputFile.h"

namespace platform {

// A descriptor of the file the result replaces, its own, until the permissions are taken.
struct ReplacementFile::Model {
  explicit Model(int descriptor) : fd(descriptor) {}
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  ~Model() { ::close(fd); }
  int fd;
};

namespace {

// The mode a file created by this process gets when there is no file to take it from. The
// mask is read once: reading it means setting it, which is not safe once several threads run.
mode_t NewFileMode() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(077);
    ::umask(current);
    return current;
  }();
  return 0666 & ~mask;
}

// Collects the first failure of an attribute copy that is a real one: a file system that keeps no
// extended attributes (ENOTSUP, which is EOPNOTSUPP here) loses nothing it could have kept.
struct AttributeErrors {
  error_context context{&AttributeErrors::Report, nullptr, nullptr};
  int first = 0;

  static void Report(error_context* context, const char*, ...) {
    auto* self = reinterpret_cast<AttributeErrors*>(context);
    if (self->first == 0 && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
      self->first = errno != 0 ? errno : EIO;
  }
};
static_assert(offsetof(AttributeErrors, context) == 0, "the context must begin the record");

// Every attribute is copied but those the system's list says never to copy (attributes only the
// kernel writes, those of other systems): the access control lists among them, which the
// library's own check leaves to a separate copy of the permissions.
int IsCopied(const char* name, error_context* context) {
  return attr_copy_action(name, context) != ATTR_ACTION_SKIP ? 1 : 0;
}

// A large file's written bytes are started on their way to the disk each time this many more
// have been written, so that the disk works while the rest is still being written instead of
// only once the whole file waits in the system's cache.
constexpr std::uint64_t kSendEveryBytes = std::uint64_t{4} << 20;

}  // namespace

ReplacementFile::ReplacementFile() = default;

ReplacementFile::~ReplacementFile() {
  Abandon();
}

bool ReplacementFile::IsOpenOnDisk() const {
  return handle_ >= 0;
}

bool ReplacementFile::OpenOnDisk(const Directory& directory, const char* name,
                                 const InputFile* model) {
  Abandon();
  NewFileMode();  // read the mask before any other thread could be running
  directory_ = &directory;
  target_ = name;
  model_.reset();
  failed_ = false;
  errorNumber_ = 0;
  if (!directory.IsEntryName(name)) {
    errorNumber_ = errno;
    return false;
  }
  if (model != nullptr && model->handle_ != InputFile::kClosed) {
    const int copy = ::fcntl(static_cast<int>(model->handle_), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      errorNumber_ = errno;
      return false;
    }
    model_ = std::make_unique<Model>(copy);
  }
  const std::string temporary = TemporaryName(name);
  const int at = static_cast<int>(directory.handle_);
  // A leftover of an interrupted run may stand under the temporary name with any mode; it is
  // removed, and the new file is created afresh, readable by its owner alone until Commit.
  ::unlinkat(at, temporary.c_str(), 0);
  handle_ =
      ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle_ < 0) {
    errorNumber_ = errno;
    model_.reset();
    return false;
  }
  temporary_ = temporary;
  written_ = 0;
  sentUpTo_ = 0;
  return true;
}

bool ReplacementFile::Fail(int errorNumber) {
  if (!failed_) {
    failed_ = true;
    errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
  }
  Abandon();
  return false;
}

bool ReplacementFile::WriteOnDisk(const void* data, std::size_t size) {
  if (handle_ < 0)
    return Fail(EBADF);
  if (failed_)
    return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(Descriptor(), bytes, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return Fail(errno);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    written_ += static_cast<std::uint64_t>(written);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a start, as in StartCommit: FinishData waits, and reports what went wrong on the way.
  if (written_ - sentUpTo_ >= kSendEveryBytes) {
    ::sync_file_range(Descriptor(), static_cast<off_t>(sentUpTo_),
                      static_cast<off_t>(written_ - sentUpTo_), SYNC_FILE_RANGE_WRITE);
    sentUpTo_ = written_;
  }
#endif
  return true;
}

bool ReplacementFile::StartCommitOnDisk() {
  if (failed_)
    return false;
  if (handle_ < 0)
    return Fail(EBADF);
  if (!TakePermissions())
    return false;
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a start: FinishData waits, and reports what went wrong on the way.
  ::sync_file_range(Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

bool ReplacementFile::TakePermissions() {
  if (!model_)
    return ::fchmod(Descriptor(), NewFileMode()) == 0 || Fail(errno);
  struct stat model;
  if (::fstat(model_->fd, &model) != 0)
    return Fail(errno);
  // The owner first: changing it clears the set-user and set-group bits. A process that may
  // not give the file away keeps itself as the owner; that is no failure. The file stays 0600
  // meanwhile: only the owner, who may read the file it replaces, can read it.
  if (::fchown(Descriptor(), model.st_uid, model.st_gid) != 0 && model.st_gid != ::getegid())
    ::fchown(Descriptor(), static_cast<uid_t>(-1), model.st_gid);
  // The access control list before the mode: the mode alone would let a user whom the list
  // keeps out read the file through its group or other bits.
  AttributeErrors errors;
  if (::attr_copy_fd("", model_->fd, "", Descriptor(), IsCopied, &errors.context) != 0 &&
      errors.first != 0)
    return Fail(errors.first);
  if (::fchmod(Descriptor(), model.st_mode & 07777) != 0)
    return Fail(errno);
  model_.reset();
  return true;
}

bool ReplacementFile::FinishDataOnDisk() {
  if (failed_)
    return false;
  if (handle_ < 0)
    return Fail(EBADF);
  // The data reaches the disk before the file takes its name; the file's size is part of what
  // fdatasync writes.
  if (::fdatasync(Descriptor()) != 0)
    return Fail(errno);
  return CloseFile();
}

bool ReplacementFile::CloseFile() {
  const int closed = ::close(Descriptor());
  handle_ = -1;
  if (closed != 0)
    return Fail(errno);
  return true;
}

bool ReplacementFile::FileSystemOfOnDisk(std::uint64_t& id) const {
  struct stat status;
  if (handle_ < 0 || ::fstat(Descriptor(), &status) != 0)
    return false;
  id = static_cast<std::uint64_t>(status.st_dev);
  return true;
}

bool ReplacementFile::FlushFileSystemOnDisk() const {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WAIT_AFTER)
  // syncfs writes every dirty file and the file system's own records, then flushes the disk's
  // cache once.
  return !failed_ && handle_ >= 0 && ::syncfs(Descriptor()) == 0;
#else
  return false;
#endif
}

bool ReplacementFile::FinishFlushedDataOnDisk() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WAIT_AFTER)
  if (failed_)
    return false;
  if (handle_ < 0)
    return Fail(EBADF);
  // The flush has written the data; waiting for it once more reports an error met on the way
  // for this file alone (the flush's own result covers the whole file system).
  if (::sync_file_range(
          Descriptor(), 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
    return Fail(errno);
  return CloseFile();
#else
  return FinishData();
#endif
}

bool ReplacementFile::InstallOnDisk() {
  if (failed_)
    return false;
  if (handle_ >= 0 || temporary_.empty())  // still open, or never opened
    return Fail(EBADF);
  const int at = static_cast<int>(directory_->handle_);
  if (::renameat(at, temporary_.c_str(), at, target_.c_str()) != 0)
    return Fail(errno);
  temporary_.clear();
  return true;
}

void ReplacementFile::AbandonOnDisk() {
  if (handle_ >= 0) {
    ::close(Descriptor());
    handle_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlinkat(static_cast<int>(directory_->handle_), temporary_.c_str(), 0);
    temporary_.clear();
  }
  model_.reset();
}

}  // namespace platform
