// The check mode (-n): a run that changes nothing in the tree. The run's own steps take every
// listed file, on the run's job count, through directories that keep every write, rename and
// removal in memory (see FileList::KeepChangesInMemory): each step reads what the ones before
// it left, as in the tree, and decides as it would there. The file is listed on standard output
// when the run would change its content; the lines a run would print for it reach the standard
// error stream when the run would fail on it or leave it unconverted with a warning; the report
// lines of files that would convert cleanly are left out. With --diff, standard output gets the
// changes themselves in place of the list (see driver/ChangeDiff.h).
#pragma once

#include "driver/Dispatch.h"
#include "driver/Schedule.h"
#include "foundation/WString.h"

// What a check writes on standard output.
enum class CheckOutput {
  List,  // the path of every file whose content a run would change, one a line
  Diff,  // the diff of every such file, and a line for every compound file a run would rewrite
};

class CheckRun {
 public:
  explicit CheckRun(CheckOutput output) : output_(output) {}
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;

  // Tells what the run would do with the file, from the report of its steps (with what they
  // did under its name), in list order. The outcome is the run's, or Failed when the diff
  // cannot be written (its line printed).
  FileOutcome Tell(const WString& file, const FileReport& report);

  // True when a run would change the content of at least one listed file.
  bool AnyChange() const { return anyChange_; }

 private:
  const CheckOutput output_;
  bool anyChange_ = false;
};
