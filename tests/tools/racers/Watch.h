/* The moment a racer acts: the count-th event of a kind on a name in a watched directory, then
 * a delay. Every racer says "ready" on its standard output once it watches (so that the test can
 * start the run under attack only then) and the word of what it did once it did it. A racer runs
 * as the attacker: it refuses to run as root, so that nothing it does can pass for the run's
 * work. Racers need inotify; elsewhere they end with status 77 before they say "ready". */
#ifndef CVNVF_RACERS_WATCH_H
#define CVNVF_RACERS_WATCH_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <poll.h>
#include <sys/inotify.h>
#endif

enum { kRacerCannotWatch = 77, kRacerFailed = 2, kRacerTimedOut = 3 };

enum watch_kind {
  WATCH_APPEARS, /* created or renamed into the directory */
  WATCH_OPENED,
  WATCH_GOES /* removed or renamed out of the directory */
};

struct watch {
  const char* directory; /* the directory watched */
  enum watch_kind kind;
  const char* name; /* the entry's name; "*tail" for any name that ends so; "." the directory */
  int count;        /* the count-th matching event is the moment */
  long delay_us;    /* spun after the moment, before the racer acts */
  long timeout_ms;  /* without the moment by then the racer ends with kRacerTimedOut; a racer
                       that goes on acting stops after as long again */
  int fd;
};

static inline void racer_say(const char* word) {
  char line[64];
  const int length = snprintf(line, sizeof line, "%s\n", word);
  if (length > 0 && write(STDOUT_FILENO, line, (size_t)length) < 0)
    exit(kRacerFailed);
}

static inline void racer_fail(const char* what) {
  fprintf(stderr, "racer: %s: %s\n", what, strerror(errno));
  exit(kRacerFailed);
}

static inline void racer_refuse_root(void) {
  if (geteuid() == 0) {
    fprintf(stderr, "racer: runs as the attacker, not as root\n");
    exit(kRacerFailed);
  }
}

static inline long racer_number(const char* text) {
  char* end = NULL;
  const long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) {
    fprintf(stderr, "racer: not a number: %s\n", text);
    exit(kRacerFailed);
  }
  return value;
}

static inline long long racer_now_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* Spins rather than sleeps: a sleep of a few microseconds lasts far longer. */
static inline void racer_spin_us(long us) {
  const long long until = racer_now_ns() + (long long)us * 1000LL;
  while (racer_now_ns() < until) {
  }
}

/* Takes "--watch DIR", "--on appears|opened|goes", "--name NAME", "--count K",
 * "--delay US" or "--timeout MS" at argv[*at]; false when argv[*at] is none of them. */
static inline int watch_option(struct watch* w, int argc, char** argv, int* at) {
  const char* option = argv[*at];
  if (strncmp(option, "--", 2) != 0 || *at + 1 >= argc)
    return 0;
  const char* value = argv[*at + 1];
  if (strcmp(option, "--watch") == 0) {
    w->directory = value;
  } else if (strcmp(option, "--on") == 0) {
    if (strcmp(value, "appears") == 0)
      w->kind = WATCH_APPEARS;
    else if (strcmp(value, "opened") == 0)
      w->kind = WATCH_OPENED;
    else if (strcmp(value, "goes") == 0)
      w->kind = WATCH_GOES;
    else
      return 0;
  } else if (strcmp(option, "--name") == 0) {
    w->name = value;
  } else if (strcmp(option, "--count") == 0) {
    w->count = (int)racer_number(value);
  } else if (strcmp(option, "--delay") == 0) {
    w->delay_us = racer_number(value);
  } else if (strcmp(option, "--timeout") == 0) {
    w->timeout_ms = racer_number(value);
  } else {
    return 0;
  }
  *at += 2;
  return 1;
}

static inline void watch_defaults(struct watch* w) {
  w->directory = NULL;
  w->kind = WATCH_APPEARS;
  w->name = NULL;
  w->count = 1;
  w->delay_us = 0;
  w->timeout_ms = 20000;
  w->fd = -1;
}

#ifdef __linux__

static inline int watch_matches(const struct watch* w, const struct inotify_event* event) {
  static const uint32_t kMasks[] = {
      [WATCH_APPEARS] = IN_CREATE | IN_MOVED_TO,
      [WATCH_OPENED] = IN_OPEN,
      [WATCH_GOES] = IN_DELETE | IN_MOVED_FROM,
  };
  if ((event->mask & kMasks[w->kind]) == 0)
    return 0;
  const char* name = event->len > 0 ? event->name : "";
  if (strcmp(w->name, ".") == 0)
    return name[0] == '\0';
  if (w->name[0] == '*') {
    const size_t tail = strlen(w->name + 1);
    const size_t length = strlen(name);
    return length >= tail && strcmp(name + length - tail, w->name + 1) == 0;
  }
  return strcmp(name, w->name) == 0;
}

/* Starts watching; says "ready". */
static inline void watch_start(struct watch* w) {
  if (w->directory == NULL || w->name == NULL) {
    fprintf(stderr, "racer: --watch and --name are needed\n");
    exit(kRacerFailed);
  }
  w->fd = inotify_init1(IN_CLOEXEC);
  if (w->fd < 0)
    racer_fail("inotify_init1");
  if (inotify_add_watch(w->fd, w->directory,
                        IN_CREATE | IN_MOVED_TO | IN_OPEN | IN_DELETE | IN_MOVED_FROM) < 0)
    racer_fail(w->directory);
  racer_say("ready");
}

/* Waits for the moment, then for the delay. Ends the racer when the moment does not come. */
static inline void watch_wait(struct watch* w) {
  const long long deadline = racer_now_ns() + (long long)w->timeout_ms * 1000000LL;
  int seen = 0;
  _Alignas(struct inotify_event) char buffer[16 * 1024];
  while (seen < w->count) {
    const long long left_ms = (deadline - racer_now_ns()) / 1000000LL;
    if (left_ms <= 0)
      exit(kRacerTimedOut);
    struct pollfd ready = {w->fd, POLLIN, 0};
    const int polled = poll(&ready, 1, (int)left_ms);
    if (polled < 0 && errno != EINTR)
      racer_fail("poll");
    if (polled <= 0)
      continue;
    const ssize_t length = read(w->fd, buffer, sizeof buffer);
    if (length < 0) {
      if (errno == EINTR)
        continue;
      racer_fail("read");
    }
    for (char* at = buffer; at < buffer + length && seen < w->count;) {
      const struct inotify_event* event = (const struct inotify_event*)at;
      if (watch_matches(w, event))
        ++seen;
      at += sizeof(struct inotify_event) + event->len;
    }
  }
  racer_spin_us(w->delay_us);
}

#else

static inline void watch_start(struct watch* w) {
  (void)w;
  fprintf(stderr, "racer: no inotify on this system\n");
  exit(kRacerCannotWatch);
}

static inline void watch_wait(struct watch* w) {
  (void)w;
}

#endif

#endif
