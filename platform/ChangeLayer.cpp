/*
 * Holds a directory's changes as a map from a name's key to a Standing, and turns such a Standing
 * back into bytes. Put, Move and Drop replace map entries under the mutex, and Find copies one out
 * under it. Read, Exists and SameBytes then work on that copy without the lock, reaching disk
 * entries by diskName through the OnDisk calls, so the map is not consulted a second time.
 */
#include "platform/ChangeLayer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace platform {

namespace {

// The identity of a file that stands in memory alone: on no device, one number each.
FileIdentity MadeUpIdentity() {
  // Atomic, because Put takes its number before it locks the layer's mutex, and layers of several
  // directories draw from this one counter.
  static std::atomic<std::uint64_t> next{1};
  return {std::numeric_limits<std::uint64_t>::max(), next++};
}

}  // namespace

std::shared_ptr<ChangeLayer> ChangeLayer::Over(const Directory& directory) {
  // The constructor is private, so std::make_shared could not call it. The refusal is asked for
  // once, here, and stays fixed for the layer's life.
  return std::shared_ptr<ChangeLayer>(new ChangeLayer(directory.ChangeRefusal()));
}

ChangeLayer::Standing ChangeLayer::Find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = changed_.find(KeyOf(name));
  if (found != changed_.end())
    return found->second;
  // A name without an entry is untouched: the default kind is Disk, and diskName is the name as
  // given, not its key.
  Standing disk;
  disk.diskName = name;
  return disk;
}

bool ChangeLayer::Same(const Standing& first, const Standing& second) {
  if (first.kind != second.kind)
    return false;
  switch (first.kind) {
    case Standing::Kind::Disk:
      return first.diskName == second.diskName;
    case Standing::Kind::Content:
      // Compares pointers, not bytes: a second Put of an equal but separately allocated string
      // counts as a change. SameBytes is the one that compares contents.
      return first.content == second.content;
    case Standing::Kind::Removed:
      return true;
  }
  return false;
}

void ChangeLayer::Put(const std::string& name, std::shared_ptr<const std::string> content) {
  Standing written;
  written.kind = Standing::Kind::Content;
  written.content = std::move(content);
  written.identity = MadeUpIdentity();
  std::lock_guard<std::mutex> lock(mutex_);
  changed_[KeyOf(name)] = std::move(written);
}

// Carries the whole Standing over, so diskName keeps naming the entry really on the disk. After a
// to b and then b to c, c is Disk with diskName "a", while a and b are both Removed.
void ChangeLayer::Move(const std::string& from, const std::string& to) {
  const std::string fromKey = KeyOf(from);
  const std::string toKey = KeyOf(to);
  // Without this return both assignments below would write one key, and the second would mark the
  // file as Removed.
  if (fromKey == toKey)
    return;  // a rename to the name itself changes nothing
  std::lock_guard<std::mutex> lock(mutex_);
  Standing moved;
  const auto found = changed_.find(fromKey);
  if (found != changed_.end())
    moved = found->second;
  else
    moved.diskName = from;
  changed_[toKey] = std::move(moved);
  changed_[fromKey] = Standing{Standing::Kind::Removed, {}, {}, {}};
}

void ChangeLayer::Drop(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A Removed entry is stored rather than the key erased, since Find would show the disk's entry
  // again for a missing key.
  changed_[KeyOf(name)] = Standing{Standing::Kind::Removed, {}, {}, {}};
}

namespace {

bool ReadOpenFile(InputFile& file, std::string& bytes) {
  std::uint64_t size = 0;
  if (!file.Remaining(size))
    return false;
  // The size is only what remained when asked. A file that shrinks meanwhile ends the loop with a
  // zero count and is trimmed to what was read; bytes added beyond that size are not read.
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    std::size_t count = 0;
    if (!file.Read(bytes.data() + filled, bytes.size() - filled, count))
      return false;
    if (count == 0)
      break;
    filled += count;
  }
  bytes.resize(filled);
  return true;
}

}  // namespace

std::shared_ptr<const std::string> ChangeLayer::Read(const Directory& directory,
                                                     const Standing& standing) {
  switch (standing.kind) {
    case Standing::Kind::Content:
      return standing.content;
    case Standing::Kind::Removed:
      return nullptr;
    case Standing::Kind::Disk: {
      InputFile file;
      auto bytes = std::make_shared<std::string>();
      if (!file.OpenOnDisk(directory, standing.diskName.c_str(), InputSharing::Everyone,
                           UINT64_MAX) ||
          !ReadOpenFile(file, *bytes))
        return nullptr;
      return bytes;
    }
  }
  return nullptr;
}

bool ChangeLayer::Exists(const Directory& directory, const Standing& standing) {
  EntryStatus status;
  switch (standing.kind) {
    case Standing::Kind::Content:
      return true;
    case Standing::Kind::Removed:
      return false;
    case Standing::Kind::Disk:
      // A link, directory or device under the name does not count, only a regular file.
      return directory.StatusOnDisk(standing.diskName.c_str(), status) &&
             status.kind == EntryKind::File;
  }
  return false;
}

namespace {

// The bytes of what stood under a name, in parts: a file in memory at once, a disk file a part
// at a time.
class PartReader {
 public:
  // openOnDisk opens a disk file by its name in the directory.
  PartReader(const ChangeLayer::Standing& standing,
             const std::function<bool(InputFile&, const std::string&)>& openOnDisk)
      : content_(standing.content) {
    // A Removed Standing has no content and names no disk file to open, so it ends up as not
    // opened.
    if (standing.kind == ChangeLayer::Standing::Kind::Disk)
      opened_ = openOnDisk(file_, standing.diskName);
    else
      opened_ = content_ != nullptr;
  }
  bool Opened() const { return opened_; }
  // The next part, empty at the end; false on a read error.
  bool Next(std::string_view& part) {
    // The first call hands out the whole string and moves given_ to its end, so the next call
    // yields an empty part.
    if (content_ != nullptr) {
      part = std::string_view(*content_).substr(std::min(given_, content_->size()));
      given_ = content_->size();
      return true;
    }
    std::size_t count = 0;
    if (!file_.Read(buffer_.data(), buffer_.size(), count))
      return false;
    // The view points into buffer_, which the next call overwrites, so a caller must be done with
    // one part before asking for another.
    part = std::string_view(buffer_.data(), count);
    return true;
  }

 private:
  std::shared_ptr<const std::string> content_;
  InputFile file_;
  std::array<char, 1 << 16> buffer_{};
  std::size_t given_ = 0;
  bool opened_ = false;
};

}  // namespace

// Parts of the two sides need not line up, so only the common length is compared and the longer
// rest is kept. With 100000 bytes in memory against a disk file read in full buffers, 65536 bytes
// are compared first, then the remaining 34464.
bool ChangeLayer::SameBytes(const Directory& directory, const Standing& first,
                            const Standing& second) {
  const auto openOnDisk = [&](InputFile& file, const std::string& name) {
    return file.OpenOnDisk(directory, name.c_str(), InputSharing::Everyone, UINT64_MAX);
  };
  // The readers' buffers are too large for a thread's stack.
  const auto a = std::make_unique<PartReader>(first, openOnDisk);
  const auto b = std::make_unique<PartReader>(second, openOnDisk);
  if (!a->Opened() || !b->Opened())
    return false;
  std::string_view left;
  std::string_view right;
  for (;;) {
    if (left.empty() && !a->Next(left))
      return false;
    if (right.empty() && !b->Next(right))
      return false;
    // A side still empty after its refill has ended; the contents are equal only if the other
    // ended at the same point.
    if (left.empty() || right.empty())
      return left.empty() && right.empty();
    const std::size_t common = std::min(left.size(), right.size());
    if (left.substr(0, common) != right.substr(0, common))
      return false;
    left.remove_prefix(common);
    right.remove_prefix(common);
  }
}

// Goes through Open, which asks the directory's layer, whereas ChangeLayer::Read is given a
// Standing already found.
bool ReadEntry(const Directory& directory, const char* name, std::string& bytes) {
  bytes.clear();
  InputFile file;
  return file.Open(directory, name) && ReadOpenFile(file, bytes);
}

}  // namespace platform
