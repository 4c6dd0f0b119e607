/*
 * Owns one large block and grows it on demand, keeping pointer and size in step because resizing
 * and freeing must be told the size.
 */
#include "platform/Memory.h"

#include <utility>

namespace platform {

LargeRoom::LargeRoom(LargeRoom&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeRoom& LargeRoom::operator=(LargeRoom&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool LargeRoom::Reserve(std::size_t bytes, std::size_t kept) {
  if (data_ != nullptr && bytes <= size_)
    return true;
  std::size_t given = bytes;
  void* room = nullptr;
  if (data_ == nullptr) {
    room = AllocateLarge(given);
  } else {
    // Goes in as the present size and comes back as the new one. The members change only after
    // success, so a failed call leaves the room usable.
    given = size_;
    room = ResizeLarge(data_, given, bytes, kept);
  }
  if (room == nullptr)
    return false;
  data_ = static_cast<char*>(room);
  size_ = given;
  return true;
}

void LargeRoom::Reset() {
  if (data_ != nullptr)
    FreeLarge(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
