#include "driver/Batch.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/Messages.h"
#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"
#include "platform/compound/CompoundFile.h"

namespace {

// After a grant of this many bytes or more, the large room a thread keeps for its next file goes
// back to the system, so that the next large file, on whichever worker, can have it. (The blocks
// of a large tree are put aside for the next one as the tree is freed: see TreeDisposal.)
constexpr std::uint64_t kHandBackFrom = std::uint64_t{1} << 20;

// The bytes of the files beside file, in the directory held open, that its P step may read as
// compound files: a compound file's name is the form's with another extension, so every regular
// file whose name begins with the form's name up to and with its last dot counts (the form's
// backups with them), each up to the largest compound file that is read. The files are opened
// for their size alone; the count decides when the file's steps begin, never what they do.
std::uint64_t CompoundFileBytesBeside(const platform::Directory& directory, const WString& file) {
  const std::string name = platform::EntryNameOf(file.CStr());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return 0;
  const std::string stem = name.substr(0, dot + 1);
  platform::DirectoryListing listing;
  if (!listing.Open(directory))
    return 0;
  std::uint64_t total = 0;
  platform::DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.kind != platform::EntryKind::File || entry.name == name ||
        !entry.name.starts_with(stem))
      continue;
    platform::InputFile compound;
    std::uint64_t bytes = 0;
    if (compound.Open(directory, entry.name.c_str(), platform::InputSharing::Everyone,
                      platform::kLargestCompoundFile) &&
        compound.Remaining(bytes))
      total += bytes;
  }
  return total;
}

}  // namespace

bool FileSystemFlushes::FlushAfterNow(std::uint64_t fileSystem,
                                      const platform::TextOutput& written) {
  std::unique_lock<std::mutex> lock(mutex_);
  Line& line = lines_[fileSystem];
  // A flush that is running may have begun before the data was written: the one after it counts.
  const std::uint64_t needed = line.begun + 1;
  for (;;) {
    if (line.ended >= needed)
      return line.lastFailed < needed;
    if (line.begun == line.ended) {
      // None is running: this caller runs the next one, for itself and for whoever comes to
      // wait meanwhile.
      const std::uint64_t mine = ++line.begun;
      lock.unlock();
      const bool succeeded = written.FlushFileSystem();
      lock.lock();
      line.ended = mine;
      if (!succeeded)
        line.lastFailed = mine;
      ended_.notify_all();
      continue;
    }
    ended_.wait(lock);
  }
}

ConversionBatch::ConversionBatch(const BatchOptions& options, FinishFile deliver)
    : options_(options), deliver_(std::move(deliver)) {}

ConversionBatch::~ConversionBatch() {
  Finish();
}

bool ConversionBatch::Convert(std::size_t index, const WString& file, std::size_t directory) {
  // The trees of the deferred files are freed beside the waits for the disk; this thread takes
  // their memory back before it loads another tree.
  for (Entry& entry : entries_) {
    if (entry.deferred)
      TakeBackFreedTree(*entry.deferred);
  }
  GiveBackMemory();
  Entry entry;
  entry.index = index;
  entry.directory = directory;
  entry.file = file;
  if (options_.failedBefore != nullptr && (*options_.failedBefore)[index]) {
    entry.report.outcome = FileOutcome::Failed;
    entries_.push_back(std::move(entry));
    Deliver();
    return true;
  }
  WaitForLockWithNothingDeferred(directory);
  {
    HeldOutput output;
    WString errorText;
    platform::Directory& held = directories_[directory];
    const TurnOutcome turn = TakeTurn(file, (*options_.directories)[directory], held, errorText);
    if (turn == TurnOutcome::Ready) {
      if (AnyDeferredNear(file, directory))
        ApplyDeferred();
      if (options_.foresee) {
        entry.before = held.Changes()->Find(held.NameOf(file.CStr()));
        entry.report.foreseen.stepsRan = true;
        entry.report.foreseen.atCurrentVersion = IsAtCurrentVersion(held, file);
      }
      // A temporary file that a killed run left beside the file goes first.
      held.Remove(platform::TextOutput::TemporaryName(held.NameOf(file.CStr())).c_str());
      BeforeSteps takeMemory;
      if (options_.memory != nullptr)
        takeMemory = [&](const StepsAhead& ahead) { return TakeMemory(file, directory, ahead); };
      Dispatched dispatched = DispatchFile(held, file, errorText, options_.sStepEnabled,
                                           options_.pStepEnabled, takeMemory);
      entry.report.outcome = dispatched.outcome;
      entry.deferred = std::move(dispatched.v12);
      entry.failedBeforeV12 = dispatched.failedBeforeV12;
    } else {
      entry.report.outcome = OutcomeOfMissedTurn(turn);
    }
    entry.report.text = output.Take();
  }
  if (!entry.deferred)
    Foresee(entry);
  if (entry.deferred) {
    ++deferredSteps_;
    deferredBytes_ += entry.deferred->bytes;
  }
  const bool stopped = entry.report.outcome == FileOutcome::Stopped;
  entries_.push_back(std::move(entry));
  if (stopped || deferredSteps_ >= options_.maxFiles || deferredBytes_ >= options_.maxBytes)
    ApplyDeferred();
  Deliver();
  return !stopped;
}

void ConversionBatch::WaitForLockWithNothingDeferred(std::size_t directory) {
  ReleaseIdleDirectories(directory);
  platform::Directory& held = directories_[directory];
  if (held.IsLocked())
    return;
  // A directory that is not the one the walk saw is the turn's to report.
  if (!held.IsOpen() && !OpenListedDirectory((*options_.directories)[directory], held))
    return;
  platform::ClearLastError();
  if (!held.Lock() && platform::IsLockBusy(platform::LastError())) {
    // Another run holds it: the turn waits for it with nothing deferred, every report done so
    // far handed on, and no other lock held.
    ApplyDeferred();
    Deliver();
    ReleaseIdleDirectories(directory);
  }
}

bool ConversionBatch::AnyDeferredNear(const WString& file, std::size_t directory) const {
  if (deferredSteps_ == 0)
    return false;
  const WString name(platform::EntryNameOf(file.CStr()));
  for (const Entry& entry : entries_) {
    if (entry.deferred && entry.directory == directory &&
        MayShareNames(name, WString(platform::EntryNameOf(entry.file.CStr()))))
      return true;
  }
  return false;
}

void ConversionBatch::ApplyDeferred() {
  if (deferredSteps_ == 0)
    return;
  // Every deferred file's data was sent on its way when its step was described. One flush of
  // each file system that holds some of them puts them all on the disk; where that cannot be
  // had, each file is waited for, and those waits overlap.
  std::map<std::uint64_t, bool> flushed;  // by file system
  for (Entry& entry : entries_) {
    V12Changes* step = entry.deferred.get();
    if (step == nullptr)
      continue;
    std::uint64_t fileSystem = 0;
    bool fileSystemFlushed = false;
    if (options_.flushes != nullptr && step->stage == V12Changes::Stage::Written &&
        step->output->FileSystemOf(fileSystem)) {
      auto [known, isNew] = flushed.try_emplace(fileSystem, false);
      if (isNew)
        known->second = options_.flushes->FlushAfterNow(fileSystem, *step->output);
      fileSystemFlushed = known->second;
    }
    WaitForV12Data(*step, fileSystemFlushed);
  }
  for (Entry& entry : entries_) {
    if (!entry.deferred)
      continue;
    HeldOutput output;
    const bool succeeded =
        ApplyV12Changes(directories_.at(entry.directory), *entry.deferred, &givenBackups_);
    AppendText(entry.report.text, output.Take());
    if (!succeeded || entry.failedBeforeV12)
      entry.report.outcome = FileOutcome::Failed;
    entry.deferred.reset();
    Foresee(entry);
  }
  deferredSteps_ = 0;
  deferredBytes_ = 0;
}

void ConversionBatch::ReleaseIdleDirectories(std::size_t keep) {
  for (auto held = directories_.begin(); held != directories_.end();) {
    bool deferred = false;
    for (const Entry& entry : entries_)
      deferred = deferred || (entry.deferred && entry.directory == held->first);
    if (!deferred && held->first != keep)
      held = directories_.erase(held);
    else
      ++held;
  }
}

void ConversionBatch::Deliver() {
  while (!entries_.empty() && !entries_.front().deferred) {
    deliver_(entries_.front().index, std::move(entries_.front().report));
    entries_.pop_front();
  }
}

void ConversionBatch::Foresee(Entry& entry) {
  FileReport::Foreseen& seen = entry.report.foreseen;
  if (!seen.stepsRan)
    return;
  const platform::Directory& held = directories_.at(entry.directory);
  const platform::ChangeLayer::Standing after =
      held.Changes()->Find(held.NameOf(entry.file.CStr()));
  if (platform::ChangeLayer::Same(entry.before, after))
    return;
  const bool had = platform::ChangeLayer::Exists(held, entry.before);
  const bool has = platform::ChangeLayer::Exists(held, after);
  seen.changed =
      had != has || (has && !platform::ChangeLayer::SameBytes(held, entry.before, after));
  seen.removed = !has;
  if (seen.changed && options_.keepTexts) {
    seen.before = platform::ChangeLayer::Read(held, entry.before);
    seen.after = platform::ChangeLayer::Read(held, after);
  }
}

bool ConversionBatch::TakeMemory(const WString& file, std::size_t directory,
                                 const StepsAhead& ahead) {
  std::uint64_t bytes = ahead.fileBytes;
  if (ahead.compoundFiles)
    bytes += CompoundFileBytesBeside(directories_.at(directory), file);
  memory_ = options_.memory->TryTake(bytes);
  if (memory_.Held())
    return true;
  // Nothing deferred waits meanwhile: the files converted so far reach their names, and the
  // locks of their directories are free for another run.
  ApplyDeferred();
  ReleaseIdleDirectories(directory);
  memory_ = options_.memory->Take(bytes);
  return memory_.Held();
}

void ConversionBatch::GiveBackMemory() {
  if (!memory_.Held())
    return;
  for (Entry& entry : entries_) {
    if (entry.deferred)
      TakeBackFreedTree(*entry.deferred);
  }
  if (memory_.Bytes() >= kHandBackFrom)
    platform::GiveBackSpareRoom();
  memory_.Release();
}

void ConversionBatch::Finish() {
  ApplyDeferred();
  Deliver();
  GiveBackMemory();
  directories_.clear();
}
