// Removal of the generated member functions of version 1.0 forms and the fix-ups of their
// Create, Destroy and Paint handlers.
#pragma once

#include "model/SaveTree.h"

// True when the tree is of version 1.0 and was fixed; false (nothing changed) otherwise.
bool FixGeneratedCode(SaveBlock& root);

// Replaces every line of the code block that contains searched (anywhere, with letter case) as
// a whole by replacement, or by the empty line when replacement is null.
void ReplaceLines(SaveCode& code, const char* searched, const char* replacement);
