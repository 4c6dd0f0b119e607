#include "driver/Undo.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/Backups.h"
#include "driver/Dispatch.h"
#include "driver/Steps.h"
#include "driver/Turn.h"
#include "foundation/Messages.h"
#include "migrate/OleSaveFiles.h"
#include "platform/ChangeLayer.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"
#include "platform/Signals.h"
#include "platform/TextFile.h"
#include "platform/compound/CompoundFile.h"

namespace {

// For as long as it lives, the directory keeps its changes in a layer of its own over the disk;
// then it keeps them where it kept them before: on the disk, or in a check's layer.
class ChangesInMemory {
 public:
  explicit ChangesInMemory(platform::Directory& directory)
      : directory_(directory),
        before_(directory_.KeepChangesIn(platform::ChangeLayer::Over(directory_))) {}
  ChangesInMemory(const ChangesInMemory&) = delete;
  ChangesInMemory& operator=(const ChangesInMemory&) = delete;
  ~ChangesInMemory() { directory_.KeepChangesIn(std::move(before_)); }

  // The error every change fails with where the disk would refuse changes; 0 where it would not.
  int Refusal() const { return directory_.Changes()->Refusal(); }

 private:
  platform::Directory& directory_;
  std::shared_ptr<platform::ChangeLayer> before_;
};

// The directory a file is undone in, held open and locked (in a check, keeping its changes in the
// check's layer), and the tally of the run.
struct UndoPlace {
  platform::Directory& held;
  const UndoOptions& options;
  UndoTally& tally;
};

// What stands under a name, as far as putting a file back goes: a symbolic link, a directory or a
// special file is never read, nor taken for a backup.
enum class Standing { Nothing, File, Other };

Standing StandingOf(const platform::Directory& directory, const char* name) {
  platform::EntryStatus status;
  if (!directory.StatusOf(name, status))
    return Standing::Nothing;
  return status.kind == platform::EntryKind::File ? Standing::File : Standing::Other;
}

void ReportPutBack(const UndoPlace& place, const WString& file, const WString& backup) {
  place.tally.anyPutBack = true;
  if (place.options.checkOnly) {
    std::fputs(file.CStr(), stdout);
    std::fputc('\n', stdout);
    return;
  }
  WString line;
  line.Format("Restored %s (from %s)\n", ShownText(file.CStr()).c_str(),
              ShownText(backup.CStr()).c_str());
  PrintText(line.CStr());
}

void ReportFailure(const UndoPlace& place, const WString& file, const WString& backup,
                   int errorNumber) {
  place.tally.anyFailed = true;
  WString line;
  line.Format("Error restoring %s (from %s) -- %s\n", ShownText(file.CStr()).c_str(),
              ShownText(backup.CStr()).c_str(), SystemErrorText(errorNumber).CStr());
  PrintText(line.CStr());
}

void ReportChanged(const WString& file) {
  WString line;
  ComposeDiagnostic(line, file.CStr(), MessageCode::W15);
  PrintLine(line);
}

// How the check of a file that stands came out.
enum class Verdict {
  MadeByTheTool,  // it holds what the tool makes from the backup: it may be put back
  Changed,        // anything else: it is left (W15)
  Unknown,        // it, or the backup, cannot be read, or the directory refuses changes
};

// The error of the last call that failed, or a failed read's where it left none.
int FailedCallError() {
  return platform::LastError() != 0 ? platform::LastError()
                                    : platform::ErrorOf(platform::ErrorKind::InputOutput);
}

// False, with the system's error, when what stands under name cannot be opened to be read, or
// holds more than largest bytes, the most a run reads ("File too large").
bool Readable(const platform::Directory& directory, const char* name, std::uint64_t largest,
              int& errorNumber) {
  platform::ClearLastError();
  platform::InputFile sized;
  if (sized.Open(directory, name, platform::InputSharing::Everyone, largest))
    return true;
  errorNumber = FailedCallError();
  return false;
}

// Reads what stands under name, as Readable lets it.
bool ReadStanding(const platform::Directory& directory, const char* name, std::uint64_t largest,
                  std::string& bytes, int& errorNumber) {
  if (!Readable(directory, name, largest, errorNumber))
    return false;
  platform::ClearLastError();
  if (platform::ReadEntry(directory, name, bytes))
    return true;
  errorNumber = FailedCallError();
  return false;
}

// The error of a check whose memory could not be had; what the check held goes back.
int OutOfMemory() {
  platform::GiveBackSpareRoom();
  return platform::ErrorOf(platform::ErrorKind::OutOfMemory);
}

// The contents a run leaves under file's name when it starts from backup standing under that name
// (for a '$' backup, with nothing under the '#' name, as a fresh run meets the beta file): the S
// step's output (a run stopped after it), the P step's (a run killed before the v1.2 step), and
// what the last step leaves. directory keeps its changes in memory.
std::vector<std::string> ContentsARunLeaves(const platform::Directory& directory,
                                            const WString& file, const WString& backup,
                                            const WString& treeBackup, bool fromBeta,
                                            const UndoOptions& options) {
  const char* name = directory.NameOf(file.CStr());
  const char* treeName = directory.NameOf(treeBackup.CStr());
  std::vector<std::string> contents;
  if (!directory.Rename(directory.NameOf(backup.CStr()), name))
    return contents;
  if (fromBeta)
    directory.Remove(treeName);  // where anything stands: a fresh run finds nothing there
  const auto keep = [&](const char* entry) {
    std::string bytes;
    if (platform::ReadEntry(directory, entry, bytes))
      contents.push_back(std::move(bytes));
  };
  const HeldOutput quiet;
  WString errorText;
  if (options.sStepEnabled && IsBetaFile(directory, file) &&
      RunBetaChain(directory, file, errorText, true, false) == ChainOutcome::Succeeded)
    keep(name);
  // After the S step alone the file is a beta chain that stopped: the dispatch resumes it at the
  // P step.
  ConvertFileNow(directory, file, errorText, options.sStepEnabled, options.pStepEnabled, nullptr);
  keep(name);
  // The v1.2 step of a beta chain moved the P step's output to the '#' name.
  if (fromBeta &&
      directory.Changes()->Find(treeName).kind == platform::ChangeLayer::Standing::Kind::Content)
    keep(treeName);
  return contents;
}

// Whether the file standing under its name holds what a run leaves there when it starts from
// backup; errorNumber tells why it cannot be told. Throws std::bad_alloc when the memory for it
// cannot be had.
Verdict CheckSaveFile(const UndoPlace& place, const WString& file, const WString& backup,
                      const WString& treeBackup, bool fromBeta, int& errorNumber) {
  // A backup the run's steps cannot read would pass for one they make nothing of.
  std::string standing;
  if (!ReadStanding(place.held, place.held.NameOf(file.CStr()), platform::kLargestTextFile,
                    standing, errorNumber) ||
      !Readable(place.held, place.held.NameOf(backup.CStr()), platform::kLargestTextFile,
                errorNumber))
    return Verdict::Unknown;
  const ChangesInMemory memory(place.held);
  errorNumber = memory.Refusal();
  if (errorNumber != 0)
    return Verdict::Unknown;
  const std::vector<std::string> contents =
      ContentsARunLeaves(place.held, file, backup, treeBackup, fromBeta, place.options);
  return std::find(contents.begin(), contents.end(), standing) != contents.end()
             ? Verdict::MadeByTheTool
             : Verdict::Changed;
}

// The same for a compound file standing under its name: whether it holds what the conversion of
// its object list makes of its backup.
Verdict CheckCompoundFile(const UndoPlace& place, const char* name, const char* backupName,
                          int& errorNumber) {
  std::string standing;
  if (!ReadStanding(place.held, name, platform::kLargestCompoundFile, standing, errorNumber))
    return Verdict::Unknown;
  const ChangesInMemory memory(place.held);
  errorNumber = memory.Refusal();
  if (errorNumber != 0)
    return Verdict::Unknown;
  // A backup whose list the conversion refuses is not one the conversion made.
  if (!place.held.Rename(backupName, name) ||
      ConvertOleObjectList(place.held, name).failure != OleListFailure::None)
    return Verdict::Changed;
  std::string converted;
  if (!ReadStanding(place.held, name, platform::kLargestCompoundFile, converted, errorNumber))
    return Verdict::Unknown;
  return converted == standing ? Verdict::MadeByTheTool : Verdict::Changed;
}

// The compound files that the beta form standing under betaBackup names, as the P step finds
// them in the S step's output (whatever the step switches: the form names them all the same).
// Throws std::bad_alloc when the memory for it cannot be had.
std::vector<WString> CompoundFilesOfBetaForm(const UndoPlace& place, const WString& file,
                                             const WString& betaBackup) {
  const ChangesInMemory memory(place.held);
  const char* name = place.held.NameOf(file.CStr());
  if (memory.Refusal() != 0 || !place.held.Rename(place.held.NameOf(betaBackup.CStr()), name))
    return {};
  const HeldOutput quiet;
  WString errorText;
  if (!IsBetaFile(place.held, file) ||
      RunBetaChain(place.held, file, errorText, true, false) != ChainOutcome::Succeeded)
    return {};
  return CompoundFilesNamedBy(place.held, file);
}

// Puts backup back under file's name, replacing what stands there; the line says how it went.
// False when it could not be put back.
bool PutBack(const UndoPlace& place, const WString& file, const WString& backup) {
  platform::ClearLastError();
  if (!place.held.Rename(place.held.NameOf(backup.CStr()), place.held.NameOf(file.CStr()))) {
    ReportFailure(place, file, backup, platform::LastError());
    return false;
  }
  ReportPutBack(place, file, backup);
  return true;
}

// A compound file named by a beta form that was put back from its '$' backup.
void UndoCompoundFile(const UndoPlace& place, const WString& compound) {
  const char* name = place.held.NameOf(compound.CStr());
  const WString backup = compound + kCompoundBackupMark;
  const char* backupName = place.held.NameOf(backup.CStr());
  // A temporary file that a run killed in the commit left beside it.
  place.held.Remove(platform::TextOutput::TemporaryName(name).c_str());
  if (StandingOf(place.held, backupName) != Standing::File)
    return;
  switch (StandingOf(place.held, name)) {
    case Standing::Nothing:
      break;
    case Standing::Other:
      ReportChanged(compound);
      return;
    case Standing::File: {
      int errorNumber = 0;
      Verdict verdict = Verdict::Unknown;
      try {
        verdict = CheckCompoundFile(place, name, backupName, errorNumber);
      } catch (const std::bad_alloc&) {
        errorNumber = OutOfMemory();
      }
      switch (verdict) {
        case Verdict::MadeByTheTool:
          break;
        case Verdict::Changed:
          ReportChanged(compound);
          return;
        case Verdict::Unknown:
          ReportFailure(place, compound, backup, errorNumber);
          return;
      }
      break;
    }
  }
  PutBack(place, compound, backup);
}

// One listed save file, its directory held and locked.
void UndoSaveFile(const UndoPlace& place, const WString& file) {
  const platform::Directory& held = place.held;
  const char* name = held.NameOf(file.CStr());
  // A temporary file that a killed run left beside the file goes first, as a run removes it.
  held.Remove(platform::TextOutput::TemporaryName(name).c_str());
  WString betaBackup;
  WString treeBackup;
  WString ignored;
  if (!BackupName(file, kBetaTextBackupMark, betaBackup, ignored) ||
      !BackupName(file, kTreeBackupMark, treeBackup, ignored))
    return;
  const char* treeName = held.NameOf(treeBackup.CStr());
  const bool fromBeta = StandingOf(held, held.NameOf(betaBackup.CStr())) == Standing::File;
  if (!fromBeta && StandingOf(held, treeName) != Standing::File)
    return;  // nothing to put back
  const WString& backup = fromBeta ? betaBackup : treeBackup;
  std::vector<WString> compounds;
  Verdict verdict = Verdict::MadeByTheTool;
  int errorNumber = 0;
  try {
    // The compound files are found from the beta form before it takes its name back.
    if (fromBeta)
      compounds = CompoundFilesOfBetaForm(place, file, betaBackup);
    switch (StandingOf(held, name)) {
      case Standing::Nothing:
        break;
      case Standing::Other:
        verdict = Verdict::Changed;
        break;
      case Standing::File:
        verdict = CheckSaveFile(place, file, backup, treeBackup, fromBeta, errorNumber);
        break;
    }
  } catch (const std::bad_alloc&) {
    verdict = Verdict::Unknown;
    errorNumber = OutOfMemory();
  }
  // What the run's steps found may be short of their end after a stop: nothing is done on it.
  if (platform::StopRequested()) {
    place.tally.stopped = true;
    return;
  }
  switch (verdict) {
    case Verdict::MadeByTheTool:
      break;
    case Verdict::Changed:
      ReportChanged(file);
      return;
    case Verdict::Unknown:
      ReportFailure(place, file, backup, errorNumber);
      return;
  }
  // The '#' backup of a beta file holds a step's output. It goes first: a run stopped between
  // the two leaves the beta file's backup, which a later undo puts back.
  if (fromBeta && StandingOf(held, treeName) == Standing::File) {
    platform::ClearLastError();
    if (!held.Remove(treeName)) {
      ReportFailure(place, file, backup, platform::LastError());
      return;
    }
  }
  if (!PutBack(place, file, backup))
    return;
  for (const WString& compound : compounds)
    UndoCompoundFile(place, compound);
}

}  // namespace

UndoTally UndoListedFiles(const FileList& files, const UndoOptions& options) {
  UndoTally tally;
  // The directory of the files last met, held while they follow one another in the list.
  platform::Directory held;
  std::size_t heldNumber = files.Directories().size();
  for (std::size_t index = 0; index < files.size(); ++index) {
    const WString& file = files[index];
    const std::size_t number = files.DirectoryOf(index);
    const ListedDirectory& listed = files.Directories()[number];
    if (number != heldNumber) {
      held.Close();
      heldNumber = number;
    }
    WString errorText;
    switch (TakeTurn(file, listed, held, errorText)) {
      case TurnOutcome::Ready:
      case TurnOutcome::Gone:  // the file's content may stand under a backup name alone
        break;
      case TurnOutcome::Link:  // its W16 line is printed
        continue;
      case TurnOutcome::Failed:
        tally.anyFailed = true;
        continue;
      case TurnOutcome::Stopped:
        tally.stopped = true;
        return tally;
    }
    UndoSaveFile(UndoPlace{held, options, tally}, file);
    if (tally.stopped)
      return tally;
  }
  return tally;
}
