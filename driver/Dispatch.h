// The version dispatch: the first line of a save file decides which conversion steps it needs.
#pragma once

#include "driver/Steps.h"
#include "foundation/WString.h"

enum class DispatchOutcome {
  Done,     // converted, or left alone as an unknown version
  Failed,   // the file cannot be opened, it is empty, or a step failed
  Stopped,  // the run was asked to stop between the S step and the P step of a beta file
  Left,     // the v1.2 step was left to be finished later: its outcome is the file's
};

// Reads the file's first line and runs the chain of steps it calls for:
//   "Norva Save Format v1.0T"               S step, P step, then the v1.2 step
//   "Save Format v1.0", beside a '$' backup whose first line is the beta line
//                                            (a beta chain that stopped after its S step)
//                                            P step, then the v1.2 step
//   "Save Format v1.1" / "Save Format v1.2"  v1.2 step
//   "Save Format v1.3"                       the v1.2 step again, main form rename left out
// Any other first line is reported and left alone (not a failure). A file that cannot be
// opened, or is empty, fails with E01. With pending non-null, the v1.2 step may be left there to
// be finished later (see RunV12Step), and a beta chain may be handed to it whole (see
// PendingSteps::TakeBetaChain), both Left; a file whose v1.2 step was left but which has failed
// already (its compound file was not converted) is Failed. given: where the run notes the
// backup names its v1.2 steps give (see RunV12Step).
DispatchOutcome DispatchFile(const WString& file, WString& errorText, bool sStepEnabled,
                             bool pStepEnabled, PendingSteps* pending = nullptr,
                             GivenBackups* given = nullptr);

// The beta chain of a file whose first line calls for one, and then its v1.2 step, all of them
// finished before it returns: the S step and the P step, or with resumeAtPStep (the S step's
// output of a run that stopped) the P step alone.
DispatchOutcome RunBetaFile(const WString& file, WString& errorText, bool sStepEnabled,
                            bool pStepEnabled, bool resumeAtPStep, GivenBackups* given = nullptr);

// False, with the E01 diagnostic of DispatchFile composed in errorText, when the file cannot be
// opened or is empty.
bool FirstLineReadable(const WString& file, WString& errorText);

// True when the file's first line is that of the current version, v1.3.
bool IsAtCurrentVersion(const WString& file);
