// The project tree walk: gathers the save files below a directory into the run's file list.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/ExcludePattern.h"
#include "foundation/WString.h"
#include "platform/ChangeLayer.h"
#include "platform/FileIdentity.h"

// The changes that a check keeps in memory for one listed directory: one layer, made when the
// directory is first opened, which every later opening of it shares.
struct KeptChanges {
  std::mutex mutex;
  std::shared_ptr<platform::ChangeLayer> layer;
};

// A directory that holds listed files, known by its identity: one directory reached under two
// paths ("a" and "./a", both named) is one directory. path is the first path it was reached by;
// its first namedLength bytes are what the user named, the rest the walk's own way down, which
// is opened again only without following links (see platform::Directory::OpenAs).
struct ListedDirectory {
  WString path;
  std::size_t namedLength = 0;
  platform::FileIdentity identity;
  // For a check: where the changes a run would make in the directory are kept, in memory (see
  // OpenListedDirectory). Null: the run changes the disk.
  std::shared_ptr<KeptChanges> keptChanges;
};

// The run's file list: paths in the order the walks appended them (never sorted, duplicates
// kept), each with the directory that holds it.
class FileList {
 public:
  // Appends path, a name in the directory at directoryPath (the user named its first
  // namedLength bytes) whose identity is identity.
  void Append(const WString& path, const WString& directoryPath, std::size_t namedLength,
              const platform::FileIdentity& identity);

  std::size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  const WString& operator[](std::size_t index) const { return paths_[index]; }
  std::vector<WString>::const_iterator begin() const { return paths_.begin(); }
  std::vector<WString>::const_iterator end() const { return paths_.end(); }

  // The number of the directory of the file at index: an index into Directories(), the same
  // for every file of one directory, numbered in the order the directories were first met.
  std::size_t DirectoryOf(std::size_t index) const { return directoryOf_[index]; }
  const std::vector<std::size_t>& DirectoryOfEach() const { return directoryOf_; }
  const std::vector<ListedDirectory>& Directories() const { return directories_; }

  // From now on every listed directory keeps the changes made in it in memory: a check runs the
  // run's own steps, and the disk stays as it is.
  void KeepChangesInMemory();
  // Lets go of the changes kept for the directory numbered directory, once no step will touch
  // it again: the memory goes once no directory held open keeps them either.
  void ForgetChanges(std::size_t directory) const;

 private:
  std::vector<WString> paths_;
  std::vector<std::size_t> directoryOf_;
  std::vector<ListedDirectory> directories_;
  std::map<platform::FileIdentity, std::size_t> byIdentity_;
};

// The save-file extensions, in the order they are compared.
constexpr int kSaveExtensionCount = 10;
extern const char* const kSaveExtensions[kSaveExtensionCount];

// The extension of a path: its last component from the last dot to the end, the dot included;
// empty when that component has no dot.
WString ExtensionOf(const WString& path);

// True when the extension of path equals one of the extensions, comparing the letters A to Z
// without regard to case and every other byte as it is.
bool HasExtensionOf(const WString& path, int extensionCount, const char* const* extensions);

// Whether a walk also lists the save files that stand no more while a backup of theirs does
// (see ListDirectory in Walk.cpp): an undo puts them back.
enum class LoneBackups { Passed, ListTheirFiles };

// Appends the selected files of directory and of every directory below it to files: depth
// first, a directory's own files (in listing order) before those of its sub-directories (in
// listing order). Selected are the regular files and the symbolic links (to anything) with a
// save-file extension: a link is listed so that its turn can say it is not followed. Links to
// directories are never entered, special files are passed over. A separator is put between the
// directory and a name only where the directory does not end with one already (a root). Each
// directory below the named one is opened from the one above it without following a link, so
// that the walk never leaves the tree and no depth is too deep. A file or directory that
// excludes leaves out (by its name, or by its path below directory) is not listed, and a
// directory left out is not entered: it is never opened. With LoneBackups::ListTheirFiles, a
// directory's files are followed by every save file that does not stand beside a regular file
// that is its '$' or '#' backup (see SaveFileNameOf), once, in the listing order of the backups,
// unless excludes leaves out the backup or the save file. False, with E09 composed in errorText,
// when a directory cannot be listed; the files appended before stay in the list.
bool WalkDirectory(const WString& directory, FileList& files, WString& errorText,
                   int extensionCount, const char* const* extensions,
                   const ExcludePatterns& excludes, LoneBackups loneBackups = LoneBackups::Passed);

// Takes one path named on the command line: a directory is walked (its trailing separators
// dropped, so that no path doubles them); a save file (a regular file or a symbolic link with a
// save-file extension) is listed by itself as the walk would list it. The argument itself is
// never left out by excludes; what stands below it may be. With LoneBackups::ListTheirFiles a
// save file that does not stand is listed too where its '$' or '#' backup stands as a regular
// file. False, with E09 composed in errorText for the argument as given, for anything else, or
// when a directory below cannot be listed.
bool ListArgument(const WString& argument, FileList& files, WString& errorText, int extensionCount,
                  const char* const* extensions, const ExcludePatterns& excludes,
                  LoneBackups loneBackups = LoneBackups::Passed);
