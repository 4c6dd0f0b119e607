// Removal of the generated member functions of version 1.0 forms and the fix-ups of their
// Create, Destroy and Paint handlers.
#pragma once

#include "model/SaveTree.h"

// True when the tree was read from a file of version 1.0 and was fixed; false (nothing changed)
// for any other version.
bool FixGeneratedCode(SaveBlock& root, SaveVersion version);

// What ReplaceLines puts in place of the searched text. The defaults empty a line that holds
// the searched text alone and cut the text out of a line that holds other code too.
struct LineReplacement {
  const char* line = "";     // the whole of a line that holds the text alone, among blanks/tabs
  const char* inPlace = "";  // each occurrence on a line that holds other code too
  const char* endNote = "";  // appended to such a line unless it ends with a backslash
};

// Changes every line of the code block that contains searched (anywhere, with letter case).
// A line that holds it once and otherwise only blanks and tabs becomes replacement.line; on any
// other line each occurrence becomes replacement.inPlace, the rest of the line stays, and
// replacement.endNote is appended unless the line continues a macro (its last character that
// is no blank or tab is a backslash). An empty searched text changes nothing.
void ReplaceLines(SaveCode& code, const char* searched, const LineReplacement& replacement = {});
