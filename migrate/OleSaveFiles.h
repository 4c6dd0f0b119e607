// The object lists of the OLE compound files beside a form: every "OleSaveFile" item of a loaded
// form names a compound file whose "WOleObjectList" stream is rewritten, in place, from the beta
// record layout into the layout of version 1.0 and later.
//
//   old layout  {n, word} then n records of 48 bytes
//   new layout  {12, n, word} then n records {56, the 48 bytes of the old record, 0}
//
// All numbers are unsigned 32-bit little-endian.
#pragma once

#include "foundation/WString.h"
#include "model/SaveTree.h"

// Converts the compound file of every "OleSaveFile" item under the root's "Object" blocks and
// their "ComponentData" blocks, walking every level from its last child to its first. Stops at
// the first item that fails; the items not yet visited keep their files as they are. True when
// every item met was converted (also when there is none). loadedPath is the path of the file the
// tree was read from.
bool ConvertOleSaveFiles(const WString& loadedPath, const SaveBlock& root);

// Converts the compound file that value names beside loadedPath: loadedPath with its extension
// replaced by value ("." put in front unless value begins with one; an empty value gives no
// extension). A value holding a path separator is refused, so that no name can reach outside
// the form's directory. Prints "O converted <path>" on success, "<value> -- E12: ..." on failure.
bool ConvertOleSaveFile(const WString& loadedPath, const WString& value);

// Rewrites the object list of one compound file. False, leaving the file byte for byte as it
// was, when the file cannot be opened exclusively, is of another class, has no object list,
// holds a list whose length is not exactly that of its record count in the old layout (a list
// already converted is one of them), or when the changed file cannot be committed.
bool ConvertOleObjectList(const char* compoundPath);
