// Directory listing: entries in the order the platform delivers them, hidden entries
// included, "." and ".." as the platform delivers them.
#pragma once

#include <string>

namespace platform {

enum class EntryKind {
  Directory,  // a real directory (a symbolic link to one is Other: it is not followed)
  File,       // a regular file, or a symbolic link to one
  Other,      // FIFOs, sockets, devices, dangling links, links to directories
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
  void Close();

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace platform
