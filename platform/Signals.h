// How the run meets the requests that ask a process to end: SIGINT, SIGTERM and SIGHUP on
// POSIX; Ctrl-C, Ctrl-Break and the closing of the console on Windows. A broken pipe never ends
// the process: a write to a closed pipe fails with an error instead. The first request only
// records that a stop was asked for, and interrupts a wait for a lock (Acquire then fails with
// an error for which IsInterruption holds), so that the run can end at a point where every file
// is whole; a second one ends the process at once, as the request does by default. A signal
// that was ignored when the process started (a run started with nohup, or in the background)
// stays ignored.
#pragma once

namespace platform {

// Installs the handling above for the whole process and forgets any earlier stop request.
// False when the system refused a handler (LastError tells why).
bool InstallStopSignals();

// True once a stop was asked for since InstallStopSignals.
bool StopRequested();

}  // namespace platform
