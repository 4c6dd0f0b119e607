#include "driver/Batch.h"

#include <system_error>
#include <thread>
#include <utility>

#include "driver/Dispatch.h"
#include "foundation/Messages.h"
#include "platform/FileSystem.h"

// Runs the beta chains handed to it, one at a time, on a thread of its own: the chain, then its
// v1.2 step, each flushed by itself. What a chain prints is kept for the file's report.
class ConversionBatch::Helper {
 public:
  Helper() : thread_([this] { Serve(); }) {}
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Starts the chain of file; the helper is not assigned until its report has been taken.
  void Start(const std::string& file, bool resumeAtPStep, const BatchOptions& options) {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      file_ = file;
      resumeAtPStep_ = resumeAtPStep;
      sStepEnabled_ = options.sStepEnabled;
      pStepEnabled_ = options.pStepEnabled;
      running_ = true;
    }
    assigned_ = true;
    changed_.notify_all();
  }
  bool Assigned() const { return assigned_; }
  bool Running() {
    const std::lock_guard<std::mutex> guard(mutex_);
    return running_;
  }
  // Waits for the chain and hands over its report.
  FileReport Take() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return !running_; });
    assigned_ = false;
    return std::move(report_);
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
      changed_.wait(guard, [&] { return quit_ || running_; });
      if (!running_)
        break;
      const std::string path = file_;
      guard.unlock();
      FileReport report;
      {
        HeldOutput held;
        const WString file(path.c_str());  // a value of this thread alone
        WString errorText;
        report.outcome = RunBetaFile(file, errorText, sStepEnabled_, pStepEnabled_, resumeAtPStep_);
        report.text = held.Take();
      }
      guard.lock();
      report_ = std::move(report);
      running_ = false;
      changed_.notify_all();
    }
    guard.unlock();
    ReleaseThreadStringPool();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string file_;
  bool resumeAtPStep_ = false;
  bool sStepEnabled_ = true;
  bool pStepEnabled_ = true;
  bool running_ = false;
  bool quit_ = false;
  FileReport report_;
  bool assigned_ = false;  // used by the batch's thread alone
  std::thread thread_;     // last: it starts once everything above is made
};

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

ConversionBatch::ConversionBatch(const BatchOptions& options, FinishFile deliver)
    : options_(options), deliver_(std::move(deliver)) {}

ConversionBatch::~ConversionBatch() {
  Finish();
  helpers_.clear();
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
    FinishEverything();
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
  if (chainNow_ != nullptr) {
    entry.chain = chainNow_;
    chainNow_ = nullptr;
    entry.file = file.CStr();
    entry.directory = directory;
    ++held.chains;
    ++runningChains_;
  }
  const bool stopped = entry.report.outcome == DispatchOutcome::Stopped;
  entries_.push_back(std::move(entry));
  if (stopped)
    FinishEverything();
  else if (++filesInBatch_ >= options_.maxFiles || leftBytes_ >= options_.maxBytes)
    FinishAll();
  // A chain at the front that has ended is taken in, so that the reports behind it go on.
  while (!entries_.empty() && entries_.front().chain != nullptr &&
         !entries_.front().chain->Running()) {
    JoinChain(entries_.front());
    DeliverFinished();
  }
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
  const bool needsCheck = leftSteps_ > 0 || runningChains_ > 0;
  const bool link = needsCheck && platform::IsSymbolicLink(file.CStr());
  if (runningChains_ > 0) {
    if (link)
      JoinAllChains();
    else
      JoinChainsNear(file);
  }
  if (leftSteps_ > 0 && (link || leftFiles_.count(file.CStr()) != 0))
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

bool ConversionBatch::TakeBetaChain(const WString& file, bool resumeAtPStep) {
  // A chain through a link reads the file it points to, whose own turn may come meanwhile.
  if (options_.sideChains == 0 || platform::IsSymbolicLink(file.CStr()))
    return false;
  Helper* idle = nullptr;
  for (const std::unique_ptr<Helper>& helper : helpers_) {
    if (!helper->Assigned()) {
      idle = helper.get();
      break;
    }
  }
  if (idle == nullptr && helpers_.size() < options_.sideChains) {
    try {
      helpers_.push_back(std::make_unique<Helper>());
      idle = helpers_.back().get();
    } catch (const std::system_error&) {  // no thread to be had: the earliest chain is waited for
    }
  }
  if (idle == nullptr) {
    for (Entry& entry : entries_) {
      if (entry.chain != nullptr) {
        idle = entry.chain;
        JoinChain(entry);
        break;
      }
    }
  }
  if (idle == nullptr)
    return false;
  idle->Start(file.CStr(), resumeAtPStep, options_);
  chainNow_ = idle;
  return true;
}

void ConversionBatch::JoinChain(Entry& entry) {
  FileReport chain = entry.chain->Take();
  entry.chain = nullptr;
  entry.report.text += chain.text;
  entry.report.outcome = chain.outcome;
  --runningChains_;
  const auto held = locks_.find(entry.directory);
  if (held != locks_.end())
    --held->second.chains;
}

void ConversionBatch::JoinChainsNear(const WString& file) {
  for (Entry& entry : entries_) {
    if (entry.chain != nullptr && MayShareNamesInAnyDirectory(entry.file, file.CStr()))
      JoinChain(entry);
  }
}

void ConversionBatch::JoinAllChains() {
  for (Entry& entry : entries_) {
    if (entry.chain != nullptr)
      JoinChain(entry);
  }
}

void ConversionBatch::FinishEverything() {
  JoinAllChains();
  FinishAll();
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
    if (held->second.leftSteps == 0 && held->second.chains == 0 && held->first != keep)
      held = locks_.erase(held);
    else
      ++held;
  }
}

void ConversionBatch::DeliverFinished() {
  while (!entries_.empty() && !entries_.front().step && entries_.front().chain == nullptr) {
    deliver_(entries_.front().index, std::move(entries_.front().report));
    entries_.pop_front();
  }
}

void ConversionBatch::Finish() {
  FinishEverything();
  DeliverFinished();
  locks_.clear();
}
