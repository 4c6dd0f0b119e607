// The object lists of the OLE compound files beside a form: every "OleSaveFile" item of a loaded
// form names a compound file whose "WOleObjectList" stream is rewritten from the beta record
// layout into the layout of version 1.0 and later; the file as it was is kept beside it, under
// its name followed by "~".
//
//   old layout  {n, word} then n records of 48 bytes
//   new layout  {12, n, word} then n records {56, the 48 bytes of the old record, 0}
//
// All numbers are unsigned 32-bit little-endian.
#pragma once

#include <vector>

#include "foundation/WString.h"
#include "model/SaveTree.h"
#include "platform/Directory.h"

// What follows a compound file's name in the name of its backup, the file as it was before its
// object list was converted.
inline constexpr const char* kCompoundBackupMark = "~";

// Converts the compound file of every "OleSaveFile" item under the root's "Object" blocks and
// their "ComponentData" blocks, walking every level from its last child to its first. Stops at
// the first item that fails; the items not yet visited keep their files as they are. True when
// every item met was converted (also when there is none). loadedPath is the path of the file the
// tree was read from, an entry of directory, beside which the compound files are reached.
bool ConvertOleSaveFiles(const platform::Directory& directory, const WString& loadedPath,
                         const SaveBlock& root);

// The paths of the compound files that the "OleSaveFile" items of the root name beside
// loadedPath, in the order ConvertOleSaveFiles meets them, all of them (none stops the walk); a
// value that holds a path separator names none.
std::vector<WString> CompoundFilePaths(const WString& loadedPath, const SaveBlock& root);

// Why an object list was not converted. Each reason has its words in the E12 line
// (OleListFailureText).
enum class OleListFailure {
  None,
  NoSuchFile,
  NotACompoundFile,
  AnotherClass,
  NoObjectList,
  UnexpectedSize,  // the list's length is not that of its record count in the old layout
  HeldElsewhere,
  SymbolicLink,
  NameLeavesDirectory,  // the value holds a path separator: nothing was opened
  SystemError,          // a read or the commit failed: errorNumber tells why
};

struct OleListResult {
  OleListFailure failure = OleListFailure::None;
  int errorNumber = 0;  // the system's error behind a SystemError
};

// The reason as the E12 line gives it: the system's text for a SystemError.
WString OleListFailureText(const OleListResult& result);

// Converts the compound file that value names beside loadedPath: loadedPath with its extension
// replaced by value ("." put in front unless value begins with one; an empty value gives no
// extension). A value holding a path separator is refused, so that no name can reach outside
// the form's directory. Prints "O converted <path>" on success, and on failure
// "<path> -- E12: could not convert Ole save file -- <reason>", where the path is the value
// itself when it was refused before a path was made.
// backupNamed: the form names another compound file under this one's backup name; the file is
// then refused with the system's "file exists", nothing opened, so that neither file is lost.
bool ConvertOleSaveFile(const platform::Directory& directory, const WString& loadedPath,
                        const WString& value, bool backupNamed = false);

// Rewrites the object list of one compound file. Any failure leaves the file (and, for a name
// that is a symbolic link, the link and what it leads to) byte for byte as it was: a file that
// is missing, not a compound file, held open elsewhere, a symbolic link or of another class; one
// without an object list, or with a list whose length is not exactly that of its record count
// in the old layout (a list already converted is one of them); a failed read or commit. The
// rewritten file keeps the permissions of the one read. Before the new file takes the name, the
// old one is renamed to the name followed by "~", replacing a file or a symbolic link (as
// itself) that stands there; a directory there fails the commit. Only a converted file gets a
// backup, so a second run, which refuses the converted list, leaves both as they are.
OleListResult ConvertOleObjectList(const platform::Directory& directory, const char* name);
// The same for a path, in the working directory.
OleListResult ConvertOleObjectList(const char* compoundPath);
