// A listed file's turn. Two runs over one tree, or over overlapping trees, must not convert the
// same file at the same time: one would remove the backup that the other has just made, the only
// copy of a file that failed to load. So a file is touched only while the run holds the exclusive
// lock of the file's directory; the runs then take each file one after the other, and the later
// one finds it as a run started after the first would. A run never waits for a lock while it
// holds another, so no two runs can wait for each other in a circle.
#pragma once

#include "driver/Dispatch.h"
#include "foundation/WString.h"
#include "platform/FileLock.h"

// The directory whose lock guards a file: the file's path up to its last separator.
WString DirectoryOf(const WString& file);

enum class TurnOutcome {
  Ready,    // the lock is held and the file stands under its name
  Gone,     // the file no longer stands under its name (moved to its backup, or removed)
  Link,     // a symbolic link stands under the name: it is not followed, nor touched
  Failed,   // the directory cannot be locked (the diagnostic was printed)
  Stopped,  // a stop was asked for before or while waiting for the lock
};

// How a turn waits for a lock that another run holds.
enum class LockWait {
  Blocking,  // in the system's wait, which a stop signal interrupts: for a run on one thread
  // In short sleeps between attempts, looking for a stop request after each: for a worker
  // thread, which the signal may well not reach.
  Polling,
};

// Whether a turn that meets a symbolic link prints its W16 line. The file's own turn does; the
// removal of old backups before the conversion passes a link over in silence, so that its line
// stands once, in its place among the report lines.
enum class LinkNotice { Printed, Silent };

// Waits for the lock of the file's directory (unless lock holds it already), then checks that
// the file is still there: a run that met it first may have moved it to its backup name, and a
// run started now would not even list it, so neither does this one touch it (nor its backups).
// A name that is a symbolic link at that moment is refused: reading through it would convert a
// file that may lie outside the tree, or that has a turn of its own under its own name, and the
// backup would take the link's place.
// directory is the directory that holds the file, as the walk knows it.
TurnOutcome TakeTurn(const WString& file, const WString& directory, platform::FileLock& lock,
                     WString& errorText, LockWait wait = LockWait::Blocking,
                     LinkNotice notice = LinkNotice::Printed);

// What a listed file comes to when its turn is not Ready: a file gone is done with (it is not
// listed by a run started now either), and so is a link (its warning is no failure); a lock that
// cannot be had fails it, a stop stops it.
FileOutcome OutcomeOfMissedTurn(TurnOutcome turn);
