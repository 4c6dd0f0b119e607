#include "driver/MemoryBudget.h"

#include <chrono>
#include <utility>

#include "platform/Signals.h"

namespace {

// How often a request that waits looks whether a stop was asked for.
constexpr auto kStopLook = std::chrono::milliseconds(20);

}  // namespace

bool MemoryBudget::Fits(std::uint64_t bytes) const {
  if (held_.empty())
    return true;
  const std::uint64_t largest = *held_.rbegin() > bytes ? *held_.rbegin() : bytes;
  return heldBytes_ + bytes <= largest + share_;
}

MemoryBudget::Grant MemoryBudget::Record(std::uint64_t bytes) {
  held_.insert(bytes);
  heldBytes_ += bytes;
  return Grant(*this, bytes);
}

MemoryBudget::Grant MemoryBudget::TryTake(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (serving_ != drawn_ || !Fits(bytes))
    return Grant();
  return Record(bytes);
}

MemoryBudget::Grant MemoryBudget::Take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t number = drawn_++;
  while (serving_ != number || !Fits(bytes)) {
    // After a stop every request that waits leaves without a grant, those behind it as well, so
    // the number it leaves unserved holds nobody up.
    if (platform::StopRequested())
      return Grant();
    changed_.wait_for(lock, kStopLook);
  }
  ++serving_;
  changed_.notify_all();
  return Record(bytes);
}

void MemoryBudget::GiveBack(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(held_.find(bytes));
    heldBytes_ -= bytes;
  }
  changed_.notify_all();
}

MemoryBudget::Grant::Grant(Grant&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Grant& MemoryBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void MemoryBudget::Grant::Release() {
  if (budget_ != nullptr)
    budget_->GiveBack(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}
