/*
 * Translates between text files with CR LF line ends and memory with bare '\n'. On input, Fill
 * loads raw chunks, Next turns them into characters, and ReadLine and Read both draw from Next, so
 * they can be mixed freely. Output is expanded in a local buffer and handed to a replacement file,
 * which takes its final name on Commit. Both sides keep an error number for the caller.
 */
#include "platform/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
// This byte ends the text wherever it stands; what follows it is not delivered.
constexpr int kCtrlZ = 0x1A;
}

// ---- TextInput ----

TextInput::~TextInput() {
  Close();
}

bool TextInput::Open(const char* path) {
  Close();
  // Opened without waiting, so that a FIFO (a backup name may be anything) cannot block the run;
  // only regular files are read, and directories, whose reads fail as they always did.
  const int handle = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (handle >= 0) {
    struct stat status;
    if (::fstat(handle, &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
      ::close(handle);
      errno = EINVAL;
    } else if (::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0 ||
               (file_ = ::fdopen(handle, "rb")) == nullptr) {
      // Until fdopen succeeds the descriptor has no stream to own it, so it is closed here.
      const int error = errno;
      ::close(handle);
      errno = error;
    }
  }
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
  // End and failure are both sticky: once either is set, no further read is tried.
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
    // Dropping the rest of the chunk sends the next call to Fill, which refuses because ended_ is
    // set.
    rawPos_ = rawCount_;
    return -1;
  }
  if (c == '\r') {
    // The '\r' may be the last byte of a chunk, so the next chunk is loaded to look for its '\n'.
    // With nothing more to load, the '\r' is returned by itself.
    if (rawPos_ == rawCount_ && !Fill())
      return c;
    if (raw_[rawPos_] == '\n') {
      ++rawPos_;
      return '\n';
    }
  }
  return c;
}

// Stores at most size - 1 characters plus a closing zero, and keeps the '\n'. With size 5,
// "abcdef\n" comes back as "abcd" and then "ef\n".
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

bool TextOutput::Open(const char* path, const char* permissionsFrom) {
  if (!file_.Open(path, permissionsFrom)) {
    errorNumber_ = file_.ErrorNumber();
    return false;
  }
  errorNumber_ = 0;
  return true;
}

bool TextOutput::Write(const char* data, std::size_t size) {
  if (!file_.IsOpen() || file_.Failed())
    return Fail();
  char out[8192];
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // One input character can become two bytes, so room for both is made before it is looked at.
    if (used + 2 > sizeof out) {
      if (!file_.Write(out, used))
        return Fail();
      used = 0;
    }
    // "a\nb" goes out as "a\r\nb"; a '\r' already in the data passes through unchanged.
    if (data[i] == '\n')
      out[used++] = '\r';
    out[used++] = data[i];
  }
  if (used > 0 && !file_.Write(out, used))
    return Fail();
  return true;
}

bool TextOutput::Write(const char* text) {
  return Write(text, std::strlen(text));
}

bool TextOutput::Commit() {
  if (!file_.Commit())
    return Fail();
  return true;
}

void TextOutput::Abandon() {
  file_.Abandon();
}

bool TextOutput::Fail() {
  // The first error is kept, as later failures usually just follow from it. EBADF stands in when
  // the file has none to report.
  if (errorNumber_ == 0)
    errorNumber_ = file_.ErrorNumber() != 0 ? file_.ErrorNumber() : EBADF;
  return false;
}

}  // namespace platform
