// Directory listing: entries in the order the platform delivers them, hidden entries
// included, "." and ".." as the platform delivers them.
#pragma once

#include <string>

#include "platform/FileIdentity.h"

namespace platform {

// What an entry is by itself; a symbolic link is never looked through.
enum class EntryKind {
  Directory,  // a real directory
  File,       // a regular file
  Link,       // a symbolic link to anything, or to nothing (on Windows any reparse point)
  Other,      // FIFOs, sockets, devices
};

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

class DirectoryListing {
 public:
  DirectoryListing() = default;
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  ~DirectoryListing();

  // False when the directory cannot be listed (LastError tells why).
  bool Open(const char* path);
  // False when the listing is exhausted or the next entry cannot be delivered.
  bool Next(DirectoryEntry& entry);
  // The identity of the directory being listed (on POSIX, of the directory the listing has
  // open). False when it cannot be had.
  bool Identity(FileIdentity& identity) const;
  void Close();

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace platform
