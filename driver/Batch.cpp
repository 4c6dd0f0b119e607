#include "driver/Batch.h"

#include <system_error>
#include <thread>
#include <utility>

#include "driver/Dispatch.h"
#include "foundation/Messages.h"
#include "platform/FileSystem.h"

namespace {

// Whether two listed files may touch a common name whatever directory paths they were listed
// under: one directory can be listed under two paths ("a" and "./a").
bool MayShareNamesInAnyDirectory(const std::string& file, const std::string& other) {
  const auto name = [](const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return WString(separator == std::string::npos ? path.c_str() : path.c_str() + separator + 1);
  };
  return MayShareNames(name(file), name(other));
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

ChainRunners::ChainRunners(std::size_t maxThreads) : maxThreads_(maxThreads) {}

ChainRunners::~ChainRunners() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

bool ChainRunners::Start(Task& task) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (idle_ <= queue_.size()) {
    if (threads_.size() >= maxThreads_)
      return false;
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {  // no thread to be had
      return false;
    }
    ++idle_;  // counted at once, so that the next task does not take it for busy
  }
  task.done = false;
  queue_.push_back(&task);
  guard.unlock();
  changed_.notify_all();
  return true;
}

bool ChainRunners::Done(const Task& task) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return task.done;
}

void ChainRunners::Wait(const Task& task) {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return task.done; });
}

void ChainRunners::Serve() {
  std::unique_lock<std::mutex> guard(mutex_);
  for (;;) {
    // The thread counts as idle from its start (see Start) and again after each task.
    changed_.wait(guard, [&] { return quit_ || !queue_.empty(); });
    if (queue_.empty())
      break;
    Task* task = queue_.front();
    queue_.pop_front();
    --idle_;
    guard.unlock();
    task->run();
    guard.lock();
    task->done = true;
    ++idle_;
    changed_.notify_all();
  }
  guard.unlock();
  ReleaseThreadStringPool();
}

ConversionBatch::ConversionBatch(const BatchOptions& options, FinishFile deliver)
    : options_(options), deliver_(std::move(deliver)) {}

ConversionBatch::~ConversionBatch() {
  Finish();
}

bool ConversionBatch::Convert(std::size_t index, const WString& file) {
  // The trees of the files left are freed beside the waits for the disk; this thread takes
  // their memory back before it loads another tree.
  for (Entry& entry : entries_) {
    if (entry.step)
      TakeBackFreedTree(*entry.step);
  }
  const std::string directory = DirectoryOf(file).CStr();
  ReleaseIdleLocks(directory);
  HeldLock& held = locks_[directory];
  // A lock that another holder has is waited for only with every step finished and every other
  // lock released.
  platform::ClearLastError();
  if (!held.lock.IsHeld() && !held.lock.Acquire(directory.c_str(), false) &&
      platform::IsLockBusy(platform::LastError())) {
    FinishEverything();
    DeliverFinished();
    ReleaseIdleLocks(directory);
  }
  Entry entry;
  entry.index = index;
  entry.file = file.CStr();
  entry.directory = directory;
  {
    HeldOutput output;
    entry.report.outcome = ConvertUnderLock(file, held.lock);
    entry.report.text = output.Take();
  }
  if (leftNow_) {
    ++held.leftSteps;
    ++leftSteps_;
    leftBytes_ += leftNow_->bytes;
    entry.step = std::move(leftNow_);
  }
  if (chainNow_ != nullptr) {
    entry.chain = std::move(chainNow_);
    ++held.chains;
    ++runningChains_;
  }
  const bool stopped = entry.report.outcome == DispatchOutcome::Stopped;
  entries_.push_back(std::move(entry));
  if (stopped)
    FinishEverything();
  else if (++filesInBatch_ >= options_.maxFiles || leftBytes_ >= options_.maxBytes)
    HandOffLeftSteps();
  // A chain or a finish at the front that has ended is taken in, so that the reports behind it
  // go on.
  for (;;) {
    DeliverFinished();
    if (entries_.empty())
      break;
    Entry& front = entries_.front();
    if (front.chain && options_.chainRunners->Done(front.chain->task))
      JoinChain(front);
    else if (front.finishing && options_.finishers->Done(*finishing_))
      JoinFinishing();
    else
      break;
  }
  return !stopped;
}

DispatchOutcome ConversionBatch::ConvertUnderLock(const WString& file, platform::FileLock& lock) {
  WString errorText;
  const TurnOutcome turn = TakeTurn(file, lock, errorText, options_.wait);
  if (turn != TurnOutcome::Ready)
    return OutcomeOfMissedTurn(turn);
  // The same file listed again, or reached through a link, must be read as its left step will
  // leave it.
  const bool anyLeft = leftSteps_ > 0 || finishing_ != nullptr;
  const bool link = (anyLeft || runningChains_ > 0) && platform::IsSymbolicLink(file.CStr());
  if (runningChains_ > 0) {
    if (link)
      JoinAllChains();
    else
      JoinChainsNear(file);
  }
  if (anyLeft && (link || AnyLeftStepOf(file)))
    FinishAll();
  // A temporary file that a killed run left beside the file goes first.
  platform::RemoveFile(platform::TextOutput::TemporaryName(file.CStr()).c_str());
  return DispatchFile(file, errorText, options_.sStepEnabled, options_.pStepEnabled, this,
                      &givenBackups_);
}

void ConversionBatch::Leave(PendingV12Step step) {
  leftNow_ = std::make_unique<PendingV12Step>(std::move(step));
}

bool ConversionBatch::AnyLeftStepOf(const WString& file) const {
  for (const Entry& entry : entries_) {
    if (entry.step && entry.file == file.CStr())
      return true;
  }
  return false;
}

void StepFinishers::WaitForData(const std::vector<PendingV12Step*>& steps,
                                FileSystemFlushes* flushes) {
  // Every left file's data was sent on its way when its step was left. One flush of each file
  // system that holds some of them puts them all on the disk; where that cannot be had, each
  // file is waited for, and those waits overlap.
  std::map<std::uint64_t, bool> flushed;  // by file system
  for (PendingV12Step* step : steps) {
    std::uint64_t fileSystem = 0;
    bool fileSystemFlushed = false;
    if (flushes != nullptr && step->stage == PendingV12Step::Stage::Written &&
        step->output->FileSystemOf(fileSystem)) {
      auto [known, isNew] = flushed.try_emplace(fileSystem, false);
      if (isNew)
        known->second = flushes->FlushAfterNow(fileSystem, *step->output);
      fileSystemFlushed = known->second;
    }
    WaitForV12Data(*step, fileSystemFlushed);
  }
}

void StepFinishers::FinishWritten(FinishingSteps& group) {
  for (std::size_t i = 0; i < group.steps.size(); ++i) {
    HeldOutput held;
    group.succeeded[i] = FinishV12Step(*group.steps[i]) ? 1 : 0;
    group.texts[i] = held.Take();
  }
}

StepFinishers::StepFinishers(FileSystemFlushes* flushes, std::size_t threads)
    : flushes_(flushes), maxThreads_(threads == 0 ? 1 : threads) {}

StepFinishers::~StepFinishers() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

bool StepFinishers::Start(FinishingSteps& group) {
  std::unique_lock<std::mutex> guard(mutex_);
  group.done = false;
  // A thread is added only when every thread there is busy.
  if (idle_ == 0 && threads_.size() < maxThreads_) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {  // no thread to be had: a busy one takes it later
      if (threads_.empty())
        return false;
    }
  }
  queue_.push_back(&group);
  guard.unlock();
  changed_.notify_all();
  return true;
}

bool StepFinishers::Done(const FinishingSteps& group) {
  const std::lock_guard<std::mutex> guard(mutex_);
  return group.done;
}

void StepFinishers::Wait(const FinishingSteps& group) {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return group.done; });
}

void StepFinishers::Serve() {
  std::unique_lock<std::mutex> guard(mutex_);
  std::vector<FinishingSteps*> taken;
  std::vector<PendingV12Step*> steps;
  for (;;) {
    ++idle_;
    changed_.wait(guard, [&] { return quit_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty())
      break;
    taken.swap(queue_);
    guard.unlock();
    steps.clear();
    for (const FinishingSteps* group : taken)
      steps.insert(steps.end(), group->steps.begin(), group->steps.end());
    WaitForData(steps, flushes_);
    // Each batch's worker may take its batch in as soon as that batch is renamed.
    for (FinishingSteps* group : taken) {
      FinishWritten(*group);
      guard.lock();
      group->done = true;
      guard.unlock();
      changed_.notify_all();
    }
    taken.clear();
    guard.lock();
  }
  guard.unlock();
  ReleaseThreadStringPool();
}

std::unique_ptr<FinishingSteps> ConversionBatch::TakeLeftSteps() {
  auto group = std::make_unique<FinishingSteps>();
  for (Entry& entry : entries_) {
    if (entry.step && !entry.finishing) {
      entry.finishing = true;
      group->steps.push_back(entry.step.get());
    }
  }
  group->texts.resize(group->steps.size());
  group->succeeded.resize(group->steps.size());
  leftSteps_ = 0;
  leftBytes_ = 0;
  return group;
}

void ConversionBatch::TakeInFinished(FinishingSteps& group) {
  std::size_t i = 0;
  for (Entry& entry : entries_) {
    if (!entry.finishing)
      continue;
    AppendText(entry.report.text, std::move(group.texts[i]));
    if (entry.report.outcome == DispatchOutcome::Left)
      entry.report.outcome = group.succeeded[i] ? DispatchOutcome::Done : DispatchOutcome::Failed;
    ++i;
    entry.step.reset();
    entry.finishing = false;
    const auto held = locks_.find(entry.directory);
    if (held != locks_.end())
      --held->second.leftSteps;
  }
}

void ConversionBatch::HandOffLeftSteps() {
  filesInBatch_ = 0;
  if (leftSteps_ == 0)
    return;
  // One batch at a time is finished beside the next: its files are open until then.
  if (finishing_)
    JoinFinishing();
  if (options_.finishers == nullptr) {
    FinishAll();
    return;
  }
  std::unique_ptr<FinishingSteps> group = TakeLeftSteps();
  if (!options_.finishers->Start(*group)) {
    StepFinishers::WaitForData(group->steps, options_.flushes);
    StepFinishers::FinishWritten(*group);
    TakeInFinished(*group);
    return;
  }
  finishing_ = std::move(group);
}

void ConversionBatch::JoinFinishing() {
  options_.finishers->Wait(*finishing_);
  TakeInFinished(*finishing_);
  finishing_.reset();
}

void ConversionBatch::FinishAll() {
  filesInBatch_ = 0;
  if (finishing_)
    JoinFinishing();
  if (leftSteps_ == 0)
    return;
  const std::unique_ptr<FinishingSteps> group = TakeLeftSteps();
  StepFinishers::WaitForData(group->steps, options_.flushes);
  StepFinishers::FinishWritten(*group);
  TakeInFinished(*group);
}

void ConversionBatch::FinishAllNear(const WString& file) {
  for (const Entry& entry : entries_) {
    if (entry.step && MayShareNames(file, WString(entry.file.c_str()))) {
      FinishAll();
      return;
    }
  }
}

bool ConversionBatch::TakeBetaChain(const WString& file, bool resumeAtPStep) {
  // A chain through a link reads the file it points to, whose own turn may come meanwhile.
  if (options_.sideChains == 0 || options_.chainRunners == nullptr ||
      platform::IsSymbolicLink(file.CStr()))
    return false;
  // At most sideChains of this batch's chains at once: the earliest is waited for first.
  if (runningChains_ >= options_.sideChains) {
    for (Entry& entry : entries_) {
      if (entry.chain) {
        JoinChain(entry);
        break;
      }
    }
  }
  auto chain = std::make_unique<Chain>();
  FileReport* report = &chain->report;
  const std::string path = file.CStr();
  const bool sStepEnabled = options_.sStepEnabled;
  const bool pStepEnabled = options_.pStepEnabled;
  GivenBackups* given = &givenBackups_;
  chain->task.run = [report, path, sStepEnabled, pStepEnabled, resumeAtPStep, given] {
    HeldOutput held;
    const WString chainFile(path.c_str());  // a value of this thread alone
    WString errorText;
    report->outcome =
        RunBetaFile(chainFile, errorText, sStepEnabled, pStepEnabled, resumeAtPStep, given);
    report->text = held.Take();
  };
  if (!options_.chainRunners->Start(chain->task))
    return false;
  chainNow_ = std::move(chain);
  return true;
}

void ConversionBatch::JoinChain(Entry& entry) {
  options_.chainRunners->Wait(entry.chain->task);
  entry.report.text += entry.chain->report.text;
  entry.report.outcome = entry.chain->report.outcome;
  entry.chain.reset();
  --runningChains_;
  const auto held = locks_.find(entry.directory);
  if (held != locks_.end())
    --held->second.chains;
}

void ConversionBatch::JoinChainsNear(const WString& file) {
  for (Entry& entry : entries_) {
    if (entry.chain && MayShareNamesInAnyDirectory(entry.file, file.CStr()))
      JoinChain(entry);
  }
}

void ConversionBatch::JoinAllChains() {
  for (Entry& entry : entries_) {
    if (entry.chain)
      JoinChain(entry);
  }
}

void ConversionBatch::FinishEverything() {
  JoinAllChains();
  FinishAll();
}

void ConversionBatch::ReleaseIdleLocks(const std::string& keep) {
  for (auto held = locks_.begin(); held != locks_.end();) {
    if (held->second.leftSteps == 0 && held->second.chains == 0 && held->first != keep)
      held = locks_.erase(held);
    else
      ++held;
  }
}

void ConversionBatch::DeliverFinished() {
  while (!entries_.empty() && !entries_.front().step && !entries_.front().chain) {
    deliver_(entries_.front().index, std::move(entries_.front().report));
    entries_.pop_front();
  }
}

void ConversionBatch::Finish() {
  FinishEverything();
  DeliverFinished();
  locks_.clear();
}
