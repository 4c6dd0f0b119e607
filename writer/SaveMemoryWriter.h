// SaveMemoryWriter: a writer that lays the tree out in memory instead of in a file, starting
// with the header line as a file writer does on open. It tells whether a file already holds
// exactly these bytes, so that a conversion which would change nothing can leave the file alone.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Memory.h"
#include "writer/SaveWriter.h"

class SaveMemoryWriter : public SaveWriter {
 public:
  SaveMemoryWriter();

  void WriteBytes(const char* data, std::size_t length) override {
    if (length > capacity_ - size_)
      Grow(length);
    std::memcpy(text_.Data() + size_, data, length);
    size_ += length;
  }
  void WriteChar(char ch) override {
    if (size_ == capacity_)
      Grow(1);
    text_.Data()[size_++] = ch;
  }
  void WriteRepeated(char ch, int count) override;

  // What was written, the header included, with its line breaks as single line feeds: the text
  // that a text-mode output takes. Valid until the next write.
  std::string_view Text() const { return {text_.Data(), size_}; }
  // Makes room for a text of bytes bytes in all, so that writing one of about that size does
  // not copy the text into ever larger buffers; room that is never written costs no memory.
  void Reserve(std::size_t bytes);
  // The same in room that is no longer needed elsewhere (the bytes of the file the text is
  // converted from), when it is larger than the text's own: its pages are already there.
  void Reserve(std::size_t bytes, platform::LargeRoom room);
  // The bytes of the file this text makes: every line feed as carriage return + line feed.
  std::string Bytes() const;
  // True when the file under path holds exactly Bytes(). Reads the file once, in binary, and
  // stops at the first difference; a file that cannot be read is not the same.
  bool SameAsFile(const char* path) const;

 private:
  // Makes room for at least more bytes beyond the text, doubling the room.
  void Grow(std::size_t more);

  platform::LargeRoom text_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // text_.Size(), kept beside the size for the inline writes
};
