/*
 * Lets one reader serve either a disk file or bytes held by a change layer. Open picks the source,
 * and memory_ records the choice: while it is set, the reading and seeking methods use it with
 * memoryAt_ as the position, and otherwise they call their OnDisk counterparts.
 */
#include "platform/InputFile.h"

#include <cstring>
#include <utility>

#include "platform/ChangeLayer.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"

namespace platform {

InputFile::~InputFile() {
  Close();
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    // Leaves the source without the handle, so that its destructor does not close the one now
    // owned here.
    other.handle_ = kClosed;
    memory_ = std::move(other.memory_);
    memoryAt_ = other.memoryAt_;
  }
  return *this;
}

bool InputFile::Open(const Directory& directory, const char* name, InputSharing sharing,
                     std::uint64_t largest) {
  ChangeLayer* layer = directory.Changes();
  if (layer == nullptr)
    return OpenOnDisk(directory, name, sharing, largest);
  // Comes first so that a refused or missing name leaves no earlier file open in this object.
  Close();
  if (!directory.IsEntryName(name))
    return false;
  const ChangeLayer::Standing standing = layer->Find(name);
  switch (standing.kind) {
    case ChangeLayer::Standing::Kind::Disk:
      return OpenOnDisk(directory, standing.diskName.c_str(), sharing, largest);
    case ChangeLayer::Standing::Kind::Removed:
      SetLastErrorValue(ErrorOf(ErrorKind::NotFound));
      return false;
    case ChangeLayer::Standing::Kind::Content:
      if (standing.content->size() > largest) {
        SetLastErrorValue(ErrorOf(ErrorKind::FileTooLarge));
        return false;
      }
      // Shares the string with the layer. A later Put stores another pointer, so this reader goes
      // on seeing the bytes it opened.
      memory_ = standing.content;
      memoryAt_ = 0;
      return true;
  }
  return false;
}

void InputFile::Close() {
  memory_.reset();
  memoryAt_ = 0;
  CloseOnDisk();
}

bool InputFile::Read(void* buffer, std::size_t size, std::size_t& count) {
  if (memory_ == nullptr)
    return ReadOnDisk(buffer, size, count);
  if (!ReadAt(buffer, size, memoryAt_, count))
    return false;
  memoryAt_ += count;
  return true;
}

bool InputFile::ReadAt(void* buffer, std::size_t size, std::uint64_t offset,
                       std::size_t& count) const {
  if (memory_ == nullptr)
    return ReadAtOnDisk(buffer, size, offset, count);
  count = 0;
  // With 10 bytes in memory, a read of 4 at offset 8 gives 2. At offset 10 or beyond the count is
  // 0 and the call still succeeds, which is how the end shows.
  if (offset < memory_->size()) {
    const std::uint64_t left = memory_->size() - offset;
    count = size < left ? size : static_cast<std::size_t>(left);
    std::memcpy(buffer, memory_->data() + offset, count);
  }
  return true;
}

bool InputFile::Position(std::uint64_t& offset) const {
  if (memory_ == nullptr)
    return PositionOnDisk(offset);
  offset = memoryAt_;
  return true;
}

bool InputFile::SeekTo(std::uint64_t offset) {
  if (memory_ == nullptr)
    return SeekToOnDisk(offset);
  memoryAt_ = offset;
  return true;
}

bool InputFile::IsRegular() const {
  return memory_ != nullptr || IsRegularOnDisk();
}

bool InputFile::Remaining(std::uint64_t& bytes) const {
  if (memory_ == nullptr)
    return RemainingOnDisk(bytes);
  // SeekTo accepts a position past the end, where the unsigned subtraction below would wrap to a
  // huge size.
  if (memoryAt_ > memory_->size())
    return false;
  bytes = memory_->size() - memoryAt_;
  return true;
}

}  // namespace platform
