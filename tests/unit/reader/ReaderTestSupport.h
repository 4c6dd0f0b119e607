// Helpers of the reader tests: a lexer over a string and a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/LoadLexer.h"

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

// A directory made with mkdtemp, removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/cvnvf-reader-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    if (made != nullptr)
      path_ = made;
  }
  ~TempDir() {
    for (const std::string& file : files_)
      std::remove(file.c_str());
    if (!path_.empty())
      rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes bytes to a file of the directory and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string file = path_ + "/" + name;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
      std::fclose(out);
    }
    files_.push_back(file);
    return file;
  }

  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};
