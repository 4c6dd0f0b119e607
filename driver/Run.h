// The converter's run: reads the command line, walks the named directories (or "."), removes
// old backups when asked to, converts every listed file and ends with the exit status.
//
//   cvnvf [-s] [-p] [-x] [-n] [-jN] [--diff] [--exclude=PATTERN]... [--] [directory ...]
//   cvnvf --undo [-s] [-p] [-n] [-jN] [--exclude=PATTERN]... [--] [directory ...]
//   cvnvf -h | --help | --version
//     -s  no S step (beta text rewrite)        -p  no P step (beta tree step)
//     -x  remove both backups of every listed file first; no S and no P step
//     -n  check only: nothing in the tree changes; the files a run would change are listed
//     --diff  check only, the changes shown as a unified diff on standard output
//     --undo  put back what runs changed, from the backups (see driver/Undo.h); -s and -p are
//         those of the run undone; with -n the files it would put back are listed; -x and
//         --diff are refused with it; it takes one file after the other
//     -jN convert the files of N directories at once (default: one per processor online);
//         the report, the status and the files are those of -j1
//     --exclude=PATTERN  the walks leave out every file and directory whose name, or path below
//         the directory named, matches PATTERN; repeatable; a path named is never left out
//     -h, -?  the usage text; status -1
//     --  every later argument is a path, even one that begins with '-'
// Letters combine after one '-' (-sp is -s -p; -hx shows the usage text). --help and --version
// are the two words exactly; they print to standard output and end the run with status 0.
// --exclude= must be followed by a pattern. Any other switch is refused before anything is
// walked. A path names a directory, or a save file that is then listed alone (for an undo also
// one that a run left under its backup name alone).
#pragma once

// Exit statuses: 0 when no listed file failed, 127 when a directory cannot be listed, no file
// is found or any file failed, -1 (255 as a POSIX shell sees it) after the usage text, a refused
// switch or a -j without a valid job count. A check ends with 0 when a run would change nothing
// and fail on nothing, 1 when it would change a file and fail on none. An undo ends with 127
// when a file could not be put back, 0 otherwise (and as a check: 1 when it would put back a
// file and fail on none).
constexpr int kExitSuccess = 0;
constexpr int kExitWouldChange = 1;
constexpr int kExitFailure = 127;
constexpr int kExitUsage = -1;
constexpr int kExitBadJobCount = -1;
constexpr int kExitUnknownSwitch = -1;

int RunConverter(int argc, char** argv);
