// PartsOnThreads: one piece of work cut into parts that need no order, run on several threads.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(part) once for each part below parts, on up to threads threads with the calling one
// among them, each thread taking the next part not yet taken; returns when every part is done.
// The other threads are those of the run's pool that are free (see WorkPool::RunParts); without
// a pool, or where none is free, the calling thread does every part. Part 0 is always run on the
// calling thread, before it takes others. A part whose run on another thread threw (no memory)
// is run again on the calling thread, where what it throws reaches the caller: work must then
// start its part afresh.
void RunPartsOnThreads(std::size_t parts, unsigned threads,
                       const std::function<void(std::size_t part)>& work);
