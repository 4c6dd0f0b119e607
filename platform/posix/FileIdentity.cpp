/*
 * Identifies a file by its device and inode numbers; stat follows links, so a link yields its
 * target's identity.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace platform {

bool IdentityOf(const char* path, FileIdentity& identity) {
  struct stat status;
  if (::stat(path, &status) != 0)
    return false;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

}  // namespace platform
