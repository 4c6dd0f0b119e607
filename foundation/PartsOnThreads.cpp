#include "foundation/PartsOnThreads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/WString.h"

void RunPartsOnThreads(std::size_t parts, unsigned threads,
                       const std::function<void(std::size_t part)>& work) {
  // Each part's mark is written by the thread that ran it and read once every thread has ended.
  std::vector<char> done(parts, 0);
  std::atomic<std::size_t> next{0};
  const auto take = [&] {
    for (std::size_t part = next.fetch_add(1, std::memory_order_relaxed); part < parts;
         part = next.fetch_add(1, std::memory_order_relaxed)) {
      work(part);
      done[part] = 1;
    }
  };
  {
    std::vector<std::jthread> started;
    try {
      started.reserve(threads);
      for (unsigned i = 1; i < threads && i < parts; ++i) {
        started.emplace_back([&] {
          try {
            take();
          } catch (...) {  // the part stays undone
          }
          ReleaseThreadStringPool();  // what the parts made and freed here serves other threads
        });
      }
    } catch (const std::exception&) {
      // No more threads to be had: those started and this one do the work.
    }
    take();
  }  // the threads are joined here, also when this thread's part threw
  for (std::size_t part = 0; part < parts; ++part) {
    if (!done[part])
      work(part);
  }
}

void RunPartsOnceOnThreads(std::size_t parts, unsigned threads,
                           const std::function<void(std::size_t part)>& work) {
  std::mutex guard;
  std::exception_ptr failed;
  RunPartsOnThreads(parts, threads, [&](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(guard);
      if (!failed)
        failed = std::current_exception();
    }
  });
  if (failed)
    std::rethrow_exception(failed);
}
