#include "driver/Batch.h"

#include <utility>

#include "driver/Dispatch.h"
#include "foundation/Messages.h"
#include "platform/FileSystem.h"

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

bool ConversionBatch::Convert(std::size_t index, const WString& file) {
  const std::string directory = DirectoryOf(file).CStr();
  ReleaseIdleLocks(directory);
  HeldLock& held = locks_[directory];
  // A lock that another holder has is waited for only with every step finished and every other
  // lock released.
  platform::ClearLastError();
  if (!held.lock.IsHeld() && !held.lock.Acquire(directory.c_str(), false) &&
      platform::IsLockBusy(platform::LastError())) {
    FinishAll();
    DeliverFinished();
    ReleaseIdleLocks(directory);
  }
  Entry entry;
  entry.index = index;
  {
    HeldOutput output;
    entry.report.outcome = ConvertUnderLock(file, held.lock);
    entry.report.text = output.Take();
  }
  if (leftNow_) {
    ++held.leftSteps;
    ++leftSteps_;
    leftBytes_ += leftNow_->bytes;
    leftFiles_.insert(file.CStr());
    entry.step = std::move(leftNow_);
  }
  const bool stopped = entry.report.outcome == DispatchOutcome::Stopped;
  entries_.push_back(std::move(entry));
  if (++filesInBatch_ >= options_.maxFiles || leftBytes_ >= options_.maxBytes || stopped)
    FinishAll();
  DeliverFinished();
  return !stopped;
}

DispatchOutcome ConversionBatch::ConvertUnderLock(const WString& file, platform::FileLock& lock) {
  WString errorText;
  const TurnOutcome turn = TakeTurn(file, lock, errorText, options_.wait);
  if (turn != TurnOutcome::Ready)
    return OutcomeOfMissedTurn(turn);
  // The same file listed again, or reached through a link, must be read as its left step will
  // leave it.
  if (leftSteps_ > 0 &&
      (leftFiles_.count(file.CStr()) != 0 || platform::IsSymbolicLink(file.CStr())))
    FinishAll();
  // A temporary file that a killed run left beside the file goes first.
  platform::RemoveFile(platform::TextOutput::TemporaryName(file.CStr()).c_str());
  return DispatchFile(file, errorText, options_.sStepEnabled, options_.pStepEnabled, this);
}

void ConversionBatch::Leave(PendingV12Step step) {
  leftNow_ = std::make_unique<PendingV12Step>(std::move(step));
}

void ConversionBatch::FinishAll() {
  filesInBatch_ = 0;
  if (leftSteps_ == 0)
    return;
  WaitForLeftData();
  for (Entry& entry : entries_) {
    if (!entry.step)
      continue;
    HeldOutput held;
    const bool succeeded = FinishV12Step(*entry.step);
    entry.report.text += held.Take();
    if (entry.report.outcome == DispatchOutcome::Left)
      entry.report.outcome = succeeded ? DispatchOutcome::Done : DispatchOutcome::Failed;
    entry.step.reset();
  }
  for (auto& [directory, held] : locks_)
    held.leftSteps = 0;
  leftSteps_ = 0;
  leftBytes_ = 0;
  leftFiles_.clear();
}

void ConversionBatch::FinishAllNear(const WString& file) {
  for (const std::string& left : leftFiles_) {
    if (MayShareNames(file, WString(left.c_str()))) {
      FinishAll();
      return;
    }
  }
}

void ConversionBatch::WaitForLeftData() {
  // Every left file's data was sent on its way when its step was left. One flush of each file
  // system that holds some of them puts them all on the disk; where that cannot be had, each
  // file is waited for, and those waits overlap.
  std::map<std::uint64_t, bool> flushed;  // by file system
  for (Entry& entry : entries_) {
    if (!entry.step)
      continue;
    PendingV12Step& step = *entry.step;
    std::uint64_t fileSystem = 0;
    bool fileSystemFlushed = false;
    if (options_.flushes != nullptr && step.stage == PendingV12Step::Stage::Written &&
        step.output->FileSystemOf(fileSystem)) {
      auto [known, isNew] = flushed.try_emplace(fileSystem, false);
      if (isNew)
        known->second = options_.flushes->FlushAfterNow(fileSystem, *step.output);
      fileSystemFlushed = known->second;
    }
    WaitForV12Data(step, fileSystemFlushed);
  }
}

void ConversionBatch::ReleaseIdleLocks(const std::string& keep) {
  for (auto held = locks_.begin(); held != locks_.end();) {
    if (held->second.leftSteps == 0 && held->first != keep)
      held = locks_.erase(held);
    else
      ++held;
  }
}

void ConversionBatch::DeliverFinished() {
  while (!entries_.empty() && !entries_.front().step) {
    deliver_(entries_.front().index, std::move(entries_.front().report));
    entries_.pop_front();
  }
}

void ConversionBatch::Finish() {
  FinishAll();
  DeliverFinished();
  locks_.clear();
}
