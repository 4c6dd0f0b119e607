// The error values that the tests expect the platform to report, per platform.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace expected {

#ifdef _WIN32
inline constexpr int kMissingFile = ERROR_FILE_NOT_FOUND;       // the name is not in its directory
inline constexpr int kMissingDirectory = ERROR_PATH_NOT_FOUND;  // a directory on the way is not
inline constexpr int kDirectoryNotAFile = ERROR_ACCESS_DENIED;  // a directory opened as a file
#else
inline constexpr int kMissingFile = ENOENT;
inline constexpr int kMissingDirectory = ENOENT;
inline constexpr int kDirectoryNotAFile = EISDIR;
#endif

}  // namespace expected
