#include "driver/Walk.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "driver/Backups.h"
#include "foundation/Messages.h"
#include "platform/Directory.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"

const char* const kSaveExtensions[kSaveExtensionCount] = {
    ".nvf", ".nvt", ".nvc", ".nvp", ".wxf", ".wxt", ".wxc", ".wxp", ".wxu", ".wxr",
};

namespace {

char FoldAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldAsciiLetter(*a) != FoldAsciiLetter(*b))
      return false;
  }
  return *a == *b;
}

bool IsSeparator(char c) {
  return c == '/' || c == platform::PathSeparator();
}

// The separator to put between a directory's path and a name: none after a root ("/", "C:\"),
// which ends with one already.
const char* SeparatorAfter(const std::string& directory) {
  static const char separator[2] = {platform::PathSeparator(), '\0'};
  return !directory.empty() && IsSeparator(directory.back()) ? "" : separator;
}

// The entries that the patterns leave out of one walk. Every path the walk builds begins with
// the walked directory, and the part below it begins at belowFrom.
struct LeftOutEntries {
  const ExcludePatterns& patterns;
  std::size_t belowFrom;

  // True when the entry at path is neither listed nor entered.
  bool LeavesOut(const WString& path, const platform::DirectoryEntry& entry) const {
    if (patterns.empty())
      return false;
    std::string below(path.CStr() + belowFrom);
    if (platform::PathSeparator() != '/') {
      for (char& c : below) {
        if (c == platform::PathSeparator())
          c = '/';
      }
    }
    return patterns.LeavesOut(entry.name, below, entry.kind == platform::EntryKind::Directory);
  }
};

// What one walk lists: files with these extensions, and, when asked, the save files of lone
// backups.
struct Selection {
  int extensionCount;
  const char* const* extensions;
  LoneBackups loneBackups;
};

// The save files whose backups stand alone in a directory being listed, in the order their
// backups are met: a backup's save file that nothing stands under (a run left its content under
// the backup name alone) is listed after the directory's own files, once for its two backups.
class LoneBackupFiles {
 public:
  // Notes a regular file of the directory whose name may be a backup's.
  void Meet(const std::string& name) {
    std::string saveName;
    if (SaveFileNameOf(name, saveName) && met_.insert(saveName).second)
      saveNames_.push_back(std::move(saveName));
  }
  // Appends the save files that do not stand in the directory as a file or a link, which the
  // walk lists by themselves (names found as the file system finds them), and that leftOut does
  // not leave out.
  void AppendTo(FileList& files, const platform::Directory& opened, const WString& directoryPath,
                const WString& prefix, std::size_t namedLength,
                const LeftOutEntries& leftOut) const {
    for (const std::string& saveName : saveNames_) {
      platform::EntryStatus standing;
      if (opened.StatusOf(saveName.c_str(), standing) &&
          (standing.kind == platform::EntryKind::File ||
           standing.kind == platform::EntryKind::Link))
        continue;
      WString path = prefix;
      path.Append(saveName.c_str());
      if (!leftOut.LeavesOut(path, {saveName, platform::EntryKind::File}))
        files.Append(path, directoryPath, namedLength, opened.Identity());
    }
  }

 private:
  std::set<std::string> met_;
  std::vector<std::string> saveNames_;
};

// Lists one directory, held open, whose path is directory (of which the user named the first
// namedLength bytes): its selected files go to files, the names of its sub-directories (in
// listing order) to subdirectories; the entries left out go to neither. The listing is closed
// before the caller descends.
bool ListDirectory(const platform::Directory& opened, const std::string& directory,
                   std::size_t namedLength, FileList& files,
                   std::vector<std::string>& subdirectories, const Selection& selection,
                   const LeftOutEntries& leftOut) {
  platform::DirectoryListing listing;
  if (!listing.Open(opened))
    return false;
  const WString directoryPath(directory.c_str());
  const WString prefix((directory + SeparatorAfter(directory)).c_str());
  LoneBackupFiles loneBackups;
  platform::DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.kind == platform::EntryKind::Directory && (entry.name == "." || entry.name == "..")) {
      continue;
    }
    if (entry.kind == platform::EntryKind::Other)
      continue;  // never opened: a FIFO would block
    WString path = prefix;
    path.Append(entry.name.c_str());
    if (leftOut.LeavesOut(path, entry))
      continue;  // a directory left out is not even listed
    if (entry.kind == platform::EntryKind::Directory) {
      subdirectories.push_back(entry.name);
      continue;
    }
    if (HasExtensionOf(path, selection.extensionCount, selection.extensions)) {
      // a regular file, or a link its turn refuses
      files.Append(path, directoryPath, namedLength, opened.Identity());
    } else if (selection.loneBackups == LoneBackups::ListTheirFiles &&
               entry.kind == platform::EntryKind::File) {
      loneBackups.Meet(entry.name);
    }
  }
  listing.Close();
  loneBackups.AppendTo(files, opened, directoryPath, prefix, namedLength, leftOut);
  return true;
}

// One directory on the walk's way down: the length of its path (a start of the path of the
// directory being walked), the names of its sub-directories and the index of the next one to
// walk, and the directory itself while it is held open. Only the path of the deepest directory
// is kept whole, so that a deep tree costs memory in proportion to its depth.
struct WalkLevel {
  std::size_t pathLength = 0;
  std::vector<std::string> subdirectories;
  std::size_t next = 0;
  std::unique_ptr<platform::Directory> open;
};

// Of the directories on the way down, every kHeldEvery-th stays open while the walk is below it
// (and so does the one being listed); the others are opened again from the nearest open one
// above when the walk comes back to them. So a tree of any depth is walked with few descriptors
// open, and each directory is opened from the one above it, never by a path that could be
// swapped for a link on the way.
constexpr std::size_t kHeldEvery = 64;

// Makes levels[index] open, opening the directories below the nearest open level above it;
// path starts with the path of each level.
bool HoldOpen(std::vector<WalkLevel>& levels, std::size_t index, const std::string& path) {
  std::size_t open = index;
  while (!levels[open].open)
    --open;  // the named directory, levels[0], is always open
  for (std::size_t below = open + 1; below <= index; ++below) {
    const WalkLevel& above = levels[below - 1];
    WalkLevel& level = levels[below];
    level.open = std::make_unique<platform::Directory>();
    if (!level.open->OpenBelow(*above.open, above.subdirectories[above.next - 1].c_str(),
                               std::string_view(path).substr(0, level.pathLength)))
      return false;
    if (below - 1 > open && (below - 1) % kHeldEvery != 0)
      levels[below - 1].open.reset();
  }
  return true;
}

// The directory without the separators it ends with, but for the one of a root: "/" stays "/",
// and where drives have letters "C:\" stays "C:\" ("C:" alone is the drive's current
// directory, another one).
WString WithoutTrailingSeparators(const WString& directory) {
  const char* text = directory.CStr();
  int end = directory.ByteCount();
  while (end > 1 && IsSeparator(text[end - 1]))
    --end;
  const bool driveLetters = platform::PathSeparator() == '\\';
  if (driveLetters && end == 2 && text[1] == ':' && directory.ByteCount() > 2)
    ++end;
  return end == directory.ByteCount() ? directory : WString(text, end);
}

// The directory that holds a file named by path: the path up to its last separator, "." when it
// has none, the root itself for a file in the root.
WString DirectoryOfFile(const WString& path) {
  const char* text = path.CStr();
  int end = -1;
  for (int i = 0; text[i] != '\0'; ++i) {
    if (IsSeparator(text[i]))
      end = i;
  }
  if (end < 0)
    return WString(".");
  if (end == 0)
    return WString(text, 1);
  return WString(text, end);
}

}  // namespace

void FileList::KeepChangesInMemory() {
  for (ListedDirectory& directory : directories_)
    directory.keptChanges = std::make_shared<KeptChanges>();
}

void FileList::ForgetChanges(std::size_t directory) const {
  const std::shared_ptr<KeptChanges>& kept = directories_[directory].keptChanges;
  if (kept == nullptr)
    return;
  const std::lock_guard<std::mutex> lock(kept->mutex);
  kept->layer.reset();
}

void FileList::Append(const WString& path, const WString& directoryPath, std::size_t namedLength,
                      const platform::FileIdentity& identity) {
  const auto [known, isNew] = byIdentity_.try_emplace(identity, directories_.size());
  if (isNew)
    directories_.push_back({directoryPath, namedLength, identity, nullptr});
  paths_.push_back(path);
  directoryOf_.push_back(known->second);
}

WString ExtensionOf(const WString& path) {
  const char* text = path.CStr();
  const char* dot = nullptr;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.') {
      dot = p;
    } else if (IsSeparator(*p)) {
      dot = nullptr;
    }
  }
  return dot != nullptr ? WString(dot) : WString();
}

bool HasExtensionOf(const WString& path, int extensionCount, const char* const* extensions) {
  const WString extension = ExtensionOf(path);
  if (extension.IsBlank())
    return false;
  for (int i = 0; i < extensionCount; ++i) {
    if (EqualIgnoringAsciiCase(extension.CStr(), extensions[i]))
      return true;
  }
  return false;
}

bool WalkDirectory(const WString& directory, FileList& files, WString& errorText,
                   int extensionCount, const char* const* extensions,
                   const ExcludePatterns& excludes, LoneBackups loneBackups) {
  const Selection selection{extensionCount, extensions, loneBackups};
  // Depth first without recursion, so that no depth of directories can exhaust the stack.
  const auto namedLength = static_cast<std::size_t>(directory.ByteCount());
  std::string path = directory.CStr();  // the path of the directory walked last
  const LeftOutEntries leftOut{excludes, namedLength + std::string(SeparatorAfter(path)).size()};
  std::vector<WalkLevel> levels(1);
  levels[0].pathLength = path.size();
  levels[0].open = std::make_unique<platform::Directory>();
  platform::ClearLastError();
  if (!levels[0].open->Open(path, namedLength) ||
      !ListDirectory(*levels[0].open, path, namedLength, files, levels[0].subdirectories, selection,
                     leftOut)) {
    ComposeDiagnostic(errorText, directory.CStr(), MessageCode::E09, platform::LastError());
    return false;
  }
  while (!levels.empty()) {
    const std::size_t depth = levels.size() - 1;
    WalkLevel& level = levels.back();
    if (level.next == level.subdirectories.size()) {
      levels.pop_back();
      continue;
    }
    const std::string& name = level.subdirectories[level.next++];
    platform::ClearLastError();
    if (!HoldOpen(levels, depth, path)) {
      ComposeDiagnostic(errorText, path.substr(0, levels[depth].pathLength).c_str(),
                        MessageCode::E09, platform::LastError());
      return false;
    }
    path.resize(levels[depth].pathLength);
    path += SeparatorAfter(path);
    path += name;
    WalkLevel below;
    below.pathLength = path.size();
    below.open = std::make_unique<platform::Directory>();
    if (!below.open->OpenBelow(*levels[depth].open, name.c_str(), path) ||
        !ListDirectory(*below.open, path, namedLength, files, below.subdirectories, selection,
                       leftOut)) {
      ComposeDiagnostic(errorText, path.c_str(), MessageCode::E09, platform::LastError());
      return false;
    }
    if (depth % kHeldEvery != 0)
      levels[depth].open.reset();
    levels.push_back(std::move(below));
  }
  return true;
}

bool ListArgument(const WString& argument, FileList& files, WString& errorText, int extensionCount,
                  const char* const* extensions, const ExcludePatterns& excludes,
                  LoneBackups loneBackups) {
  const WString directory = WithoutTrailingSeparators(argument);
  platform::DirectoryListing listing;
  platform::ClearLastError();
  if (listing.Open(directory.CStr())) {
    listing.Close();
    return WalkDirectory(directory, files, errorText, extensionCount, extensions, excludes,
                         loneBackups);
  }
  const int error = platform::LastError();
  const char* path = argument.CStr();
  // A save file that does not stand, beside a backup of its own that does.
  const auto standsAsBackup = [&] {
    if (loneBackups != LoneBackups::ListTheirFiles || platform::IsSymbolicLink(path))
      return false;
    for (const char mark : {kBetaTextBackupMark, kTreeBackupMark}) {
      WString backup;
      WString ignored;
      if (BackupName(argument, mark, backup, ignored) && platform::IsFile(backup.CStr()))
        return true;
    }
    return false;
  };
  platform::FileIdentity identity;
  const WString parent = DirectoryOfFile(argument);
  if (HasExtensionOf(argument, extensionCount, extensions) &&
      (platform::IsSymbolicLink(path) || platform::IsFile(path) || standsAsBackup()) &&
      platform::IdentityOf(parent.CStr(), identity)) {
    files.Append(argument, parent, static_cast<std::size_t>(parent.ByteCount()), identity);
    return true;
  }
  ComposeDiagnostic(errorText, path, MessageCode::E09, error);
  return false;
}
