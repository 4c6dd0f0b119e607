// A listed file's turn. Two runs over one tree, or over overlapping trees, must not convert the
// same file at the same time: one would remove the backup that the other has just made, the only
// copy of a file that failed to load. So a file is touched only while the run holds the exclusive
// lock of the file's directory; the runs then take each file one after the other, and the later
// one finds it as a run started after the first would. A run never waits for a lock while it
// holds another, so no two runs can wait for each other in a circle.
//
// Everything a turn and the steps after it do in the directory goes through the directory held
// open (platform::Directory), opened as the walk saw it: a directory swapped for another, or for
// a symbolic link, after the walk is never entered. Anyone who can open a directory can lock
// it, so the wait for the lock is bounded.
#pragma once

#include <chrono>

#include "driver/Dispatch.h"
#include "driver/Walk.h"
#include "foundation/WString.h"
#include "platform/Directory.h"

// How long a turn waits at most for the lock of a directory that another process holds; the
// file then fails with E16 and the run goes on.
constexpr std::chrono::seconds kLockWaitLimit{30};

enum class TurnOutcome {
  Ready,  // the lock is held and the file stands under its name
  Gone,   // the file no longer stands under its name (moved to its backup, or removed)
  Link,   // a symbolic link stands under the name: it is not followed, nor touched
  // The file fails, its line printed: the directory is not the one the walk saw (E17), it stayed
  // locked by another process for kLockWaitLimit (E16), or it cannot be locked (E01).
  Failed,
  Stopped,  // a stop was asked for before or while waiting for the lock
};

// Whether a turn that meets a symbolic link prints its W16 line. The file's own turn does; the
// removal of old backups before the conversion passes a link over in silence, so that its line
// stands once, in its place among the report lines.
enum class LinkNotice { Printed, Silent };

// Opens the directory the walk listed, as the walk saw it (see platform::Directory::OpenAs).
// False when it cannot be opened or is another directory now. Where the listed directory keeps
// its changes in memory, the opened directory keeps them in its layer.
bool OpenListedDirectory(const ListedDirectory& listed, platform::Directory& directory);

// Opens the file's directory into directory unless it is open already (a directory that is not
// what the walk saw fails the file with E17), waits for its lock unless it holds it already
// (polling, so that a stop request is seen at once; at most kLockWaitLimit), then checks that
// the file is still there: a run that met it first may have moved it to its backup name, and a
// run started now would not even list it, so neither does this one touch it (nor its backups).
// A name that is a symbolic link at that moment is refused: reading through it would convert a
// file that may lie outside the tree, or that has a turn of its own under its own name, and the
// backup would take the link's place.
TurnOutcome TakeTurn(const WString& file, const ListedDirectory& listed,
                     platform::Directory& directory, WString& errorText,
                     LinkNotice notice = LinkNotice::Printed);

// What a listed file comes to when its turn is not Ready: a file gone is done with (it is not
// listed by a run started now either), and so is a link (its warning is no failure); a
// directory that cannot be had fails it, a stop stops it.
FileOutcome OutcomeOfMissedTurn(TurnOutcome turn);
