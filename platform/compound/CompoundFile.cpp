// The open file: the lock, the parsed document with every stream's bytes in memory, and the
// stream objects handed out. Commit serializes the document into a replacement file.
#include "platform/compound/CompoundFile.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"
#include "platform/UnfollowedRead.h"
#include "platform/compound/CompoundFormat.h"

static_assert(platform::compound::kMaxFileSize == platform::kLargestCompoundFile);

namespace platform {

using namespace compound;

namespace {

// The format compares names without case by upper-casing each character; the caller's name is
// bytes, taken as Latin-1, so the letters of that range are folded and nothing else.
std::uint16_t FoldCase(std::uint16_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
    return static_cast<std::uint16_t>(c - 0x20);
  return c;
}

// True when the entry's stored name equals name under the format's comparison: the same
// length, then the same letters without regard to case.
bool NameMatches(const compound::DirectoryEntry& entry, std::string_view name) {
  const std::uint16_t bytes = Get16(entry.raw.data() + kEntryNameLength);
  const std::size_t length = bytes >= 2 ? bytes / 2 - 1 : 0;
  if (length != name.size())
    return false;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint16_t stored = Get16(entry.raw.data() + kEntryName + 2 * i);
    if (FoldCase(stored) != FoldCase(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

class ReplacementSink : public ByteSink {
 public:
  explicit ReplacementSink(ReplacementFile& file) : file_(file) {}
  bool Write(const void* data, std::size_t size) override { return file_.Write(data, size); }

 private:
  ReplacementFile& file_;
};

}  // namespace

class CompoundFileImpl {
 public:
  // The name is looked at without following a link before anything is opened, so that a link
  // is left as it is; the read does not follow one either, should one have been put there since.
  // The file read stays open: the new file takes its permissions.
  bool Open(const Directory& directory, const char* name) {
    Release();
    Succeed();
    EntryStatus status;
    if (directory.StatusOf(name, status) && status.kind == EntryKind::Link)
      return Fail(CompoundFailure::SymbolicLink, 0);
    auto lock = std::make_unique<FileLock>();
    if (!lock->Acquire(directory, name, false)) {
      const int error = LastError();
      // Where opens exclude each other (Windows), one that another program's open refuses
      // fails here, before the lock is had.
      if (IsLockBusy(error) || IsSharingRefused(error))
        return Fail(CompoundFailure::HeldElsewhere, error);
      return Fail(IsNotFound(error) ? CompoundFailure::NotFound : CompoundFailure::SystemError,
                  error);
    }
    std::vector<std::uint8_t> image;
    int error = 0;
    switch (ReadFileUnfollowed(directory, name, kMaxFileSize, image, error, source_)) {
      case UnfollowedRead::Read:
        break;
      case UnfollowedRead::NotFound:
        return Fail(CompoundFailure::NotFound, error);
      case UnfollowedRead::SymbolicLink:
        return Fail(CompoundFailure::SymbolicLink, error);
      case UnfollowedRead::NotRegular:
        return Fail(CompoundFailure::Malformed, 0);
      case UnfollowedRead::InUse:
        return Fail(CompoundFailure::HeldElsewhere, error);
      case UnfollowedRead::TooLarge:
        return Fail(CompoundFailure::SystemError, ErrorOf(ErrorKind::FileTooLarge));
      case UnfollowedRead::Failed:
        return Fail(CompoundFailure::SystemError, error);
    }
    if (!ParseDocument(image, document_))
      return Fail(CompoundFailure::Malformed, 0);
    directory_ = &directory;
    name_ = name;
    lock_ = std::move(lock);
    streams_.resize(document_.entries.size());
    return true;
  }

  bool IsOpen() const { return lock_ != nullptr; }

  ClassId RootClassId() const {
    ClassId id;
    if (IsOpen())
      std::memcpy(id.bytes, document_.entries[0].raw.data() + kEntryClassId, sizeof id.bytes);
    return id;
  }

  // The streams directly under the root are the nodes of the tree that the root's child link
  // starts; every one is visited, so the result does not depend on the tree's order.
  CompoundStream* OpenStream(std::string_view name) {
    if (!IsOpen())
      return nullptr;
    std::vector<std::uint32_t> pending{Get32(document_.entries[0].raw.data() + kEntryChild)};
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoEntry)
        continue;  // the reader checked every other link
      const compound::DirectoryEntry& entry = document_.entries[id];
      if (entry.Type() == kStream && NameMatches(entry, name)) {
        if (streams_[id] == nullptr)
          streams_[id].reset(new CompoundStream(*this, id));
        return streams_[id].get();
      }
      pending.push_back(Get32(entry.raw.data() + kEntryLeft));
      pending.push_back(Get32(entry.raw.data() + kEntryRight));
    }
    return nullptr;
  }

  bool Read(std::uint32_t entry, std::uint64_t position, void* buffer, std::size_t size,
            std::size_t& count) const {
    const std::vector<std::uint8_t>& content = document_.entries[entry].content;
    count = 0;
    if (position < content.size()) {
      count = static_cast<std::size_t>(std::min<std::uint64_t>(size, content.size() - position));
      std::memcpy(buffer, content.data() + position, count);
    }
    return true;
  }

  bool Write(std::uint32_t entry, std::uint64_t position, const void* data, std::size_t size) {
    std::vector<std::uint8_t>& content = document_.entries[entry].content;
    if (position > kMaxStreamSize || size > kMaxStreamSize - position)
      return false;
    const std::size_t end = static_cast<std::size_t>(position + size);
    try {
      if (end > content.size())
        content.resize(end);  // a gap before position reads as zeros
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (size > 0)
      std::memcpy(content.data() + position, data, size);
    return true;
  }

  std::uint64_t Size(std::uint32_t entry) const { return document_.entries[entry].content.size(); }

  // The new file is locked before it takes the old one's name, so that the file stays held
  // without a moment in which another process could open it. A link that has taken the old
  // file's name since it was opened is not replaced by the new file. With a backup name the old
  // file is renamed there once the new one is on the disk, and is put back when the new one
  // cannot take its name.
  bool Commit(const char* backupName) {
    if (!IsOpen())
      return false;
    Succeed();
    ReplacementFile out;
    if (!out.Open(*directory_, name_.c_str(), &source_))
      return Fail(CompoundFailure::SystemError, out.ErrorNumber());
    auto lock = std::make_unique<FileLock>();
    if (!lock->Acquire(*directory_, ReplacementFile::TemporaryName(name_.c_str()).c_str(), false)) {
      const int error = LastError();
      out.Abandon();
      return Fail(CompoundFailure::SystemError, error);
    }
    ReplacementSink sink(out);
    if (!WriteDocument(document_, sink)) {
      const int error = out.Failed() ? out.ErrorNumber() : ErrorOf(ErrorKind::FileTooLarge);
      out.Abandon();
      return Fail(CompoundFailure::SystemError, error);
    }
    if (!out.StartCommit() || !out.FinishData())
      return Fail(CompoundFailure::SystemError, out.ErrorNumber());
    EntryStatus status;
    if (directory_->StatusOf(name_.c_str(), status) && status.kind == EntryKind::Link) {
      out.Abandon();
      return Fail(CompoundFailure::SymbolicLink, 0);
    }
    // The old file is let go before the new one takes its name: where an open file cannot be
    // replaced (Windows), it would stand in the way.
    source_.Close();
    if (backupName != nullptr && !directory_->Rename(name_.c_str(), backupName)) {
      const int error = LastError();
      out.Abandon();
      source_.Open(*directory_, name_.c_str(), InputSharing::NoWriters);
      return Fail(CompoundFailure::SystemError, error);
    }
    if (!out.Install()) {
      // The old file is put back under its name, as every failed commit leaves it.
      if (backupName != nullptr && directory_->Rename(backupName, name_.c_str()))
        source_.Open(*directory_, name_.c_str(), InputSharing::NoWriters);
      return Fail(CompoundFailure::SystemError, out.ErrorNumber());
    }
    lock_ = std::move(lock);
    // The new file is now the one held, whose permissions a later commit keeps.
    source_.Open(*directory_, name_.c_str(), InputSharing::NoWriters);
    return true;
  }

  void Release() {
    streams_.clear();
    document_ = Document();
    lock_.reset();
    source_.Close();
    directory_ = nullptr;
    name_.clear();
  }

  CompoundFailure Failure() const { return failure_; }
  int ErrorNumber() const { return errorNumber_; }

 private:
  void Succeed() {
    failure_ = CompoundFailure::None;
    errorNumber_ = 0;
  }
  bool Fail(CompoundFailure failure, int errorNumber) {
    failure_ = failure;
    errorNumber_ = errorNumber;
    return false;
  }

  const Directory* directory_ = nullptr;  // held open by the caller while the file is open
  std::string name_;
  InputFile source_;                // the file read, whose permissions the new file takes
  std::unique_ptr<FileLock> lock_;  // held exactly while the file is open
  Document document_;
  std::vector<std::unique_ptr<CompoundStream>> streams_;  // by entry, made on first open
  CompoundFailure failure_ = CompoundFailure::None;
  int errorNumber_ = 0;
};

bool CompoundStream::Read(void* buffer, std::size_t size, std::size_t& count) {
  if (!file_.Read(entry_, position_, buffer, size, count))
    return false;
  position_ += count;
  return true;
}

bool CompoundStream::Seek(std::uint64_t position) {
  if (position > kMaxStreamSize)
    return false;
  position_ = position;
  return true;
}

bool CompoundStream::Write(const void* data, std::size_t size) {
  if (!file_.Write(entry_, position_, data, size))
    return false;
  position_ += size;
  return true;
}

std::uint64_t CompoundStream::Size() const {
  return file_.Size(entry_);
}

CompoundFile::CompoundFile() : impl_(std::make_unique<CompoundFileImpl>()) {}
CompoundFile::~CompoundFile() = default;

bool CompoundFile::Open(const char* path) {
  return impl_->Open(Directory::Working(), path);
}
bool CompoundFile::Open(const Directory& directory, const char* name) {
  return impl_->Open(directory, name);
}
bool CompoundFile::IsOpen() const {
  return impl_->IsOpen();
}
ClassId CompoundFile::RootClassId() const {
  return impl_->RootClassId();
}
CompoundStream* CompoundFile::OpenStream(std::string_view name) {
  return impl_->OpenStream(name);
}
bool CompoundFile::Commit() {
  return impl_->Commit(nullptr);
}
bool CompoundFile::Commit(const char* backupName) {
  return impl_->Commit(backupName);
}
void CompoundFile::Release() {
  impl_->Release();
}
CompoundFailure CompoundFile::Failure() const {
  return impl_->Failure();
}
int CompoundFile::ErrorNumber() const {
  return impl_->ErrorNumber();
}

}  // namespace platform
