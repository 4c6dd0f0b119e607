#include "driver/Dispatch.h"

#include <cstring>
#include <string_view>

#include "driver/Backups.h"
#include "driver/Steps.h"
#include "foundation/Messages.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

namespace {

// The first line as read in text mode: at most 79 bytes, the line feed included when it fits.
constexpr std::size_t kHeaderBufferSize = 80;

enum class Header { Beta, V10, V11, V12, V13, Unknown };

struct KnownHeader {
  const char* line;
  Header header;
};

// Compared byte for byte, the line feed included, in this order.
constexpr KnownHeader kKnownHeaders[] = {
    {"Norva Save Format v1.0T\n", Header::Beta}, {"Save Format v1.0\n", Header::V10},
    {"Save Format v1.1\n", Header::V11},         {"Save Format v1.2\n", Header::V12},
    {"Save Format v1.3\n", Header::V13},
};

Header HeaderOf(const char* line, std::size_t length) {
  for (const KnownHeader& known : kKnownHeaders) {
    if (length == std::strlen(known.line) && std::memcmp(line, known.line, length) == 0) {
      return known.header;
    }
  }
  return Header::Unknown;
}

// Said of a listed file that holds no byte, in place of a system text.
constexpr const char* kEmptyFileText = "the file is empty";

// Reads the first line of path into line (at most kHeaderBufferSize - 1 bytes); the number of
// bytes read, 0 when the file cannot be opened or nothing can be read, with E01 composed in
// errorText. The file is closed on return, before any step renames it.
std::size_t ReadFirstLine(const WString& path, char (&line)[kHeaderBufferSize],
                          WString& errorText) {
  platform::TextInput input;
  platform::ClearLastError();
  if (!input.Open(path.CStr())) {
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E01, platform::LastError());
    return 0;
  }
  const std::size_t length = input.ReadLine(line, sizeof line);
  if (length == 0 && input.Failed())
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E01, input.ErrorNumber());
  else if (length == 0)
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E01, kEmptyFileText);
  return length;
}

// The same where only the line matters.
std::size_t ReadFirstLine(const WString& path, char (&line)[kHeaderBufferSize]) {
  WString ignored;
  return ReadFirstLine(path, line, ignored);
}

// A version 1.0 file is the S step's output when its '$' backup, the beta file it came from,
// stands beside it: the run that wrote it stopped before the P step.
bool IsStoppedBetaChain(const WString& file) {
  WString backup;
  WString ignored;
  if (!BackupName(file, kBetaTextBackupMark, backup, ignored))
    return false;
  char line[kHeaderBufferSize];
  const std::size_t length = ReadFirstLine(backup, line);
  return length > 0 && HeaderOf(line, length) == Header::Beta;
}

DispatchOutcome OutcomeOf(V12Outcome step) {
  switch (step) {
    case V12Outcome::Succeeded:
      return DispatchOutcome::Done;
    case V12Outcome::Failed:
      return DispatchOutcome::Failed;
    case V12Outcome::Left:
      return DispatchOutcome::Left;
  }
  return DispatchOutcome::Failed;
}

// The v1.2 step after a beta chain, when the chain asks for it.
DispatchOutcome FinishBetaChain(ChainOutcome chain, const WString& file, WString& errorText,
                                PendingSteps* pending, GivenBackups* given) {
  switch (chain) {
    case ChainOutcome::Failed:
      return DispatchOutcome::Failed;
    case ChainOutcome::EndedEarly:
      return DispatchOutcome::Done;
    case ChainOutcome::Stopped:
      return DispatchOutcome::Stopped;
    case ChainOutcome::Succeeded:
      return OutcomeOf(RunV12Step(file, errorText, false, pending, given));
    case ChainOutcome::SucceededButOleFailed:  // the E12 line makes the file count as failed
      RunV12Step(file, errorText, false, pending, given);
      return DispatchOutcome::Failed;
  }
  return DispatchOutcome::Failed;
}

// The steps of a beta chain rename and write at once: a step left before that may touch one of
// the same names is finished first.
void FinishPendingSteps(PendingSteps* pending, const WString& file) {
  if (pending != nullptr)
    pending->FinishAllNear(file);
}

// The first line is shown as read, but for its line feed: the closing parenthesis stays on the
// line.
void PrintUnknownVersion(const WString& file, const char* line, std::size_t length) {
  std::string_view read(line, length);
  if (read.ends_with('\n'))
    read.remove_suffix(1);
  WString note;
  note.Format("Error: Unknown version %s (%s)\n", ShownText(file.CStr()).c_str(),
              ShownText(read).c_str());
  PrintText(note.CStr());
}

}  // namespace

DispatchOutcome DispatchFile(const WString& file, WString& errorText, bool sStepEnabled,
                             bool pStepEnabled, PendingSteps* pending, GivenBackups* given) {
  char line[kHeaderBufferSize];
  const std::size_t length = ReadFirstLine(file, line, errorText);
  if (length == 0) {
    PrintLine(errorText);
    return DispatchOutcome::Failed;
  }

  switch (HeaderOf(line, length)) {
    case Header::Beta:
      FinishPendingSteps(pending, file);
      if (pending != nullptr && pending->TakeBetaChain(file, false))
        return DispatchOutcome::Left;
      return FinishBetaChain(RunBetaChain(file, errorText, sStepEnabled, pStepEnabled), file,
                             errorText, pending, given);
    case Header::V10:
      if (!IsStoppedBetaChain(file)) {
        PrintUnknownVersion(file, line, length);
        return DispatchOutcome::Done;
      }
      FinishPendingSteps(pending, file);
      if (pending != nullptr && pending->TakeBetaChain(file, true))
        return DispatchOutcome::Left;
      return FinishBetaChain(ResumeBetaChainAtPStep(file, errorText, pStepEnabled), file, errorText,
                             pending, given);
    case Header::V11:
    case Header::V12:
      return OutcomeOf(RunV12Step(file, errorText, false, pending, given));
    case Header::V13: {
      WString note;
      note.Format("K skipped (up to v1.3) %s\n", ShownText(file.CStr()).c_str());
      PrintText(note.CStr());
      return OutcomeOf(RunV12Step(file, errorText, true, pending, given));
    }
    case Header::Unknown:
      PrintUnknownVersion(file, line, length);
      return DispatchOutcome::Done;
  }
  return DispatchOutcome::Failed;
}

DispatchOutcome RunBetaFile(const WString& file, WString& errorText, bool sStepEnabled,
                            bool pStepEnabled, bool resumeAtPStep, GivenBackups* given) {
  const ChainOutcome chain = resumeAtPStep
                                 ? ResumeBetaChainAtPStep(file, errorText, pStepEnabled)
                                 : RunBetaChain(file, errorText, sStepEnabled, pStepEnabled);
  return FinishBetaChain(chain, file, errorText, nullptr, given);
}

bool FirstLineReadable(const WString& file, WString& errorText) {
  char line[kHeaderBufferSize];
  return ReadFirstLine(file, line, errorText) > 0;
}

bool IsAtCurrentVersion(const WString& file) {
  char line[kHeaderBufferSize];
  const std::size_t length = ReadFirstLine(file, line);
  return length > 0 && HeaderOf(line, length) == Header::V13;
}
