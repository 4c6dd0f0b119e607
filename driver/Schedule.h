// Runs the conversion of many files on several threads with the result of running them one by
// one: files of one group (the files of one directory, which may share a backup name or a
// compound file) run one after the other in list order on one thread, different groups run at
// once, and each file's report is handed on in list order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "driver/Dispatch.h"

// What the conversion of one file left: its outcome and the report lines it printed.
struct FileReport {
  DispatchOutcome outcome = DispatchOutcome::Done;
  std::string text;
};

// The threads worth starting for a run of `jobs` jobs over `groupCount` groups: never more than
// there are groups, at least one.
unsigned WorkerCount(unsigned jobs, std::size_t groupCount);

// Runs convert(i) for every file i of groupOf (groupOf[i] is the group of file i) on `workers`
// threads, and calls deliver(i, report) on the calling thread for every file in index order,
// each as soon as it and every file before it are done. convert must be safe to call from several
// threads at once for files of different groups. Groups with more files are started first, so
// that a big directory does not begin last; the order of the reports is not affected.
void RunFileGroups(const std::vector<std::size_t>& groupOf, unsigned workers,
                   const std::function<FileReport(std::size_t)>& convert,
                   const std::function<void(std::size_t, FileReport&)>& deliver);
