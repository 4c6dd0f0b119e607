// File operations of the platform. Every failing call leaves the platform's error number in
// errno (POSIX numbering), which ErrorText turns into words.
#pragma once

#include <string>

namespace platform {

// The platform's separator for joining a directory and an entry name.
char PathSeparator();

// True when anything (file, directory, link, ...) stands under the name.
bool Exists(const char* path);

// True when a regular file, or a symbolic link to one, stands under the name.
bool IsFile(const char* path);

// Renames from to to; a file standing at to is replaced, as the platform does.
bool RenameFile(const char* from, const char* to);

// Removes a file. A directory is never removed: the call fails for one.
bool RemoveFile(const char* path);

// Opens the null device on each of the standard input, output and error descriptors that is
// closed, so that no file the run opens can take one of them: the report lines would then be
// written into that file. False when one cannot be opened.
bool KeepStandardStreamsOpen();

// The system's text for an error number; "unknown error" when the C library has none.
std::string ErrorText(int errorNumber);

}  // namespace platform
