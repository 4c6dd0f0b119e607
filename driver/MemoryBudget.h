// The memory of the conversions a run makes at once. A conversion takes about three and a half
// times the bytes it reads at its height (the file's bytes, its tree, the converted text); files
// converted side by side on many jobs would take that many times over. So before its steps read
// a file, a conversion asks for a grant of the bytes they will read, and large files wait for
// each other: a request is granted when the grants held, its own among them, come to at most the
// largest of them plus a share that smaller files take beside it; otherwise it waits, in the order
// asked, until enough are given back. A request made while nothing is held is granted whatever
// its size, so every file gets its turn.
//
// The grants held never come to more than the largest of them plus the share, also after any of
// them is given back. The conversions at once therefore take about 3.5 x (largest + share): at
// most 8 x the largest file being converted, for files of the share's size or more.
//
// The budget decides when a conversion begins, never what it does. It cannot take part in a
// circle of waits as long as no holder of a grant waits for anything a waiter may hold: a worker
// gives its grant back before it waits for a directory's lock, and a grant's holder waits only
// for the disk and for the run's pool, never for a lock or another grant.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

class MemoryBudget {
 public:
  // What files below this size may take beside the largest file being converted.
  static constexpr std::uint64_t kSmallFileShare = std::uint64_t{16} << 20;

  class Grant;

  explicit MemoryBudget(std::uint64_t share = kSmallFileShare) : share_(share) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // A grant of bytes at once, or an empty one where it would have to wait (also behind a request
  // that waits).
  Grant TryTake(std::uint64_t bytes);
  // A grant of bytes, once it fits; an empty grant when the run was asked to stop meanwhile.
  Grant Take(std::uint64_t bytes);

 private:
  // Whether bytes more fit beside the grants held; under mutex_.
  bool Fits(std::uint64_t bytes) const;
  // Records a grant of bytes; under mutex_.
  Grant Record(std::uint64_t bytes);
  void GiveBack(std::uint64_t bytes);

  const std::uint64_t share_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multiset<std::uint64_t> held_;  // the bytes of each grant held
  std::uint64_t heldBytes_ = 0;
  // Requests that wait are served in the order they came: each draws a number.
  std::uint64_t drawn_ = 0;
  std::uint64_t serving_ = 0;
};

// Bytes granted by a budget, given back when the grant is released or destroyed.
class MemoryBudget::Grant {
 public:
  Grant() = default;
  Grant(Grant&& other) noexcept;
  Grant& operator=(Grant&& other) noexcept;
  ~Grant() { Release(); }

  bool Held() const { return budget_ != nullptr; }
  std::uint64_t Bytes() const { return bytes_; }
  void Release();

 private:
  friend class MemoryBudget;
  Grant(MemoryBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}

  MemoryBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};
