// Converts listed files one after the other on one thread, and finishes their v1.2 steps in
// batches: the converted texts of a batch are written and on their way to the disk together,
// the run waits for all of them at once, and then each file goes to its backup name and the
// converted file takes its name, in list order. Every file's data is on the disk before its
// rename, as with a flush per file, for about the cost of one flush per batch.
//
// A file's report is handed on only once its step is finished, in list order. A left step keeps
// its directory's lock until it is finished; the batch ends before the run would wait for a lock
// (so that it never waits while holding one with steps left), after a bound of files or bytes,
// before a step that changes files at once (a beta chain, a failing v1.2 step), before a file
// that may be one left in the batch under another name, when a stop is asked for, and at the end.
//
// A beta chain flushes each of its steps before the next one reads it, so it spends most of its
// time waiting for the disk. The batch can run such chains on threads shared by every worker's
// batch (ChainRunners) while it converts on: the files after a chain go on unless one of them may
// touch a name of the chain's (see MayShareNames), or is reached through a link, and then waits
// for it first. A chain's thread holds no lock of its own and is never waited for while the batch
// waits for one; the chain's directory stays locked, and its report is handed on in list order,
// as a left step's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/Backups.h"
#include "driver/Schedule.h"
#include "driver/Steps.h"
#include "driver/Turn.h"
#include "platform/FileLock.h"
#include "platform/TextFile.h"

// The flushes of whole file systems that the batches of a run share. A batch whose files must be
// on the disk joins the next flush of their file system to begin, whichever worker's batch runs
// it: while one flush runs, every batch that comes to wait is served together by the next one.
// The disk's cache is then flushed about once for the batches of all workers at a time.
class FileSystemFlushes {
 public:
  // True once a flush of the file system that holds written, begun after this call, has
  // succeeded. False when it failed or the platform has none: the caller then waits for each of
  // its files by itself, and learns which of them failed.
  bool FlushAfterNow(std::uint64_t fileSystem, const platform::TextOutput& written);

 private:
  struct Line {
    std::uint64_t begun = 0;  // flushes begun, numbered from 1
    std::uint64_t ended = 0;  // of those, the ones ended, all of them in the order begun
    std::uint64_t lastFailed = 0;
  };

  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::uint64_t, Line> lines_;  // by file system
};

// Left steps handed over to be finished, in list order, with what finishing each gave.
struct FinishingSteps {
  std::vector<PendingV12Step*> steps;
  std::vector<std::string> texts;
  std::vector<char> succeeded;
  bool done = false;  // guarded by the finishers that finish it
};

// Finishes the left steps of the batches of every worker on threads of their own, so that a
// worker converts its next batch meanwhile. A thread takes every batch handed over by then at
// once: one flush of each file system puts all of their files on the disk, and then each batch's
// files are renamed in list order, each batch handed back as soon as it is renamed. While one
// thread waits for a flush or renames, the batches that come meanwhile go to an idle thread, which
// joins the next flush. A thread is started only when none is idle, up to the given count: each
// costs memory (its stack, its heap, its small blocks), and a run seldom needs one per worker.
class StepFinishers {
 public:
  StepFinishers(FileSystemFlushes* flushes, std::size_t threads);
  StepFinishers(const StepFinishers&) = delete;
  StepFinishers& operator=(const StepFinishers&) = delete;
  // Every batch handed over must have been waited for.
  ~StepFinishers();

  // Hands over group to be finished. False when no thread can be had: the caller finishes it.
  bool Start(FinishingSteps& group);
  bool Done(const FinishingSteps& group);
  // Waits until group is finished: what finishing it gave may then be read.
  void Wait(const FinishingSteps& group);

  // Waits until the converted text of every step is on the disk.
  static void WaitForData(const std::vector<PendingV12Step*>& steps, FileSystemFlushes* flushes);
  // Finishes the steps of group in list order, once their data is on the disk.
  static void FinishWritten(FinishingSteps& group);

 private:
  void Serve();

  FileSystemFlushes* flushes_;
  std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FinishingSteps*> queue_;
  std::size_t idle_ = 0;  // threads waiting for a batch
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

// Threads that run the beta chains of every worker's batch, each chain beside the files after
// it. A thread is started only when every thread there is busy, and a thread whose chain has ended
// takes the next one of any worker: a run starts as many as it has chains running at once, and
// their memory (a stack, a heap, the small blocks of the trees they build) serves every worker.
class ChainRunners {
 public:
  // A chain handed over, and whether it has ended.
  struct Task {
    std::function<void()> run;
    bool done = false;  // guarded by the runners
  };

  explicit ChainRunners(std::size_t maxThreads);
  ChainRunners(const ChainRunners&) = delete;
  ChainRunners& operator=(const ChainRunners&) = delete;
  // Every task handed over must have been waited for.
  ~ChainRunners();

  // Starts task on a thread. False when none can be had: the caller runs it itself.
  bool Start(Task& task);
  bool Done(const Task& task);
  // Waits until task has ended: what it wrote may then be read.
  void Wait(const Task& task);

 private:
  void Serve();

  std::size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task*> queue_;
  std::size_t idle_ = 0;  // threads waiting for a task
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

struct BatchOptions {
  bool sStepEnabled = true;
  bool pStepEnabled = true;
  LockWait wait = LockWait::Blocking;
  std::size_t maxFiles = 1;                 // files in one batch
  std::size_t maxBytes = 64 * 1024 * 1024;  // converted bytes waiting for the disk in one batch
  FileSystemFlushes* flushes = nullptr;     // null: each file is waited for by itself
  std::size_t sideChains = 0;               // beta chains run beside the batch at once
  ChainRunners* chainRunners = nullptr;     // where they run; null: on the batch's thread
  // Where a batch's left steps are finished while the next one converts; null: at once.
  StepFinishers* finishers = nullptr;
};

class ConversionBatch final : public PendingSteps {
 public:
  ConversionBatch(const BatchOptions& options, FinishFile deliver);
  ConversionBatch(const ConversionBatch&) = delete;
  ConversionBatch& operator=(const ConversionBatch&) = delete;
  // Finishes what is left.
  ~ConversionBatch() override;

  // Converts the file listed at index under its directory's lock. False when the run was asked
  // to stop before the file's turn (its outcome is Stopped).
  bool Convert(std::size_t index, const WString& file);
  // Finishes every left step, hands on every report and releases every lock.
  void Finish();

  void Leave(PendingV12Step step) override;
  void FinishAll() override;
  void FinishAllNear(const WString& file) override;
  bool TakeBetaChain(const WString& file, bool resumeAtPStep) override;

 private:
  // A beta chain running beside the batch, and what it comes to.
  struct Chain {
    ChainRunners::Task task;
    FileReport report;
  };
  struct Entry {
    std::size_t index = 0;
    FileReport report;
    std::unique_ptr<PendingV12Step> step;  // the file's left step, until it is finished
    bool finishing = false;                // the step is being finished by the finisher
    std::unique_ptr<Chain> chain;          // the file's beta chain, until it is taken in
    std::string file;
    std::string directory;
  };
  struct HeldLock {
    platform::FileLock lock;
    std::size_t leftSteps = 0;
    std::size_t chains = 0;  // beta chains running beside the batch
  };

  DispatchOutcome ConvertUnderLock(const WString& file, platform::FileLock& lock);
  bool AnyLeftStepOf(const WString& file) const;
  // The left steps not yet handed to the finishers, marked as handed.
  std::unique_ptr<FinishingSteps> TakeLeftSteps();
  // Takes what finishing the group gave into the reports, and releases its steps.
  void TakeInFinished(FinishingSteps& group);
  // At the end of a batch: the left steps are finished beside the next batch (after the batch
  // before has been taken in), or at once where that cannot be.
  void HandOffLeftSteps();
  void JoinFinishing();
  // Releases the locks of directories without left steps, but for keep.
  void ReleaseIdleLocks(const std::string& keep);
  void DeliverFinished();
  // Waits for the beta chain of entry and takes its outcome and lines into the entry's report.
  void JoinChain(Entry& entry);
  // Waits for the chains that may touch a name of file's, or for all of them.
  void JoinChainsNear(const WString& file);
  void JoinAllChains();
  // Everything left: the chains, then the left steps.
  void FinishEverything();

  BatchOptions options_;
  FinishFile deliver_;
  // The files of one directory, under whatever paths it is listed, are all converted by one
  // batch: the backup names its steps give need be known to it alone.
  GivenBackups givenBackups_;
  std::deque<Entry> entries_;  // in list order, not yet handed on
  std::map<std::string, HeldLock> locks_;
  std::unique_ptr<PendingV12Step> leftNow_;  // left by the file being converted
  std::size_t leftSteps_ = 0;                // left and not yet handed to the finisher
  std::size_t leftBytes_ = 0;
  std::size_t filesInBatch_ = 0;
  std::unique_ptr<FinishingSteps> finishing_;  // the batch being finished beside the next
  std::size_t runningChains_ = 0;
  std::unique_ptr<Chain> chainNow_;  // taken over from the file being converted
};
