#include "platform/TextFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr int kCtrlZ = 0x1A;
}

// ---- TextInput ----

TextInput::~TextInput() {
  Close();
}

bool TextInput::Open(const char* path) {
  Close();
  file_ = std::fopen(path, "rb");
  rawCount_ = rawPos_ = 0;
  ended_ = false;
  ClearError();
  return file_ != nullptr;
}

void TextInput::Close() {
  if (file_ != nullptr)
    std::fclose(file_);
  file_ = nullptr;
}

bool TextInput::Fill() {
  if (file_ == nullptr || ended_ || failed_)
    return false;
  rawCount_ = std::fread(raw_, 1, sizeof raw_, file_);
  rawPos_ = 0;
  if (rawCount_ == 0) {
    if (std::ferror(file_)) {
      failed_ = true;
      errorNumber_ = errno != 0 ? errno : EIO;
    } else {
      ended_ = true;
    }
    return false;
  }
  return true;
}

int TextInput::Next() {
  if (rawPos_ == rawCount_ && !Fill())
    return -1;
  int c = static_cast<unsigned char>(raw_[rawPos_++]);
  if (c == kCtrlZ) {
    ended_ = true;
    rawPos_ = rawCount_;
    return -1;
  }
  if (c == '\r') {
    if (rawPos_ == rawCount_ && !Fill())
      return c;
    if (raw_[rawPos_] == '\n') {
      ++rawPos_;
      return '\n';
    }
  }
  return c;
}

std::size_t TextInput::ReadLine(char* buffer, std::size_t size) {
  std::size_t count = 0;
  if (size == 0)
    return 0;
  while (count + 1 < size) {
    int c = Next();
    if (c < 0)
      break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  buffer[count] = '\0';
  return count;
}

std::size_t TextInput::Read(char* buffer, std::size_t size) {
  std::size_t count = 0;
  while (count < size) {
    int c = Next();
    if (c < 0)
      break;
    buffer[count++] = static_cast<char>(c);
  }
  return count;
}

// ---- TextOutput ----

TextOutput::~TextOutput() {
  Abandon();
}

std::string TextOutput::TemporaryName(const char* path) {
  return std::string(path) + ".cvnvf-tmp";
}

bool TextOutput::Open(const char* path) {
  Abandon();
  target_ = path;
  temporary_ = TemporaryName(path);
  failed_ = false;
  errorNumber_ = 0;
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) {
    errorNumber_ = errno;
    return false;
  }
  return true;
}

bool TextOutput::Fail(int errorNumber) {
  if (!failed_) {
    failed_ = true;
    errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
  }
  return false;
}

bool TextOutput::Write(const char* data, std::size_t size) {
  if (file_ == nullptr)
    return Fail(EBADF);
  if (failed_)
    return false;
  char out[8192];
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof out) {
      if (std::fwrite(out, 1, used, file_) != used)
        return Fail(errno);
      used = 0;
    }
    if (data[i] == '\n')
      out[used++] = '\r';
    out[used++] = data[i];
  }
  if (used > 0 && std::fwrite(out, 1, used, file_) != used)
    return Fail(errno);
  return true;
}

bool TextOutput::Write(const char* text) {
  return Write(text, std::strlen(text));
}

bool TextOutput::Commit() {
  if (file_ == nullptr)
    return Fail(EBADF);
  if (!failed_ && std::fflush(file_) != 0)
    Fail(errno);
  if (!failed_ && ::fsync(::fileno(file_)) != 0)
    Fail(errno);
  if (std::fclose(file_) != 0 && !failed_)
    Fail(errno);
  file_ = nullptr;
  if (!failed_ && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    Fail(errno);
  if (failed_) {
    ::unlink(temporary_.c_str());
    return false;
  }
  temporary_.clear();
  return true;
}

void TextOutput::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(temporary_.c_str());
  }
}

}  // namespace platform
