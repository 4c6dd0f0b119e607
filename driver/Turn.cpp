#include "driver/Turn.h"

#include <chrono>
#include <thread>

#include "foundation/Messages.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"

WString DirectoryOf(const WString& file) {
  const char* text = file.CStr();
  int end = -1;
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '/' || text[i] == platform::PathSeparator())
      end = i;
  }
  if (end < 0)
    return WString(".");
  if (end == 0)  // a file in the root directory
    return WString(text, 1);
  return WString(text, end);
}

TurnOutcome TakeTurn(const WString& file, const WString& directory, platform::FileLock& lock,
                     WString& errorText, LockWait wait, LinkNotice notice) {
  auto pause = std::chrono::milliseconds(1);
  while (!lock.IsHeld()) {
    if (platform::StopRequested())
      return TurnOutcome::Stopped;
    platform::ClearLastError();
    if (lock.Acquire(directory.CStr(), wait == LockWait::Blocking))
      break;
    const int error = platform::LastError();
    if (platform::IsInterruption(error))
      continue;
    if (platform::IsLockBusy(error) && wait == LockWait::Polling) {
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::milliseconds(20))
        pause *= 2;
      continue;
    }
    if (platform::IsNotFound(error))  // the directory went, and the file with it
      return TurnOutcome::Gone;
    ComposeDiagnostic(errorText, directory.CStr(), MessageCode::E01, error);
    PrintLine(errorText);
    return TurnOutcome::Failed;
  }
  if (platform::StopRequested())  // asked for while this turn waited
    return TurnOutcome::Stopped;
  if (platform::IsSymbolicLink(file.CStr())) {
    if (notice == LinkNotice::Printed) {
      ComposeDiagnostic(errorText, file.CStr(), MessageCode::W16);
      PrintLine(errorText);
    }
    return TurnOutcome::Link;
  }
  return platform::IsFile(file.CStr()) ? TurnOutcome::Ready : TurnOutcome::Gone;
}

FileOutcome OutcomeOfMissedTurn(TurnOutcome turn) {
  switch (turn) {
    case TurnOutcome::Gone:
    case TurnOutcome::Link:
    case TurnOutcome::Ready:
      return FileOutcome::Done;
    case TurnOutcome::Failed:
      return FileOutcome::Failed;
    case TurnOutcome::Stopped:
      return FileOutcome::Stopped;
  }
  return FileOutcome::Failed;
}
