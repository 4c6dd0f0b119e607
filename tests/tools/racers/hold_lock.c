/* Holds the lock a run takes on a directory, as any user who can open the directory can: an
 * exclusive flock on DIR for SECONDS seconds. Says "ready" once it holds it.
 *
 *   hold_lock DIR SECONDS */
#include <fcntl.h>
#include <sys/file.h>

#include "Watch.h"

int main(int argc, char** argv) {
  racer_refuse_root();
  if (argc != 3) {
    fprintf(stderr, "usage: hold_lock DIR SECONDS\n");
    return kRacerFailed;
  }
  const long seconds = racer_number(argv[2]);
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    racer_fail(argv[1]);
  if (flock(fd, LOCK_EX) != 0)
    racer_fail("flock");
  racer_say("ready");
  struct timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}
