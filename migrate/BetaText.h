// The text rewrite of a beta save file ("Norva Save Format v1.0T") into a version 1.0 file.
#pragma once

#include "foundation/WString.h"

// Rewrites source into target line by line. True when the whole source was converted and
// written; on failure errorText holds the diagnostic and nothing is printed.
bool ConvertBetaText(const char* sourcePath, const char* targetPath, WString& errorText);
