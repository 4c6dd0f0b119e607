// Putting a tree back as it was before runs converted it (--undo). For every listed save file F
// (the walk lists those that stand, and those that stand no more beside a backup of theirs: see
// LoneBackups::ListTheirFiles):
//   - F is put back from its '$' backup when that stands, and its '#' backup, which holds a
//     step's output, is removed; else F is put back from its '#' backup;
//   - once F is put back from its '$' backup, every compound file C that the beta form names is
//     put back from "C~" where that stands.
// Only what the tool made is undone. A file that stands is put back only when it holds what a
// run with the step switches given leaves under its name when it starts from the backup: after
// any of the run's steps, as a run stopped or killed between two steps leaves it; for C, what
// the conversion of its object list makes of "C~". Any other content is left as it is, with
// W15, and that is no failure. A file that does not stand is put back.
//
// The files are taken one after the other on the calling thread, each under its directory's
// lock (see TakeTurn), and everything is done through the directory held open. What a run would
// leave is found by the run's own steps on the directory with its changes kept in memory
// (platform::ChangeLayer): nothing of that reaches the disk.
#pragma once

#include "driver/Walk.h"

struct UndoOptions {
  // The step switches of the run that is undone.
  bool sStepEnabled = true;
  bool pStepEnabled = true;
  // A check: the listed directories keep their changes in memory (FileList::KeepChangesInMemory),
  // and the path of every file that would be put back goes to standard output, one a line, in
  // place of its "Restored" line.
  bool checkOnly = false;
};

struct UndoTally {
  bool anyPutBack = false;  // a file was put back (or, in a check, would be)
  bool anyFailed = false;   // a file could not be put back, or its directory could not be had
  bool stopped = false;     // a stop was asked for before every listed file had its turn
};

// Undoes every listed file, in list order, printing a line for each file put back ("Restored
// F (from B)"), left (W15) or that could not be put back ("Error restoring F (from B) -- ...").
UndoTally UndoListedFiles(const FileList& files, const UndoOptions& options);
