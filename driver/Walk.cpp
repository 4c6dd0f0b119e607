#include "driver/Walk.h"

#include <memory>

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

// Lists one directory, held open, whose path is directory (of which the user named the first
// namedLength bytes): its selected files go to files, its sub-directories (full paths, in
// listing order) to subdirectories. The listing is closed before the caller descends.
bool ListDirectory(const platform::Directory& opened, const WString& directory,
                   std::size_t namedLength, FileList& files, std::vector<WString>& subdirectories,
                   int extensionCount, const char* const* extensions) {
  platform::DirectoryListing listing;
  if (!listing.Open(opened))
    return false;
  // A root ("/", "C:\") ends with its separator already.
  const char* text = directory.CStr();
  const bool endsWithSeparator =
      directory.ByteCount() > 0 && IsSeparator(text[directory.ByteCount() - 1]);
  const char separator[2] = {endsWithSeparator ? '\0' : platform::PathSeparator(), '\0'};
  platform::DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.kind == platform::EntryKind::Directory && (entry.name == "." || entry.name == "..")) {
      continue;
    }
    if (entry.kind == platform::EntryKind::Other)
      continue;  // never opened: a FIFO would block
    WString path = directory + separator;
    path.Append(entry.name.c_str());
    if (entry.kind == platform::EntryKind::Directory) {
      subdirectories.push_back(path);
    } else if (HasExtensionOf(path, extensionCount, extensions)) {
      // a regular file, or a link its turn refuses
      files.Append(path, directory, namedLength, opened.Identity());
    }
  }
  listing.Close();
  return true;
}

// One directory on the walk's way down: its sub-directories, the index of the next one to walk,
// and the directory itself while it is held open.
struct WalkLevel {
  WString path;
  std::vector<WString> subdirectories;
  std::size_t next = 0;
  std::unique_ptr<platform::Directory> open;
};

// Of the directories on the way down, every kHeldEvery-th stays open while the walk is below it
// (and so does the one being listed); the others are opened again from the nearest open one
// above when the walk comes back to them. So a tree of any depth is walked with few descriptors
// open, and each directory is opened from the one above it, never by a path that could be
// swapped for a link on the way.
constexpr std::size_t kHeldEvery = 64;

// Makes levels[index] open, opening the directories below the nearest open level above it.
bool HoldOpen(std::vector<WalkLevel>& levels, std::size_t index) {
  std::size_t open = index;
  while (!levels[open].open)
    --open;  // the named directory, levels[0], is always open
  for (std::size_t below = open + 1; below <= index; ++below) {
    WalkLevel& level = levels[below];
    level.open = std::make_unique<platform::Directory>();
    if (!level.open->OpenBelow(*levels[below - 1].open, platform::EntryNameOf(level.path.CStr()),
                               level.path.CStr()))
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

void FileList::Append(const WString& path, const WString& directoryPath, std::size_t namedLength,
                      const platform::FileIdentity& identity) {
  const auto [known, isNew] = byIdentity_.try_emplace(identity, directories_.size());
  if (isNew)
    directories_.push_back({directoryPath, namedLength, identity});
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
                   int extensionCount, const char* const* extensions) {
  // Depth first without recursion, so that no depth of directories can exhaust the stack.
  const auto namedLength = static_cast<std::size_t>(directory.ByteCount());
  std::vector<WalkLevel> levels(1);
  levels[0].path = directory;
  levels[0].open = std::make_unique<platform::Directory>();
  platform::ClearLastError();
  if (!levels[0].open->Open(directory.CStr(), namedLength) ||
      !ListDirectory(*levels[0].open, directory, namedLength, files, levels[0].subdirectories,
                     extensionCount, extensions)) {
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
    WalkLevel below;
    below.path = level.subdirectories[level.next++];
    below.open = std::make_unique<platform::Directory>();
    platform::ClearLastError();
    if (!HoldOpen(levels, depth)) {
      ComposeDiagnostic(errorText, levels[depth].path.CStr(), MessageCode::E09,
                        platform::LastError());
      return false;
    }
    if (!below.open->OpenBelow(*levels[depth].open, platform::EntryNameOf(below.path.CStr()),
                               below.path.CStr()) ||
        !ListDirectory(*below.open, below.path, namedLength, files, below.subdirectories,
                       extensionCount, extensions)) {
      ComposeDiagnostic(errorText, below.path.CStr(), MessageCode::E09, platform::LastError());
      return false;
    }
    if (depth % kHeldEvery != 0)
      levels[depth].open.reset();
    levels.push_back(std::move(below));
  }
  return true;
}

bool ListArgument(const WString& argument, FileList& files, WString& errorText, int extensionCount,
                  const char* const* extensions) {
  const WString directory = WithoutTrailingSeparators(argument);
  platform::DirectoryListing listing;
  platform::ClearLastError();
  if (listing.Open(directory.CStr())) {
    listing.Close();
    return WalkDirectory(directory, files, errorText, extensionCount, extensions);
  }
  const int error = platform::LastError();
  const char* path = argument.CStr();
  platform::FileIdentity identity;
  const WString parent = DirectoryOfFile(argument);
  if (HasExtensionOf(argument, extensionCount, extensions) &&
      (platform::IsSymbolicLink(path) || platform::IsFile(path)) &&
      platform::IdentityOf(parent.CStr(), identity)) {
    files.Append(argument, parent, static_cast<std::size_t>(parent.ByteCount()), identity);
    return true;
  }
  ComposeDiagnostic(errorText, path, MessageCode::E09, error);
  return false;
}
