#include "reader/DataLoad.h"

DataLoad::DataLoad() = default;

DataLoad::~DataLoad() {
  Reset();
}

void DataLoad::Reset() {
  root_.reset();
  errors_.clear();
  lookAhead_.Clear();
  lookAheadIsLexError_ = false;
}

SaveVersion DataLoad::FormatVersion() const {
  return lexer_ != nullptr ? lexer_->FormatVersion() : SaveVersion{};
}
