#include "reader/DataLoad.h"

#include <algorithm>

#include "platform/Processors.h"

DataLoad::DataLoad() = default;

unsigned DataLoad::PieceThreads() {
  return std::min(platform::ProcessorsOnline(), kMostThreads);
}

DataLoad::~DataLoad() {
  Reset();
}

void DataLoad::Reset() {
  root_.reset();
  version_ = SaveVersion{};
  errors_.clear();
}
