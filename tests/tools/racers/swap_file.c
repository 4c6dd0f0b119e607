/* Exchanges two names of a directory at the moment watched, as an attacker who can write the
 * directory would: one rename that swaps DIR/NAME and DIR/OTHER, so that NAME never goes
 * missing. OTHER is the attacker's own file, or a symbolic link to a file the attacker cannot
 * read. Says "swapped" after the first exchange, or "missed" when a name was missing then.
 *
 *   swap_file --on KIND --name WATCHED [--count K] [--delay US] [--timeout MS]
 *             [--back US | --flip US] DIR NAME OTHER
 *
 * The directory watched is DIR. --back exchanges the names again US microseconds later (the
 * file under NAME is then the first one again) and says "back"; --flip keeps exchanging them,
 * every US microseconds, until the racer is ended (or for as long as --timeout). */
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>

#include "Watch.h"

#ifdef __linux__
#include <sys/syscall.h>
#endif

/* One exchange of DIR/NAME and DIR/OTHER; false when a name was missing (the run had renamed it
 * away for a moment). */
static int exchange(const char* directory, const char* name, const char* other) {
#if defined(__linux__) && defined(SYS_renameat2)
  char first[PATH_MAX];
  char second[PATH_MAX];
  snprintf(first, sizeof first, "%s/%s", directory, name);
  snprintf(second, sizeof second, "%s/%s", directory, other);
  /* RENAME_EXCHANGE (1 << 1), called directly: older C libraries have no renameat2. */
  if (syscall(SYS_renameat2, AT_FDCWD, first, AT_FDCWD, second, 1 << 1) == 0)
    return 1;
  if (errno != ENOENT)
    racer_fail("renameat2");
  return 0;
#else
  (void)directory;
  (void)name;
  (void)other;
  return 0;
#endif
}

int main(int argc, char** argv) {
  racer_refuse_root();
  struct watch w;
  watch_defaults(&w);
  long back_us = -1;
  long flip_us = -1;
  int at = 1;
  for (;;) {
    if (at < argc && watch_option(&w, argc, argv, &at))
      continue;
    if (at + 1 < argc && strcmp(argv[at], "--back") == 0) {
      back_us = racer_number(argv[at + 1]);
      at += 2;
      continue;
    }
    if (at + 1 < argc && strcmp(argv[at], "--flip") == 0) {
      flip_us = racer_number(argv[at + 1]);
      at += 2;
      continue;
    }
    break;
  }
  if (argc - at != 3) {
    fprintf(stderr, "usage: swap_file [watch options] [--back US | --flip US] DIR NAME OTHER\n");
    return kRacerFailed;
  }
  const char* directory = argv[at];
  if (w.directory == NULL)
    w.directory = directory;
  watch_start(&w);
  watch_wait(&w);
  const char* name = argv[at + 1];
  const char* other = argv[at + 2];
  if (!exchange(directory, name, other)) {
    racer_say("missed");
    return 0;
  }
  racer_say("swapped");
  if (back_us >= 0) {
    racer_spin_us(back_us);
    racer_say(exchange(directory, name, other) ? "back" : "missed");
  }
  if (flip_us >= 0) {
    /* The run renames NAME away and back at its own moments: an exchange that finds a name
     * missing is simply tried again. */
    const long long until = racer_now_ns() + (long long)w.timeout_ms * 1000000LL;
    while (racer_now_ns() < until) {
      racer_spin_us(flip_us);
      exchange(directory, name, other);
    }
  }
  return 0;
}
