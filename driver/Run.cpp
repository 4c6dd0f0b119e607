#include "driver/Run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/Backups.h"
#include "driver/Batch.h"
#include "driver/Check.h"
#include "driver/Dispatch.h"
#include "driver/Schedule.h"
#include "driver/Turn.h"
#include "driver/Undo.h"
#include "driver/Walk.h"
#include "foundation/Messages.h"
#include "foundation/WorkPool.h"
#include "platform/Directory.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/Memory.h"
#include "platform/Processors.h"
#include "platform/Signals.h"
#include "platform/TextFile.h"

namespace {

constexpr const char* kUsageText =
    "Usage: cvnvf\nrun in the root directory of a project,\nall sub-directories are converted "
    "(original\nfiles are backed up\n\n";

// What --help prints: the synopsis, what a run does, then one line for each switch.
constexpr const char* kHelpText =
    "Usage: cvnvf [-s] [-p] [-x] [-n] [-jN] [--diff] [--exclude=PATTERN]... [--] "
    "[directory ...]\n"
    "       cvnvf --undo [-s] [-p] [-n] [--exclude=PATTERN]... [--] [directory ...]\n"
    "       cvnvf -h | --help | --version\n"
    "Converts the save files of every directory named (the current directory when none is)\n"
    "and of every directory below it to Save Format v1.3; a save file may be named as well.\n"
    "Each file is renamed to its backup name before its converted form takes its name;\n"
    "--undo puts the backups back.\n"
    "\n";
constexpr const char* kSwitchHelp[] = {
    "  -s   leave out the S step (beta text rewrite)\n",
    "  -p   leave out the P step (generated code, OLE object lists)\n",
    "  -x   remove the $ and # backups of every listed file first; leave out the S and P steps\n",
    "  -n   check only: change nothing, list the files a run would change (status 0, 1 or 127)\n",
    "  -jN  convert the files of N directories at once (default: one job per processor online)\n",
    "  --diff  check only, as -n, and show the changes a run would make as a unified diff on\n"
    "       standard output (for patch -p1 where the run would run)\n",
    "  --undo  put back every file a run converted, from its backup, with -s and -p as that\n"
    "       run had them; a file changed since is left (W15); -n lists what it would put back\n"
    "  --exclude=PATTERN  leave out every file and directory whose name, or path below the\n"
    "       directory named, matches PATTERN (*, ? and [...] never match /); repeatable;\n"
    "       --exclude=old_versions/ leaves out every folder old_versions and all below it\n",
    "  -h   show the usage text alone (also -?); status 255\n",
    "  --   every later argument is a directory or a save file, even one that begins with -\n",
    "  --help     show this text\n",
    "  --version  show the program's version\n",
};
constexpr const char* kHelpClosing =
    "Letters combine: -sp is -s -p. Any other switch is refused with status 255.\n";

struct RunOptions {
  bool sStepEnabled = true;
  bool pStepEnabled = true;
  bool removeBackups = false;
  bool checkOnly = false;
  bool showDiff = false;  // a check whose output is the diff of the changes
  bool undo = false;      // put back what runs changed (one file after the other)
  unsigned jobs = 0;      // files converted at once; 0 until -j names a number
};

// The largest job count -j takes. More threads than that only cost memory: a run never starts
// more threads than it has directories, and every file of a directory waits for the one before.
constexpr unsigned kMaxJobs = 4096;

// The job count of a -j switch: "-j" followed by nothing but the digits of a number from 1 to
// kMaxJobs. False for anything else.
bool ParseJobs(const char* argument, unsigned& jobs) {
  const char* digits = argument + 2;
  if (*digits == '\0')
    return false;
  unsigned long value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > kMaxJobs)
      return false;
  }
  if (value == 0)
    return false;
  jobs = static_cast<unsigned>(value);
  return true;
}

// A switch begins with '-'; '/' begins one only where it is not the path separator, so that
// an absolute path names a directory.
bool IsSwitch(const char* argument) {
  return argument[0] == '-' || (argument[0] == '/' && platform::PathSeparator() != '/');
}

// What the command line asks for, read whole before anything is walked.
struct CommandLine {
  RunOptions options;
  std::vector<WString> paths;  // directories and save files, in the order they were named
  ExcludePatterns excludes;    // what the walks leave out
};

// How reading the command line ended.
enum class CommandLineRead {
  Run,     // every argument was understood: walk the paths and convert
  Ended,   // a switch ends the run at once (usage, help, version): the status is set
  Refused  // a switch was refused with its line: the status is set
};

// The switch that gives one pattern of what the walks leave out.
constexpr std::string_view kExcludeSwitch = "--exclude=";

// The letters that may stand together after one switch character.
constexpr const char* kSwitchLetters = "spxnh?";

// Prints the refusal of a switch that is none of the known ones.
void RefuseSwitch(const char* argument) {
  WString line;
  line.Format("Error: unknown switch %s (cvnvf --help lists the switches)",
              ShownText(argument).c_str());
  PrintLine(line);
}

void PrintToOutput(const char* text) {
  std::fputs(text, stdout);
}

// Reads the arguments left to right. A switch that ends the run (the usage text, --help,
// --version, a refused switch or job count) ends it where it stands, so nothing named before it
// is walked either; otherwise every switch applies to the whole run, wherever it stands.
CommandLineRead ReadCommandLine(int argc, char** argv, CommandLine& line, int& status) {
  bool switchesEnded = false;
  // The first switch that an undo refuses: removing the backups first would lose what it puts
  // back, and a diff shows a conversion.
  const char* notWithUndo = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (switchesEnded || !IsSwitch(argument)) {
      line.paths.emplace_back(argument);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      switchesEnded = true;
      continue;
    }
    if (std::strcmp(argument, "--help") == 0) {
      PrintToOutput(kHelpText);
      for (const char* text : kSwitchHelp)
        PrintToOutput(text);
      PrintToOutput(kHelpClosing);
      status = kExitSuccess;
      return CommandLineRead::Ended;
    }
    if (std::strcmp(argument, "--diff") == 0) {
      line.options.checkOnly = true;
      line.options.showDiff = true;
      notWithUndo = notWithUndo != nullptr ? notWithUndo : argument;
      continue;
    }
    if (std::strcmp(argument, "--undo") == 0) {
      line.options.undo = true;
      continue;
    }
    if (std::strcmp(argument, "--version") == 0) {
      PrintToOutput("cvnvf " CVNVF_VERSION "\n");
      status = kExitSuccess;
      return CommandLineRead::Ended;
    }
    if (std::string_view(argument).starts_with(kExcludeSwitch)) {
      // A pattern that could match nothing (an empty one) is a mistake, not a run over all.
      if (!line.excludes.Add(argument + kExcludeSwitch.size())) {
        RefuseSwitch(argument);
        status = kExitUnknownSwitch;
        return CommandLineRead::Refused;
      }
      continue;
    }
    const char* letters = argument + 1;
    if (*letters == 'j') {
      if (!ParseJobs(argument, line.options.jobs)) {
        WString text;
        text.Format("Error: bad job count in %s (use -jN, N from 1 to %u)",
                    ShownText(argument).c_str(), kMaxJobs);
        PrintLine(text);
        status = kExitBadJobCount;
        return CommandLineRead::Refused;
      }
      continue;
    }
    // One or more letters, each of them known; anything else is refused whole.
    if (*letters == '\0' || letters[std::strspn(letters, kSwitchLetters)] != '\0') {
      RefuseSwitch(argument);
      status = kExitUnknownSwitch;
      return CommandLineRead::Refused;
    }
    if (std::strpbrk(letters, "h?") != nullptr) {
      PrintText(kUsageText);
      status = kExitUsage;
      return CommandLineRead::Ended;
    }
    for (const char* letter = letters; *letter != '\0'; ++letter) {
      switch (*letter) {
        case 's':
          line.options.sStepEnabled = false;
          break;
        case 'p':
          line.options.pStepEnabled = false;
          break;
        case 'x':
          notWithUndo = notWithUndo != nullptr ? notWithUndo : argument;
          line.options.removeBackups = true;
          line.options.sStepEnabled = false;
          line.options.pStepEnabled = false;
          break;
        case 'n':
          line.options.checkOnly = true;
          break;
        default:
          break;
      }
    }
  }
  if (line.options.undo && notWithUndo != nullptr) {
    WString refusal;
    refusal.Format("Error: %s does not combine with --undo (cvnvf --help lists the switches)",
                   ShownText(notWithUndo).c_str());
    PrintLine(refusal);
    status = kExitUnknownSwitch;
    return CommandLineRead::Refused;
  }
  return CommandLineRead::Run;
}

// Printed when a signal stopped the run before every listed file had its turn.
constexpr const char* kInterruptedLine =
    "Interrupted: the run stopped before converting every file\n";

// Removes the '$' and '#' backups of every listed file, each under its directory's lock; a
// backup that is missing or cannot be removed is passed over without a line. A file whose
// directory cannot be had (E16, E17) fails here, with its line, and is marked in failed so that
// the conversion passes it over. False when the run was asked to stop.
bool RemoveBackups(const FileList& files, WString& errorText, std::vector<bool>& failed,
                   bool announced) {
  failed.assign(files.size(), false);
  // The directory of the files last met, held while they follow one another in the list.
  platform::Directory held;
  std::size_t heldNumber = files.Directories().size();
  for (std::size_t index = 0; index < files.size(); ++index) {
    const WString& file = files[index];
    const std::size_t number = files.DirectoryOf(index);
    if (number != heldNumber) {
      held.Close();
      heldNumber = number;
    }
    // A link is passed over here without its line: its own turn prints it.
    const TurnOutcome turn =
        TakeTurn(file, files.Directories()[number], held, errorText, LinkNotice::Silent);
    if (turn == TurnOutcome::Stopped)
      return false;
    failed[index] = turn == TurnOutcome::Failed;
    if (turn != TurnOutcome::Ready)
      continue;
    for (const char mark : {kBetaTextBackupMark, kTreeBackupMark}) {
      WString backup;
      if (!BackupName(file, mark, backup, errorText))
        continue;
      if (held.Remove(held.NameOf(backup.CStr())) && announced) {
        WString line;
        line.Format("Removed backup %s\n", ShownText(backup.CStr()).c_str());
        PrintText(line.CStr());
      }
    }
  }
  return true;
}

// What the conversion of every listed file came to.
struct RunTally {
  bool allSucceeded = true;
  bool stopped = false;

  void Count(FileOutcome outcome) {
    if (outcome == FileOutcome::Failed)
      allSucceeded = false;
    else if (outcome == FileOutcome::Stopped)
      stopped = true;
  }
};

// Every worker's batches together keep at most this many converted files open while they wait
// for the disk; a batch holds at most kFilesPerBatch files. A batch of a few dozen files pays for
// one flush, where a flush per file would cost as much again for each of them.
constexpr std::size_t kOpenFilesForBatches = 512;
constexpr std::size_t kFilesPerBatch = 64;

BatchOptions BatchOptionsFor(const FileList& files, const RunOptions& options, unsigned workers,
                             const std::vector<bool>& failedBefore, FileSystemFlushes& flushes) {
  BatchOptions batch;
  batch.foresee = options.checkOnly;
  batch.keepTexts = options.showDiff;
  batch.directories = &files.Directories();
  batch.failedBefore = failedBefore.empty() ? nullptr : &failedBefore;
  batch.sStepEnabled = options.sStepEnabled;
  batch.pStepEnabled = options.pStepEnabled;
  batch.flushes = &flushes;
  batch.maxFiles = kOpenFilesForBatches / workers;
  if (batch.maxFiles > kFilesPerBatch)
    batch.maxFiles = kFilesPerBatch;
  if (batch.maxFiles == 0)
    batch.maxFiles = 1;
  return batch;
}

// For a check, whose directories keep their changes in memory: lets go of a directory's changes
// once the last of its listed files has been handed to its batch. Each report has what it needs
// of them by the time it is handed on, and the batch keeps the directory, its changes with it,
// until its steps are applied; so a tree's changes never stay in memory all at once.
class ChangesForgotten {
 public:
  explicit ChangesForgotten(const FileList& files) : files_(files) {
    lastFileOf_.resize(files.Directories().size());
    for (std::size_t index = 0; index < files.size(); ++index)
      lastFileOf_[files.DirectoryOf(index)] = index;
  }
  void AfterFile(std::size_t index) const {
    if (lastFileOf_[files_.DirectoryOf(index)] == index)
      files_.ForgetChanges(files_.DirectoryOf(index));
  }

 private:
  const FileList& files_;
  std::vector<std::size_t> lastFileOf_;
};

// What becomes of each file's report once its steps are applied, in list order: a run prints it,
// a check tells from it what the run would do.
using ReportFile = std::function<void(std::size_t index, const FileReport& report)>;

// Converts the files one by one on this thread, in list order; each file's report is handed to
// report whole once its steps are applied. A stop ends the run before the next file.
void ConvertInTurn(const FileList& files, const RunOptions& options,
                   const std::vector<bool>& failedBefore, const ReportFile& report) {
  FileSystemFlushes flushes;
  const ChangesForgotten forgotten(files);
  ConversionBatch batch(BatchOptionsFor(files, options, 1, failedBefore, flushes), report);
  for (std::size_t index = 0; index < files.size(); ++index) {
    const bool goOn = batch.Convert(index, files[index], files.DirectoryOf(index));
    forgotten.AfterFile(index);
    if (!goOn)
      break;
  }
  platform::GiveBackSpareRoom();
  batch.Finish();
}

// Converts the files of different directories at once, each worker with a batch of its own.
// Each file's report is kept while it is converted and handed to report whole, in list order, so
// that the run prints what a run on one thread prints. After a stop no file is begun; the
// reports of the files done are still handed on.
void ConvertAtOnce(const FileList& files, unsigned workers, const RunOptions& options,
                   const std::vector<bool>& failedBefore, const ReportFile& report) {
  // A worker's allocations, but for its small blocks, are a few texts and the rooms of its file;
  // its helpers allocate less. One arena for each worker keeps them apart.
  platform::LimitHeapArenas(workers);
  FileSystemFlushes flushes;  // shared by the workers: their batches join one flush
  const ChangesForgotten forgotten(files);
  MemoryBudget memory;  // shared by the workers: large files wait for each other
  BatchOptions batchOptions = BatchOptionsFor(files, options, workers, failedBefore, flushes);
  batchOptions.memory = &memory;
  RunFileGroups(
      files.DirectoryOfEach(), workers,
      [&](const NextGroup& next, const FinishFile& finish) {
        ConversionBatch batch(batchOptions, finish);
        for (std::vector<std::size_t> group = next(); !group.empty(); group = next()) {
          // Every file is handed on, also after a stop (then as Stopped at once). Its path is
          // made a value of this thread alone.
          for (const std::size_t index : group) {
            batch.Convert(index, WString(files[index], true), files.DirectoryOf(index));
            forgotten.AfterFile(index);
          }
        }
        batch.Finish();
      },
      report);
}

// Puts back what runs changed in the listed files, on this thread (with the pool's helpers for
// the parts of a large file), and gives the exit status: an undo that could not put back a file
// fails; a check tells, as a check of a run does, whether anything would change.
int Undo(FileList& files, const RunOptions& options) {
  if (options.checkOnly)
    files.KeepChangesInMemory();
  const unsigned jobs = options.jobs != 0 ? options.jobs : platform::ProcessorsOnline();
  const WorkPool pool(jobs - 1);
  const UndoTally tally = UndoListedFiles(
      files, UndoOptions{options.sStepEnabled, options.pStepEnabled, options.checkOnly});
  if (tally.stopped) {
    PrintText(kInterruptedLine);
    return kExitFailure;
  }
  if (tally.anyFailed)
    return kExitFailure;
  return options.checkOnly && tally.anyPutBack ? kExitWouldChange : kExitSuccess;
}

int Finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace

int RunConverter(int argc, char** argv) {
  // Line by line instead of unbuffered where the platform can: a big tree prints thousands of
  // report lines.
  platform::PrepareErrorStream();

  CommandLine line;
  int status = kExitSuccess;
  if (ReadCommandLine(argc, argv, line, status) != CommandLineRead::Run)
    return Finish(status);
  const RunOptions& options = line.options;

  FileList files;
  WString errorText;
  if (line.paths.empty())
    line.paths.emplace_back(".");
  // An undo also lists the save files whose content a run left under a backup name alone.
  const LoneBackups loneBackups = options.undo ? LoneBackups::ListTheirFiles : LoneBackups::Passed;
  for (const WString& path : line.paths) {
    if (!ListArgument(path, files, errorText, kSaveExtensionCount, kSaveExtensions, line.excludes,
                      loneBackups)) {
      PrintLine(errorText);
      return Finish(kExitFailure);
    }
  }

  if (files.empty()) {
    ComposeDiagnostic(errorText, "", MessageCode::E10);
    PrintLine(errorText);
    return Finish(kExitFailure);
  }
  if (options.undo)
    return Finish(Undo(files, options));
  std::unique_ptr<CheckRun> check;
  if (options.checkOnly) {
    check = std::make_unique<CheckRun>(options.showDiff ? CheckOutput::Diff : CheckOutput::List);
    if (options.showDiff)
      platform::PrepareOutputStreamForBytes();
    files.KeepChangesInMemory();
  }
  RunTally tally;
  const ReportFile report = [&](std::size_t index, const FileReport& fileReport) {
    if (check) {
      tally.Count(check->Tell(files[index], fileReport));
    } else {
      PrintText(fileReport.text.c_str());
      tally.Count(fileReport.outcome);
    }
  };
  std::vector<bool> failedBefore;  // by the removal of old backups
  // A check removes them too, in memory, and says nothing of it: its lines are those of the
  // files a run would fail on or leave.
  tally.stopped =
      options.removeBackups && !RemoveBackups(files, errorText, failedBefore, /*announced=*/!check);
  if (!tally.stopped) {
    const unsigned jobs = options.jobs != 0 ? options.jobs : platform::ProcessorsOnline();
    const unsigned workers = WorkerCount(jobs, files.Directories().size());
    platform::GrowHeapInLargeSteps();
    // The run's one pool: -jN bounds every thread the run starts. Several workers are N tasks of
    // the pool while this thread prints; one worker is this thread, beside N - 1 pool threads
    // that a large file's parts may use.
    const WorkPool pool(workers > 1 ? jobs : jobs - 1);
    if (workers == 1)
      ConvertInTurn(files, options, failedBefore, report);
    else
      ConvertAtOnce(files, workers, options, failedBefore, report);
  }
  if (tally.stopped) {
    PrintText(kInterruptedLine);
    return Finish(kExitFailure);
  }
  if (check) {
    // A check says nothing more: its status tells what a run would do.
    if (!tally.allSucceeded)
      return Finish(kExitFailure);
    return Finish(check->AnyChange() ? kExitWouldChange : kExitSuccess);
  }
  if (tally.allSucceeded)
    return Finish(kExitSuccess);
  PrintText("\nNote! Conversion process had warnings or errors.\n");
  return Finish(kExitFailure);
}
