#include "writer/SaveMemoryWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

SaveMemoryWriter::SaveMemoryWriter() {
  const WString header = HeaderText();
  WriteBytes(header.CStr(), static_cast<std::size_t>(header.ByteCount()));
}

void SaveMemoryWriter::WriteRepeated(char ch, int count) {
  if (count <= 0)
    return;
  const auto length = static_cast<std::size_t>(count);
  if (length > capacity_ - size_)
    Grow(length);
  std::memset(text_.Data() + size_, ch, length);
  size_ += length;
}

void SaveMemoryWriter::Reserve(std::size_t bytes) {
  if (bytes > capacity_)
    Grow(bytes - size_);
}

void SaveMemoryWriter::Reserve(std::size_t bytes, platform::LargeRoom room) {
  if (room.Size() > capacity_) {
    if (size_ > 0)
      std::memcpy(room.Data(), text_.Data(), size_);
    text_ = std::move(room);
    capacity_ = text_.Size();
  }
  Reserve(bytes);
}

void SaveMemoryWriter::Grow(std::size_t more) {
  if (more > SIZE_MAX - size_)
    throw std::bad_alloc();
  std::size_t room = capacity_ < 4096 ? 4096 : capacity_;
  while (room - size_ < more)
    room = room > SIZE_MAX / 2 ? SIZE_MAX : room * 2;
  if (!text_.Reserve(room, size_))
    throw std::bad_alloc();
  capacity_ = text_.Size();
}

std::string SaveMemoryWriter::Bytes() const {
  std::string bytes;
  bytes.reserve(size_ + size_ / 16);
  for (const char ch : Text()) {
    if (ch == '\n')
      bytes.push_back('\r');
    bytes.push_back(ch);
  }
  return bytes;
}

bool SaveMemoryWriter::SameAsFile(const char* path) const {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (file == nullptr)
    return false;
  const std::string_view written = Text();
  // The file's bytes are matched against the text as a text-mode output stores it: a line feed
  // of the text stands for carriage return + line feed in the file. The text between two line
  // feeds is compared as one run.
  std::size_t next = 0;        // the character of the text to match next
  bool returnMatched = false;  // the carriage return before written[next] (a line feed) is seen
  char chunk[64 * 1024];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    std::size_t i = 0;
    while (i < count) {
      if (next == written.size())
        return false;  // the file is longer
      if (written[next] == '\n') {
        if (chunk[i] != (returnMatched ? '\n' : '\r'))
          return false;
        if (returnMatched)
          ++next;
        returnMatched = !returnMatched;
        ++i;
        continue;
      }
      const char* text = written.data() + next;
      const auto* lineFeed =
          static_cast<const char*>(std::memchr(text, '\n', written.size() - next));
      const std::size_t run =
          lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - text) : written.size() - next;
      const std::size_t length = std::min(run, count - i);
      if (std::memcmp(chunk + i, text, length) != 0)
        return false;
      i += length;
      next += length;
    }
  }
  return std::ferror(file.get()) == 0 && next == written.size();
}
