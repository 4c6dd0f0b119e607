/*
 * Appends text to one growing block of memory and compares it with a file. The write methods call
 * Grow when room is short, store at RoomNext and advance it with SetRoom. The text's length is
 * derived from that position, so LendRoom must set it again whenever text_ changes its memory.
 */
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

SaveMemoryWriter::SaveMemoryWriter(std::int32_t depth) : SaveWriter(LineEnds::CrLf, depth) {}

void SaveMemoryWriter::WriteBytes(const char* data, std::size_t length) {
  // Each line feed takes one byte more; room for the worst case is made at once.
  if (length > Room() / 2)
    Grow(length > SIZE_MAX / 2 ? SIZE_MAX : length * 2);
  // Read only after Grow, which may move the text.
  char* next = RoomNext();
  SetRoom(next + platform::StoreLineEnds(data, length, next), End());
}

void SaveMemoryWriter::WriteRepeated(char ch, int count) {
  if (count <= 0)
    return;
  // A line feed is stored as two bytes, so memset cannot fill a run of them.
  if (ch == '\n') {
    for (int i = 0; i < count; ++i)
      WriteChar(ch);
    return;
  }
  const auto length = static_cast<std::size_t>(count);
  if (length > Room())
    Grow(length);
  std::memset(RoomNext(), ch, length);
  SetRoom(RoomNext() + length, End());
}

void SaveMemoryWriter::Reserve(std::size_t bytes) {
  if (bytes > text_.Size())
    Grow(bytes - Size());
}

void SaveMemoryWriter::Reserve(std::size_t bytes, platform::LargeRoom room) {
  if (room.Size() > text_.Size()) {
    // Taken before the move, because Size() measures from text_'s current memory.
    const std::size_t size = Size();
    if (size > 0)
      std::memcpy(room.Data(), text_.Data(), size);
    text_ = std::move(room);
    LendRoom(size);
  }
  Reserve(bytes);
}

void SaveMemoryWriter::Grow(std::size_t more) {
  const std::size_t size = Size();
  if (more > SIZE_MAX - size)
    throw std::bad_alloc();
  const std::size_t capacity = text_.Size();
  // With 4000 of 4096 bytes used and 5000 more wanted, the room doubles to 8192, then to 16384.
  std::size_t room = capacity < 4096 ? 4096 : capacity;
  while (room - size < more)
    room = room > SIZE_MAX / 2 ? SIZE_MAX : room * 2;
  if (!text_.Reserve(room, size))
    throw std::bad_alloc();
  LendRoom(size);
}

bool SaveMemoryWriter::SameAsFile(const char* path) const {
  platform::InputFile file;
  return file.Open(path) && SameAsFile(file);
}

bool SaveMemoryWriter::SameAsFile(const platform::InputFile& file) const {
  const std::string_view stored = Bytes();
  std::uint64_t matched = 0;
  char chunk[64 * 1024];
  for (;;) {
    std::size_t count = 0;
    if (!file.ReadAt(chunk, sizeof chunk, matched, count))
      return false;
    if (count == 0)
      return matched == stored.size();
    // The length test comes first: it keeps memcmp within stored and matched from passing its end.
    if (count > stored.size() - matched || std::memcmp(chunk, stored.data() + matched, count) != 0)
      return false;
    matched += count;
  }
}
