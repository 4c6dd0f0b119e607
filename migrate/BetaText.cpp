#include "migrate/BetaText.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Messages.h"
#include "migrate/TagRenames.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

namespace {

constexpr std::string_view kBetaHeader = "Norva Save Format v1.0T\n";
constexpr std::string_view kAlreadyConverted = "Save Format v1.1\n";
constexpr const char* kVersion10Header = "Save Format v1.0\n";
constexpr std::string_view kStringsMarker = "#Norva_Strings";
constexpr std::string_view kStringsMarkerLine = "#Norva_Strings\n";

// Each read takes at most kLineBuffer - 1 bytes; a read that fills them means the line is too
// long, whether or not it ended there.
constexpr std::size_t kLineBuffer = 1024;
constexpr std::size_t kTooLong = kLineBuffer - 1;

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsWhitespace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

// True when text begins with word, ignoring ASCII letter case; a longer word that begins with
// it matches too.
bool BeginsWithIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && EqualIgnoringCase(text.substr(0, word.size()), word);
}

void SetWriteError(WString& errorText, const char* targetPath, int errorNumber) {
  // A write failure has " -- " between the message and the system's text.
  const std::string detail = std::string(" -- ") + SystemErrorText(errorNumber).CStr();
  ComposeDiagnostic(errorText, targetPath, MessageCode::E03, detail);
}

// The outcome of rewriting one line: either the converted rest or, for a "Code" line without a
// quoted name, nothing.
struct RewrittenRest {
  bool valid;
  std::string text;
};

// Rewrites the rest of a line (the line after its indentation) by the first line rule that
// applies. The line is taken with its byte count, so a zero byte is an ordinary character of it.
RewrittenRest RewriteRest(std::string_view line, std::string_view rest) {
  // 1 to 3: an "@" at the start is doubled; "begin" and "end" words get an "@" in front.
  if (rest.starts_with('@') || BeginsWithIgnoringCase(rest, "begin") ||
      BeginsWithIgnoringCase(rest, "end")) {
    return {true, "@" + std::string(rest)};
  }
  // 4: the strings marker alone on its line closes a code block.
  if (EqualIgnoringCase(line, kStringsMarkerLine))
    return {true, "@end-code;\n"};
  // 5: a "Code" line opens a code block named by its first quoted text; the rest is dropped.
  if (BeginsWithIgnoringCase(rest, "Code")) {
    std::size_t open = rest.find('"');
    std::size_t close = open == std::string_view::npos ? open : rest.find('"', open + 1);
    if (close == std::string_view::npos)
      return {false, {}};
    return {true, "@begin-code Code " + std::string(rest.substr(open, close - open + 1)) + "\n"};
  }
  // 6: a tag followed by the marker opens a block of text lines.
  std::size_t marker = line.find(kStringsMarker);
  if (marker != std::string_view::npos) {
    return {true, "@begin-code " + std::string(line.substr(0, marker)) + "\n"};
  }
  // 7: old tags are renamed; the rest behind the old tag stays.
  for (const TagRename& rename : TagRenames) {
    std::string_view oldTag(rename.oldTag);
    if (BeginsWithIgnoringCase(rest, oldTag)) {
      return {true, std::string(rename.newTag) + std::string(rest.substr(oldTag.size()))};
    }
  }
  // 8: anything else is kept.
  return {true, std::string(rest)};
}

// The body of the conversion with both files open. Every failure sets errorText and gives
// false; the caller closes the files.
bool ConvertLines(platform::TextInput& source, platform::TextOutput& target, const char* sourcePath,
                  const char* targetPath, WString& errorText) {
  char buffer[kLineBuffer];

  std::size_t count = source.ReadLine(buffer, sizeof buffer);
  if (source.Failed()) {
    ComposeDiagnostic(errorText, sourcePath, MessageCode::E04, source.ErrorNumber());
    return false;
  }
  std::string_view header(buffer, count);
  if (header == kAlreadyConverted) {
    ComposeDiagnostic(errorText, sourcePath, MessageCode::N13);
    return false;
  }
  if (header != kBetaHeader) {
    ComposeDiagnostic(errorText, sourcePath, MessageCode::E02);
    return false;
  }
  if (!target.Write(kVersion10Header)) {
    SetWriteError(errorText, targetPath, target.ErrorNumber());
    return false;
  }

  for (;;) {
    count = source.ReadLine(buffer, sizeof buffer);
    // The input's error state is sticky, so a read that failed part way through a line is
    // reported here and the partial line is never taken for the last one.
    if (source.Failed()) {
      ComposeDiagnostic(errorText, sourcePath, MessageCode::E04, source.ErrorNumber());
      return false;
    }
    if (count == 0)
      return true;
    if (count == kTooLong) {
      ComposeDiagnostic(errorText, sourcePath, MessageCode::E05);
      return false;
    }

    std::string_view line(buffer, count);
    std::size_t indent = 0;
    while (indent < line.size() && IsWhitespace(line[indent]))
      ++indent;
    std::string_view indentation = line.substr(0, indent);

    RewrittenRest rest = RewriteRest(line, line.substr(indent));
    if (!rest.valid) {
      // The whole line is quoted, its line end shown as the other control bytes are; a zero
      // byte inside it ends the quoted text.
      const std::string_view quoted(buffer, strnlen(buffer, count));
      ComposeDiagnostic(errorText, sourcePath, MessageCode::E11, '"' + ShownText(quoted) + '"');
      return false;
    }
    if (!target.Write(indentation.data(), indentation.size()) ||
        !target.Write(rest.text.data(), rest.text.size())) {
      SetWriteError(errorText, targetPath, target.ErrorNumber());
      return false;
    }
  }
}

}  // namespace

bool ConvertBetaText(const platform::Directory& directory, const char* sourcePath,
                     const char* targetPath, WString& errorText) {
  // Both files are opened before anything is read; the source is named when both fail.
  platform::TextInput source;
  platform::TextOutput target;
  bool sourceOpened = source.Open(directory, directory.NameOf(sourcePath));
  int sourceError = platform::LastError();
  // The rewritten file keeps the permissions of the file it replaces, now the source.
  bool targetOpened =
      target.Open(directory, directory.NameOf(targetPath), sourceOpened ? &source.File() : nullptr);
  if (!sourceOpened) {
    ComposeDiagnostic(errorText, sourcePath, MessageCode::E01, sourceError);
    return false;  // both files close as they go out of scope; the target is left untouched
  }
  if (!targetOpened) {
    ComposeDiagnostic(errorText, targetPath, MessageCode::E01, target.ErrorNumber());
    return false;
  }

  bool converted = ConvertLines(source, target, sourcePath, targetPath, errorText);
  source.Close();
  if (!converted) {
    target.Abandon();
    return false;
  }
  // The converted text takes the target's name only when every byte reached the disk.
  if (!target.Commit()) {
    SetWriteError(errorText, targetPath, target.ErrorNumber());
    return false;
  }
  return true;
}
