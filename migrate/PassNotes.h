// The one way the passes print a note that names something of the tree.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Messages.h"

// Prints prefix, text, then suffix, as one line. The text is taken as a terminated text, as a
// string's own text is printed: a zero byte in it ends it there.
inline void PrintNoteLine(std::string_view prefix, std::string_view text, std::string_view suffix) {
  const std::size_t textLength = strnlen(text.data(), text.size());
  const std::size_t size = prefix.size() + textLength + suffix.size();
  char stack[256];
  std::string heap;
  char* line = stack;
  if (size + 2 > sizeof stack) {
    heap.resize(size + 2);
    line = heap.data();
  }
  std::memcpy(line, prefix.data(), prefix.size());
  std::memcpy(line + prefix.size(), text.data(), textLength);
  std::memcpy(line + prefix.size() + textLength, suffix.data(), suffix.size());
  line[size] = '\n';  // the line end of PrintLine, in the same call
  line[size + 1] = '\0';
  PrintText(line);
}
