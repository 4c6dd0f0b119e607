#include "foundation/PartsOnThreads.h"

#include <exception>
#include <mutex>

#include "foundation/WorkPool.h"

void RunPartsOnThreads(std::size_t parts, unsigned threads,
                       const std::function<void(std::size_t part)>& work) {
  if (WorkPool* pool = WorkPool::Current(); pool != nullptr && threads > 1 && parts > 1) {
    pool->RunParts(parts, threads, work);
    return;
  }
  for (std::size_t part = 0; part < parts; ++part)
    work(part);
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
