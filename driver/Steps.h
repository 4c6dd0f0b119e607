// The conversion steps. Each step moves the file to its backup name, writes the converted file
// under the file's own name, and reports the outcome in one line:
//   S step     beta text rewrite into a version 1.0 file            backup mark '$'
//   P step     tree step of a former beta file (generated code)     backup mark '#'
//   v1.2 step  tree step of every known version, written as v1.3    backup mark '#'
#pragma once

#include "foundation/WString.h"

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

// Converts a file of version 1.0 or later to version 1.3. The file is converted in memory first:
// when that gives exactly the bytes it holds, the file and its backup stay as they are; otherwise
// the file replaces an old '#' backup and the converted file takes its name. After a failure the
// file's content stays under its backup name. skipMainFormRename leaves out the last pass, for
// files that were already at v1.3.
bool RunV12Step(const WString& file, WString& errorText, bool skipMainFormRename);
