#include "writer/SaveMemoryWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/TextFile.h"

SaveMemoryWriter::SaveMemoryWriter() : SaveWriter(LineEnds::CrLf) {
  const WString header = HeaderText();
  WriteBytes(header.CStr(), static_cast<std::size_t>(header.ByteCount()));
}

void SaveMemoryWriter::WriteBytes(const char* data, std::size_t length) {
  // Each line feed takes one byte more; room for the worst case is made at once.
  if (length > (capacity_ - size_) / 2)
    Grow(length > SIZE_MAX / 2 ? SIZE_MAX : length * 2);
  size_ += platform::StoreLineEnds(data, length, text_.Data() + size_);
}

void SaveMemoryWriter::WriteRepeated(char ch, int count) {
  if (count <= 0)
    return;
  if (ch == '\n') {
    for (int i = 0; i < count; ++i)
      WriteChar(ch);
    return;
  }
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

bool SaveMemoryWriter::SameAsFile(const char* path) const {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (file == nullptr)
    return false;
  const std::string_view stored = Bytes();
  std::size_t matched = 0;
  char chunk[64 * 1024];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (count > stored.size() - matched || std::memcmp(chunk, stored.data() + matched, count) != 0)
      return false;
    matched += count;
  }
  return std::ferror(file.get()) == 0 && matched == stored.size();
}
