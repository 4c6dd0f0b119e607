#include "driver/Check.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/Backups.h"
#include "driver/ChangeDiff.h"
#include "foundation/Messages.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/Scratch.h"
#include "platform/TextFile.h"

namespace {

// A listed path split at its last separator: the directory as the walk wrote it, the prefix up
// to and with the separator, and the name.
struct PathParts {
  std::string directory;
  std::string prefix;
  std::string name;
};

PathParts SplitPath(const WString& file) {
  const std::string path = file.CStr();
  std::size_t end = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == platform::PathSeparator())
      end = i;
  }
  if (end == std::string::npos)
    return {".", "", path};
  return {end == 0 ? path.substr(0, 1) : path.substr(0, end), path.substr(0, end + 1),
          path.substr(end + 1)};
}

// The part of a name before its extension: the names that share it are the file's backups and
// the compound files its forms name (and their backups), which the steps read, rename and
// rewrite beside it.
std::string StemOf(const std::string& name) {
  return name.substr(
      0, name.size() - static_cast<std::size_t>(ExtensionOf(WString(name.c_str())).ByteCount()));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    result.append(text, start, at - start);
    result.append(to);
    start = at + from.size();
  }
  result.append(text, start, std::string::npos);
  text.swap(result);
}

// A file of the scratch directory that lives for one turn.
struct RemovedAtEnd {
  std::string path;
  RemovedAtEnd() = default;
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  ~RemovedAtEnd() {
    if (!path.empty())
      platform::RemoveFile(path.c_str());
  }
};

// The copy of one tree directory: the names it held when its first file was checked, and which
// of them have been copied so far.
struct CopiedDirectory {
  std::string path;  // inside the scratch directory
  // The copy held open: the steps reach the copies through it, as a run reaches the tree's files.
  std::unique_ptr<platform::Directory> opened;
  platform::FileIdentity identity;
  std::map<std::string, platform::EntryKind> entries;
  std::set<std::string> copied;
  bool changeable = true;  // whether a run could create, rename and remove entries there
};

// The compound files beside the file that its turn rewrote: the names that share its stem and
// that the turn's report (naming the tree's paths) says were converted.
std::vector<std::string> RewrittenCompoundFiles(const CopiedDirectory& directory,
                                                const PathParts& parts, const std::string& report) {
  std::vector<std::string> names;
  const auto consider = [&](const std::string& name) {
    const std::string line = "O converted " + ShownText(parts.prefix + name) + "\n";
    if (name != parts.name &&
        (report.starts_with(line) || report.find("\n" + line) != std::string::npos))
      names.push_back(name);
  };
  const std::string stem = StemOf(parts.name);
  if (directory.entries.count(stem) > 0)
    consider(stem);
  const std::string dotted = stem + ".";
  for (auto it = directory.entries.lower_bound(dotted);
       it != directory.entries.end() && it->first.starts_with(dotted); ++it)
    consider(it->first);
  return names;
}

// What --diff writes for one turn: the file's diff from before to where the turn left it (after,
// or nothing when no file stands there), then a line for each compound file the turn rewrote.
// False, with the E04 diagnostic in errorText, when the diff cannot be made.
bool WriteTurnDiff(const WString& file, const std::string& before, const std::string& after,
                   bool changed, const std::vector<std::string>& compoundFiles,
                   const PathParts& parts, WString& errorText) {
  int errorNumber = 0;
  if (changed &&
      !WriteFileDiff(file, before.c_str(),
                     platform::IsFile(after.c_str()) ? after.c_str() : nullptr, errorNumber)) {
    ComposeDiagnostic(errorText, file.CStr(), MessageCode::E04, errorNumber);
    return false;
  }
  for (const std::string& name : compoundFiles)
    WriteBinaryFileDiffers(WString((parts.prefix + name).c_str()));
  return true;
}

}  // namespace

struct CheckRun::Copies {
  platform::ScratchDirectory scratch;
  // The backup names the checked steps gave, in the copies, which a run would give in the tree.
  GivenBackups given;
  int copyError = 0;  // the system error of the last copy that failed
  std::map<platform::FileIdentity, CopiedDirectory> directories;
  // With -x: the backups the run removes first, by directory and name.
  std::set<std::pair<platform::FileIdentity, std::string>> removedBackups;

  // The copy of the directory, made and listed at its first use; null when that fails.
  CopiedDirectory* DirectoryFor(const platform::Directory& tree, const std::string& treeDirectory) {
    const platform::FileIdentity identity = tree.Identity();
    auto found = directories.find(identity);
    if (found != directories.end())
      return &found->second;
    CopiedDirectory copy;
    copy.identity = identity;
    copy.path = scratch.Path() + "/" + std::to_string(directories.size());
    copy.opened = std::make_unique<platform::Directory>();
    if (!platform::MakePrivateDirectory(copy.path.c_str()) ||
        !copy.opened->Open(copy.path, copy.path.size()))
      return nullptr;
    platform::DirectoryListing listing;
    if (listing.Open(tree)) {
      platform::DirectoryEntry entry;
      while (listing.Next(entry)) {
        if (entry.name != "." && entry.name != "..")
          copy.entries.emplace(entry.name, entry.kind);
      }
    }
    // A directory the run could not change makes its renames fail: so does the copy's.
    copy.changeable = platform::CanChangeDirectory(treeDirectory.c_str());
    if (!copy.changeable)
      platform::SetDirectoryChangeable(copy.path.c_str(), false);
    return &directories.emplace(identity, std::move(copy)).first->second;
  }

  // Copies one entry unless it was copied before. An entry that cannot be read stands in the
  // copy as an empty file, which every step refuses as the original would be refused. False
  // only when a regular file cannot be copied.
  bool CopyEntry(CopiedDirectory& directory, const std::string& treePrefix, const std::string& name,
                 platform::EntryKind kind) {
    if (!directory.copied.insert(name).second)
      return true;
    // A leftover temporary file is removed by the run before the file's steps.
    const std::string temporarySuffix = platform::TextOutput::TemporaryName("");
    if (name.size() > temporarySuffix.size() && name.ends_with(temporarySuffix))
      return true;
    if (kind != platform::EntryKind::Directory &&
        removedBackups.count({directory.identity, name}) > 0)
      return true;
    const std::string from = treePrefix + name;
    const std::string to = directory.path + "/" + name;
    // A link beside the file is met by the steps as what it leads to.
    if (kind == platform::EntryKind::Link)
      kind =
          platform::IsFile(from.c_str()) ? platform::EntryKind::File : platform::EntryKind::Other;
    switch (kind) {
      case platform::EntryKind::Directory:
        platform::MakePrivateDirectory(to.c_str());
        return true;
      case platform::EntryKind::File:
        platform::ClearLastError();
        if (platform::CopyFile(from.c_str(), to.c_str()))
          return true;
        copyError = platform::LastError();
        platform::RemoveFile(to.c_str());
        platform::CreateEmptyFile(to.c_str());
        return false;
      case platform::EntryKind::Link:
      case platform::EntryKind::Other:
        platform::CreateEmptyFile(to.c_str());
        return true;
    }
    return true;
  }

  // Copies the file and every entry beside it that shares its stem; fresh tells whether the
  // file was copied now, not for an earlier listing of it. False when the file itself cannot be
  // read.
  bool CopyGroup(CopiedDirectory& directory, const PathParts& parts, bool& fresh) {
    fresh = directory.copied.count(parts.name) == 0;
    if (!directory.changeable)
      platform::SetDirectoryChangeable(directory.path.c_str(), true);
    const std::string stem = StemOf(parts.name);
    const std::string dotted = stem + ".";
    // The stem alone names a compound file without an extension, and with "~" its backup.
    for (const std::string& name : {stem, stem + "~"}) {
      auto exact = directory.entries.find(name);
      if (exact != directory.entries.end())
        CopyEntry(directory, parts.prefix, exact->first, exact->second);
    }
    for (auto it = directory.entries.lower_bound(dotted);
         it != directory.entries.end() && it->first.starts_with(dotted); ++it) {
      if (it->first != parts.name)
        CopyEntry(directory, parts.prefix, it->first, it->second);
    }
    const bool fileCopied =
        CopyEntry(directory, parts.prefix, parts.name, platform::EntryKind::File);
    if (!directory.changeable)
      platform::SetDirectoryChangeable(directory.path.c_str(), false);
    return fileCopied;
  }
};

CheckRun::CheckRun(CheckOutput output) : copies_(std::make_unique<Copies>()), output_(output) {}

CheckRun::~CheckRun() = default;

bool CheckRun::Start(const FileList& files, bool backupsRemoved, WString& errorText) {
  std::string where;
  platform::ClearLastError();
  if (!copies_->scratch.Create(where)) {
    ComposeDiagnostic(errorText, where.c_str(), MessageCode::E01, platform::LastError());
    return false;
  }
  if (!backupsRemoved)
    return true;
  for (const WString& file : files) {
    const PathParts parts = SplitPath(file);
    platform::FileIdentity directory;
    // The run passes a link over, its backups with it.
    if (platform::IsSymbolicLink(file.CStr()) || !platform::IsFile(file.CStr()) ||
        !platform::IdentityOf(parts.directory.c_str(), directory))
      continue;
    for (const char mark : {kBetaTextBackupMark, kTreeBackupMark}) {
      WString backup;
      WString ignored;
      if (BackupName(file, mark, backup, ignored))
        copies_->removedBackups.insert({directory, SplitPath(backup).name});
    }
  }
  return true;
}

FileOutcome CheckRun::CheckFile(const platform::Directory& tree, const WString& file,
                                WString& errorText, bool sStepEnabled, bool pStepEnabled) {
  // A file that cannot be read, or is empty, fails as its dispatch would: a run leaves it as it
  // is, so every listing of it meets it so.
  if (!FirstLineReadable(tree, file, errorText)) {
    PrintLine(errorText);
    return FileOutcome::Failed;
  }
  const PathParts parts = SplitPath(file);
  CopiedDirectory* directory = copies_->DirectoryFor(tree, parts.directory);
  if (directory == nullptr) {
    ComposeDiagnostic(errorText, copies_->scratch.Path().c_str(), MessageCode::E01,
                      platform::LastError());
    PrintLine(errorText);
    return FileOutcome::Failed;
  }
  const std::string copy = directory->path + "/" + parts.name;
  bool fresh = false;
  if (!copies_->CopyGroup(*directory, parts, fresh)) {
    ComposeDiagnostic(errorText, copy.c_str(), MessageCode::E01, copies_->copyError);
    PrintLine(errorText);
    return FileOutcome::Failed;
  }

  // A file listed again is met as an earlier turn left it (gone to its backup name after a
  // failed load, or converted), and compared with that: a copy of it is kept for the turn.
  RemovedAtEnd earlier;
  std::string before = file.CStr();
  if (!fresh) {
    if (!platform::IsFile(copy.c_str()))
      return FileOutcome::Done;  // a run finds nothing under the name and passes it over
    before = earlier.path = copies_->scratch.Path() + "/earlier";
    if (!platform::CopyFile(copy.c_str(), before.c_str()))
      return FileOutcome::Failed;
  }
  const bool atCurrentVersion =
      IsAtCurrentVersion(platform::Directory::Working(), WString(before.c_str()));
  HeldOutput held;
  const WString copied(copy.c_str());
  const platform::Directory& copies = *directory->opened;
  const FileOutcome outcome =
      ConvertFileNow(copies, copied, errorText, sStepEnabled, pStepEnabled, &copies_->given);
  std::string report = held.Take();
  // A later file's E14 line names this one as listed.
  WString backup;
  WString ignored;
  if (BackupName(copied, kTreeBackupMark, backup, ignored))
    copies_->given.ShowAs(copies, copied, backup, file);
  if (outcome == FileOutcome::Stopped)
    return outcome;
  // The lines name the copies; a run names the tree's files.
  ReplaceAll(report, ShownText(directory->path + "/"), ShownText(parts.prefix));

  const bool changed = !platform::SameBytes(copy.c_str(), before.c_str());
  anyChange_ = anyChange_ || changed;
  if (output_ == CheckOutput::List && changed) {
    std::fputs(file.CStr(), stdout);
    std::fputc('\n', stdout);
  }
  const bool diffWritten =
      output_ != CheckOutput::Diff ||
      WriteTurnDiff(file, before, copy, changed, RewrittenCompoundFiles(*directory, parts, report),
                    parts, errorText);
  // A file that converts, or that stands converted already, is passed over in silence.
  const bool converts = outcome == FileOutcome::Done && (changed || atCurrentVersion);
  if (!converts)
    PrintText(report.c_str());
  if (!diffWritten) {
    PrintLine(errorText);
    return FileOutcome::Failed;
  }
  return outcome;
}
