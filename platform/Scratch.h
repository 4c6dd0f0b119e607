// A private scratch directory outside the project tree, and the few file operations that a
// run which must leave the tree alone needs to work on copies of its files instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileIdentity.h"

namespace platform {

// A directory that only this process's user can enter, made under $TMPDIR (or /tmp when that
// is unset or empty; on Windows under the user's temporary directory), removed with everything
// below it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory() = default;
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  // False when it cannot be made (LastError tells why); where names the parent tried.
  bool Create(std::string& where);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The identity of what path names, links followed. False when nothing can be reached there.
bool IdentityOf(const char* path, FileIdentity& identity);

// Makes a directory that only its owner can use.
bool MakePrivateDirectory(const char* path);

// Copies the bytes of from (links followed) into a new file to, which takes from's mode bits.
bool CopyFile(const char* from, const char* to);

// Creates an empty file, readable and writable by its owner only.
bool CreateEmptyFile(const char* path);

// True when this process may create, rename and remove entries in the directory.
bool CanChangeDirectory(const char* path);

// Lets the owner change the entries of a directory, or takes that right away again (the
// directory stays readable and searchable).
bool SetDirectoryChangeable(const char* path, bool changeable);

// True when both files can be read and hold the same bytes.
bool SameBytes(const char* first, const char* second);

}  // namespace platform
