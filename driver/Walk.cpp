#include "driver/Walk.h"

#include <string>

#include "foundation/Messages.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/Scratch.h"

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

// A root ("/", "C:\") ends with its separator already; the walk puts none after it.
bool EndsWithSeparator(const WString& directory) {
  return directory.ByteCount() > 0 && IsSeparator(directory.CStr()[directory.ByteCount() - 1]);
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

// Lists one directory: its selected files go to files, its sub-directories (full paths, in
// listing order) to subdirectories; the entries left out go to neither. The listing is closed
// before the caller descends, so only one listing is open at any time.
bool ListDirectory(const WString& directory, FileList& files, std::vector<WString>& subdirectories,
                   WString& errorText, int extensionCount, const char* const* extensions,
                   const LeftOutEntries& leftOut) {
  platform::DirectoryListing listing;
  platform::ClearLastError();
  platform::FileIdentity identity;
  if (!listing.Open(directory.CStr()) || !listing.Identity(identity)) {
    ComposeDiagnostic(errorText, directory.CStr(), MessageCode::E09, platform::LastError());
    return false;
  }
  const char separator[2] = {EndsWithSeparator(directory) ? '\0' : platform::PathSeparator(), '\0'};
  platform::DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.kind == platform::EntryKind::Directory && (entry.name == "." || entry.name == "..")) {
      continue;
    }
    if (entry.kind == platform::EntryKind::Other)
      continue;  // never opened: a FIFO would block
    WString path = directory + separator;
    path.Append(entry.name.c_str());
    if (leftOut.LeavesOut(path, entry))
      continue;  // a directory left out is not even listed
    if (entry.kind == platform::EntryKind::Directory) {
      subdirectories.push_back(path);
    } else if (HasExtensionOf(path, extensionCount, extensions)) {
      files.Append(path, directory, identity);  // a regular file, or a link its turn refuses
    }
  }
  listing.Close();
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

void FileList::Append(const WString& path, const WString& directoryPath,
                      const platform::FileIdentity& identity) {
  const auto [known, isNew] = byIdentity_.try_emplace(identity, directories_.size());
  if (isNew)
    directories_.push_back({directoryPath, identity});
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
                   const ExcludePatterns& excludes) {
  const LeftOutEntries leftOut{excludes, static_cast<std::size_t>(directory.ByteCount()) +
                                             (EndsWithSeparator(directory) ? 0 : 1)};
  // Depth first without recursion, so that no depth of directories can exhaust the stack: each
  // level keeps its sub-directories and the index of the next one to walk.
  struct Level {
    std::vector<WString> subdirectories;
    std::size_t next = 0;
  };
  std::vector<Level> levels(1);
  if (!ListDirectory(directory, files, levels.back().subdirectories, errorText, extensionCount,
                     extensions, leftOut)) {
    return false;
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.subdirectories.size()) {
      levels.pop_back();
      continue;
    }
    const WString subdirectory = level.subdirectories[level.next++];
    Level below;
    if (!ListDirectory(subdirectory, files, below.subdirectories, errorText, extensionCount,
                       extensions, leftOut)) {
      return false;
    }
    levels.push_back(std::move(below));
  }
  return true;
}

bool ListArgument(const WString& argument, FileList& files, WString& errorText, int extensionCount,
                  const char* const* extensions, const ExcludePatterns& excludes) {
  const WString directory = WithoutTrailingSeparators(argument);
  platform::DirectoryListing listing;
  platform::ClearLastError();
  if (listing.Open(directory.CStr())) {
    listing.Close();
    return WalkDirectory(directory, files, errorText, extensionCount, extensions, excludes);
  }
  const int error = platform::LastError();
  const char* path = argument.CStr();
  platform::FileIdentity identity;
  const WString parent = DirectoryOfFile(argument);
  if (HasExtensionOf(argument, extensionCount, extensions) &&
      (platform::IsSymbolicLink(path) || platform::IsFile(path)) &&
      platform::IdentityOf(parent.CStr(), identity)) {
    files.Append(argument, parent, identity);
    return true;
  }
  ComposeDiagnostic(errorText, path, MessageCode::E09, error);
  return false;
}
