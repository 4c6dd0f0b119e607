#include "writer/SaveMemoryWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

SaveMemoryWriter::SaveMemoryWriter() {
  const WString header = HeaderText();
  text_.append(header.CStr(), static_cast<std::size_t>(header.ByteCount()));
}

void SaveMemoryWriter::WriteBytes(const char* data, std::size_t length) {
  text_.append(data, length);
}

void SaveMemoryWriter::WriteChar(char ch) {
  text_.push_back(ch);
}

void SaveMemoryWriter::WriteRepeated(char ch, int count) {
  if (count > 0)
    text_.append(static_cast<std::size_t>(count), ch);
}

std::string SaveMemoryWriter::Bytes() const {
  std::string bytes;
  bytes.reserve(text_.size() + text_.size() / 16);
  for (const char ch : text_) {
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
  // The file's bytes are matched against the text as a text-mode output stores it: a line feed
  // of the text stands for carriage return + line feed in the file. The text between two line
  // feeds is compared as one run.
  std::size_t next = 0;        // the character of the text to match next
  bool returnMatched = false;  // the carriage return before text_[next] (a line feed) is seen
  char chunk[64 * 1024];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    std::size_t i = 0;
    while (i < count) {
      if (next == text_.size())
        return false;  // the file is longer
      if (text_[next] == '\n') {
        if (chunk[i] != (returnMatched ? '\n' : '\r'))
          return false;
        if (returnMatched)
          ++next;
        returnMatched = !returnMatched;
        ++i;
        continue;
      }
      const char* text = text_.data() + next;
      const auto* lineFeed = static_cast<const char*>(std::memchr(text, '\n', text_.size() - next));
      const std::size_t run =
          lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - text) : text_.size() - next;
      const std::size_t length = std::min(run, count - i);
      if (std::memcmp(chunk + i, text, length) != 0)
        return false;
      i += length;
      next += length;
    }
  }
  return std::ferror(file.get()) == 0 && next == text_.size();
}
