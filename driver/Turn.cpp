/*
 * Gives a listed file its turn: opens its directory as the walk saw it, polls for the exclusive
 * lock, and only then looks at what stands under the file's name. The caller owns the directory
 * object, and neither the opening nor the lock is undone here, so the next file of the same
 * directory skips both steps.
 */
#include "driver/Turn.h"

#include <algorithm>
#include <thread>

#include "foundation/Messages.h"
#include "platform/ChangeLayer.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"

bool OpenListedDirectory(const ListedDirectory& listed, platform::Directory& directory) {
  if (!directory.OpenAs(listed.path.CStr(), listed.namedLength, listed.identity))
    return false;
  if (listed.keptChanges != nullptr) {
    // Directories opened from one listing share a single layer: the first to get here creates it,
    // and the mutex keeps two threads from each making their own.
    const std::lock_guard<std::mutex> lock(listed.keptChanges->mutex);
    if (listed.keptChanges->layer == nullptr)
      listed.keptChanges->layer = platform::ChangeLayer::Over(directory);
    directory.KeepChangesIn(listed.keptChanges->layer);
  }
  return true;
}

namespace {

// Prints the file's line of a message without a system text.
TurnOutcome FailWith(const WString& file, MessageCode code, WString& errorText) {
  ComposeDiagnostic(errorText, file.CStr(), code);
  PrintLine(errorText);
  return TurnOutcome::Failed;
}

}  // namespace

TurnOutcome TakeTurn(const WString& file, const ListedDirectory& listed,
                     platform::Directory& directory, WString& errorText, LinkNotice notice) {
  if (!directory.IsOpen() && !OpenListedDirectory(listed, directory))
    return FailWith(file, MessageCode::E17, errorText);
  const auto deadline = std::chrono::steady_clock::now() + kLockWaitLimit;
  auto pause = std::chrono::milliseconds(1);
  while (!directory.IsLocked()) {
    if (platform::StopRequested())
      return TurnOutcome::Stopped;
    platform::ClearLastError();
    if (directory.Lock())
      break;
    const int error = platform::LastError();
    // An interrupted attempt is retried at once, without a pause; the loop's head still sees a
    // stop request.
    if (platform::IsInterruption(error))
      continue;
    if (!platform::IsLockBusy(error)) {
      ComposeDiagnostic(errorText, listed.path.CStr(), MessageCode::E01, error);
      PrintLine(errorText);
      return TurnOutcome::Failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return FailWith(file, MessageCode::E16, errorText);
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    // The pauses run 1, 2, 4, 8, 16 and then 32 ms, where doubling ends; the last one is cut to
    // the time left before the deadline.
    if (pause < std::chrono::milliseconds(20))
      pause *= 2;
  }
  // Also the only stop check when the lock was already held, since the loop is then skipped.
  if (platform::StopRequested())  // asked for while this turn waited
    return TurnOutcome::Stopped;
  platform::EntryStatus status;
  if (!directory.StatusOf(directory.NameOf(file.CStr()), status))
    return TurnOutcome::Gone;
  if (status.kind == platform::EntryKind::Link) {
    if (notice == LinkNotice::Printed) {
      ComposeDiagnostic(errorText, file.CStr(), MessageCode::W16);
      PrintLine(errorText);
    }
    return TurnOutcome::Link;
  }
  return status.kind == platform::EntryKind::File ? TurnOutcome::Ready : TurnOutcome::Gone;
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
  // Reached only by a value outside the enumerators.
  return FileOutcome::Failed;
}
