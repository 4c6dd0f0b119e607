/*
 * Puts a directory's change layer in front of its disk operations. Without a layer, StatusOf,
 * Rename and Remove pass straight to the OnDisk calls; with one, they look names up in it and note
 * changes there. Rename and Remove make the checks that Move and Drop leave to their caller.
 */
#include "platform/Directory.h"

#include "platform/ChangeLayer.h"
#include "platform/FileSystem.h"

namespace platform {

const char* EntryNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == PathSeparator())
      name = p + 1;
  }
  return name;
}

const char* Directory::NameOf(const char* path) const {
  return this == &Working() ? path : EntryNameOf(path);
}

bool Directory::IsEntryName(const char* name) const {
  if (this == &Working())
    return true;
  // An empty name is refused too, such as EntryNameOf gives for "a/b/".
  bool plain = name[0] != '\0';
  for (const char* p = name; *p != '\0' && plain; ++p)
    plain = *p != '/' && *p != PathSeparator();
  if (!plain)
    SetLastErrorValue(ErrorOf(ErrorKind::InvalidArgument));
  return plain;
}

bool Directory::StatusOf(const char* name, EntryStatus& status) const {
  if (layer_ == nullptr)
    return StatusOnDisk(name, status);
  if (!IsEntryName(name))
    return false;
  const ChangeLayer::Standing standing = layer_->Find(name);
  switch (standing.kind) {
    case ChangeLayer::Standing::Kind::Disk:
      // After a rename of a to b in the layer, the status of b is that of the disk's a.
      return StatusOnDisk(standing.diskName.c_str(), status);
    case ChangeLayer::Standing::Kind::Removed:
      SetLastErrorValue(ErrorOf(ErrorKind::NotFound));
      return false;
    case ChangeLayer::Standing::Kind::Content:
      status.kind = EntryKind::File;
      status.identity = standing.identity;
      return true;
  }
  return false;
}

bool Directory::Rename(const char* from, const char* to) const {
  if (layer_ == nullptr)
    return RenameOnDisk(from, to);
  EntryStatus source;
  EntryStatus target;
  if (!IsEntryName(from) || !IsEntryName(to) || !StatusOf(from, source))
    return false;
  // Tested after the source's status, so a missing entry is reported as not found even where
  // changes are refused.
  if (layer_->Refusal() != 0) {
    SetLastErrorValue(layer_->Refusal());
    return false;
  }
  // As on the disk: a file never replaces a directory.
  if (StatusOf(to, target) && target.kind == EntryKind::Directory &&
      source.kind != EntryKind::Directory) {
    SetLastErrorValue(ErrorOf(ErrorKind::IsDirectory));
    return false;
  }
  // A target whose status call failed, as it does for a free name, also gets here; a file already
  // at the target is replaced in the map.
  layer_->Move(from, to);
  return true;
}

bool Directory::Remove(const char* name) const {
  if (layer_ == nullptr)
    return RemoveOnDisk(name);
  EntryStatus status;
  if (!IsEntryName(name) || !StatusOf(name, status))
    return false;
  if (layer_->Refusal() != 0) {
    SetLastErrorValue(layer_->Refusal());
    return false;
  }
  if (status.kind == EntryKind::Directory) {
    SetLastErrorValue(ErrorOf(ErrorKind::IsDirectory));
    return false;
  }
  layer_->Drop(name);
  return true;
}

}  // namespace platform
