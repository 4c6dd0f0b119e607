// Backup names and the move of a file to its backup name before a step rewrites it.
#pragma once

#include "foundation/WString.h"

// The marks that replace the first character of the extension in a backup name.
constexpr char kBetaTextBackupMark = '$';  // the S step
constexpr char kTreeBackupMark = '#';      // the P step and the v1.2 step

// The backup name of path: the first character after the extension's dot replaced by mark
// (form.nvf gives form.$vf with '$'). False, with E06 composed in errorText, when the path has
// no extension to mark.
bool BackupName(const WString& path, char mark, WString& backup, WString& errorText);

enum class BackupOutcome {
  Done,          // the file now stands under the backup name
  AlreadyThere,  // something stands under the backup name (W07 printed); the file is untouched
  Failed,        // the rename failed (E08 printed); the file is untouched
};

// Renames file to backup unless anything stands under the backup name.
BackupOutcome MakeBackup(const WString& file, const WString& backup, WString& errorText);

// Puts the backup back under the file's name, replacing whatever a failed step left there.
// Failures are ignored: the content then stays under the backup name.
void RestoreFromBackup(const WString& file, const WString& backup);
