// The exact test of a tag against one of the fixed names that the passes look for.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "foundation/WString.h"

// True when tag is exactly name, letter case included. The lengths are compared first: most
// tags differ from the name in length, and then no byte is read.
inline bool TagIs(const WString& tag, std::string_view name) {
  return static_cast<std::size_t>(tag.ByteCount()) == name.size() &&
         std::memcmp(tag.CStr(), name.data(), name.size()) == 0;
}
