#include "platform/ChangeLayer.h"

#include <atomic>
#include <limits>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace platform {

namespace {

// The identity of a file that stands in memory alone: on no device, one number each.
FileIdentity MadeUpIdentity() {
  static std::atomic<std::uint64_t> next{1};
  return {std::numeric_limits<std::uint64_t>::max(), next++};
}

}  // namespace

std::shared_ptr<ChangeLayer> ChangeLayer::Over(const Directory& directory) {
  return std::shared_ptr<ChangeLayer>(new ChangeLayer(directory.ChangeRefusal()));
}

ChangeLayer::Standing ChangeLayer::Find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = changed_.find(KeyOf(name));
  if (found != changed_.end())
    return found->second;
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

void ChangeLayer::Move(const std::string& from, const std::string& to) {
  const std::string fromKey = KeyOf(from);
  const std::string toKey = KeyOf(to);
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
  changed_[KeyOf(name)] = Standing{Standing::Kind::Removed, {}, {}, {}};
}

namespace {

bool ReadOpenFile(InputFile& file, std::string& bytes) {
  std::uint64_t size = 0;
  if (!file.Remaining(size))
    return false;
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

bool ChangeLayer::Read(const Directory& directory, const Standing& standing, std::string& bytes) {
  bytes.clear();
  switch (standing.kind) {
    case Standing::Kind::Content:
      bytes = *standing.content;
      return true;
    case Standing::Kind::Removed:
      SetLastErrorValue(ErrorOf(ErrorKind::NotFound));
      return false;
    case Standing::Kind::Disk: {
      InputFile file;
      return file.OpenOnDisk(directory, standing.diskName.c_str(), InputSharing::Everyone,
                             UINT64_MAX) &&
             ReadOpenFile(file, bytes);
    }
  }
  return false;
}

bool ReadEntry(const Directory& directory, const char* name, std::string& bytes) {
  bytes.clear();
  InputFile file;
  return file.Open(directory, name) && ReadOpenFile(file, bytes);
}

}  // namespace platform
