#include "driver/Dispatch.h"

#include <cstring>

#include "driver/Steps.h"
#include "foundation/Messages.h"
#include "platform/TextFile.h"

namespace {

// The first line as read in text mode: at most 79 bytes, the line feed included when it fits.
constexpr std::size_t kHeaderBufferSize = 80;

enum class Header { Beta, V11, V12, V13, Unknown };

struct KnownHeader {
  const char* line;
  Header header;
};

// Compared byte for byte, the line feed included, in this order.
constexpr KnownHeader kKnownHeaders[] = {
    {"Norva Save Format v1.0T\n", Header::Beta},
    {"Save Format v1.1\n", Header::V11},
    {"Save Format v1.2\n", Header::V12},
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

}  // namespace

bool DispatchFile(const WString& file, WString& errorText, bool sStepEnabled, bool pStepEnabled) {
  char line[kHeaderBufferSize];
  std::size_t length = 0;
  {
    platform::TextInput input;
    if (!input.Open(file.CStr()))
      return false;
    length = input.ReadLine(line, sizeof line);
  }  // closed before any step renames the file
  if (length == 0)
    return false;

  switch (HeaderOf(line, length)) {
    case Header::Beta:
      switch (RunBetaChain(file, errorText, sStepEnabled, pStepEnabled)) {
        case ChainOutcome::Failed:
          return false;
        case ChainOutcome::EndedEarly:
          return true;
        case ChainOutcome::Succeeded:
          return RunV12Step(file, errorText, false);
        case ChainOutcome::SucceededButOleFailed:
          RunV12Step(file, errorText, false);
          return false;
      }
      return false;
    case Header::V11:
    case Header::V12:
      return RunV12Step(file, errorText, false);
    case Header::V13: {
      WString note;
      note.Format("K skipped (up to v1.3) %s\n", file.CStr());
      PrintText(note.CStr());
      return RunV12Step(file, errorText, true);
    }
    case Header::Unknown: {
      WString note;
      note.Format("Error: Unknown version %s (%s)\n", file.CStr(), line);
      PrintText(note.CStr());
      return true;
    }
  }
  return false;
}
