#include "driver/Dispatch.h"

#include <cstdint>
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
// bytes read, 0 when the file cannot be opened (a file larger than the largest that is read
// cannot: "File too large") or nothing can be read, with E01 composed in errorText. fileBytes,
// when given, becomes the size of the file as opened. The file is closed on return, before any
// step renames it.
std::size_t ReadFirstLine(const platform::Directory& directory, const WString& path,
                          char (&line)[kHeaderBufferSize], WString& errorText,
                          std::uint64_t* fileBytes = nullptr) {
  platform::TextInput input;
  platform::ClearLastError();
  if (!input.Open(directory, directory.NameOf(path.CStr()))) {
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E01, platform::LastError());
    return 0;
  }
  if (fileBytes != nullptr)
    *fileBytes = input.RemainingSizeHint();
  const std::size_t length = input.ReadLine(line, sizeof line);
  if (length == 0 && input.Failed())
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E01, input.ErrorNumber());
  else if (length == 0)
    ComposeDiagnostic(errorText, path.CStr(), MessageCode::E01, kEmptyFileText);
  return length;
}

// The same where only the line matters.
std::size_t ReadFirstLine(const platform::Directory& directory, const WString& path,
                          char (&line)[kHeaderBufferSize]) {
  WString ignored;
  return ReadFirstLine(directory, path, line, ignored);
}

// A version 1.0 file is the S step's output when its '$' backup, the beta file it came from,
// stands beside it: the run that wrote it stopped before the P step.
bool IsStoppedBetaChain(const platform::Directory& directory, const WString& file) {
  WString backup;
  WString ignored;
  return BackupName(file, kBetaTextBackupMark, backup, ignored) && IsBetaFile(directory, backup);
}

// The v1.2 step after a beta chain, when the chain asks for it.
Dispatched AfterBetaChain(const platform::Directory& directory, ChainOutcome chain,
                          const WString& file, WString& errorText) {
  Dispatched result;
  switch (chain) {
    case ChainOutcome::Failed:
      result.outcome = FileOutcome::Failed;
      break;
    case ChainOutcome::EndedEarly:
      break;
    case ChainOutcome::Stopped:
      result.outcome = FileOutcome::Stopped;
      break;
    case ChainOutcome::Succeeded:
      result.v12 = DescribeV12Step(directory, file, errorText, false);
      break;
    case ChainOutcome::SucceededButOleFailed:  // the E12 line makes the file count as failed
      result.v12 = DescribeV12Step(directory, file, errorText, false);
      result.failedBeforeV12 = true;
      break;
  }
  return result;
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

Dispatched DispatchFile(const platform::Directory& directory, const WString& file,
                        WString& errorText, bool sStepEnabled, bool pStepEnabled,
                        const BeforeSteps& beforeSteps) {
  Dispatched result;
  char line[kHeaderBufferSize];
  StepsAhead ahead;
  const std::size_t length = ReadFirstLine(directory, file, line, errorText, &ahead.fileBytes);
  if (length == 0) {
    PrintLine(errorText);
    result.outcome = FileOutcome::Failed;
    return result;
  }
  // The steps begin only when beforeSteps lets them.
  const auto mayBegin = [&](bool compoundFiles) {
    ahead.compoundFiles = compoundFiles;
    if (!beforeSteps || beforeSteps(ahead))
      return true;
    result.outcome = FileOutcome::Stopped;
    return false;
  };
  switch (HeaderOf(line, length)) {
    case Header::Beta:
      if (!mayBegin(pStepEnabled))
        return result;
      return AfterBetaChain(directory,
                            RunBetaChain(directory, file, errorText, sStepEnabled, pStepEnabled),
                            file, errorText);
    case Header::V10:
      if (!IsStoppedBetaChain(directory, file)) {
        PrintUnknownVersion(file, line, length);
        return result;
      }
      if (!mayBegin(pStepEnabled))
        return result;
      return AfterBetaChain(directory,
                            ResumeBetaChainAtPStep(directory, file, errorText, pStepEnabled), file,
                            errorText);
    case Header::V11:
    case Header::V12:
      if (!mayBegin(false))
        return result;
      result.v12 = DescribeV12Step(directory, file, errorText, false);
      return result;
    case Header::V13: {
      if (!mayBegin(false))
        return result;
      WString note;
      note.Format("K skipped (up to v1.3) %s\n", ShownText(file.CStr()).c_str());
      PrintText(note.CStr());
      result.v12 = DescribeV12Step(directory, file, errorText, true);
      return result;
    }
    case Header::Unknown:
      PrintUnknownVersion(file, line, length);
      return result;
  }
  result.outcome = FileOutcome::Failed;
  return result;
}

FileOutcome ConvertFileNow(const platform::Directory& directory, const WString& file,
                           WString& errorText, bool sStepEnabled, bool pStepEnabled,
                           GivenBackups* given) {
  Dispatched dispatched = DispatchFile(directory, file, errorText, sStepEnabled, pStepEnabled);
  if (dispatched.v12 == nullptr)
    return dispatched.outcome;
  WaitForV12Data(*dispatched.v12);
  const bool succeeded = ApplyV12Changes(directory, *dispatched.v12, given);
  return succeeded && !dispatched.failedBeforeV12 ? FileOutcome::Done : FileOutcome::Failed;
}

bool FirstLineReadable(const platform::Directory& directory, const WString& file,
                       WString& errorText) {
  char line[kHeaderBufferSize];
  return ReadFirstLine(directory, file, line, errorText) > 0;
}

bool IsBetaFile(const platform::Directory& directory, const WString& file) {
  char line[kHeaderBufferSize];
  const std::size_t length = ReadFirstLine(directory, file, line);
  return length > 0 && HeaderOf(line, length) == Header::Beta;
}

bool IsAtCurrentVersion(const platform::Directory& directory, const WString& file) {
  char line[kHeaderBufferSize];
  const std::size_t length = ReadFirstLine(directory, file, line);
  return length > 0 && HeaderOf(line, length) == Header::V13;
}
