#include "driver/Run.h"

#include <cstdio>

#include "driver/Backups.h"
#include "driver/Dispatch.h"
#include "driver/Walk.h"
#include "foundation/Messages.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kUsageText =
    "Usage: cvnvf\nrun in the root directory of a project,\nall sub-directories are converted "
    "(original\nfiles are backed up\n\n";

struct RunOptions {
  bool sStepEnabled = true;
  bool pStepEnabled = true;
  bool removeBackups = false;
};

// A switch begins with '-'; '/' begins one only where it is not the path separator, so that
// an absolute path names a directory.
bool IsSwitch(const char* argument) {
  return argument[0] == '-' || (argument[0] == '/' && platform::PathSeparator() != '/');
}

// Removes the '$' and '#' backups of every listed file; a backup that is missing or cannot be
// removed is passed over without a line.
void RemoveBackups(const FileList& files, WString& errorText) {
  for (const WString& file : files) {
    for (const char mark : {kBetaTextBackupMark, kTreeBackupMark}) {
      WString backup;
      if (!BackupName(file, mark, backup, errorText))
        continue;
      if (platform::RemoveFile(backup.CStr())) {
        WString line;
        line.Format("Removed backup %s\n", backup.CStr());
        PrintText(line.CStr());
      }
    }
  }
}

int Finish(int status) {
  std::fflush(stderr);
  return status;
}

}  // namespace

int RunConverter(int argc, char** argv) {
  // Line by line instead of unbuffered: a big tree prints thousands of report lines.
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);

  RunOptions options;
  FileList files;
  WString errorText;
  bool directoryNamed = false;

  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (IsSwitch(argument)) {
      switch (argument[1]) {
        case '?':
        case 'h':
          PrintText(kUsageText);
          return Finish(kExitUsage);
        case 's':
          options.sStepEnabled = false;
          break;
        case 'p':
          options.pStepEnabled = false;
          break;
        case 'x':
          options.removeBackups = true;
          options.sStepEnabled = false;
          options.pStepEnabled = false;
          break;
        default:  // any other letter, or a lone switch character
          break;
      }
      continue;
    }
    directoryNamed = true;
    if (!WalkDirectory(WString(argument), files, errorText, kSaveExtensionCount, kSaveExtensions)) {
      PrintLine(errorText);
      return Finish(kExitFailure);
    }
  }
  if (!directoryNamed &&
      !WalkDirectory(WString("."), files, errorText, kSaveExtensionCount, kSaveExtensions)) {
    PrintLine(errorText);
    return Finish(kExitFailure);
  }

  if (files.empty()) {
    ComposeDiagnostic(errorText, "", MessageCode::E10);
    PrintLine(errorText);
    return Finish(kExitFailure);
  }
  if (options.removeBackups)
    RemoveBackups(files, errorText);

  bool allSucceeded = true;
  for (const WString& file : files) {
    if (!DispatchFile(file, errorText, options.sStepEnabled, options.pStepEnabled)) {
      allSucceeded = false;
    }
  }
  if (allSucceeded)
    return Finish(kExitSuccess);
  PrintText("\nNote! Conversion process had warnings or errors.\n");
  return Finish(kExitFailure);
}
