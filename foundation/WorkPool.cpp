#include "foundation/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "foundation/SmallBlocks.h"
#include "foundation/WString.h"

namespace {

std::atomic<WorkPool*> gCurrent{nullptr};

// Before a pool thread helps with parts: a set of free blocks put aside, such as those freed with
// the last tree read in pieces where this thread's share of it was.
void TakeBlocksPutAside() {
  if (std::unique_ptr<HandedSmallBlocks> aside = TakeAsideSmallBlocks())
    aside->GiveToThisThread();
}

// After each piece of work, what a pool thread holds for itself goes to the threads that go on.
// The free blocks left after parts are put aside for the helpers of the next parts, beside the
// blocks of the last tree; the rest of its slab and whatever else it holds go to the shared
// store.
void HandBackThreadPools(bool afterParts) {
  if (afterParts) {
    try {
      auto left = std::make_unique<HandedSmallBlocks>();
      left->TakeFromThisThread();
      PutAsideSmallBlocks(std::move(left));
    } catch (const std::bad_alloc&) {  // the blocks go to the shared store below
    }
  }
  ReleaseThreadStringPool();
}

}  // namespace

struct WorkPool::Task {
  explicit Task(const std::function<void()>& task) : run(task) {}
  const std::function<void()> run;
  std::exception_ptr failure;  // written by the thread that ran it, read once it is done
  bool done = false;           // guarded by the pool's lock
};

class WorkPool::Threads {
 public:
  explicit Threads(unsigned size) : size_(size) {
    threads_.reserve(size);
    handed_.reserve(size);
  }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  ~Threads() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }

  void RunParts(std::size_t parts, unsigned threads,
                const std::function<void(std::size_t part)>& work);
  void Start(unsigned count, const std::function<void()>& task, Tasks& started);
  bool Done(const Tasks& tasks) const;
  void Wait(const Tasks& tasks);

 private:
  // One RunParts call, on its caller's stack while it takes helpers.
  struct Request {
    Request(std::size_t count, const std::function<void(std::size_t part)>& run)
        : parts(count), work(run), done(count, 0) {}
    const std::size_t parts;
    const std::function<void(std::size_t part)>& work;
    std::vector<char> done;            // each mark written by the thread that ran the part
    std::atomic<std::size_t> next{1};  // part 0 is the caller's
    unsigned wanted = 0;               // helpers that may still join; guarded by mutex_
    unsigned helping = 0;              // helpers at work; guarded by mutex_
  };

  void Serve(Task* first);
  void RunTask(Task& task);
  static void TakeParts(Request& request);
  void Help(Request& request);
  Request* Offered() const;
  unsigned StartThreads(unsigned count, Task* first);

  const unsigned size_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;      // for idle threads: a task handed over, a request, the end
  std::condition_variable finished_;  // for waiters: a task or a helper has ended
  // Guarded by mutex_.
  std::vector<std::thread> threads_;  // room for every thread made at once: never moved
  unsigned alive_ = 0;                // threads started or being started
  unsigned idle_ = 0;                 // threads waiting for work, less the tasks handed to them
  std::vector<Task*> handed_;         // tasks handed to idle threads, not yet taken
  std::vector<Request*> requests_;    // RunParts calls that take helpers
  bool quit_ = false;
};

// A thread runs the task it was started for, then waits for work: a task handed to it, or the
// parts of a request that still takes helpers. A thread counts as idle from the moment it is
// done with a piece of work, so that whoever waited for the work finds it free.
void WorkPool::Threads::Serve(Task* first) {
  if (first != nullptr) {
    RunTask(*first);
  } else {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++idle_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A request is looked at once: its parts may run out meanwhile, without the lock.
    Request* offered = nullptr;
    wake_.wait(lock, [&] { return quit_ || !handed_.empty() || (offered = Offered()) != nullptr; });
    if (!handed_.empty()) {
      // The one who handed it over counted this thread busy.
      Task* task = handed_.back();
      handed_.pop_back();
      lock.unlock();
      RunTask(*task);
      lock.lock();
      continue;
    }
    --idle_;
    if (quit_)
      return;
    Request& request = *offered;
    --request.wanted;
    ++request.helping;
    lock.unlock();
    Help(request);
    lock.lock();
    --request.helping;
    ++idle_;
    finished_.notify_all();
    // Neither the caller nor a task handed over meanwhile need wait for this.
    lock.unlock();
    HandBackThreadPools(true);
    lock.lock();
  }
}

void WorkPool::Threads::RunTask(Task& task) {
  try {
    task.run();
  } catch (...) {
    task.failure = std::current_exception();
  }
  HandBackThreadPools(false);
  const std::lock_guard<std::mutex> lock(mutex_);
  task.done = true;
  ++idle_;
  finished_.notify_all();
}

void WorkPool::Threads::TakeParts(Request& request) {
  for (std::size_t part = request.next.fetch_add(1, std::memory_order_relaxed);
       part < request.parts; part = request.next.fetch_add(1, std::memory_order_relaxed)) {
    request.work(part);
    request.done[part] = 1;
  }
}

void WorkPool::Threads::Help(Request& request) {
  TakeBlocksPutAside();
  try {
    TakeParts(request);
  } catch (...) {  // the part stays undone: the caller runs it again
  }
}

WorkPool::Threads::Request* WorkPool::Threads::Offered() const {
  for (Request* request : requests_) {
    if (request->wanted > 0 && request->next.load(std::memory_order_relaxed) < request->parts)
      return request;
  }
  return nullptr;
}

// Starts count threads, counted in alive_ already; those that cannot be had are counted off.
unsigned WorkPool::Threads::StartThreads(unsigned count, Task* first) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      std::thread thread([this, first] { Serve(first); });
      const std::lock_guard<std::mutex> lock(mutex_);
      threads_.push_back(std::move(thread));
    } catch (const std::exception&) {
      const std::lock_guard<std::mutex> lock(mutex_);
      alive_ -= count - i;
      return i;
    }
  }
  return count;
}

void WorkPool::Threads::RunParts(std::size_t parts, unsigned threads,
                                 const std::function<void(std::size_t part)>& work) {
  if (parts == 0)
    return;
  Request request(parts, work);
  const auto helpers = static_cast<unsigned>(
      std::min<std::size_t>({parts - 1, threads > 0 ? threads - 1 : 0, size_}));
  bool offered = false;
  if (helpers > 0) {
    unsigned fresh = 0;  // threads to start: the idle ones are too few
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      try {
        requests_.push_back(&request);
        offered = true;
      } catch (const std::bad_alloc&) {  // the parts are run here alone
      }
      if (offered) {
        request.wanted = helpers;
        if (helpers > idle_)
          fresh = std::min(helpers - idle_, size_ - alive_);
        alive_ += fresh;
      }
    }
    if (offered) {
      wake_.notify_all();
      StartThreads(fresh, nullptr);
    }
  }
  std::exception_ptr failure;
  try {
    work(0);
    request.done[0] = 1;
    TakeParts(request);
  } catch (...) {
    failure = std::current_exception();
    request.next.store(parts, std::memory_order_relaxed);  // no part is taken any more
  }
  if (offered) {
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.erase(std::find(requests_.begin(), requests_.end(), &request));
    finished_.wait(lock, [&] { return request.helping == 0; });
  }
  if (failure)
    std::rethrow_exception(failure);
  for (std::size_t part = 1; part < parts; ++part) {
    if (!request.done[part])
      work(part);
  }
}

void WorkPool::Threads::Start(unsigned count, const std::function<void()>& task, Tasks& started) {
  started.threads_ = this;
  started.started_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto handed = std::make_unique<Task>(task);
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_ > 0) {
      --idle_;
      handed_.push_back(handed.get());
      lock.unlock();
      wake_.notify_all();
    } else if (alive_ < size_) {
      ++alive_;
      lock.unlock();
      if (StartThreads(1, handed.get()) == 0)
        return;
    } else {
      return;
    }
    started.started_.push_back(std::move(handed));
  }
}

bool WorkPool::Threads::Done(const Tasks& tasks) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::all_of(tasks.started_.begin(), tasks.started_.end(),
                     [](const std::unique_ptr<Task>& task) { return task->done; });
}

void WorkPool::Threads::Wait(const Tasks& tasks) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (const std::unique_ptr<Task>& task : tasks.started_)
    finished_.wait(lock, [&] { return task->done; });
}

WorkPool::WorkPool(unsigned threads)
    : size_(threads),
      before_(gCurrent.exchange(this)),
      threads_(std::make_unique<Threads>(threads)) {}

WorkPool::~WorkPool() {
  gCurrent.store(before_);
}

WorkPool* WorkPool::Current() {
  return gCurrent.load();
}

void WorkPool::RunParts(std::size_t parts, unsigned threads,
                        const std::function<void(std::size_t part)>& work) {
  threads_->RunParts(parts, threads, work);
}

WorkPool::Tasks WorkPool::Start(unsigned count, const std::function<void()>& task) {
  Tasks started;
  threads_->Start(count, task, started);
  return started;
}

WorkPool::Tasks::Tasks() = default;

WorkPool::Tasks::Tasks(Tasks&& other) noexcept
    : threads_(std::exchange(other.threads_, nullptr)), started_(std::move(other.started_)) {}

WorkPool::Tasks& WorkPool::Tasks::operator=(Tasks&& other) noexcept {
  if (this != &other) {
    WaitQuietly();
    threads_ = std::exchange(other.threads_, nullptr);
    started_ = std::move(other.started_);
  }
  return *this;
}

WorkPool::Tasks::~Tasks() {
  WaitQuietly();
}

bool WorkPool::Tasks::Done() const {
  return started_.empty() || threads_->Done(*this);
}

void WorkPool::Tasks::Wait() {
  if (started_.empty())
    return;
  threads_->Wait(*this);
  for (const std::unique_ptr<Task>& task : started_) {
    if (task->failure) {
      const std::exception_ptr failure = std::exchange(task->failure, nullptr);
      for (const std::unique_ptr<Task>& other : started_)
        other->failure = nullptr;
      std::rethrow_exception(failure);
    }
  }
}

void WorkPool::Tasks::WaitQuietly() {
  if (!started_.empty())
    threads_->Wait(*this);
}
