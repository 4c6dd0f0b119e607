// WorkPool: parts and tasks run once each, work nested inside busy threads never waits for a
// thread, and the pool never has more threads than its budget.
#include "foundation/WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The threads the process has, where the system shows them; 0 elsewhere.
std::size_t ThreadsAlive() {
#if defined(__linux__)
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
#else
  return 0;
#endif
}

// Holds whoever waits on it until it is opened.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Parts, tasks that run parts, and parts that run parts, started from several threads at once:
// each runs once, part 0 on its caller, and the process never has more threads than the pool's
// budget beside the test's own.
TEST(WorkPool, RunsEachPartAndTaskOnceWithinItsBudget) {
  constexpr unsigned kBudget = 4;
  const std::size_t before = ThreadsAlive();
  WorkPool pool(kBudget);
  ASSERT_EQ(WorkPool::Current(), &pool);
  std::mutex guard;
  std::set<std::thread::id> seen;
  std::atomic<std::size_t> most{0};
  const auto note = [&] {
    const std::size_t alive = ThreadsAlive();
    for (std::size_t m = most.load(); alive > m && !most.compare_exchange_weak(m, alive);) {
    }
    const std::lock_guard<std::mutex> lock(guard);
    seen.insert(std::this_thread::get_id());
  };
  const auto runParts = [&](std::size_t parts, unsigned threads,
                            std::vector<std::atomic<int>>& runs, bool nested) {
    const std::thread::id caller = std::this_thread::get_id();
    pool.RunParts(parts, threads, [&](std::size_t part) {
      if (part == 0) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
      }
      note();
      if (nested) {
        std::vector<std::atomic<int>> inner(5);
        pool.RunParts(inner.size(), 3, [&](std::size_t i) { ++inner[i]; });
        for (const auto& count : inner)
          EXPECT_EQ(count.load(), 1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++runs[part];
    });
  };

  std::vector<std::atomic<int>> fromTasks(300);
  std::atomic<std::size_t> nextTask{0};
  std::vector<std::vector<std::atomic<int>>> taskRuns(10);
  for (auto& runs : taskRuns)
    runs = std::vector<std::atomic<int>>(40);
  WorkPool::Tasks tasks = pool.Start(10, [&] {
    const std::size_t mine = nextTask++;
    runParts(taskRuns[mine].size(), 8, taskRuns[mine], mine % 2 == 0);
  });
  // More tasks than threads may start: a thread that has ended its task is idle and takes the
  // next. The threads themselves stay within the budget (below).
  std::vector<std::atomic<int>> here(200);
  std::thread outside([&] { runParts(here.size(), 64, here, true); });
  runParts(fromTasks.size(), 64, fromTasks, false);
  outside.join();
  tasks.Wait();
  EXPECT_TRUE(tasks.Done());

  EXPECT_EQ(nextTask.load(), tasks.Count());
  for (std::size_t t = 0; t < taskRuns.size(); ++t) {
    for (const auto& count : taskRuns[t])
      EXPECT_EQ(count.load(), t < tasks.Count() ? 1 : 0);
  }
  for (const auto* runs : {&fromTasks, &here}) {
    for (const auto& count : *runs)
      EXPECT_EQ(count.load(), 1);
  }
  EXPECT_GT(seen.size(), 2u);           // the pool's threads helped
  EXPECT_LE(seen.size(), kBudget + 2);  // the pool's, this one and the outside one
  if (before != 0) {
    EXPECT_LE(most.load(), before + 1 + kBudget);
  }
}

// With every thread of the pool held by a task that waits for the caller, parts and nested parts
// still get done, on the calling thread, and no further task starts.
TEST(WorkPool, WorkNeverWaitsForABusyPool) {
  WorkPool pool(2);
  Gate started;
  Gate release;
  std::atomic<int> running{0};
  WorkPool::Tasks held = pool.Start(2, [&] {
    if (++running == 2)
      started.Open();
    release.Pass();
  });
  ASSERT_EQ(held.Count(), 2u);
  started.Pass();
  EXPECT_FALSE(held.Done());
  EXPECT_EQ(pool.Start(1, [] {}).Count(), 0u);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::atomic<int>> runs(20);
  pool.RunParts(runs.size(), 8, [&](std::size_t part) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    pool.RunParts(3, 2, [&](std::size_t) { EXPECT_EQ(std::this_thread::get_id(), caller); });
    ++runs[part];
  });
  for (const auto& count : runs)
    EXPECT_EQ(count.load(), 1);
  release.Open();
  held.Wait();
  // The threads serve again once their tasks have ended.
  std::atomic<int> later{0};
  WorkPool::Tasks again = pool.Start(2, [&] { ++later; });
  again.Wait();
  EXPECT_EQ(later.load(), static_cast<int>(again.Count()));
}

// What a task threw reaches Wait, once; the thread that ran it serves on.
TEST(WorkPool, WaitThrowsWhatATaskThrew) {
  WorkPool pool(1);
  WorkPool::Tasks failing = pool.Start(1, [] { throw std::runtime_error("task"); });
  ASSERT_EQ(failing.Count(), 1u);
  EXPECT_THROW(failing.Wait(), std::runtime_error);
  EXPECT_NO_THROW(failing.Wait());
  std::atomic<int> ran{0};
  WorkPool::Tasks next = pool.Start(1, [&] { ++ran; });
  next.Wait();
  EXPECT_EQ(ran.load(), 1);
}

// Without a pool there is none; a pool made while another exists stands in for it until it goes.
TEST(WorkPool, CurrentIsTheLastPoolMade) {
  EXPECT_EQ(WorkPool::Current(), nullptr);
  {
    const WorkPool outer(1);
    {
      const WorkPool inner(0);
      EXPECT_EQ(WorkPool::Current(), &inner);
    }
    EXPECT_EQ(WorkPool::Current(), &outer);
  }
  EXPECT_EQ(WorkPool::Current(), nullptr);
}

}  // namespace
