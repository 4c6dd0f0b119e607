// Runs the conversion of many files on several threads with the result of running them one by
// one: files of one group (the files of one directory, which may share a backup name or a
// compound file) run one after the other in list order on one thread, different groups run at
// once, and each file's report is handed on in list order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/Dispatch.h"

// What the conversion of one file left: its outcome and the report lines it printed.
struct FileReport {
  FileOutcome outcome = FileOutcome::Done;
  std::string text;
  // For a check, which keeps the run's changes in memory: what the file's steps did under its
  // name (see BatchOptions::foresee).
  struct Foreseen {
    bool stepsRan = false;          // the file's turn came and its steps ran
    bool atCurrentVersion = false;  // it stood at the current version before them
    bool changed = false;           // what stands under its name after them is another content
    bool removed = false;           // nothing stands under its name after them
    // With texts kept, for a changed file: its content before and after the steps (null: none).
    std::shared_ptr<const std::string> before;
    std::shared_ptr<const std::string> after;
  } foreseen;
};

// The threads worth starting for a run of `jobs` jobs over `groupCount` groups: never more than
// there are groups, at least one.
unsigned WorkerCount(unsigned jobs, std::size_t groupCount);

// A worker's source of files: the files of the next group, in index order; empty when every
// group has been handed out.
using NextGroup = std::function<std::vector<std::size_t>()>;
// Hands over the report of file i once the file is done. Safe to call from any worker.
using FinishFile = std::function<void(std::size_t, FileReport)>;

// Runs work(next, finish) once on each of up to `workers` threads of the run's pool; work
// converts the files that next hands it and calls finish once for each, in any order, at the
// latest before it returns.
// groupOf[i] is the group of file i. deliver(i, report) is called on the calling thread for every
// file in index order, each as soon as it and every file before it are finished. Groups with more
// files are handed out first, so that a big directory does not begin last; the order of the reports
// is not affected.
void RunFileGroups(const std::vector<std::size_t>& groupOf, unsigned workers,
                   const std::function<void(const NextGroup&, const FinishFile&)>& work,
                   const std::function<void(std::size_t, FileReport&)>& deliver);
