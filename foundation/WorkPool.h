// WorkPool: the run's threads. A run makes one pool with its budget of threads, and everything
// that works beside the thread that asked for it (the parts of a large file's reading, passes
// and layout, the driver's long tasks) runs on the pool's threads: the run never has more
// threads than the budget beside its own. Without a pool, everything runs on the calling thread.
//
// A thread is started when work finds no thread idle, until the budget is reached; the threads
// then stay until the pool is destroyed. After each piece of work a thread hands back what it
// holds for itself (its free small blocks and string representations), so that they serve the
// threads that go on: the blocks left after parts of a RunParts are put aside for the threads
// that help the next one, which takes such a set when it starts helping (see SmallBlocks).
//
// Nothing waits for a thread that has not started: RunParts does what no thread takes on the
// calling thread, and Start runs a task only where a thread is free at once. So work may nest
// (a long task that runs parts, a part that runs parts) however busy the pool is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class WorkPool {
 public:
  class Tasks;

  // A pool of at most threads threads; none is started yet. While it exists it is the run's
  // pool (Current), in place of the one that was before. Every task started must have ended
  // (been waited for) before it is destroyed.
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The run's pool, or null.
  static WorkPool* Current();
  // The budget: the most threads the pool ever has.
  unsigned Size() const { return size_; }

  // Runs work(part) once for each part below parts: part 0 first and then others on the calling
  // thread, and the others also on up to threads - 1 pool threads that are idle now or become
  // idle while parts are left, each thread taking the next part not yet taken. Returns when
  // every part is done; a helper that has not begun by the time no part is left is not waited
  // for. A part whose run on a pool thread threw (no memory) is run again on the calling thread,
  // where what it throws reaches the caller: work must then start its part afresh. What a part
  // on the calling thread throws reaches the caller once the parts begun elsewhere have ended;
  // the parts not yet taken are not run then.
  void RunParts(std::size_t parts, unsigned threads,
                const std::function<void(std::size_t part)>& work);

  // Starts task on up to count pool threads at once, each running it once: on idle threads, or
  // on new ones while the pool has fewer than Size(). Fewer start (none, when every thread is
  // busy) where no more threads are free: a task is never queued to wait for one, so the
  // caller runs itself what did not start (Tasks::Count tells how many did).
  Tasks Start(unsigned count, const std::function<void()>& task);

 private:
  class Threads;  // the threads, what they are given and what they do
  struct Task;

  const unsigned size_;
  WorkPool* const before_;
  const std::unique_ptr<Threads> threads_;
};

// Long tasks started on pool threads. Destroying it waits for them; it must not outlive the pool.
class WorkPool::Tasks {
 public:
  Tasks();
  Tasks(Tasks&& other) noexcept;
  // Waits for the tasks it held first.
  Tasks& operator=(Tasks&& other) noexcept;
  ~Tasks();

  // How many tasks started.
  std::size_t Count() const { return started_.size(); }
  // Whether every task has ended.
  bool Done() const;
  // Waits until every task has ended; then throws what the first of them threw, once.
  void Wait();

 private:
  friend class WorkPool;
  void WaitQuietly();

  Threads* threads_ = nullptr;
  std::vector<std::unique_ptr<Task>> started_;
};
