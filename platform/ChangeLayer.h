// Changes to the entries of one directory kept in memory instead of made on the disk. A
// directory held open that keeps its changes in a layer (Directory::KeepChangesIn) creates,
// writes, renames and removes nothing on the disk: its entry operations, and the InputFile,
// ReplacementFile, FileLock and ReadFileUnfollowed opened through it, see the disk with the
// layer's changes laid over it. A file written through the directory is held in memory; a
// rename or a removal is noted. Reads of names the layer has not changed go to the disk. The
// directory's own lock is still taken on the disk: a check waits for a run as a run would.
//
// Where the directory's entries cannot be changed on the disk (no write permission, a read-only
// file system), every change through the layer is refused with the error the disk would give,
// so that a step decides as it would on the disk.
//
// Safe to use from several threads; a layer may be shared by every Directory object open on the
// one directory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Directory.h"
#include "platform/FileIdentity.h"

namespace platform {

class ChangeLayer {
 public:
  // What stands under a name as the layer shows it.
  struct Standing {
    enum class Kind {
      Disk,     // the disk entry named diskName (the name itself, or one renamed to it)
      Content,  // a file written through the layer, whose bytes are content
      Removed,  // nothing: removed, or renamed away, through the layer
    };
    Kind kind = Kind::Disk;
    std::string diskName;
    std::shared_ptr<const std::string> content;
    FileIdentity identity;  // of a Content file: made up, unique in the process
  };

  // A layer over the directory held open, with no change yet. It notes whether the directory's
  // entries could be changed on the disk.
  static std::shared_ptr<ChangeLayer> Over(const Directory& directory);
  ChangeLayer(const ChangeLayer&) = delete;
  ChangeLayer& operator=(const ChangeLayer&) = delete;

  // What stands under name now. Two Standings of a name are one (Same) when nothing was
  // written, renamed or removed under it between them.
  Standing Find(const std::string& name) const;
  static bool Same(const Standing& first, const Standing& second);
  // What stood under a name when standing was found in the layer of directory: a file written in
  // memory, or the disk's entry it showed (the disk is never changed through a layer, so it still
  // holds it). Read gives its content (a file in memory is not copied); null when nothing stood
  // there or it cannot be read. Exists tells whether a regular file stood there. SameBytes tells
  // whether two of them hold the same bytes, reading a disk file in parts, never whole; false
  // when either cannot be read.
  static std::shared_ptr<const std::string> Read(const Directory& directory,
                                                 const Standing& standing);
  static bool Exists(const Directory& directory, const Standing& standing);
  static bool SameBytes(const Directory& directory, const Standing& first, const Standing& second);

  // The platform's error for any change, when the disk would refuse changes (0 otherwise).
  int Refusal() const { return refusal_; }

  // Changes, for the platform's classes; each assumes the caller checked that the disk allows
  // changes and that the change is one the disk would make.
  void Put(const std::string& name, std::shared_ptr<const std::string> content);
  void Move(const std::string& from, const std::string& to);
  void Drop(const std::string& name);

 private:
  explicit ChangeLayer(int refusal) : refusal_(refusal) {}
  // The key a name is held under: names the file system takes for one name are one key.
  static std::string KeyOf(const std::string& name);

  mutable std::mutex mutex_;
  std::map<std::string, Standing> changed_;  // by KeyOf the name
  const int refusal_;
};

// Reads the whole content of the regular file standing under name in the directory, through its
// layer when it keeps one, without following a symbolic link. False when nothing stands there or
// it cannot be read (LastError tells why).
bool ReadEntry(const Directory& directory, const char* name, std::string& bytes);

}  // namespace platform
