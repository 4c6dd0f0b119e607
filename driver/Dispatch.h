// The version dispatch: the first line of a save file decides which conversion steps it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "driver/Backups.h"
#include "driver/Steps.h"
#include "foundation/WString.h"

enum class FileOutcome {
  Done,     // converted, or left alone (an unknown version, a backup in the way)
  Failed,   // the file cannot be opened, it is empty, or a step failed
  Stopped,  // the run was asked to stop between the S step and the P step of a beta file
};

// What the dispatch of one file came to. The S and P steps of a beta file have changed the disk
// by the time it returns; the v1.2 step only describes its changes (see V12Changes), and its
// outcome is known once they are applied.
struct Dispatched {
  FileOutcome outcome = FileOutcome::Done;
  // The v1.2 step's changes, still to be applied; null when the file got no v1.2 step.
  std::unique_ptr<V12Changes> v12;
  // The file counts as failed whatever its v1.2 step comes to (a compound file was not
  // converted in its P step).
  bool failedBeforeV12 = false;
};

// What the steps of a file are about to read, told before the first of them reads the file.
struct StepsAhead {
  std::uint64_t fileBytes = 0;  // the size of the file as its first line was read
  bool compoundFiles = false;   // a P step may convert compound files beside it
};
// Lets the steps of a file begin (true), possibly after a wait; false when the run was asked to
// stop meanwhile: the file is then left as it is, Stopped.
using BeforeSteps = std::function<bool(const StepsAhead&)>;

// Reads the file's first line and runs the chain of steps it calls for:
//   "Norva Save Format v1.0T"               S step, P step, then the v1.2 step
//   "Save Format v1.0", beside a '$' backup whose first line is the beta line
//                                            (a beta chain that stopped after its S step)
//                                            P step, then the v1.2 step
//   "Save Format v1.1" / "Save Format v1.2"  v1.2 step
//   "Save Format v1.3"                       the v1.2 step again, main form rename left out
// Any other first line is reported and left alone (not a failure). A file that cannot be
// opened, is larger than the largest file that is read, or is empty, fails with E01. file is an
// entry of directory, named as the report names it; every step reaches the files through the
// directory (see Steps.h). beforeSteps, when given, is asked once the first line has told which
// steps run.
Dispatched DispatchFile(const platform::Directory& directory, const WString& file,
                        WString& errorText, bool sStepEnabled, bool pStepEnabled,
                        const BeforeSteps& beforeSteps = {});

// Dispatches the file and applies its v1.2 step's changes at once. given: where the run notes
// the backup names its v1.2 steps give (see ApplyV12Changes).
FileOutcome ConvertFileNow(const platform::Directory& directory, const WString& file,
                           WString& errorText, bool sStepEnabled, bool pStepEnabled,
                           GivenBackups* given);

// False, with the E01 diagnostic of DispatchFile composed in errorText, when the file cannot be
// opened, is too large or is empty.
bool FirstLineReadable(const platform::Directory& directory, const WString& file,
                       WString& errorText);

// True when the file's first line is that of a beta file, which the S step rewrites.
bool IsBetaFile(const platform::Directory& directory, const WString& file);

// True when the file's first line is that of the current version, v1.3.
bool IsAtCurrentVersion(const platform::Directory& directory, const WString& file);
