#include "driver/Run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/Backups.h"
#include "driver/Check.h"
#include "driver/Dispatch.h"
#include "driver/Walk.h"
#include "foundation/Messages.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"
#include "platform/TextFile.h"

namespace {

constexpr const char* kUsageText =
    "Usage: cvnvf\nrun in the root directory of a project,\nall sub-directories are converted "
    "(original\nfiles are backed up\n\n";

// What --help prints after the usage text: one line for each switch, in this order.
constexpr const char* kSwitchHelp[] = {
    "  -s   leave out the S step (beta text rewrite)\n",
    "  -p   leave out the P step (generated code, OLE object lists)\n",
    "  -x   remove the $ and # backups of every listed file first; leave out the S and P steps\n",
    "  -n   check only: change nothing, list the files a run would change (status 0, 1 or 127)\n",
    // the -jN line goes here
    "  -h   show the usage text alone (also -?); status 255\n",
};

struct RunOptions {
  bool sStepEnabled = true;
  bool pStepEnabled = true;
  bool removeBackups = false;
  bool checkOnly = false;
};

// A switch begins with '-'; '/' begins one only where it is not the path separator, so that
// an absolute path names a directory.
bool IsSwitch(const char* argument) {
  return argument[0] == '-' || (argument[0] == '/' && platform::PathSeparator() != '/');
}

// Printed when a signal stopped the run before every listed file had its turn.
constexpr const char* kInterruptedLine =
    "Interrupted: the run stopped before converting every file\n";

// Two runs over one tree, or over overlapping trees, must not convert the same file at the same
// time: one would remove the backup that the other has just made, the only copy of a file that
// failed to load. So a file is touched only while the run holds the exclusive lock of the file's
// directory; the runs then take each file one after the other, and the later one finds it as a
// run started after the first would. A run holds one lock at a time, so no two runs can wait
// for each other in a circle.

// The directory whose lock guards a file: the file's path up to its last separator.
WString DirectoryOf(const WString& file) {
  const char* text = file.CStr();
  int end = -1;
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '/' || text[i] == platform::PathSeparator())
      end = i;
  }
  if (end < 0)
    return WString(".");
  if (end == 0)  // a file in the root directory
    return WString(text, 1);
  return WString(text, end);
}

enum class TurnOutcome {
  Ready,    // the lock is held and the file stands under its name
  Gone,     // the file no longer stands under its name (moved to its backup, or removed)
  Failed,   // the directory cannot be locked (the diagnostic was printed)
  Stopped,  // a stop was asked for before or while waiting for the lock
};

// Waits for the lock of the file's directory, then checks that the file is still there: a run
// that met it first may have moved it to its backup name, and a run started now would not even
// list it, so neither does this one touch it (nor its backups).
TurnOutcome TakeTurn(const WString& file, platform::FileLock& lock, WString& errorText) {
  const WString directory = DirectoryOf(file);
  for (;;) {
    if (platform::StopRequested())
      return TurnOutcome::Stopped;
    errno = 0;
    if (lock.Acquire(directory.CStr(), true))
      break;
    const int error = errno;
    if (error == EINTR)
      continue;
    if (error == ENOENT || error == ENOTDIR)  // the directory went, and the file with it
      return TurnOutcome::Gone;
    ComposeDiagnostic(errorText, directory.CStr(), MessageCode::E01, error);
    PrintLine(errorText);
    return TurnOutcome::Failed;
  }
  return platform::IsFile(file.CStr()) ? TurnOutcome::Ready : TurnOutcome::Gone;
}

// Removes the '$' and '#' backups of every listed file, each under its directory's lock; a
// backup that is missing or cannot be removed is passed over without a line. False when the run
// was asked to stop.
bool RemoveBackups(const FileList& files, WString& errorText) {
  for (const WString& file : files) {
    platform::FileLock lock;
    const TurnOutcome turn = TakeTurn(file, lock, errorText);
    if (turn == TurnOutcome::Stopped)
      return false;
    if (turn != TurnOutcome::Ready)
      continue;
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
  return true;
}

// One listed file's turn: under its directory's lock, a temporary file that a killed run left
// beside it is removed, then the file is dispatched. A check (non-null check) takes the file
// through its steps on copies instead, and leaves the tree as it is.
DispatchOutcome ConvertListedFile(const WString& file, const RunOptions& options,
                                  WString& errorText, CheckRun* check) {
  platform::FileLock lock;
  switch (TakeTurn(file, lock, errorText)) {
    case TurnOutcome::Ready:
      break;
    case TurnOutcome::Gone:
      return DispatchOutcome::Done;
    case TurnOutcome::Failed:
      return DispatchOutcome::Failed;
    case TurnOutcome::Stopped:
      return DispatchOutcome::Stopped;
  }
  if (check != nullptr)
    return check->CheckFile(file, errorText, options.sStepEnabled, options.pStepEnabled);
  platform::RemoveFile(platform::TextOutput::TemporaryName(file.CStr()).c_str());
  return DispatchFile(file, errorText, options.sStepEnabled, options.pStepEnabled);
}

int Finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

void PrintToOutput(const char* text) {
  std::fputs(text, stdout);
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
    // The two long words, exactly; any other argument keeps its meaning ("--" is ignored).
    if (std::strcmp(argument, "--help") == 0) {
      PrintToOutput(kUsageText);
      for (const char* line : kSwitchHelp)
        PrintToOutput(line);
      return Finish(kExitSuccess);
    }
    if (std::strcmp(argument, "--version") == 0) {
      PrintToOutput("cvnvf " CVNVF_VERSION "\n");
      return Finish(kExitSuccess);
    }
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
        case 'n':
          options.checkOnly = true;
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
  std::unique_ptr<CheckRun> check;
  if (options.checkOnly) {
    check = std::make_unique<CheckRun>();
    if (!check->Start(files, options.removeBackups, errorText)) {
      PrintLine(errorText);
      return Finish(kExitFailure);
    }
  }
  bool stopped = !check && options.removeBackups && !RemoveBackups(files, errorText);
  bool allSucceeded = true;
  for (const WString& file : files) {
    if (stopped)
      break;
    switch (ConvertListedFile(file, options, errorText, check.get())) {
      case DispatchOutcome::Done:
        break;
      case DispatchOutcome::Failed:
        allSucceeded = false;
        break;
      case DispatchOutcome::Stopped:
        stopped = true;
        break;
    }
  }
  if (stopped) {
    PrintText(kInterruptedLine);
    return Finish(kExitFailure);
  }
  if (check) {
    // A check says nothing more: its status tells what a run would do.
    if (!allSucceeded)
      return Finish(kExitFailure);
    return Finish(check->AnyChange() ? kExitWouldChange : kExitSuccess);
  }
  if (allSucceeded)
    return Finish(kExitSuccess);
  PrintText("\nNote! Conversion process had warnings or errors.\n");
  return Finish(kExitFailure);
}
