#include "foundation/PartsOnThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "foundation/WorkPool.h"

namespace {

// Every part runs once, whatever the number of parts and threads; a part that threw on another
// thread runs again on the calling one.
TEST(PartsOnThreads, RunsEveryPartOnceAndRetriesFailedPartsHere) {
  const WorkPool pool(8);
  for (std::size_t parts : {0, 1, 2, 7, 40}) {
    for (unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
      SCOPED_TRACE(testing::Message() << parts << " parts, " << threads << " threads");
      std::vector<std::atomic<int>> runs(parts);
      RunPartsOnThreads(parts, threads, [&](std::size_t part) { ++runs[part]; });
      for (const auto& count : runs)
        EXPECT_EQ(count.load(), 1);
    }
  }
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::atomic<int>> finished(30);
  RunPartsOnThreads(finished.size(), 4, [&](std::size_t part) {
    if (part % 3 == 0 && std::this_thread::get_id() != caller)
      throw std::bad_alloc();
    ++finished[part];
  });
  for (const auto& count : finished)
    EXPECT_EQ(count.load(), 1);
}

}  // namespace
