/* Swaps a directory of the tree for a symbolic link at the moment watched, as an attacker who can
 * write the tree would: DIR/NAME is renamed to DIR/NAME.real and a link DIR/NAME leading to
 * TARGET is put in its place (mv NAME NAME.real; ln -s TARGET NAME). Says "swapped" after.
 *
 *   swap_directory [--watch DIR2] --on KIND --name WATCHED [--count K] [--delay US]
 *                  [--timeout MS] DIR NAME TARGET
 *
 * The directory watched is DIR/NAME unless --watch names another. */
#include <limits.h>

#include "Watch.h"

int main(int argc, char** argv) {
  racer_refuse_root();
  struct watch w;
  watch_defaults(&w);
  int at = 1;
  while (at < argc && watch_option(&w, argc, argv, &at)) {
  }
  if (argc - at != 3) {
    fprintf(stderr, "usage: swap_directory [watch options] DIR NAME TARGET\n");
    return kRacerFailed;
  }
  char swapped[PATH_MAX];
  char moved[PATH_MAX];
  snprintf(swapped, sizeof swapped, "%s/%s", argv[at], argv[at + 1]);
  snprintf(moved, sizeof moved, "%s/%s.real", argv[at], argv[at + 1]);
  if (w.directory == NULL)
    w.directory = swapped;
  watch_start(&w);
  watch_wait(&w);
  if (rename(swapped, moved) != 0)
    racer_fail("rename");
  if (symlink(argv[at + 2], swapped) != 0)
    racer_fail("symlink");
  racer_say("swapped");
  return 0;
}
