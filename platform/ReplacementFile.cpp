#include "platform/ReplacementFile.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/ChangeLayer.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace platform {

std::string ReplacementFile::TemporaryName(const char* target) {
  constexpr std::string_view kSuffix = ".cvnvf-tmp";
  constexpr std::size_t kLongestName = 255;  // the longest name of a directory entry
  const std::string path = target;
  const std::size_t separator = PathSeparator() == '/' ? path.rfind('/') : path.find_last_of("/\\");
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  if (path.size() - nameStart + kSuffix.size() <= kLongestName)
    return path + std::string(kSuffix);
  // The target's name with the suffix would be longer than a name may be, and the file could
  // never be written: the name is cut, and a hash of the whole name keeps different long names
  // apart (FNV-1a, 64 bits).
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = nameStart; i < path.size(); ++i) {
    hash ^= static_cast<unsigned char>(path[i]);
    hash *= 1099511628211u;
  }
  char mark[18];
  std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(hash));
  const std::size_t kept = kLongestName - kSuffix.size() - (sizeof mark - 1);
  return path.substr(0, nameStart + kept) + mark + std::string(kSuffix);
}

bool ReplacementFile::Open(const char* target, const char* permissionsFrom) {
  InputFile model;
  const bool hasModel = model.Open(permissionsFrom != nullptr ? permissionsFrom : target);
  return Open(Directory::Working(), target, hasModel ? &model : nullptr);
}

bool ReplacementFile::Commit() {
  return StartCommit() && FinishData() && Install();
}

// Where the directory keeps its changes in a layer, the file is written into memory: its
// temporary name stands in the layer while it is written, as on the disk, and installing it
// puts its bytes under the target's name there. Nothing waits for a disk.

bool ReplacementFile::Open(const Directory& directory, const char* name, const InputFile* model) {
  ChangeLayer* layer = directory.Changes();
  if (layer == nullptr)
    return OpenOnDisk(directory, name, model);
  Abandon();
  directory_ = &directory;
  target_ = name;
  failed_ = false;
  errorNumber_ = 0;
  if (!directory.IsEntryName(name)) {
    errorNumber_ = LastError();
    return false;
  }
  if (layer->Refusal() != 0) {
    errorNumber_ = layer->Refusal();
    return false;
  }
  temporary_ = TemporaryName(name);
  layer->Put(temporary_, std::make_shared<const std::string>());
  memory_ = std::make_unique<std::string>();
  layer_ = layer;
  written_ = 0;
  return true;
}

bool ReplacementFile::IsOpen() const {
  return memory_ != nullptr || IsOpenOnDisk();
}

bool ReplacementFile::Write(const void* data, std::size_t size) {
  if (memory_ == nullptr)
    return WriteOnDisk(data, size);
  if (failed_)
    return false;
  memory_->append(static_cast<const char*>(data), size);
  written_ += size;
  return true;
}

bool ReplacementFile::StartCommit() {
  return memory_ != nullptr ? !failed_ : StartCommitOnDisk();
}

bool ReplacementFile::FinishData() {
  return memory_ != nullptr ? !failed_ : FinishDataOnDisk();
}

bool ReplacementFile::FinishFlushedData() {
  return memory_ != nullptr ? !failed_ : FinishFlushedDataOnDisk();
}

bool ReplacementFile::FileSystemOf(std::uint64_t& id) const {
  // A file in memory is on no file system that could be flushed for it.
  return memory_ == nullptr && FileSystemOfOnDisk(id);
}

bool ReplacementFile::FlushFileSystem() const {
  return memory_ == nullptr && FlushFileSystemOnDisk();
}

bool ReplacementFile::Install() {
  if (memory_ == nullptr)
    return InstallOnDisk();
  if (failed_)
    return false;
  layer_->Drop(temporary_);
  layer_->Put(target_, std::shared_ptr<const std::string>(std::move(memory_)));
  layer_ = nullptr;
  temporary_.clear();
  return true;
}

void ReplacementFile::Abandon() {
  if (memory_ != nullptr) {
    layer_->Drop(temporary_);
    layer_ = nullptr;
    memory_.reset();
    temporary_.clear();
  }
  AbandonOnDisk();
}

}  // namespace platform
