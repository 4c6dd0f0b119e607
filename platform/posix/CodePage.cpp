#include "platform/CodePage.h"

namespace platform {

// POSIX has no ANSI code page: characters are bytes.
int LargestCharSize() {
  return 1;
}
bool IsLeadByte(unsigned char) {
  return false;
}

}  // namespace platform
