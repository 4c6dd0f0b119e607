/*
 * Turns message codes into report text and sends that text to the standard error stream or to a
 * hold. ComposeDiagnostic joins an escaped subject, the catalogue text and a detail into one
 * string, which it returns through errorText without printing it. The PrintText overloads do the
 * output: they append to the thread's innermost HeldOutput, or write to the stream when there is
 * none. Holds form a per-thread chain through outer_, so they must end innermost first, on the
 * thread that began them.
 */
#include "foundation/Messages.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/FileSystem.h"

namespace {

struct CatalogueEntry {
  MessageCode code;
  const char* text;
  bool takesSystemError;
};

// In code order; the leading and trailing blanks are part of the texts.
constexpr CatalogueEntry kCatalogue[] = {
    {MessageCode::E01, " -- E01: Error opening file -- ", true},
    {MessageCode::E02, " -- E02: Not a valid Dorvin Version 1.0 save file", false},
    {MessageCode::E03, " -- E03: Error writing -- ", true},
    {MessageCode::E04, " -- E04: Error reading -- ", true},
    {MessageCode::E05, " -- E05: Maximum line length exceeded", false},
    {MessageCode::E06, " -- E06: Invalid input filename", false},
    {MessageCode::W07, " -- W07: Backup file already exist -- ignoring.", false},
    {MessageCode::E08, " -- E08: Error renaming to backup file -- ", true},
    {MessageCode::E09, " -- E09: Could not open directory for read -- ", true},
    {MessageCode::E10, "E10: No files to convert", false},
    {MessageCode::E11, " -- E11: Improper code block within file: ", false},
    {MessageCode::E12, " -- E12: could not convert Ole save file -- ", false},
    {MessageCode::N13, " -- N13: already S converted to version 1.1", false},
    {MessageCode::E14, " -- E14: Backup name taken by another file of this run -- ", false},
    {MessageCode::W15, " -- W15: changed since it was converted -- left as it is", false},
    {MessageCode::W16, " -- W16: Symbolic link, not followed", false},
    {MessageCode::E16, " -- E16: Directory is locked by another process -- not converted", false},
    {MessageCode::E17, " -- E17: Directory changed during the run -- not converted", false},
};

// Entry uses a code's value as its index, so a misplaced row would give the wrong text. Values
// count from 0 and differ from the numbers in the names: W16 is 15 and E16 is 16.
constexpr bool InCodeOrder() {
  int index = 0;
  for (const CatalogueEntry& entry : kCatalogue) {
    if (static_cast<int>(entry.code) != index++)
      return false;
  }
  return true;
}
static_assert(InCodeOrder(), "kCatalogue must hold the message codes in order, from E01");
// The order check alone would accept a table whose last rows are absent. With E17 at 17, this
// demands 18 entries.
static_assert(std::size(kCatalogue) == static_cast<std::size_t>(kLastMessageCode) + 1,
              "kCatalogue must hold one entry per message code");

const CatalogueEntry& Entry(MessageCode code) {
  return kCatalogue[static_cast<int>(code)];
}

// The innermost hold of this thread that is still holding; null when printing reaches the
// stream. Each thread holds its own lines: a worker that converts a file keeps that file's report
// apart from the others'.
thread_local HeldOutput* tHeld = nullptr;

}  // namespace

const char* MessageText(MessageCode code) {
  return Entry(code).text;
}

bool MessageTakesSystemError(MessageCode code) {
  return Entry(code).takesSystemError;
}

WString SystemErrorText(int errorNumber) {
  return WString(platform::ErrorText(errorNumber).c_str());
}

namespace {

// The bytes that could move the cursor or change the terminal.
bool IsHiddenByte(char c) {
  // Where char is signed, bytes from 0x80 up would compare as negative and be taken for control
  // bytes; the cast keeps them as they are.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

}  // namespace

bool ShownAsItIs(std::string_view bytes) {
  for (const char c : bytes) {
    if (IsHiddenByte(c))
      return false;
  }
  return true;
}

std::string ShownText(std::string_view bytes) {
  std::string shown;
  AppendShownText(shown, bytes);
  return shown;
}

void AppendShownText(std::string& to, std::string_view bytes) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::size_t from = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!IsHiddenByte(bytes[i]))
      continue;
    // Copies the run of plain bytes since the last escape in one go. Byte 0x1B then becomes \x1B:
    // 0x1B >> 4 is 1 and 0x1B & 15 is 11, the digit B.
    to.append(bytes, from, i - from);
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const char escaped[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
    // The array has no terminating zero, so its size must be given.
    to.append(escaped, sizeof escaped);
    from = i + 1;
  }
  to.append(bytes, from, std::string_view::npos);
}

void ComposeDiagnostic(WString& errorText, const char* subject, MessageCode code, int errorNumber) {
  // The temporary WString lives until the end of this full expression, so the view of its text
  // stays valid throughout the call.
  ComposeDiagnostic(errorText, subject, code,
                    MessageTakesSystemError(code) ? SystemErrorText(errorNumber).CStr() : "");
}

void ComposeDiagnostic(WString& errorText, const char* subject, MessageCode code,
                       std::string_view detail) {
  std::string composed = ShownText(subject != nullptr ? subject : "");
  composed.append(MessageText(code));
  composed.append(detail);
  errorText = WString(composed.c_str(), static_cast<int>(composed.size()));
}

void PrintText(const char* text) {
  if (tHeld != nullptr)
    tHeld->text_.append(text);
  else
    std::fputs(text, stderr);
}

void PrintText(std::string_view text) {
  if (tHeld != nullptr)
    tHeld->text_.append(text);
  else
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintText(std::string&& text) {
  if (tHeld == nullptr) {
    PrintText(text.c_str());
    return;
  }
  // Cuts at the first zero byte, so that a hold keeps just what fputs would have printed.
  text.resize(std::strlen(text.c_str()));
  AppendText(tHeld->text_, std::move(text));
}

void AppendText(std::string& to, std::string&& text) {
  constexpr std::size_t kTakenFromBytes = std::size_t{64} << 10;
  // The limit is 65,536 bytes: a text of that size replaces an empty target by move, one of 65,535
  // is copied.
  if (to.empty() && text.size() >= kTakenFromBytes)
    to = std::move(text);
  else
    to += text;
}

void PrintLine(const WString& text) {
  PrintLine(text.CStr());
}

void PrintLine(const char* text) {
  PrintText(text);
  PrintText("\n");
}

HeldOutput::HeldOutput() : outer_(tHeld) {
  tHeld = this;
}

HeldOutput::~HeldOutput() {
  Stop();
}

// Runs twice when Take comes before the destructor. Without holding_, the second run would set
// tHeld to outer_ again and cut off a hold begun in between.
void HeldOutput::Stop() {
  if (holding_)
    tHeld = outer_;
  holding_ = false;
}

// Stops first, so that what the caller then prints goes to the outer hold or the stream, not back
// into this one.
std::string HeldOutput::Take() {
  Stop();
  std::string text;
  text.swap(text_);
  return text;
}
