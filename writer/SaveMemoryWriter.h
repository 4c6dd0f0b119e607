// SaveMemoryWriter: a writer that lays the tree out in memory instead of in a file, starting
// with the header line as a file writer does on open. The bytes are kept exactly as the file
// stores them (every line feed as carriage return + line feed), so that they go to the disk as
// they stand; the layout assembles its lines in the writer's room itself. It tells whether a file
// already holds exactly these bytes, so that a conversion which would change nothing can leave the
// file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/InputFile.h"
#include "platform/Memory.h"
#include "writer/SaveWriter.h"

class SaveMemoryWriter : public SaveWriter {
 public:
  SaveMemoryWriter();
  // A piece of such a text that begins inside depth blocks, without the header line.
  explicit SaveMemoryWriter(std::int32_t depth);

  void WriteBytes(const char* data, std::size_t length) override;
  void WriteChar(char ch) override {
    if (Room() < 2)
      Grow(2);
    char* next = RoomNext();
    if (ch == '\n')
      *next++ = '\r';
    *next++ = ch;
    SetRoom(next, End());
  }
  void WriteRepeated(char ch, int count) override;
  void WriteStored(const char* data, std::size_t length) override {
    if (length > Room())
      Grow(length);
    std::memcpy(RoomNext(), data, length);
    SetRoom(RoomNext() + length, End());
  }

  // The bytes of the file this text makes, the header included: every line feed written is
  // stored as carriage return + line feed. Valid until the next write.
  std::string_view Bytes() const { return {text_.Data(), Size()}; }
  // Makes room for a file of bytes bytes in all, so that writing one of about that size does
  // not copy the bytes into ever larger buffers; room that is never written costs no memory.
  void Reserve(std::size_t bytes);
  // The same in room that is no longer needed elsewhere (the bytes of the file the text is
  // converted from), when it is larger than the writer's own: its pages are already there.
  void Reserve(std::size_t bytes, platform::LargeRoom room);
  // True when length more bytes fit in the room as it is: writing them does not move it.
  bool HasRoomFor(std::size_t length) const { return length <= Room(); }
  // Makes room for length more bytes in their stored form at the end and hands out where they
  // go; they are the writer's from then on, and the caller fills them before the next write.
  char* Extend(std::size_t length) {
    if (length > Room())
      Grow(length);
    char* at = RoomNext();
    SetRoom(at + length, End());
    return at;
  }
  // Forgets every byte written, the header included; the room stays, for a text written again.
  void Clear() { LendRoom(0); }
  // True when the file under path holds exactly Bytes(). Reads the file once, in binary, and
  // stops at the first difference; a file that cannot be read is not the same.
  bool SameAsFile(const char* path) const;
  // The same for an open file, read from its start whatever its position.
  bool SameAsFile(const platform::InputFile& file) const;

 protected:
  bool MakeRoom(std::size_t more) override {
    Grow(more);
    return true;
  }

 private:
  // Makes room for at least more bytes beyond the text, doubling the room.
  void Grow(std::size_t more);
  // The text's length: the lent room begins behind it.
  std::size_t Size() const { return static_cast<std::size_t>(RoomNext() - text_.Data()); }
  char* End() const { return text_.Data() + text_.Size(); }
  std::size_t Room() const { return static_cast<std::size_t>(End() - RoomNext()); }
  // Lends the room behind the first size bytes of text_.
  void LendRoom(std::size_t size) { SetRoom(text_.Data() + size, End()); }

  platform::LargeRoom text_;
};
