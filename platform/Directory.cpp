#include "platform/Directory.h"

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
  bool plain = name[0] != '\0';
  for (const char* p = name; *p != '\0' && plain; ++p)
    plain = *p != '/' && *p != PathSeparator();
  if (!plain)
    SetLastErrorValue(ErrorOf(ErrorKind::InvalidArgument));
  return plain;
}

}  // namespace platform
