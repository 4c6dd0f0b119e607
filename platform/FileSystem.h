// File operations of the platform. Every failing call of platform/ leaves the platform's error
// value behind (errno on POSIX, the thread's last-error value on Windows): LastError reads it,
// ErrorText turns it into words, and the Is... functions tell the few kinds the converter acts on.
#pragma once

#include <string>

namespace platform {

// The platform's separator for joining a directory and an entry name.
char PathSeparator();

// True when anything (file, directory, link, ...) stands under the name.
bool Exists(const char* path);

// True when a regular file, or a symbolic link to one, stands under the name.
bool IsFile(const char* path);

// True when a symbolic link (on Windows any reparse point) stands under the name itself.
bool IsSymbolicLink(const char* path);

// Renames from to to; a file standing at to is replaced (a directory there makes it fail).
bool RenameFile(const char* from, const char* to);

// Removes a file. A directory is never removed: the call fails for one.
bool RemoveFile(const char* path);

// The error value left by the last failing platform call of this thread; 0 after
// ClearLastError when nothing failed since.
int LastError();
void ClearLastError();
// Leaves error as the last error value, as a failing platform call would.
void SetLastErrorValue(int error);

// Errors that portable code reports itself, in the platform's numbering.
enum class ErrorKind {
  InvalidData,      // the file is not of the kind asked for
  InputOutput,      // a read or write failed without a more precise reason
  FileTooLarge,     // the file is larger than the converter can hold
  InvalidArgument,  // a name that the operation cannot take
  OutOfMemory,      // memory for a conversion cannot be had
  NotFound,         // nothing stands under the name
  IsDirectory,      // a directory stands where a file was asked for
  AlreadyExists,    // something stands under the name already
};
int ErrorOf(ErrorKind kind);

// True when a lock asked for without waiting is held by another holder.
bool IsLockBusy(int error);
// True for a wait that a stop request interrupted.
bool IsInterruption(int error);
// True when the path, or a directory on the way to it, does not exist.
bool IsNotFound(int error);

// The system's text for an error value; "unknown error" when the system has none.
std::string ErrorText(int error);

// Prepares the standard error stream for report lines: each goes out whole, without being held
// back until a buffer fills, and ends with a bare line feed on every platform.
void PrepareErrorStream();

// Makes the standard output stream pass its bytes as they are: no line feed becomes a carriage
// return and a line feed, as the Windows runtime's text mode makes it. For output that is data,
// such as a diff whose lines keep their carriage returns.
void PrepareOutputStreamForBytes();

// Opens the null device on each of the standard input, output and error streams that is
// closed, so that no file the run opens can take one of them: the report lines would then be
// written into that file. False when one cannot be opened.
bool KeepStandardStreamsOpen();

}  // namespace platform
