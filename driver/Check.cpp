#include "driver/Check.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "driver/ChangeDiff.h"
#include "foundation/Messages.h"

namespace {

// Writes the line that a compound file differs for each compound file the report says the
// steps converted.
void WriteCompoundFilesDiffer(const std::string& report) {
  constexpr std::string_view kConverted = "O converted ";
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos)
      end = report.size();
    const std::string_view line(report.data() + start, end - start);
    if (line.starts_with(kConverted))
      WriteBinaryFileDiffers(WString(std::string(line.substr(kConverted.size())).c_str()));
    start = end + 1;
  }
}

}  // namespace

FileOutcome CheckRun::Tell(const WString& file, const FileReport& report) {
  const FileReport::Foreseen& seen = report.foreseen;
  anyChange_ = anyChange_ || seen.changed;
  if (output_ == CheckOutput::List && seen.changed) {
    std::fputs(file.CStr(), stdout);
    std::fputc('\n', stdout);
  }
  int errorNumber = 0;
  bool diffWritten = true;
  if (output_ == CheckOutput::Diff) {
    if (seen.changed)
      diffWritten = WriteFileDiff(file, seen.before != nullptr ? *seen.before : std::string(),
                                  seen.removed ? nullptr : seen.after.get(), errorNumber);
    WriteCompoundFilesDiffer(report.text);
  }
  // A file that converts, or that stands converted already, is passed over in silence.
  const bool converts =
      report.outcome == FileOutcome::Done && (seen.changed || seen.atCurrentVersion);
  if (!converts)
    PrintText(report.text.c_str());
  if (!diffWritten) {
    WString errorText;
    ComposeDiagnostic(errorText, file.CStr(), MessageCode::E04, errorNumber);
    PrintLine(errorText);
    return FileOutcome::Failed;
  }
  return report.outcome;
}
