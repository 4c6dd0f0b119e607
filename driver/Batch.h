// Converts the listed files a worker is given, one after the other, and applies their v1.2
// steps in batches: the converted texts of a batch are written and on their way to the disk
// together, the worker waits for all of them at once (one flush of the file system where the
// platform has one), and then each file goes to its backup name and the converted text takes
// its name, in list order. Every file's data is on the disk before its rename, as with a flush
// per file, for about the cost of one flush per batch.
//
// A v1.2 step whose changes wait in the batch is a deferred step. One rule keeps the result that
// of a run that applies every step at once: before a file is dispatched, every deferred step
// that may touch one of its names (MayShareNames, within its directory) is applied. Nothing
// else can tell a deferred step from an applied one: a step reads and renames only names of
// its own directory, and those begin with its file's name without the extension.
//
// The batch is the one place that opens the directories of its files: at a directory's first
// turn, as the walk saw it (see TakeTurn), and every step of the directory's files reaches their
// names through it. A directory is held open, and locked, from its first file's turn until its
// last deferred step is applied. The batch never waits for a lock while it holds another: when
// the lock it needs is busy, it applies every deferred step and releases every lock first, so
// that no two runs can wait for each other in a circle.
//
// When the run's memory budget is given, a file's steps begin only once the budget grants the
// bytes they will read (see MemoryBudget); the grant is held until the file's tree is freed. A
// batch waits for memory as it waits for a lock: with nothing deferred and no other directory's
// lock held. It never holds a grant while it waits for a lock.
//
// A file's report is handed on once its steps are applied, in the order of the files given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "driver/Backups.h"
#include "driver/Dispatch.h"
#include "driver/MemoryBudget.h"
#include "driver/Schedule.h"
#include "driver/Steps.h"
#include "driver/Turn.h"
#include "driver/Walk.h"
#include "platform/Directory.h"
#include "platform/TextFile.h"

// The flushes of whole file systems that the batches of a run share. A batch whose files must be
// on the disk joins the next flush of their file system to begin, whichever worker's batch runs
// it: while one flush runs, every batch that comes to wait is served together by the next one.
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

struct BatchOptions {
  bool sStepEnabled = true;
  bool pStepEnabled = true;
  std::size_t maxFiles = 64;                // deferred steps in one batch
  std::size_t maxBytes = 64 * 1024 * 1024;  // converted bytes waiting for the disk in one batch
  FileSystemFlushes* flushes = nullptr;     // null: each file is waited for by itself
  // The directories of the run's files, numbered as Convert is told them.
  const std::vector<ListedDirectory>* directories = nullptr;
  // By file index, the files whose failure was reported before the conversion began (by the
  // removal of old backups): each is handed on as failed without a turn. Null: none.
  const std::vector<bool>* failedBefore = nullptr;
  // The memory shared by the batches of a run's workers; null: files never wait for memory.
  MemoryBudget* memory = nullptr;
  // A check (the directories keep their changes in memory): each file's report tells what its
  // steps did under its name (FileReport::Foreseen), with the contents when keepTexts is set.
  bool foresee = false;
  bool keepTexts = false;
};

class ConversionBatch {
 public:
  ConversionBatch(const BatchOptions& options, FinishFile deliver);
  ConversionBatch(const ConversionBatch&) = delete;
  ConversionBatch& operator=(const ConversionBatch&) = delete;
  // Applies what is deferred.
  ~ConversionBatch();

  // Converts the file listed at index under its directory's lock; directory is the number of
  // the file's directory in BatchOptions::directories.
  // False when the run was asked to stop before the file's turn (its outcome is Stopped).
  bool Convert(std::size_t index, const WString& file, std::size_t directory);
  // Applies every deferred step, hands on every report and releases every lock.
  void Finish();

 private:
  struct Entry {
    std::size_t index = 0;
    std::size_t directory = 0;
    WString file;
    FileReport report;
    std::unique_ptr<V12Changes> deferred;  // the file's v1.2 step, until it is applied
    bool failedBeforeV12 = false;
    platform::ChangeLayer::Standing before;  // for a check: under the name before the steps
  };

  // Opens the file's directory and takes its lock at once where it is free; where another
  // holder has it, applies and hands on everything first (see the rule on waiting above), so
  // that the file's turn then waits for it with nothing deferred.
  void WaitForLockWithNothingDeferred(std::size_t directory);
  bool AnyDeferredNear(const WString& file, std::size_t directory) const;
  // Applies every deferred step: the one place where they reach the disk.
  void ApplyDeferred();
  // Closes the directories without deferred steps, their locks with them, but for keep's.
  void ReleaseIdleDirectories(std::size_t keep);
  void Deliver();
  // For a check, once the file's steps are all applied: what they did under its name.
  void Foresee(Entry& entry);
  // Takes the grant for the steps of the file about to begin, waiting for it where it must;
  // false when the run was asked to stop meanwhile.
  bool TakeMemory(const WString& file, std::size_t directory, const StepsAhead& ahead);
  // Gives the last file's grant back, once every deferred tree is freed.
  void GiveBackMemory();

  BatchOptions options_;
  FinishFile deliver_;
  // The files of one directory, under whatever paths it is listed, are all converted by one
  // batch: the backup names its steps give need be known to it alone.
  GivenBackups givenBackups_;
  // By number, the directories held open; declared before the entries, whose deferred steps
  // reach their files through them, so that they outlive those steps.
  std::map<std::size_t, platform::Directory> directories_;
  std::deque<Entry> entries_;  // in the order given, not yet handed on
  std::size_t deferredSteps_ = 0;
  std::size_t deferredBytes_ = 0;
  MemoryBudget::Grant memory_;  // the grant of the file converted last
};
