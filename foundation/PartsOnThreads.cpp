/*
 * Uses the current pool only when there are several threads and several parts; otherwise runs the
 * parts in ascending order.
 */
#include "foundation/PartsOnThreads.h"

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
