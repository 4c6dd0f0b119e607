// The conversion steps. Each step moves the file to its backup name, writes the converted file
// under the file's own name, and reports the outcome in one line:
//   S step     beta text rewrite into a version 1.0 file            backup mark '$'
//   P step     tree step of a former beta file (generated code)     backup mark '#'
//   v1.2 step  tree step of every known version, written as v1.3    backup mark '#'
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/WString.h"
#include "platform/TextFile.h"

class GivenBackups;
class TreeDisposal;

enum class ChainOutcome {
  Succeeded,
  // The file converted, but a compound file beside it did not (E12 printed): the file goes on to
  // the v1.2 step like a converted one, and counts as failed.
  SucceededButOleFailed,
  Failed,
  EndedEarly,  // a backup already existed (W07); no later step runs
  Stopped,     // the S step converted, then the run was asked to stop: the P step did not run
};

// The S step and then the P step, each when enabled. A step that fails puts the file back from
// its backup and prints its diagnostic; the P step still runs after a failed S step. When the
// run is asked to stop during the S step, the chain ends after it; the file then stands as a
// version 1.0 file beside its '$' backup, which a later run resumes.
ChainOutcome RunBetaChain(const WString& file, WString& errorText, bool sStepEnabled,
                          bool pStepEnabled);

// The beta chain from its P step on, for a version 1.0 file that an earlier run's S step wrote
// before that run stopped.
ChainOutcome ResumeBetaChainAtPStep(const WString& file, WString& errorText, bool pStepEnabled);

// The last part of a v1.2 step left to be done later, together with other files' (a flush of many
// files at once costs about as much as the flush of one): the converted text stands written under
// its temporary name, its data on the way to the disk, while the file itself still stands under
// its name. The step's lines are printed when it is finished.
struct PendingV12Step {
  PendingV12Step();
  PendingV12Step(PendingV12Step&&) noexcept;
  PendingV12Step& operator=(PendingV12Step&&) noexcept;
  ~PendingV12Step();  // waits for the tree to be freed (see TakeBackFreedTree)

  enum class Stage {
    SourceUnreadable,  // the loader could not open the file or refused its version line
    LoadErrors,        // the load errors are in report
    TargetNotCreated,  // the temporary file could not be created
    WriteFailed,       // a write or the flush of the converted text failed
    Written,           // the converted text is written, its data on the way to the disk
  };

  WString file;
  WString backup;
  GivenBackups* given = nullptr;  // where the run notes the backup names it gives, if anywhere
  std::string report;             // what the load and the passes printed
  Stage stage = Stage::SourceUnreadable;
  std::unique_ptr<platform::TextOutput> output;
  std::size_t bytes = 0;  // the size of the converted text
  // The large tree the text was converted from, being freed on a thread of its own. It goes on
  // beside the wait for the disk; the step's own thread takes back what it freed.
  std::unique_ptr<TreeDisposal> freeing;
};

// Waits until the tree of the step's file is freed, and gives what it freed to this thread, for
// the next tree this thread loads. Call it on the thread that ran the step, before that thread
// loads another file; does nothing once done.
void TakeBackFreedTree(PendingV12Step& step);

// Where the v1.2 step may leave its last part.
class PendingSteps {
 public:
  virtual ~PendingSteps() = default;
  // Takes over a step to be finished later, in the order the steps were left.
  virtual void Leave(PendingV12Step step) = 0;
  // Finishes every step left so far. A step calls it before it changes anything on the disk at
  // once: a step left earlier may rename a file to the same backup name.
  virtual void FinishAll() = 0;
  // Finishes every step left so far when one of them may touch a name that a step of file
  // touches (see MayShareNames); steps of other files are left as they are.
  virtual void FinishAllNear(const WString& file) = 0;
  // Takes over the whole beta chain of file (its S and P steps, or its P step alone with
  // resumeAtPStep, and then its v1.2 step) to be run beside the steps that come after it: the
  // chain waits for the disk after each step, and the files after it need not wait with it. True
  // when taken; the chain's outcome and lines then arrive with the file's report. False: the
  // caller runs the chain itself.
  virtual bool TakeBetaChain(const WString& /*file*/, bool /*resumeAtPStep*/) { return false; }
};

// Whether the steps of two files may touch a common name. Every name a step of a file touches
// begins with the file's path without its extension: the file itself, its backups, its
// temporary file, and the compound files a form names (the form's path with another
// extension). Two files whose such stems are not one the start of the other (letter case
// aside, for systems that ignore it) can therefore never meet, whatever order their steps take.
bool MayShareNames(const WString& file, const WString& other);

enum class V12Outcome { Succeeded, Failed, Left };

// Converts a file of version 1.0 or later to version 1.3. The file is converted in memory first:
// when that gives exactly the bytes it holds (which only a file already at v1.3 can, so only such
// a file is compared), the file and its backup stay as they are; otherwise
// the converted text is written beside the file, and once it is on the disk the file replaces an
// old '#' backup and the converted file takes its name. After a failure the file's content stays
// under its backup name. skipMainFormRename leaves out the last pass, for files that were already
// at v1.3. With pending non-null, a step that gets as far as writing the converted text is left
// there (Left) instead of waiting for the disk. With given non-null, the step refuses (E14) a
// backup name that the run has given to another file's backup, and notes the one it gives.
V12Outcome RunV12Step(const WString& file, WString& errorText, bool skipMainFormRename,
                      PendingSteps* pending = nullptr, GivenBackups* given = nullptr);

// The two halves of finishing left steps: WaitForV12Data waits until the converted text of the
// step is on the disk, FinishV12Step then moves the file to its backup name, gives the converted
// file its name and prints the step's lines; a backup name that the run has given to another
// file's backup leaves the file as it stands instead (E14). True when the step succeeded.
// fileSystemFlushed: a flush of the whole file system that holds the file succeeded after the text
// was written, so that only the file's own result is left to check.
void WaitForV12Data(PendingV12Step& step, bool fileSystemFlushed = false);
bool FinishV12Step(PendingV12Step& step);
