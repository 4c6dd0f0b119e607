// What --diff writes on standard output for a file whose content a run would change: a unified
// diff (see foundation/UnifiedDiff.h) headed "--- a/P" and "+++ b/P", or a line that a binary
// file differs. P is the path as the report names it, without a leading "./" and with '/'
// between its parts on every platform, so that `patch -p1` run where the run would run finds
// every file.
#pragma once

#include <string>
#include <string_view>

#include "foundation/WString.h"

// The name P that a diff gives a path as the report names it.
std::string DiffPathOf(const WString& path);

// Writes the diff of the file named path from the bytes before to the bytes after, or, when
// after is null, to no file under the name ("+++ /dev/null"). Nothing is written when the bytes
// are the same. False, with nothing written and the system's error value in errorNumber, when a
// text is too large or the memory for the comparison cannot be had.
bool WriteFileDiff(const WString& path, std::string_view before, const std::string* after,
                   int& errorNumber);

// Writes "Binary files a/P and b/P differ" (the names quoted as the headers quote them).
void WriteBinaryFileDiffers(const WString& path);
