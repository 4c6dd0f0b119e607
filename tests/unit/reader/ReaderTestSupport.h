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
    SetInput(body_.data(), body_.data() + body_.size());
  }

 private:
  std::string body_;
};
