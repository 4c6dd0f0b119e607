// The whole content of the regular file standing under a name, read without following a
// symbolic link there: the name itself is opened with the platform's no-follow flag (O_NOFOLLOW
// on POSIX; on Windows the reparse point itself is opened and then refused), so that a link put
// under the name after the caller looked at it is refused too, never read through.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class Directory;
class InputFile;

enum class UnfollowedRead {
  Read,
  NotFound,      // nothing stands under the name, or a directory on the way is missing
  SymbolicLink,  // a symbolic link (on Windows any reparse point) stands under the name
  NotRegular,    // a directory, a FIFO, a device: never read (a FIFO would block the run)
  TooLarge,      // the file holds more than maxSize bytes
  InUse,         // another program has it open and lets nobody read it (a Windows share mode)
  Failed,        // the open or a read failed
};

// True when error is an open's refusal because another program has the file open and shares it
// with nobody (a Windows share mode; never on POSIX, where opens do not exclude each other).
bool IsSharingRefused(int error);

// Reads the file under name in the directory into bytes, and leaves it open in file, so that
// whatever is taken from it afterwards (its permissions) is taken from the file these bytes are
// of. While it is open, no other program may write it (on Windows; see InputSharing). A file that
// shrinks meanwhile gives what was read; one that grows, the bytes it held when it was opened.
// error is the platform's error value behind NotFound, SymbolicLink, InUse and Failed (0
// otherwise).
UnfollowedRead ReadFileUnfollowed(const Directory& directory, const char* name,
                                  std::uint64_t maxSize, std::vector<std::uint8_t>& bytes,
                                  int& error, InputFile& file);
// The same for a path; the file is closed on return.
UnfollowedRead ReadFileUnfollowed(const char* path, std::uint64_t maxSize,
                                  std::vector<std::uint8_t>& bytes, int& error);

}  // namespace platform
