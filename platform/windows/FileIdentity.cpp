/*
 * Identifies what stands at a path by its volume serial number and file index, so that different
 * paths to one file give equal identities.
 */
#include "platform/FileIdentity.h"

#include <windows.h>

namespace platform {

bool IdentityOf(const char* path, FileIdentity& identity) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened.
  const HANDLE file = ::CreateFileA(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  if (!known)
    return false;
  identity.device = information.dwVolumeSerialNumber;
  // Widened before the shift: high 1 and low 2 give 0x100000002.
  identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

}  // namespace platform
