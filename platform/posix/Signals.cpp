#include "platform/Signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler on whichever thread the signal reaches, read by every thread of the run.
std::atomic<int> stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

// Only async-signal-safe calls here: the first signal sets the flag; a later one puts the default
// action back and raises the signal again, which ends the process once the handler returns.
// errno is kept for the code the signal interrupted, which may be about to read it.
void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;
  if (stopRequested.exchange(1) == 0) {
    errno = savedErrno;
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signalNumber, &fallback, nullptr);
  ::raise(signalNumber);
  errno = savedErrno;
}

}  // namespace

bool InstallStopSignals() {
  stopRequested.store(0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0)
    return false;

  // No SA_RESTART: a wait for a lock must return when a stop is asked for. Regular file I/O
  // is never interrupted by a signal; a report line written into a full pipe at that moment may
  // be lost, which a stopping run can afford.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (const int signalNumber : kStopSignals)
    sigaddset(&stop.sa_mask, signalNumber);
  for (const int signalNumber : kStopSignals) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0)
      return false;
    if (previous.sa_handler == SIG_IGN)
      continue;
    if (::sigaction(signalNumber, &stop, nullptr) != 0)
      return false;
  }
  return true;
}

bool StopRequested() {
  return stopRequested.load(std::memory_order_relaxed) != 0;
}

}  // namespace platform
