// Byte-level helpers shared by the tests.
#pragma once

#include <string>

// The bytes a converted (text-mode) file holds for a text: every line feed as carriage return
// + line feed.
inline std::string WithCrLf(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n')
      bytes += '\r';
    bytes += c;
  }
  return bytes;
}
