// The converter's run: reads the command line, walks the named directories (or "."), removes
// old backups when asked to, converts every listed file and ends with the exit status.
//
//   cvnvf [-s] [-p] [-x] [-jN] [-h|-?] [directory ...]
//     -s  no S step (beta text rewrite)        -p  no P step (beta tree step)
//     -x  remove both backups of every listed file first; no S and no P step
//     -jN convert the files of N directories at once (default: one per processor online);
//         the report, the status and the files are those of -j1
//     -h, -?  the usage text; status -1
// Only the second character of a switch counts, in lower case (for -j the digits after it too).
#pragma once

// Exit statuses: 0 when every listed file converted, 127 when a directory cannot be listed, no
// file is found or any file failed, -1 after the usage text or a -j without a valid job count.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 127;
constexpr int kExitUsage = -1;
constexpr int kExitBadJobCount = -1;

int RunConverter(int argc, char** argv);
