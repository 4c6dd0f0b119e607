// The check mode (-n): a run that changes nothing in the tree. Every listed file is taken
// through the steps that a run with the same switches would take it through, on private copies
// of the file and of the files beside it that share its name (its backups, its compound files),
// made in a scratch directory outside the tree, so that every step decides from what it finds
// as it would in the tree. The file is listed on standard output when the run would change its
// content; the lines a run would print for it reach the standard error stream, naming the
// tree's paths, when the run would fail on it or leave it unconverted with a warning; the
// report lines of files that would convert cleanly are left out. With --diff, standard output
// gets the changes themselves in place of the list (see driver/ChangeDiff.h).
#pragma once

#include <memory>

#include "driver/Dispatch.h"
#include "driver/Walk.h"
#include "foundation/WString.h"
#include "platform/Directory.h"

// What a check writes on standard output.
enum class CheckOutput {
  List,  // the path of every file whose content a run would change, one a line
  Diff,  // the diff of every such file, and a line for every compound file a run would rewrite
};

class CheckRun {
 public:
  explicit CheckRun(CheckOutput output = CheckOutput::List);
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;
  // Removes the scratch directory with every copy in it.
  ~CheckRun();

  // Makes the scratch directory. backupsRemoved: the run was asked (-x) to remove the backups
  // of every listed file before converting, so their copies are left out. False, with the
  // diagnostic composed in errorText, when no scratch directory can be made.
  bool Start(const FileList& files, bool backupsRemoved, WString& errorText);

  // Takes one listed file through its steps on the copies; the outcome is the one a run would
  // have. Copies made for an earlier file are used again, changed as that file's steps left
  // them, so that a file listed twice, or a compound file named by two forms, meets what a run
  // would meet.
  // The file is an entry of directory, the tree's directory held open for its turn.
  FileOutcome CheckFile(const platform::Directory& directory, const WString& file,
                        WString& errorText, bool sStepEnabled, bool pStepEnabled);

  // True when a run would change the content of at least one listed file.
  bool AnyChange() const { return anyChange_; }

 private:
  struct Copies;
  std::unique_ptr<Copies> copies_;
  const CheckOutput output_;
  bool anyChange_ = false;
};
