// The version dispatch: the first line of a save file decides which conversion steps it needs.
#pragma once

#include "foundation/WString.h"

// Reads the file's first line and runs the chain of steps it calls for:
//   "Norva Save Format v1.0T"               S step, P step, then the v1.2 step
//   "Save Format v1.1" / "Save Format v1.2"  v1.2 step
//   "Save Format v1.3"                       the v1.2 step again, main form rename left out
// An unknown first line is reported and left alone (not a failure). False when the file
// failed: it cannot be opened, it is empty, or a step failed.
bool DispatchFile(const WString& file, WString& errorText, bool sStepEnabled, bool pStepEnabled);
