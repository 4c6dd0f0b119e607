#include "driver/Steps.h"

#include <cctype>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "driver/Backups.h"
#include "foundation/Messages.h"
#include "foundation/SmallBlocks.h"
#include "foundation/WorkPool.h"
#include "migrate/BetaText.h"
#include "migrate/GeneratedCode.h"
#include "migrate/ObjectPasses.h"
#include "migrate/OleSaveFiles.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"
#include "platform/TextFile.h"
#include "reader/DataLoad.h"
#include "reader/LoadError.h"
#include "reader/LoadNVFile.h"
#include "writer/ParallelLayout.h"
#include "writer/SaveMemoryWriter.h"
#include "writer/SaveNVFile.h"
#include "writer/SaveWriter.h"

namespace {

// Prints a report line whose format holds the file's and the backup's path, in this order.
void PrintStepLine(const char* format, const WString& file, const WString& backup) {
  WString line;
  line.Format(format, ShownText(file.CStr()).c_str(), ShownText(backup.CStr()).c_str());
  PrintText(line.CStr());
}

// The same for a line that names the file alone.
void PrintFileLine(const char* format, const WString& file) {
  WString line;
  line.Format(format, ShownText(file.CStr()).c_str());
  PrintText(line.CStr());
}

// Prints the load errors of a file: a heading with the name, then one rendered line per error
// in the order they were collected.
void PrintLoadErrors(const DataLoad& state, const WString& name) {
  PrintText("\n\n");
  PrintText(ShownText(name.CStr()));
  PrintText(":\n");
  for (int i = 0; i < state.ErrorCount(); ++i) {
    WString line = RenderLoadError(state.ErrorAt(i), "");
    line.Append("\n");
    PrintText(line.CStr());
  }
}

enum class FrameFailure {
  None,
  OpeningSource,  // the loader could not open the file or refused its version line
  LoadErrors,     // the load errors were printed
  OpeningTarget,  // the writer could not create the file
  Writing,        // a write, the flush or the final rename of the written file failed
};

struct FrameResult {
  FrameFailure failure = FrameFailure::None;
  int errorNumber = 0;  // the system error behind an opening or writing failure
};

// The shares in which a large tree (one read in pieces, or of a body of kSharesFromBodyBytes or
// more) is freed: small enough that a thread that runs short takes little more than it needs.
constexpr std::size_t kTreeShares = 64;
constexpr std::size_t kSharesFromBodyBytes = std::size_t{1} << 20;

// Puts the calling thread's free blocks aside for the threads of the next large tree. Where the
// memory to keep them apart cannot be had, they stay with this thread: freeing never fails.
void PutThisThreadsBlocksAside() {
  try {
    auto aside = std::make_unique<HandedSmallBlocks>();
    aside->TakeFromThisThread();
    PutAsideSmallBlocks(std::move(aside));
  } catch (const std::bad_alloc&) {
  }
}

// The system text of a conversion whose memory could not be had.
int OutOfMemoryError() {
  return platform::ErrorOf(platform::ErrorKind::OutOfMemory);
}

// After a conversion whose memory could not be had, the room this thread keeps for its next file
// goes back to the system, so that the files after it find it.
void GiveBackAfterOutOfMemory() {
  platform::GiveBackSpareRoom();
}

// Frees the root's items and code blocks of a large tree: the blocks freed with all but one share
// of them are put aside for the threads of the next such tree (the piece threads that took them,
// or another worker); the last share's stay with the calling thread, as do the blocks it held
// before.
void FreeTreeInShares(SaveItemList items, SaveCodeList codes) {
  if (items.empty() && codes.empty())
    return;
  HandedSmallBlocks own;
  own.TakeFromThisThread();
  const auto freeShare = [](auto& list, std::size_t share) {
    const std::size_t count = list.size();
    for (std::size_t i = count * share / kTreeShares; i < count * (share + 1) / kTreeShares; ++i)
      list[i].reset();
  };
  for (std::size_t share = 1; share < kTreeShares; ++share) {
    freeShare(items, share);
    freeShare(codes, share);
    PutThisThreadsBlocksAside();
  }
  {
    const SaveItemList goneItems = std::move(items);
    const SaveCodeList goneCodes = std::move(codes);
  }
  own.GiveToThisThread();
}

// A file read into a save-item tree, with the format version of its version line.
class LoadedTree {
 public:
  LoadedTree() = default;
  LoadedTree(const LoadedTree&) = delete;
  LoadedTree& operator=(const LoadedTree&) = delete;
  ~LoadedTree() {
    const bool large = state_.ParsedInPieces() || loader_.BodySize() >= kSharesFromBodyBytes;
    if (large && state_.Root() != nullptr)
      FreeTreeInShares(state_.Root()->TakeItems(), state_.Root()->TakeCodes());
  }

  // Opens and parses source, an entry of directory. OpeningSource (with the system error in
  // errorNumber) or LoadErrors (the errors printed under loadErrorName) when there is no tree.
  FrameFailure Load(const platform::Directory& directory, const WString& source,
                    const WString& loadErrorName, int& errorNumber) {
    platform::ClearLastError();
    if (!loader_.Open(directory, directory.NameOf(source.CStr()))) {
      // A refused version line leaves no system error behind; it is a file of the wrong kind.
      errorNumber = loader_.ErrorNumber() != 0 ? loader_.ErrorNumber()
                    : platform::LastError() != 0
                        ? platform::LastError()
                        : platform::ErrorOf(platform::ErrorKind::InvalidData);
      return FrameFailure::OpeningSource;
    }
    state_.SetLexer(&loader_);
    const int parsed = Parse(state_);
    if (parsed != 0 || state_.ErrorCount() > 0 || state_.Root() == nullptr) {
      PrintLoadErrors(state_, loadErrorName);
      return FrameFailure::LoadErrors;
    }
    return FrameFailure::None;
  }

  SaveBlock& Root() const { return *state_.Root(); }
  SaveVersion Version() const { return state_.Version(); }
  std::size_t BodySize() const { return loader_.BodySize(); }
  // The parsed body's room, for the converted text.
  platform::LargeRoom TakeBody() { return loader_.TakeBody(); }
  // The open file the tree was read from, whose permissions the converted file takes.
  const platform::InputFile& Source() const { return loader_.Source(); }
  platform::InputFile TakeSource() { return loader_.TakeSource(); }

 private:
  LoadNVFile loader_;
  DataLoad state_;
};

// The frame of a tree step that writes as it goes: loads source, opens the writer on target (both
// entries of directory), runs the step's passes on the tree and writes the tree. The frame owns
// its loader, parse state (with the tree) and writer. The written file appears under target only
// when it is complete, with the permissions of the file read.
template <typename Passes>
FrameResult RunTreeFrame(const platform::Directory& directory, const WString& source,
                         const WString& target, const WString& loadErrorName, Passes passes) {
  FrameResult result;
  LoadedTree tree;
  result.failure = tree.Load(directory, source, loadErrorName, result.errorNumber);
  if (result.failure != FrameFailure::None)
    return result;
  SaveNVFile writer;
  platform::ClearLastError();
  if (!writer.Open(directory, directory.NameOf(target.CStr()), &tree.Source())) {
    result.failure = FrameFailure::OpeningTarget;
    result.errorNumber = writer.ErrorNumber() != 0 ? writer.ErrorNumber() : platform::LastError();
    return result;
  }
  passes(tree.Root(), tree.Version());
  WriteRootBlock(tree.Root(), writer);
  if (!writer.Close()) {
    result.failure = FrameFailure::Writing;
    result.errorNumber = writer.ErrorNumber();
  }
  return result;
}

}  // namespace

// The contents of a large converted tree, freed on a thread of the run's pool while the step
// writes the converted bytes and waits for the disk: freeing millions of items and strings would
// otherwise stand between the conversion and the write. The step's thread waits for it before it
// loads another file. The tree is freed in shares (FreeTreeInShares): all but one are put aside,
// and the next large tree takes them, on whichever worker it is converted, so that the memory of
// one large file serves the next one instead of staying with the thread that freed it; the last
// share is handed back to the step's thread, as if it had freed it itself.
//
// Only the root's items and code blocks are handed over, and only once the rest of the load
// (the root itself, the lexer with its tables of recent texts that share text with the tree) is
// gone: no text of the tree is then shared with anything the step's own thread still holds, so
// the two threads never count the same text.
class TreeDisposal {
 public:
  TreeDisposal(SaveItemList items, SaveCodeList codes)
      : items_(std::move(items)), codes_(std::move(codes)) {}
  TreeDisposal(const TreeDisposal&) = delete;
  TreeDisposal& operator=(const TreeDisposal&) = delete;
  ~TreeDisposal() { Wait(); }

  // Below this size a tree is freed at once: a task of its own costs more than its freeing.
  static constexpr std::size_t kFromBodyBytes = std::size_t{1} << 20;

  // Frees what it keeps on a thread of the pool; where none is free (or the task's memory cannot
  // be had), at once.
  void Start() {
    try {
      if (WorkPool* pool = WorkPool::Current())
        freeing_ = pool->Start(1, [this] {
          Free();
          freed_.TakeFromThisThread();
        });
    } catch (const std::bad_alloc&) {
    }
    if (freeing_.Count() == 0)
      Free();
  }

  void Wait() {
    if (freeing_.Count() == 0 || waited_)
      return;
    freeing_.Wait();
    waited_ = true;
    freed_.GiveToThisThread();
  }

 private:
  void Free() { FreeTreeInShares(std::move(items_), std::move(codes_)); }

  SaveItemList items_;
  SaveCodeList codes_;
  HandedSmallBlocks freed_;  // written by the task, read once it has ended
  WorkPool::Tasks freeing_;
  bool waited_ = false;
};

namespace {

// How many threads run the passes over and lay out the tree of a body of bodySize bytes: as many
// as read it in pieces (one for a small tree, whose threads would cost more than they save).
unsigned LayoutThreadsFor(std::size_t bodySize) {
  if (bodySize < DataLoad::kPiecesFromBytes)
    return 1;
  return DataLoad::PieceThreads();
}

// The v1.2 step's conversion of a file, in memory: the file loaded, the passes run and the tree
// written into converted. What the load and the passes print (load errors under the file's own
// name, the passes' notes) is kept in report instead of being printed. The file is closed on
// return, but for its open file, handed to source once read. The contents of a large tree are
// handed to freeing, to be freed beside the write.
FrameFailure ConvertV12InMemory(const platform::Directory& directory, const WString& file,
                                bool skipMainFormRename, SaveMemoryWriter& converted,
                                std::string& report, std::unique_ptr<TreeDisposal>& freeing,
                                platform::InputFile& source) {
  HeldOutput held;
  LoadedTree tree;
  int errorNumber = 0;  // the v1.2 step's diagnostics carry no system text
  const FrameFailure loaded = tree.Load(directory, file, file, errorNumber);
  if (loaded == FrameFailure::None) {
    source = tree.TakeSource();
    const std::size_t bodySize = tree.BodySize();
    ConvertFormTree(tree.Root(), !skipMainFormRename);
    // The converted text is about as long as the body it came from, and is written into the
    // body's room.
    converted.Reserve(bodySize + bodySize / 4 + 4096, tree.TakeBody());
    WriteRootBlockOnThreads(tree.Root(), converted, LayoutThreadsFor(bodySize));
    if (bodySize >= TreeDisposal::kFromBodyBytes)
      freeing = std::make_unique<TreeDisposal>(tree.Root().TakeItems(), tree.Root().TakeCodes());
  }
  report = held.Take();
  return loaded;
}

enum class StepOutcome {
  Converted,
  // Written and reported, but a compound file beside it was not converted (E12 printed).
  ConvertedButOleFailed,
  Failed,         // the file was put back from its backup; the diagnostic was printed
  BackupFailed,   // the file could not be moved to its backup name (E08 printed)
  BackupExisted,  // something stood under the backup name (W07 printed)
};

// Moves the file to its backup name for a step; Done leaves the backup name in backup.
BackupOutcome BackUpForStep(const platform::Directory& directory, const WString& file, char mark,
                            WString& backup, WString& errorText) {
  if (!BackupName(file, mark, backup, errorText)) {
    PrintLine(errorText);
    return BackupOutcome::Failed;
  }
  return MakeBackup(directory, file, backup, errorText);
}

StepOutcome OutcomeOfFailedBackup(BackupOutcome backup) {
  return backup == BackupOutcome::AlreadyThere ? StepOutcome::BackupExisted
                                               : StepOutcome::BackupFailed;
}

// The S step: the beta text of the file rewritten into a version 1.0 file.
StepOutcome RunSStep(const platform::Directory& directory, const WString& file,
                     WString& errorText) {
  WString backup;
  const BackupOutcome moved =
      BackUpForStep(directory, file, kBetaTextBackupMark, backup, errorText);
  if (moved != BackupOutcome::Done)
    return OutcomeOfFailedBackup(moved);
  bool converted = false;
  try {
    converted = ConvertBetaText(directory, backup.CStr(), file.CStr(), errorText);
  } catch (const std::bad_alloc&) {
    // Fails as a write does (the rewrite's output is abandoned on the way out), and is told as
    // the rewrite tells its write failures.
    GiveBackAfterOutOfMemory();
    ComposeDiagnostic(errorText, file.CStr(), MessageCode::E03,
                      std::string(" -- ") + SystemErrorText(OutOfMemoryError()).CStr());
  }
  if (!converted) {
    RestoreFromBackup(directory, file, backup);
    PrintLine(errorText);
    return StepOutcome::Failed;
  }
  PrintStepLine("S converted %s (backup in %s)\n", file, backup);
  return StepOutcome::Converted;
}

// The P step: the version 1.0 file loaded, its generated code fixed, the object lists of its
// compound files converted, and written back. The compound files lie beside the loaded file,
// the backup, whose name differs from the file's only in its extension.
StepOutcome RunPStep(const platform::Directory& directory, const WString& file,
                     WString& errorText) {
  WString backup;
  const BackupOutcome moved = BackUpForStep(directory, file, kTreeBackupMark, backup, errorText);
  if (moved != BackupOutcome::Done)
    return OutcomeOfFailedBackup(moved);
  bool oleConverted = true;
  FrameResult frame;
  try {
    frame =
        RunTreeFrame(directory, backup, file, backup, [&](SaveBlock& root, SaveVersion version) {
          FixGeneratedCode(root, version);
          oleConverted = ConvertOleSaveFiles(directory, backup, root);
        });
  } catch (const std::bad_alloc&) {
    // Fails as a write does: the frame's writer has abandoned its file on the way out.
    GiveBackAfterOutOfMemory();
    frame.failure = FrameFailure::Writing;
    frame.errorNumber = OutOfMemoryError();
  }
  if (frame.failure == FrameFailure::None) {
    // A compound file that was not converted does not stop the form's own conversion.
    PrintStepLine("P converted %s (backup in %s)\n", file, backup);
    return oleConverted ? StepOutcome::Converted : StepOutcome::ConvertedButOleFailed;
  }
  RestoreFromBackup(directory, file, backup);
  switch (frame.failure) {
    case FrameFailure::OpeningSource:
      ComposeDiagnostic(errorText, backup.CStr(), MessageCode::E01, frame.errorNumber);
      break;
    case FrameFailure::OpeningTarget:
      ComposeDiagnostic(errorText, file.CStr(), MessageCode::E01, frame.errorNumber);
      break;
    case FrameFailure::Writing:
      ComposeDiagnostic(errorText, file.CStr(), MessageCode::E03, frame.errorNumber);
      break;
    case FrameFailure::LoadErrors:  // the listing stands for the diagnostic
    case FrameFailure::None:
      return StepOutcome::Failed;
  }
  PrintLine(errorText);
  return StepOutcome::Failed;
}

}  // namespace

namespace {

// The P step of the beta chain, when enabled. sStepFailed: an S step before it in this run failed.
ChainOutcome RunBetaChainFromPStep(const platform::Directory& directory, const WString& file,
                                   WString& errorText, bool pStepEnabled, bool sStepFailed) {
  bool oleFailed = false;
  if (pStepEnabled) {
    switch (RunPStep(directory, file, errorText)) {
      case StepOutcome::Converted:
        break;
      case StepOutcome::ConvertedButOleFailed:
        oleFailed = true;
        break;
      case StepOutcome::Failed:
      case StepOutcome::BackupFailed:
        return ChainOutcome::Failed;
      case StepOutcome::BackupExisted:
        // After a failed S step an error line was printed: the file stays failed.
        return sStepFailed ? ChainOutcome::Failed : ChainOutcome::EndedEarly;
    }
  }
  if (sStepFailed)
    return ChainOutcome::Failed;
  return oleFailed ? ChainOutcome::SucceededButOleFailed : ChainOutcome::Succeeded;
}

}  // namespace

ChainOutcome RunBetaChain(const platform::Directory& directory, const WString& file,
                          WString& errorText, bool sStepEnabled, bool pStepEnabled) {
  bool failed = false;
  if (sStepEnabled) {
    switch (RunSStep(directory, file, errorText)) {
      case StepOutcome::Converted:
      case StepOutcome::ConvertedButOleFailed:
        if (platform::StopRequested())
          return ChainOutcome::Stopped;
        break;
      case StepOutcome::Failed:  // the P step still runs, on the restored file
        failed = true;
        if (platform::StopRequested())  // the file is back as it was
          return ChainOutcome::Failed;
        break;
      case StepOutcome::BackupFailed:
        return ChainOutcome::Failed;
      case StepOutcome::BackupExisted:
        return ChainOutcome::EndedEarly;
    }
  }
  return RunBetaChainFromPStep(directory, file, errorText, pStepEnabled, failed);
}

ChainOutcome ResumeBetaChainAtPStep(const platform::Directory& directory, const WString& file,
                                    WString& errorText, bool pStepEnabled) {
  return RunBetaChainFromPStep(directory, file, errorText, pStepEnabled, false);
}

namespace {

// The v1.2 step's changes of a file of directory whose backup name is known: the file converted
// in memory, and the converted text written beside it. Throws std::bad_alloc when the
// conversion's memory cannot be had.
void DescribeV12Conversion(const platform::Directory& directory, V12Changes* changes,
                           bool skipMainFormRename) {
  const WString& file = changes->file;
  // The file is converted in memory before anything on disk changes. What the load and the
  // passes print is held until the file has gone to its backup name (and the converted file
  // knows its fate): a step that fails before prints its diagnostic alone.
  SaveMemoryWriter converted;
  platform::InputFile source;  // the file read, whose permissions the converted file takes
  const FrameFailure loaded = ConvertV12InMemory(directory, file, skipMainFormRename, converted,
                                                 changes->report, changes->freeing, source);
  if (changes->freeing)
    changes->freeing->Start();
  // A file that would be written byte for byte as it stands (a v1.3 file converted again) keeps
  // its name and its backup, which holds the file from before its first conversion. Only a file
  // already at v1.3 can: any other begins with an older version line than the one written.
  if (loaded == FrameFailure::None && skipMainFormRename && converted.SameAsFile(source)) {
    changes->stage = V12Changes::Stage::Unchanged;
    return;
  }
  if (loaded == FrameFailure::LoadErrors)
    changes->stage = V12Changes::Stage::LoadErrors;
  if (loaded == FrameFailure::None) {
    // The converted text is written beside the file, which keeps its name until the text is on
    // the disk. The result takes the permissions of the file it replaces, the one read.
    changes->output = std::make_unique<platform::TextOutput>();
    changes->bytes = converted.Bytes().size();
    changes->stage = V12Changes::Stage::TargetNotCreated;
    if (changes->output->Open(directory, directory.NameOf(file.CStr()), &source)) {
      const bool written =
          changes->output->WriteStored(converted.Bytes().data(), converted.Bytes().size()) &&
          changes->output->StartCommit();
      changes->stage = written ? V12Changes::Stage::Written : V12Changes::Stage::WriteFailed;
    }
  }
}

}  // namespace

std::unique_ptr<V12Changes> DescribeV12Step(const platform::Directory& directory,
                                            const WString& file, WString& errorText,
                                            bool skipMainFormRename) {
  auto changes = std::make_unique<V12Changes>();
  changes->file = file;
  if (!BackupName(file, kTreeBackupMark, changes->backup, errorText)) {
    PrintLine(errorText);
    changes->stage = V12Changes::Stage::SourceUnreadable;
    return changes;
  }
  try {
    DescribeV12Conversion(directory, changes.get(), skipMainFormRename);
  } catch (const std::bad_alloc&) {
    // Fails as a write does: nothing is left written (the temporary file goes with its output),
    // and what the load and the passes printed so far goes with the conversion.
    changes->output.reset();
    GiveBackAfterOutOfMemory();
    changes->report.clear();
    changes->bytes = 0;
    changes->stage = V12Changes::Stage::OutOfMemory;
  }
  return changes;
}

std::vector<WString> CompoundFilesNamedBy(const platform::Directory& directory,
                                          const WString& file) {
  LoadedTree tree;
  int errorNumber = 0;
  if (tree.Load(directory, file, file, errorNumber) != FrameFailure::None)
    return {};
  return CompoundFilePaths(file, tree.Root());
}

bool MayShareNames(const WString& file, const WString& other) {
  const auto stem = [](const WString& path) {
    const std::string_view text(path.CStr());
    const std::size_t name = text.find_last_of("/\\");  // either separator: a shorter stem is safe
    const std::size_t dot = text.rfind('.');
    const bool hasExtension =
        dot != std::string_view::npos && (name == std::string_view::npos || dot > name);
    return hasExtension ? text.substr(0, dot) : text;
  };
  const std::string_view a = stem(file);
  const std::string_view b = stem(other);
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

V12Changes::V12Changes() = default;
V12Changes::~V12Changes() = default;

void TakeBackFreedTree(V12Changes& changes) {
  if (changes.freeing)
    changes.freeing->Wait();
}

void WaitForV12Data(V12Changes& step, bool fileSystemFlushed) {
  if (step.stage != V12Changes::Stage::Written)
    return;
  const bool onDisk =
      fileSystemFlushed ? step.output->FinishFlushedData() : step.output->FinishData();
  if (!onDisk)
    step.stage = V12Changes::Stage::WriteFailed;
}

bool ApplyV12Changes(const platform::Directory& directory, V12Changes& step, GivenBackups* given) {
  using Stage = V12Changes::Stage;
  if (step.stage == Stage::Unchanged) {
    PrintText(std::move(step.report));
    PrintFileLine("v1.2 unchanged %s\n", step.file);
    return true;
  }
  // A backup that this run made of another file holds the only copy of that file's original:
  // the file is left as it stands instead. The steps of one directory are applied one after
  // the other in list order, so whichever of the two is listed first keeps the name.
  WString other;
  if (given != nullptr && given->TakenByOther(directory, step.file, step.backup, other)) {
    if (step.output)
      step.output->Abandon();
    WString errorText;
    ComposeDiagnostic(errorText, step.file.CStr(), MessageCode::E14, ShownText(other.CStr()));
    PrintLine(errorText);
    return false;
  }
  // One rename moves the file aside and replaces an old backup file (one left by the P step or
  // by an earlier run); a directory at the backup name makes it fail.
  platform::ClearLastError();
  if (!directory.Rename(directory.NameOf(step.file.CStr()), directory.NameOf(step.backup.CStr()))) {
    WString errorText;
    ComposeDiagnostic(errorText, step.file.CStr(), MessageCode::E08, platform::LastError());
    if (step.output)
      step.output->Abandon();
    PrintLine(errorText);
    return false;
  }
  if (given != nullptr)
    given->Give(directory, step.file, step.backup);
  // From here on the content stands under the backup name; a failure leaves it there, and the
  // last line says where.
  switch (step.stage) {
    case Stage::Unchanged:
    case Stage::SourceUnreadable:
    case Stage::TargetNotCreated:
      break;
    case Stage::LoadErrors:
    case Stage::WriteFailed:
      PrintText(std::move(step.report));
      break;
    case Stage::OutOfMemory: {
      // The step's failure line, with the system text of the failure.
      WString line;
      line.Format("Error converting %s (backup in %s) -- %s\n", ShownText(step.file.CStr()).c_str(),
                  ShownText(step.backup.CStr()).c_str(),
                  SystemErrorText(OutOfMemoryError()).CStr());
      PrintText(line.CStr());
      return false;
    }
    case Stage::Written:
      PrintText(std::move(step.report));
      if (!step.output->Install())
        break;
      PrintStepLine("v1.2 converted %s (backup in %s)\n", step.file, step.backup);
      return true;
  }
  PrintStepLine("Error converting %s (backup in %s)\n", step.file, step.backup);
  return false;
}
