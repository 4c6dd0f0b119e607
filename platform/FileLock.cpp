/*
 * Decides what a lock on a directory's entry applies to when changes are kept in memory: the disk
 * file behind the name, or nothing for a file written through the layer.
 */
#include "platform/FileLock.h"

#include "platform/ChangeLayer.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"

namespace platform {

bool FileLock::Acquire(const Directory& directory, const char* name, bool wait) {
  ChangeLayer* layer = directory.Changes();
  if (layer == nullptr)
    return AcquireOnDisk(directory, name, wait);
  // Done before any early return, so a failed call also gives up the earlier lock.
  Release();
  if (!directory.IsEntryName(name))
    return false;
  const ChangeLayer::Standing standing = layer->Find(name);
  switch (standing.kind) {
    case ChangeLayer::Standing::Kind::Disk:
      return AcquireOnDisk(directory, standing.diskName.c_str(), wait);
    case ChangeLayer::Standing::Kind::Removed:
      SetLastErrorValue(ErrorOf(ErrorKind::NotFound));
      return false;
    case ChangeLayer::Standing::Kind::Content:
      return true;  // a file in memory alone: no other program can reach it
  }
  return false;
}

}  // namespace platform
