#include "driver/Backups.h"

#include <cstddef>
#include <string_view>

#include "driver/Turn.h"
#include "driver/Walk.h"
#include "foundation/Messages.h"
#include "platform/FileSystem.h"

bool BackupName(const WString& path, char mark, WString& backup, WString& errorText) {
  const WString extension = ExtensionOf(path);
  if (extension.ByteCount() < 2) {
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E06);
    return false;
  }
  // The extension is the tail of the path, so its second byte sits at this index of the path.
  const int marked = path.ByteCount() - extension.ByteCount() + 1;
  WString named(path.CStr(), marked);
  const char markText[2] = {mark, '\0'};
  named.Append(markText);
  named.Append(path.CStr() + marked + 1);
  backup = named;
  return true;
}

BackupOutcome MakeBackup(const WString& file, const WString& backup, WString& errorText) {
  if (platform::Exists(backup.CStr())) {
    ComposeDiagnostic(errorText, backup.CStr(), MessageCode::W07);
    PrintLine(errorText);
    return BackupOutcome::AlreadyThere;
  }
  platform::ClearLastError();
  if (!platform::RenameFile(file.CStr(), backup.CStr())) {
    ComposeDiagnostic(errorText, file.CStr(), MessageCode::E08, platform::LastError());
    PrintLine(errorText);
    return BackupOutcome::Failed;
  }
  return BackupOutcome::Done;
}

void RestoreFromBackup(const WString& file, const WString& backup) {
  platform::RemoveFile(file.CStr());
  platform::RenameFile(backup.CStr(), file.CStr());
}

namespace {

// A path split after its last separator: the directory as written (with the separator) and the
// name in it.
struct NameInDirectory {
  std::string prefix;
  std::string name;
};

NameInDirectory SplitAtName(const WString& path) {
  const std::string_view text(path.CStr());
  std::size_t name = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' || text[i] == platform::PathSeparator())
      name = i + 1;
  }
  return {std::string(text.substr(0, name)), std::string(text.substr(name))};
}

std::string FoldedAtoZ(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Whether two names of the directory at prefix are one name to the file system. Names that fold
// alike (the only ones ever compared) but differ in their bytes are one name where the file
// system ignores letter case, and then both lead to one file.
bool SameName(const std::string& prefix, const std::string& name, const std::string& other) {
  if (name == other)
    return true;
  platform::FileIdentity first;
  platform::FileIdentity second;
  return platform::IdentityOf((prefix + name).c_str(), first) &&
         platform::IdentityOf((prefix + other).c_str(), second) && first == second;
}

}  // namespace

bool GivenBackups::KeyOf(const WString& backup, Key& key) {
  if (!platform::IdentityOf(DirectoryOf(backup).CStr(), key.first))
    return false;
  key.second = FoldedAtoZ(SplitAtName(backup).name);
  return true;
}

bool GivenBackups::TakenByOther(const WString& file, const WString& backup, WString& other) const {
  Key key;
  if (!KeyOf(backup, key))
    return false;
  std::vector<Given> candidates;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = given_.find(key);
    if (found == given_.end())
      return false;
    candidates = found->second;
  }
  // The file system is asked outside the lock: only steps of this directory, which run one
  // after the other, change these names.
  const NameInDirectory fileName = SplitAtName(file);
  const NameInDirectory backupName = SplitAtName(backup);
  for (const Given& given : candidates) {
    if (SameName(backupName.prefix, given.backupName, backupName.name) &&
        !SameName(fileName.prefix, given.fileName, fileName.name)) {
      other = WString(given.filePath.c_str());
      return true;
    }
  }
  return false;
}

void GivenBackups::Give(const WString& file, const WString& backup) {
  Key key;
  if (!KeyOf(backup, key))
    return;
  const std::string fileName = SplitAtName(file).name;
  const std::string backupName = SplitAtName(backup).name;
  const std::lock_guard<std::mutex> guard(mutex_);
  std::vector<Given>& given = given_[std::move(key)];
  for (const Given& earlier : given) {
    if (earlier.backupName == backupName && earlier.fileName == fileName)
      return;  // the same file again: its first listing names it
  }
  given.push_back({backupName, fileName, file.CStr()});
}

void GivenBackups::ShowAs(const WString& listed, const WString& backup, const WString& shown) {
  Key key;
  if (!KeyOf(backup, key))
    return;
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = given_.find(key);
  if (found == given_.end())
    return;
  for (Given& given : found->second) {
    if (given.filePath == listed.CStr())
      given.filePath = shown.CStr();
  }
}
