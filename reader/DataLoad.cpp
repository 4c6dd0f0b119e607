/*
 * Drops parse results and derives the thread count from the current pool.
 */
#include "reader/DataLoad.h"

#include <algorithm>

#include "foundation/WorkPool.h"

DataLoad::DataLoad() = default;

unsigned DataLoad::PieceThreads() {
  const WorkPool* pool = WorkPool::Current();
  return pool != nullptr ? std::min(pool->Size() + 1, kMostThreads) : 1;
}

DataLoad::~DataLoad() {
  Reset();
}

// The lexer and the piece settings stay as they were.
void DataLoad::Reset() {
  root_.reset();
  version_ = SaveVersion{};
  errors_.clear();
}
