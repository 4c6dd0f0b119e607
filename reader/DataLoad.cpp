/*
 * Empties the parse result for reuse; the lexer stays set.
 */
#include "reader/DataLoad.h"

DataLoad::DataLoad() = default;

DataLoad::~DataLoad() {
  Reset();
}

void DataLoad::Reset() {
  root_.reset();
  version_ = SaveVersion{};
  errors_.clear();
}
