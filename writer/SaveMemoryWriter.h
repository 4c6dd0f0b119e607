// SaveMemoryWriter: a writer that lays the tree out in memory instead of in a file, starting
// with the header line as a file writer does on open. It tells whether a file already holds
// exactly these bytes, so that a conversion which would change nothing can leave the file alone.
#pragma once

#include <cstddef>
#include <string>

#include "writer/SaveWriter.h"

class SaveMemoryWriter : public SaveWriter {
 public:
  SaveMemoryWriter();

  void WriteBytes(const char* data, std::size_t length) override;
  void WriteChar(char ch) override;
  void WriteRepeated(char ch, int count) override;

  // What was written, the header included, with its line breaks as single line feeds: the text
  // that a text-mode output takes.
  const std::string& Text() const { return text_; }
  // Makes room for a text of bytes bytes in all, so that writing one of about that size does
  // not copy the text into ever larger buffers; room that is never written costs no memory.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }
  // The bytes of the file this text makes: every line feed as carriage return + line feed.
  std::string Bytes() const;
  // True when the file under path holds exactly Bytes(). Reads the file once, in binary, and
  // stops at the first difference; a file that cannot be read is not the same.
  bool SameAsFile(const char* path) const;

 private:
  std::string text_;
};
