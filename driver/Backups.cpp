#include "driver/Backups.h"

#include <cstddef>
#include <string>
#include <string_view>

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
  // For form.nvf, marked is 8 - 4 + 1 = 5: "form." is kept, the mark replaces byte 5, and "vf"
  // follows from byte 6.
  WString named(path.CStr(), marked);
  const char markText[2] = {mark, '\0'};
  named.Append(markText);
  named.Append(path.CStr() + marked + 1);
  backup = named;
  return true;
}

BackupOutcome MakeBackup(const platform::Directory& directory, const WString& file,
                         const WString& backup, WString& errorText) {
  const char* backupName = directory.NameOf(backup.CStr());
  platform::EntryStatus standing;
  if (directory.StatusOf(backupName, standing)) {
    ComposeDiagnostic(errorText, backup.CStr(), MessageCode::W07);
    PrintLine(errorText);
    return BackupOutcome::AlreadyThere;
  }
  platform::ClearLastError();
  if (!directory.Rename(directory.NameOf(file.CStr()), backupName)) {
    ComposeDiagnostic(errorText, file.CStr(), MessageCode::E08, platform::LastError());
    PrintLine(errorText);
    return BackupOutcome::Failed;
  }
  return BackupOutcome::Done;
}

void RestoreFromBackup(const platform::Directory& directory, const WString& file,
                       const WString& backup) {
  const char* name = directory.NameOf(file.CStr());
  directory.Remove(name);
  directory.Rename(directory.NameOf(backup.CStr()), name);
}

namespace {

std::string FoldedAtoZ(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Whether two names of the directory are one name to the file system. Names that fold alike (the
// only ones ever compared) but differ in their bytes are one name where the file system ignores
// letter case, and then both lead to one file.
bool SameName(const platform::Directory& directory, const std::string& name,
              const std::string& other) {
  if (name == other)
    return true;
  platform::EntryStatus first;
  platform::EntryStatus second;
  return directory.StatusOf(name.c_str(), first) && directory.StatusOf(other.c_str(), second) &&
         first.identity == second.identity;
}

}  // namespace

bool SaveFileNameOf(std::string_view backupName, std::string& saveName) {
  const std::size_t dot = backupName.rfind('.');
  if (dot == std::string_view::npos || backupName.size() - dot != 4)
    return false;
  const char mark = backupName[dot + 1];
  if (mark != kBetaTextBackupMark && mark != kTreeBackupMark)
    return false;
  const std::string letters = FoldedAtoZ(backupName.substr(dot + 2));
  // Each save-file extension is a dot, the letter a backup's mark replaces, and two letters.
  for (const char* extension : kSaveExtensions) {
    if (letters != extension + 2)
      continue;
    const char after = backupName[dot + 2];
    const bool upper = after >= 'A' && after <= 'Z';
    saveName.assign(backupName);
    saveName[dot + 1] = upper ? static_cast<char>(extension[1] - 'a' + 'A') : extension[1];
    return true;
  }
  return false;
}

GivenBackups::Key GivenBackups::KeyOf(const platform::Directory& directory, const WString& backup) {
  return {directory.Identity(), FoldedAtoZ(directory.NameOf(backup.CStr()))};
}

bool GivenBackups::TakenByOther(const platform::Directory& directory, const WString& file,
                                const WString& backup, WString& other) const {
  const Key key = KeyOf(directory, backup);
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
  const std::string fileName = directory.NameOf(file.CStr());
  const std::string backupName = directory.NameOf(backup.CStr());
  for (const Given& given : candidates) {
    if (SameName(directory, given.backupName, backupName) &&
        !SameName(directory, given.fileName, fileName)) {
      other = WString(given.filePath.c_str());
      return true;
    }
  }
  return false;
}

void GivenBackups::Give(const platform::Directory& directory, const WString& file,
                        const WString& backup) {
  Key key = KeyOf(directory, backup);
  const std::string fileName = directory.NameOf(file.CStr());
  const std::string backupName = directory.NameOf(backup.CStr());
  const std::lock_guard<std::mutex> guard(mutex_);
  std::vector<Given>& given = given_[std::move(key)];
  for (const Given& earlier : given) {
    if (earlier.backupName == backupName && earlier.fileName == fileName)
      return;  // the same file again: its first listing names it
  }
  given.push_back({backupName, fileName, file.CStr()});
}

void GivenBackups::ShowAs(const platform::Directory& directory, const WString& listed,
                          const WString& backup, const WString& shown) {
  const Key key = KeyOf(directory, backup);
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto found = given_.find(key);
  if (found == given_.end())
    return;
  for (Given& given : found->second) {
    if (given.filePath == listed.CStr())
      given.filePath = shown.CStr();
  }
}
