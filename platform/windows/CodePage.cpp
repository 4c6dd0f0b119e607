/*
 * Answers from the system's ANSI code page, assuming single-byte characters if its details are
 * unavailable.
 */
#include "platform/CodePage.h"

#include <windows.h>

namespace platform {

int LargestCharSize() {
  CPINFO info;
  if (!::GetCPInfo(CP_ACP, &info))
    return 1;
  return static_cast<int>(info.MaxCharSize);
}

bool IsLeadByte(unsigned char byte) {
  return ::IsDBCSLeadByte(byte) != 0;
}

}  // namespace platform
