// Helpers of the reader tests: a lexer over a string (and the shared temporary directory).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/LoadLexer.h"
#include "support/TempDir.h"

// Serves a body from memory, starting as the file loader does: line 2, column 1.
class StringLexer : public LoadLexer {
 public:
  explicit StringLexer(std::string body) : body_(std::move(body)) {
    line_ = 2;
    column_ = 1;
    NextChar();
  }

  int NextChar() override {
    if (position_ < body_.size()) {
      AdvancePosition(static_cast<unsigned char>(body_[position_++]));
    } else {
      AdvancePosition(-1);
    }
    return current_;
  }

 private:
  std::string body_;
  std::size_t position_ = 0;
};
