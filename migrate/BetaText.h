// The text rewrite of a beta save file ("Norva Save Format v1.0T") into a version 1.0 file.
#pragma once

#include "foundation/WString.h"
#include "platform/Directory.h"

// Rewrites source into target line by line. Both are paths of entries of directory, as the
// report names them: the files are reached through the directory. True when the whole source was
// converted and written; on failure errorText holds the diagnostic and nothing is printed.
//
// The target appears under its name only when it is complete: the text is written beside it
// and renamed over it after every write, the flush and the close succeeded, with the permissions
// of the source as it was read. On failure the target is left as it was.
//
// Lines are handled by their byte count: a zero byte is an ordinary character of a beta line,
// kept in the output like any other byte that is not white space, never taken for the line's
// end (which would join the line's rest to the next line or lose it).
bool ConvertBetaText(const platform::Directory& directory, const char* sourcePath,
                     const char* targetPath, WString& errorText);
