// Backup names and the move of a file to its backup name before a step rewrites it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/WString.h"
#include "platform/Directory.h"

// The marks that replace the first character of the extension in a backup name.
constexpr char kBetaTextBackupMark = '$';  // the S step
constexpr char kTreeBackupMark = '#';      // the P step and the v1.2 step

// The backup name of path: the first character after the extension's dot replaced by mark
// (form.nvf gives form.$vf with '$'). False, with E06 composed in errorText, when the path has
// no extension to mark.
bool BackupName(const WString& path, char mark, WString& backup, WString& errorText);

// The name of the save file whose backup is named backupName, the inverse of BackupName: the
// backup's extension is a mark ('$' or '#') and two letters of a save-file extension after it
// ("vf", "vt", "vc", "vp", "xf", "xt", "xc", "xp", "xu", "xr", in any letter case), and the mark
// becomes 'n' before a 'v' and 'w' before an 'x', in the letter case of the letter after it
// (form.$vf gives form.nvf, MAIN.#XP gives MAIN.WXP). False for any other name.
bool SaveFileNameOf(std::string_view backupName, std::string& saveName);

enum class BackupOutcome {
  Done,          // the file now stands under the backup name
  AlreadyThere,  // something stands under the backup name (W07 printed); the file is untouched
  Failed,        // the rename failed (E08 printed); the file is untouched
};

// Renames file to backup unless anything stands under the backup name. Both are paths of
// entries of directory (as the report names them), which the renames go through.
BackupOutcome MakeBackup(const platform::Directory& directory, const WString& file,
                         const WString& backup, WString& errorText);

// Puts the backup back under the file's name, replacing whatever a failed step left there.
// Failures are ignored: the content then stays under the backup name.
void RestoreFromBackup(const platform::Directory& directory, const WString& file,
                       const WString& backup);

// The backup names that a run's v1.2 steps have given, so that no step of the run replaces a
// backup it made of another file: form.wxf and form.Wxf both back up to form.#xf, and the second
// file's step would replace the only copy of the first file's original. A name is known by its
// directory's identity (one directory may be listed under two paths, "a" and "./a") and the name
// in it, compared as the file system compares names: byte for byte, and where two names differ
// only in the letter case of A to Z, by whether the file system finds one file under both. So the
// same file listed twice is never another file. The paths are those of entries of the directory
// given, which is asked about them. Safe to use from any thread.
class GivenBackups {
 public:
  GivenBackups() = default;
  GivenBackups(const GivenBackups&) = delete;
  GivenBackups& operator=(const GivenBackups&) = delete;

  // True, with the path of that other file as it was listed in other, when this run has given
  // the name of backup to the backup of a file other than file. Backups left by earlier runs
  // count for nothing.
  bool TakenByOther(const platform::Directory& directory, const WString& file,
                    const WString& backup, WString& other) const;

  // Notes that file has just been moved to backup.
  void Give(const platform::Directory& directory, const WString& file, const WString& backup);

  // From now on names the file that was moved to backup under the path listed as shown (a
  // check converts copies, and names the tree's files).
  void ShowAs(const platform::Directory& directory, const WString& listed, const WString& backup,
              const WString& shown);

 private:
  struct Given {
    std::string backupName;
    std::string fileName;
    std::string filePath;  // as listed, for the report
  };
  // By the directory and the backup's name with A to Z folded to lower case: only names that
  // fold alike can be one name.
  using Key = std::pair<platform::FileIdentity, std::string>;
  static Key KeyOf(const platform::Directory& directory, const WString& backup);

  mutable std::mutex mutex_;
  std::map<Key, std::vector<Given>> given_;
};
