/*
 * Composes a file's backup name and renames the file to it or back, with the name from BackupName
 * serving as the backup argument of the other two functions.
 */
#include "driver/Backups.h"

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

BackupOutcome MakeBackup(const WString& file, const WString& backup, WString& errorText) {
  // Checked before the rename so that an earlier backup is not overwritten.
  if (platform::Exists(backup.CStr())) {
    ComposeDiagnostic(errorText, backup.CStr(), MessageCode::W07);
    PrintLine(errorText);
    return BackupOutcome::AlreadyThere;
  }
  // Cleared so that E08 does not report an older error.
  platform::ClearLastError();
  if (!platform::RenameFile(file.CStr(), backup.CStr())) {
    ComposeDiagnostic(errorText, file.CStr(), MessageCode::E08, platform::LastError());
    PrintLine(errorText);
    return BackupOutcome::Failed;
  }
  return BackupOutcome::Done;
}

void RestoreFromBackup(const WString& file, const WString& backup) {
  // Frees the name for the rename; the result is ignored because the file may not exist.
  platform::RemoveFile(file.CStr());
  platform::RenameFile(backup.CStr(), file.CStr());
}
