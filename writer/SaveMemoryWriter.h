// SaveMemoryWriter: a writer that lays the tree out in memory instead of in a file, starting
// with the header line as a file writer does on open. The bytes are kept exactly as the file
// stores them (every line feed as carriage return + line feed), so that they go to the disk as
// they stand; the layout assembles its lines in the writer's room itself. It tells whether a file
// already holds exactly these bytes, so that a conversion which would change nothing can leave the
// file alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/Memory.h"
#include "writer/SaveWriter.h"

namespace platform {
class TextOutput;
}

class SaveMemoryWriter : public SaveWriter {
 public:
  SaveMemoryWriter();
  // Stops a stream that was not finished (its thread ends after the piece it is writing).
  ~SaveMemoryWriter() override;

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
  // True when the file under path holds exactly Bytes(). Reads the file once, in binary, and
  // stops at the first difference; a file that cannot be read is not the same.
  bool SameAsFile(const char* path) const;

  // Hands the bytes to output while the layout goes on: from now on a thread of the writer's
  // writes the text to output (TextOutput::WriteStored) in pieces of kStreamPiece bytes as soon
  // as the layout has filled them. output must stay until FinishStream. False when no thread
  // can be had: nothing is written then, and the bytes stay for the caller to write.
  bool StreamTo(platform::TextOutput& output);
  // Writes what is left, waits for the thread and ends the stream; false when a write failed
  // (output then tells why). Bytes() still holds the whole text.
  bool FinishStream();

  static constexpr std::size_t kStreamPiece = 64 * 1024;

 protected:
  bool MakeRoom(std::size_t more) override {
    Grow(more);
    return true;
  }

 private:
  struct Stream;

  // Makes room for at least more bytes beyond the text, doubling the room. While a stream runs,
  // the lent room ends at the next piece's end, so that filling a piece comes here and hands it
  // to the stream's thread.
  void Grow(std::size_t more);
  // The text's length: the lent room begins behind it.
  std::size_t Size() const { return static_cast<std::size_t>(RoomNext() - text_.Data()); }
  char* End() const { return end_; }
  std::size_t Room() const { return static_cast<std::size_t>(End() - RoomNext()); }
  // Lends the room behind the first size bytes of text_, at least more bytes of it; all of it
  // unless a stream runs.
  void LendRoom(std::size_t size, std::size_t more = 0);

  platform::LargeRoom text_;
  char* end_ = nullptr;  // the end of the lent room
  std::unique_ptr<Stream> stream_;
};
