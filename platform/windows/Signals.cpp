#include "platform/Signals.h"

#include <windows.h>

namespace platform {

namespace {

volatile LONG stopRequested = 0;

// The system runs the handler on a thread of its own. The first request sets the flag; a later
// one is passed on to the default handling, which ends the process. When the console is being
// closed the process ends as soon as the handler returns, so the handler gives the run a few
// seconds to end its step first.
BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (::InterlockedExchange(&stopRequested, 1) != 0)
        return FALSE;
      if (event == CTRL_CLOSE_EVENT)
        ::Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool InstallStopSignals() {
  ::InterlockedExchange(&stopRequested, 0);
  return ::SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
}

bool StopRequested() {
  return ::InterlockedCompareExchange(&stopRequested, 0, 0) != 0;
}

}  // namespace platform
