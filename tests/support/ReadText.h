// Reads a whole file through the text-mode layer, as the converter reads save files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/TextFile.h"

inline std::string ReadAll(const std::string& path) {
  platform::TextInput input;
  EXPECT_TRUE(input.Open(path.c_str()));
  std::string text;
  char buffer[100];
  while (std::size_t n = input.Read(buffer, sizeof buffer))
    text.append(buffer, n);
  return text;
}
