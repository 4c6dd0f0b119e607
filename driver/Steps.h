// The conversion steps. Each step moves the file to its backup name, writes the converted file
// under the file's own name, and reports the outcome in one line:
//   S step     beta text rewrite into a version 1.0 file            backup mark '$'
//   P step     tree step of a former beta file (generated code)     backup mark '#'
//   v1.2 step  tree step of every known version, written as v1.3    backup mark '#'
//
// The S and P steps change the disk as they go: each reads what the one before it left. The
// v1.2 step, the one every file takes, only describes its changes (V12Changes): the converted
// text written beside the file, the rename of the file to its backup name and of the converted
// text to the file's name, and the lines that each outcome prints. Applying them is left to the
// caller, so that the flushes of many files can be one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/WString.h"
#include "platform/Directory.h"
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

// Every step works on a file of a directory held open, named by its path as the report names
// it: each name a step reads, creates, renames or removes (the file, its backups, its temporary
// file, the compound files beside it) is an entry of that directory, reached through it.

// The S step and then the P step, each when enabled. A step that fails puts the file back from
// its backup and prints its diagnostic; the P step still runs after a failed S step. When the
// run is asked to stop during the S step, the chain ends after it; the file then stands as a
// version 1.0 file beside its '$' backup, which a later run resumes.
ChainOutcome RunBetaChain(const platform::Directory& directory, const WString& file,
                          WString& errorText, bool sStepEnabled, bool pStepEnabled);

// The beta chain from its P step on, for a version 1.0 file that an earlier run's S step wrote
// before that run stopped.
ChainOutcome ResumeBetaChainAtPStep(const platform::Directory& directory, const WString& file,
                                    WString& errorText, bool pStepEnabled);

// What a v1.2 step changes, not yet applied. The file still stands under its name; when the
// conversion got that far, the converted text stands written under its temporary name, its data
// on the way to the disk.
struct V12Changes {
  V12Changes();
  V12Changes(const V12Changes&) = delete;
  V12Changes& operator=(const V12Changes&) = delete;
  ~V12Changes();  // waits for the tree to be freed (see TakeBackFreedTree)

  enum class Stage {
    Unchanged,         // converting gives the file's own bytes: nothing is to change
    SourceUnreadable,  // the loader could not open the file or refused its version line
    LoadErrors,        // the load errors are in report
    TargetNotCreated,  // the temporary file could not be created
    WriteFailed,       // a write or the flush of the converted text failed
    OutOfMemory,       // the conversion's memory could not be had; nothing was written
    Written,           // the converted text is written, its data on the way to the disk
  };

  WString file;
  WString backup;
  std::string report;  // what the load and the passes printed
  Stage stage = Stage::SourceUnreadable;
  std::unique_ptr<platform::TextOutput> output;
  std::size_t bytes = 0;  // the size of the converted text
  // The large tree the text was converted from, being freed on a thread of the run's pool
  // beside the write and the wait for the disk; the step's own thread takes back what it freed.
  std::unique_ptr<TreeDisposal> freeing;
};

// Waits until the tree of the step's file is freed, and gives what it freed to this thread, for
// the next tree this thread loads. Call it on the thread that described the step, before that
// thread loads another file; does nothing once done.
void TakeBackFreedTree(V12Changes& changes);

// Converts a file of version 1.0 or later to version 1.3, in memory, and writes the converted
// text beside the file unless it is byte for byte what the file holds (which only a file
// already at v1.3 can give). Nothing under the file's or the backup's name changes.
// skipMainFormRename leaves out the last pass, for files that were already at v1.3.
// The converted file takes the permissions of the open file its content was read from. The
// directory must stay open until the changes are applied or dropped.
std::unique_ptr<V12Changes> DescribeV12Step(const platform::Directory& directory,
                                            const WString& file, WString& errorText,
                                            bool skipMainFormRename);

// The two halves of applying a v1.2 step: WaitForV12Data waits until the converted text is on
// the disk; ApplyV12Changes then moves the file to its backup name (replacing an old backup),
// gives the converted text the file's name, and prints the step's lines. A backup name that the
// run has given to another file's backup (noted in given, when not null) leaves the file as it
// stands instead (E14). True when the step succeeded. fileSystemFlushed: a flush of the whole
// file system that holds the file succeeded after the text was written, so that only the file's
// own result is left to check.
void WaitForV12Data(V12Changes& changes, bool fileSystemFlushed = false);
bool ApplyV12Changes(const platform::Directory& directory, V12Changes& changes,
                     GivenBackups* given);

// The paths of the compound files whose object lists the P step converts beside file, a version
// 1.0 file of directory (the S step's output), in the order the P step meets them: file is
// loaded as the P step loads it. None when it does not load (its load errors are printed).
// Throws std::bad_alloc when the memory to load it cannot be had.
std::vector<WString> CompoundFilesNamedBy(const platform::Directory& directory,
                                          const WString& file);

// Whether the steps of two files of one directory may touch a common name. Every name a step of
// a file touches begins with the file's name without its extension: the file itself, its
// backups, its temporary file, and the compound files a form names (the form's name with
// another extension). Two files whose such stems are not one the start of the other (letter
// case aside, for systems that ignore it) can therefore never meet, whatever order their steps
// take.
bool MayShareNames(const WString& file, const WString& other);
