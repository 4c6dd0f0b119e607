#include "platform/TextFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/FileSystem.h"
#include "platform/Memory.h"

namespace platform {

namespace {
constexpr int kCtrlZ = 0x1A;

// Moves the bytes from in up to the first carriage return (or end) down to out, which is never
// above in, and leaves both after them; true when a carriage return stopped it. Sixteen bytes
// go at once where the processor offers it: a whole chunk is stored only where it cannot reach
// the bytes not yet read.
bool MoveToCarriageReturn(char*& out, const char*& in, const char* end) {
#if defined(__SSE2__)
  const __m128i returns = _mm_set1_epi8('\r');
  while (end - in >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, returns)));
    if (bits == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
      out += 16;
      in += 16;
      continue;
    }
    const auto run = static_cast<std::size_t>(__builtin_ctz(bits));
    if (in - out >= 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
    else if (out != in)
      std::memmove(out, in, run);
    out += run;
    in += run;
    return true;
  }
#endif
  const auto* cr =
      static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
  const char* stop = cr != nullptr ? cr : end;
  const auto run = static_cast<std::size_t>(stop - in);
  if (out != in)
    std::memmove(out, in, run);
  out += run;
  in = stop;
  return cr != nullptr;
}
}  // namespace

// ---- TextInput ----

TextInput::~TextInput() {
  Close();
}

bool TextInput::Open(const char* path) {
  Restart();
  return file_.Open(path, kLargestTextFile);
}

bool TextInput::Open(const Directory& directory, const char* name) {
  Restart();
  return file_.Open(directory, name, InputSharing::Everyone, kLargestTextFile);
}

void TextInput::Restart() {
  Close();
  rawCount_ = rawPos_ = 0;
  ended_ = false;
  pendingCR_ = false;
  ClearError();
}

void TextInput::Close() {
  file_.Close();
}

InputFile TextInput::TakeFile() {
  rawCount_ = rawPos_ = 0;
  ended_ = true;
  return std::move(file_);
}

std::size_t TextInput::ReadRaw(char* buffer, std::size_t size) {
  if (!file_.IsOpen() || ended_ || failed_ || size == 0)
    return 0;
  std::size_t count = 0;
  if (!file_.Read(buffer, size, count)) {
    failed_ = true;
    errorNumber_ = LastError() != 0 ? LastError() : ErrorOf(ErrorKind::InputOutput);
    return 0;
  }
  if (count == 0)
    ended_ = true;
  return count;
}

bool TextInput::Fill() {
  rawCount_ = ReadRaw(raw_, sizeof raw_);
  rawPos_ = 0;
  return rawCount_ > 0;
}

int TextInput::Next() {
  int c = 0;
  if (pendingCR_) {
    pendingCR_ = false;
    c = '\r';
  } else {
    if (rawPos_ == rawCount_ && !Fill())
      return -1;
    c = static_cast<unsigned char>(raw_[rawPos_++]);
  }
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

std::size_t TextInput::ReadTranslated(char* buffer, std::size_t size) {
  // A carriage return held back from the last read takes the first place of the buffer when
  // it stays; the raw bytes go behind it, so the translation never overtakes its input.
  const std::size_t reserve = pendingCR_ ? 1 : 0;
  if (size <= reserve)
    return 0;
  const std::size_t n = ReadRaw(buffer + reserve, size - reserve);
  char* out = buffer;
  const char* in = buffer + reserve;
  const char* end = in + n;
  bool ctrlZ = false;
  if (const void* z = std::memchr(in, kCtrlZ, n)) {
    end = static_cast<const char*>(z);
    ctrlZ = true;
    ended_ = true;
  }
  if (pendingCR_) {
    if (n == 0 && !ended_ && !failed_)
      return 0;
    pendingCR_ = false;
    // A line feed after it drops it; anything else, the end or Ctrl-Z keeps it.
    if (in == end || *in != '\n')
      *out++ = '\r';
  }
  while (in < end) {
    if (!MoveToCarriageReturn(out, in, end))
      break;
    ++in;  // past the carriage return
    if (in < end) {
      if (*in != '\n')
        *out++ = '\r';
    } else if (ctrlZ) {
      *out++ = '\r';
    } else {
      pendingCR_ = true;  // the next read tells whether a line feed follows
    }
  }
  return static_cast<std::size_t>(out - buffer);
}

std::size_t TextInput::Read(char* buffer, std::size_t size) {
  std::size_t count = 0;
  // What the line reader left in the raw buffer comes first, byte by byte.
  while (count < size && (rawPos_ < rawCount_ || (pendingCR_ && size - count < 2))) {
    const int c = Next();
    if (c < 0)
      return count;
    buffer[count++] = static_cast<char>(c);
  }
  while (count < size && !ended_ && !failed_) {
    if (size - count < 2) {
      const int c = Next();
      if (c < 0)
        break;
      buffer[count++] = static_cast<char>(c);
      continue;
    }
    const std::size_t n = ReadTranslated(buffer + count, size - count);
    count += n;
  }
  return count;
}

std::size_t TextInput::TakeHeld(char* buffer, std::size_t size) {
  std::size_t count = 0;
  // A carriage return held back by a translated read is a stored byte like any other.
  if (pendingCR_ && count < size) {
    pendingCR_ = false;
    buffer[count++] = '\r';
  }
  // What the line reader left in the raw buffer comes first.
  if (rawPos_ < rawCount_ && count < size) {
    const std::size_t run = std::min(rawCount_ - rawPos_, size - count);
    std::memcpy(buffer + count, raw_ + rawPos_, run);
    rawPos_ += run;
    count += run;
  }
  return count;
}

std::size_t TextInput::ReadStored(char* buffer, std::size_t size) {
  std::size_t count = TakeHeld(buffer, size);
  std::size_t checked = 0;  // the bytes before it hold no Ctrl-Z
  for (;;) {
    if (const void* z = std::memchr(buffer + checked, kCtrlZ, count - checked)) {
      ended_ = true;
      rawPos_ = rawCount_;
      return static_cast<std::size_t>(static_cast<const char*>(z) - buffer);
    }
    checked = count;
    if (count == size)
      return count;
    const std::size_t n = ReadRaw(buffer + count, size - count);
    if (n == 0)
      return count;
    count += n;
  }
}

std::size_t TextInput::ReadStoredInParts(char* buffer, std::size_t size, std::size_t parts,
                                         const PartRunner& runParts) {
  std::uint64_t at = 0;
  if (parts < 2 || ended_ || failed_ || !file_.IsRegular() || !file_.Position(at))
    return ReadStored(buffer, size);
  const std::size_t held = TakeHeld(buffer, size);
  if (const void* z = std::memchr(buffer, kCtrlZ, held)) {
    ended_ = true;
    rawPos_ = rawCount_;
    return static_cast<std::size_t>(static_cast<const char*>(z) - buffer);
  }
  const std::size_t rest = size - held;
  const std::size_t share = rest / parts + 1;
  struct Part {
    std::size_t length = 0;
    std::size_t got = 0;
    const char* endMark = nullptr;  // the first Ctrl-Z among the bytes got
    int error = 0;
  };
  std::vector<Part> results(parts);
  runParts(parts, [&](std::size_t i) {
    const std::size_t from = std::min(rest, i * share);
    Part& part = results[i];
    part.length = std::min(rest - from, share);
    char* into = buffer + held + from;
    PrepareForWriting(into, part.length);
    while (part.got < part.length) {
      std::size_t n = 0;
      if (!file_.ReadAt(into + part.got, part.length - part.got, at + from + part.got, n)) {
        part.error = LastError() != 0 ? LastError() : ErrorOf(ErrorKind::InputOutput);
        break;
      }
      if (n == 0)
        break;
      part.got += n;
    }
    part.endMark = static_cast<const char*>(std::memchr(into, kCtrlZ, part.got));
  });
  // The parts count in order up to the first that holds a Ctrl-Z, failed, or ended short (the
  // end of the file, or a file that shrank meanwhile); the read position moves past them.
  std::size_t count = held;
  for (const Part& part : results) {
    if (part.endMark != nullptr) {
      ended_ = true;
      rawPos_ = rawCount_;
      return static_cast<std::size_t>(part.endMark - buffer);
    }
    count += part.got;
    if (part.error != 0) {
      failed_ = true;
      errorNumber_ = part.error;
      break;
    }
    if (part.got < part.length)
      break;
  }
  if (!file_.SeekTo(at + (count - held)) && !failed_) {
    failed_ = true;
    errorNumber_ = LastError() != 0 ? LastError() : ErrorOf(ErrorKind::InputOutput);
  }
  return count;
}

std::size_t TextInput::RemainingSizeHint() const {
  std::uint64_t remaining = 0;
  if (!file_.Remaining(remaining) || remaining > SIZE_MAX - (rawCount_ - rawPos_))
    return 0;
  return static_cast<std::size_t>(remaining) + (rawCount_ - rawPos_);
}

// ---- TextOutput ----

std::size_t StoreLineEnds(const char* data, std::size_t size, char* out) {
  // The text between two line feeds is copied as one run.
  char* const start = out;
  const char* const end = data + size;
  while (data < end) {
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const char* stop = lineFeed != nullptr ? lineFeed : end;
    const auto run = static_cast<std::size_t>(stop - data);
    std::memcpy(out, data, run);
    out += run;
    if (lineFeed == nullptr)
      break;
    *out++ = '\r';
    *out++ = '\n';
    data = lineFeed + 1;
  }
  return static_cast<std::size_t>(out - start);
}

bool TextOutput::Open(const char* path, const char* permissionsFrom) {
  return Opened(file_.Open(path, permissionsFrom));
}

bool TextOutput::Open(const Directory& directory, const char* name, const InputFile* model) {
  return Opened(file_.Open(directory, name, model));
}

bool TextOutput::Opened(bool opened) {
  used_ = 0;
  errorNumber_ = opened ? 0 : file_.ErrorNumber();
  return opened;
}

bool TextOutput::Write(const char* data, std::size_t size) {
  if (!file_.IsOpen() || file_.Failed())
    return Fail();
  // Each piece taken fits the buffer's free room even if it is all line feeds; the buffer goes to
  // the file once less than two bytes of it are free.
  if (!buffer_)
    buffer_ = std::make_unique<char[]>(kBufferSize);
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    const std::size_t room = (kBufferSize - used_) / 2;
    if (room == 0) {
      if (!file_.Write(buffer_.get(), used_))
        return Fail();
      used_ = 0;
      continue;
    }
    const std::size_t piece = std::min(room, static_cast<std::size_t>(end - p));
    used_ += StoreLineEnds(p, piece, buffer_.get() + used_);
    p += piece;
  }
  return true;
}

bool TextOutput::WriteStored(const char* data, std::size_t size) {
  if (!file_.IsOpen() || file_.Failed())
    return Fail();
  if (used_ > 0) {
    if (!file_.Write(buffer_.get(), used_))
      return Fail();
    used_ = 0;
  }
  // Handed on in pieces of the buffer's size: one write of a whole 200 MB file took half as much
  // system time again as the same bytes in these pieces.
  while (size > 0) {
    const std::size_t piece = size < kBufferSize ? size : kBufferSize;
    if (!file_.Write(data, piece))
      return Fail();
    data += piece;
    size -= piece;
  }
  return true;
}

bool TextOutput::Drain() {
  const bool written = used_ == 0 || file_.Write(buffer_.get(), used_);
  used_ = 0;
  buffer_.reset();
  return written || Fail();
}

bool TextOutput::Write(const char* text) {
  return Write(text, std::strlen(text));
}

bool TextOutput::Commit() {
  return (Drain() && file_.Commit()) || Fail();
}

bool TextOutput::StartCommit() {
  return (Drain() && file_.StartCommit()) || Fail();
}

bool TextOutput::FinishData() {
  return file_.FinishData() || Fail();
}

bool TextOutput::FinishFlushedData() {
  return file_.FinishFlushedData() || Fail();
}

bool TextOutput::Install() {
  return file_.Install() || Fail();
}

void TextOutput::Abandon() {
  used_ = 0;
  buffer_.reset();
  file_.Abandon();
}

bool TextOutput::Fail() {
  if (errorNumber_ == 0)
    errorNumber_ = file_.ErrorNumber() != 0 ? file_.ErrorNumber() : ErrorOf(ErrorKind::InputOutput);
  return false;
}

}  // namespace platform
