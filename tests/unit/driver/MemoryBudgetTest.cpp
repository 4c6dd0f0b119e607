// The run's memory budget: a grant is given while the grants held come to at most the largest of
// them plus the share of small files, a request alone is always granted, and requests that wait
// are served in the order they came.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "driver/MemoryBudget.h"

namespace {

constexpr std::uint64_t kShare = 100;

struct Case {
  const char* what;
  std::vector<std::uint64_t> held;
  std::uint64_t asked;
  bool granted;
};

TEST(MemoryBudget, GrantsWhileTheHeldComeToTheLargestPlusTheShare) {
  const Case cases[] = {
      {"nothing held: any size", {}, 1'000'000, true},
      {"small files beside each other within the largest and the share", {40, 50}, 60, true},
      {"small files beyond it", {60, 60}, 41, false},
      {"a small file beside a large one", {1000}, 100, true},
      {"a second large file waits", {1000}, 101, false},
      {"a large file beside small ones within the share", {60, 40}, 5000, true},
      {"a large file beside small ones beyond the share", {60, 41}, 5000, false},
      {"the largest counts whoever asks", {500, 50}, 50, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    MemoryBudget budget(kShare);
    std::vector<MemoryBudget::Grant> held;
    for (const std::uint64_t bytes : test.held) {
      held.push_back(budget.TryTake(bytes));
      ASSERT_TRUE(held.back().Held());
    }
    const MemoryBudget::Grant asked = budget.TryTake(test.asked);
    EXPECT_EQ(asked.Held(), test.granted);
    EXPECT_EQ(asked.Bytes(), test.granted ? test.asked : 0);
  }
}

// What is given back serves the next request, also once the largest grant has gone: the grants
// left never come to more than the largest of them plus the share.
TEST(MemoryBudget, WhatIsGivenBackServesTheNextRequest) {
  MemoryBudget budget(kShare);
  MemoryBudget::Grant large = budget.TryTake(1000);
  MemoryBudget::Grant small = budget.TryTake(100);
  ASSERT_TRUE(large.Held() && small.Held());
  EXPECT_FALSE(budget.TryTake(1).Held());
  large.Release();
  EXPECT_FALSE(large.Held());
  MemoryBudget::Grant next = budget.TryTake(900);
  EXPECT_TRUE(next.Held());
  EXPECT_FALSE(budget.TryTake(101).Held());
  small = MemoryBudget::Grant();  // a grant moved over gives the old one back
  EXPECT_TRUE(budget.TryTake(100).Held());
}

// A request that does not fit waits until enough is given back; one that came later waits behind
// it, even where it would fit, so that a large file is not passed by small ones for ever.
TEST(MemoryBudget, RequestsThatWaitAreServedInTheOrderTheyCame) {
  MemoryBudget budget(kShare);
  MemoryBudget::Grant first = budget.Take(1000);
  std::atomic<int> served{0};
  std::thread large([&] {
    const MemoryBudget::Grant grant = budget.Take(2000);
    ++served;
  });
  // The large request waits once a request that would fit beside the first is refused.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (budget.TryTake(1).Held() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread small([&] {
    const MemoryBudget::Grant grant = budget.Take(10);
    ++served;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(served.load(), 0);
  first.Release();
  large.join();
  small.join();
  EXPECT_EQ(served.load(), 2);
}

}  // namespace
