// What the text layer needs to know of the platform's ANSI code page.
#pragma once

namespace platform {

// The largest character size of the ANSI code page in bytes; 1 when the platform cannot tell.
int LargestCharSize();
// True when the byte begins a two-byte character of the ANSI code page.
bool IsLeadByte(unsigned char byte);

}  // namespace platform
