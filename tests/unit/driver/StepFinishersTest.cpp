// The shared finishers of a parallel run: batches handed over from many workers at once, fewer
// threads than workers, every batch finished and each worker woken for its own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "driver/Batch.h"

namespace {

TEST(StepFinishers, EveryBatchOfEveryWorkerIsFinishedWhateverTheThreadCount) {
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(threads);
    FileSystemFlushes flushes;
    StepFinishers finishers(&flushes, threads);
    constexpr int kWorkers = 8;
    constexpr int kBatches = 200;
    std::vector<std::thread> workers;
    std::vector<int> finished(kWorkers, 0);
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int b = 0; b < kBatches; ++b) {
          FinishingSteps group;
          ASSERT_TRUE(finishers.Start(group));
          if (b % 2 == 0)
            finishers.Wait(group);
          else
            while (!finishers.Done(group))
              std::this_thread::yield();
          ++finished[w];
        }
      });
    }
    for (std::thread& worker : workers)
      worker.join();
    for (int w = 0; w < kWorkers; ++w)
      EXPECT_EQ(finished[w], kBatches);
  }
}

}  // namespace
