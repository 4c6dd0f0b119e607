// What tells one file or directory from another, whatever path names it.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// The device and inode on POSIX; the volume's serial number and the file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what path names, links followed. False when nothing can be reached there.
bool IdentityOf(const char* path, FileIdentity& identity);

}  // namespace platform
