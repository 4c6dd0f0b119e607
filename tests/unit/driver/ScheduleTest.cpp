// The scheduler of a parallel run: files of one group never run at the same time and run in
// index order; reports come back in index order whatever the timing.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/Schedule.h"

namespace {

// Runs RunFileGroups over several groupings and worker counts. Worker code takes groups from next
// until an empty one comes back, converts each file and passes its report to finish; the last
// callback collects the reports. Under one mutex, convert notes the order within each group and
// any overlap, and these notes are compared once the run has returned. A second test pins the
// bounds of WorkerCount.
struct Case {
  const char* name;
  // Indexed by file; each value must stay below 16, the size of running and ranOf.
  std::vector<std::size_t> groupOf;
  unsigned workers;
};

TEST(Schedule, GroupsRunInOrderOneFileAtATimeAndReportsComeInIndexOrder) {
  const Case cases[] = {
      {"one group, many workers", {0, 0, 0, 0, 0, 0}, 4},
      {"interleaved groups", {0, 1, 0, 2, 1, 0, 2, 3, 3, 1, 0}, 3},
      {"more workers than groups", {0, 1, 1, 0, 2}, 8},
      {"every file its own group", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4},
      {"one worker", {1, 0, 1, 0, 2}, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::mutex lock;
    std::vector<int> running(16, 0);
    std::vector<std::vector<std::size_t>> ranOf(16);
    bool overlapped = false;
    std::vector<std::size_t> delivered;
    // The fixed seed repeats the same pauses, 0 to 2999 microseconds, and drawing them beforehand
    // keeps the generator out of the workers.
    std::mt19937 random(7);
    std::vector<int> pauses;
    for (std::size_t i = 0; i < test.groupOf.size(); ++i)
      pauses.push_back(static_cast<int>(random() % 3000));
    auto convert = [&](std::size_t file) {
      const std::size_t group = test.groupOf[file];
      {
        std::lock_guard<std::mutex> guard(lock);
        // The old count is tested: 0 for a lone file, 1 if another of its group has not yet left.
        overlapped |= running[group]++ > 0;
        ranOf[group].push_back(file);
      }
      // Sleeping without the lock lets files overlap; holding it would hide a scheduling error.
      std::this_thread::sleep_for(std::chrono::microseconds(pauses[file]));
      {
        std::lock_guard<std::mutex> guard(lock);
        --running[group];
      }
      FileReport report;
      report.outcome = file % 2 ? FileOutcome::Failed : FileOutcome::Done;
      report.text = "file " + std::to_string(file) + "\n";
      return report;
    };
    RunFileGroups(
        test.groupOf, test.workers,
        [&](const NextGroup& next, const FinishFile& finish) {
          for (std::vector<std::size_t> group = next(); !group.empty(); group = next()) {
            for (const std::size_t file : group)
              finish(file, convert(file));
          }
        },
        [&](std::size_t file, FileReport& report) {
          EXPECT_EQ(report.text, "file " + std::to_string(file) + "\n");
          EXPECT_EQ(report.outcome, file % 2 ? FileOutcome::Failed : FileOutcome::Done);
          delivered.push_back(file);
        });
    EXPECT_FALSE(overlapped);
    for (std::size_t group = 0; group < ranOf.size(); ++group) {
      std::vector<std::size_t> expected;
      // Scanning upwards gives index order: group 0 of the interleaved case expects 0, 2, 5, 10.
      for (std::size_t file = 0; file < test.groupOf.size(); ++file) {
        if (test.groupOf[file] == group)
          expected.push_back(file);
      }
      EXPECT_EQ(ranOf[group], expected) << "group " << group;
    }
    std::vector<std::size_t> all(test.groupOf.size());
    for (std::size_t i = 0; i < all.size(); ++i)
      all[i] = i;
    EXPECT_EQ(delivered, all);
  }
}

TEST(Schedule, WorkerCountNeverExceedsTheGroups) {
  EXPECT_EQ(WorkerCount(8, 3), 3u);
  EXPECT_EQ(WorkerCount(2, 30), 2u);
  // No groups still gives one worker.
  EXPECT_EQ(WorkerCount(8, 0), 1u);
}

}  // namespace
