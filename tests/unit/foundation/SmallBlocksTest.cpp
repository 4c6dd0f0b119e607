// SmallBlocks: blocks of every size hold their bytes apart from every other live block, freed
// blocks are taken again, and blocks that one thread freed and handed over serve other threads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "foundation/SmallBlocks.h"

namespace {

struct Taken {
  unsigned char* block;
  std::size_t bytes;
  unsigned char fill;
};

// Takes blocks of sizes 1 to limit, fills each with its own byte and checks all of them
// afterwards: an overlap or a block shorter than asked shows as a changed byte.
std::vector<Taken> TakeAndFill(std::size_t limit, int rounds) {
  std::vector<Taken> taken;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t bytes = 1; bytes <= limit; ++bytes) {
      auto* block = static_cast<unsigned char*>(AllocateSmallBlock(bytes));
      const auto fill = static_cast<unsigned char>(taken.size() * 7 + 1);
      std::memset(block, fill, bytes);
      taken.push_back({block, bytes, fill});
    }
  }
  return taken;
}

bool Intact(const std::vector<Taken>& taken) {
  for (const Taken& t : taken) {
    for (std::size_t i = 0; i < t.bytes; ++i) {
      if (t.block[i] != t.fill)
        return false;
    }
  }
  return true;
}

TEST(SmallBlocks, LiveBlocksNeverOverlapAndFreedOnesAreTakenAgain) {
  // Past the largest small size too, where blocks come from the heap.
  std::vector<Taken> taken = TakeAndFill(kLargestSmallBlock + 40, 20);
  EXPECT_TRUE(Intact(taken));
  for (std::size_t i = 0; i < taken.size(); i += 2)
    FreeSmallBlock(taken[i].block, taken[i].bytes);
  std::vector<Taken> kept;
  for (std::size_t i = 1; i < taken.size(); i += 2)
    kept.push_back(taken[i]);
  std::vector<Taken> again = TakeAndFill(kLargestSmallBlock + 40, 10);
  EXPECT_TRUE(Intact(kept));
  EXPECT_TRUE(Intact(again));
  for (const Taken& t : kept)
    FreeSmallBlock(t.block, t.bytes);
  for (const Taken& t : again)
    FreeSmallBlock(t.block, t.bytes);
}

TEST(SmallBlocks, BlocksFreedOnOneThreadServeOthers) {
  constexpr int kThreads = 6;
  // Taken here, freed by the workers, which then take blocks of their own and hand their free
  // blocks over when they end.
  std::vector<std::vector<Taken>> handed;
  for (int t = 0; t < kThreads; ++t)
    handed.push_back(TakeAndFill(96, 30));
  std::vector<char> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool good = Intact(handed[t]);
      for (const Taken& block : handed[t])
        FreeSmallBlock(block.block, block.bytes);
      std::vector<Taken> own = TakeAndFill(96, 40);
      good &= Intact(own);
      for (const Taken& block : own)
        FreeSmallBlock(block.block, block.bytes);
      ReleaseThreadSmallBlocks();
      ok[t] = good;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(ok[t]) << "thread " << t;
  std::vector<Taken> after = TakeAndFill(96, 40);
  EXPECT_TRUE(Intact(after));
  std::set<unsigned char*> distinct;
  for (const Taken& t : after)
    distinct.insert(t.block);
  EXPECT_EQ(distinct.size(), after.size());
  for (const Taken& t : after)
    FreeSmallBlock(t.block, t.bytes);
}

// Blocks freed on a helper thread and handed back serve the next requests of the thread they are
// handed to, block for block; what is left in a hand when it goes serves a thread that comes
// after. Either way every block comes back intact, and no block twice.
TEST(SmallBlocks, HandedBackBlocksServeTheThreadTheyAreHandedTo) {
  const auto blocksOf = [](const std::vector<Taken>& taken) {
    std::set<unsigned char*> blocks;
    for (const Taken& t : taken)
      blocks.insert(t.block);
    return blocks;
  };
  const auto freeOnAHelper = [](const std::vector<Taken>& taken, HandedSmallBlocks& hand) {
    std::thread helper([&] {
      for (const Taken& t : taken)
        FreeSmallBlock(t.block, t.bytes);
      hand.TakeFromThisThread();
      ReleaseThreadSmallBlocks();
    });
    helper.join();
  };

  const std::vector<Taken> first = TakeAndFill(kLargestSmallBlock, 3);
  {
    HandedSmallBlocks hand;
    freeOnAHelper(first, hand);
    hand.GiveToThisThread();
  }
  const std::vector<Taken> again = TakeAndFill(kLargestSmallBlock, 3);
  EXPECT_TRUE(Intact(again));
  if (!kSmallBlocksFromHeap) {
    EXPECT_EQ(blocksOf(again), blocksOf(first));
  }

  {
    HandedSmallBlocks hand;
    freeOnAHelper(again, hand);
  }  // to the shared store
  std::vector<Taken> later;
  std::thread taker([&] {
    later = TakeAndFill(kLargestSmallBlock, 3);
    EXPECT_TRUE(Intact(later));
  });
  taker.join();
  if (!kSmallBlocksFromHeap) {
    EXPECT_EQ(blocksOf(later), blocksOf(first));
  }
  EXPECT_EQ(blocksOf(later).size(), later.size());
  for (const Taken& t : later)
    FreeSmallBlock(t.block, t.bytes);
}

}  // namespace
