// The message catalogue and the one rule by which a failure becomes a line of output.
// Every line the converter prints goes to the standard error stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/WString.h"

// kLastMessageCode names the last code: the size of the catalogue in Messages.cpp is checked
// against it.
enum class MessageCode {
  E01,
  E02,
  E03,
  E04,
  E05,
  E06,
  W07,
  E08,
  E09,
  E10,
  E11,
  E12,
  N13,
  E14,
  W15,
  W16,
  E16,
  E17
};
constexpr MessageCode kLastMessageCode = MessageCode::E17;

// The catalogue text of a message, exactly as it is printed.
const char* MessageText(MessageCode code);

// Whether the message is followed by the system's text for the error number.
bool MessageTakesSystemError(MessageCode code);

// The system's text for an error number ("unknown error" when it has none).
WString SystemErrorText(int errorNumber);

// The bytes of a file or of a name as a report line shows them, so that no byte can move the
// cursor or change the terminal: every byte below 0x20 but the tab, and 0x7F, as \xNN (two
// upper-case hex digits); every other byte as it is.
std::string ShownText(std::string_view bytes);
// The same appended to to.
void AppendShownText(std::string& to, std::string_view bytes);
// True when ShownText gives the bytes as they are.
bool ShownAsItIs(std::string_view bytes);

// Sets errorText to the subject as ShownText shows it + the message text, then the system text
// for errorNumber when the message calls for it. Nothing of an earlier diagnostic remains.
void ComposeDiagnostic(WString& errorText, const char* subject, MessageCode code,
                       int errorNumber = 0);
// The same with detail (taken as it is) after the message text in place of the system text:
// the words that say why, or a name that the caller has passed through ShownText.
void ComposeDiagnostic(WString& errorText, const char* subject, MessageCode code,
                       std::string_view detail);

// Writes text to the standard error stream unchanged (never used as a format).
void PrintText(const char* text);
// The same for the text a string holds up to its first zero byte (see AppendText).
void PrintText(std::string&& text);
// The same for the bytes a view shows, all of them: a text without zero bytes.
void PrintText(std::string_view text);
// Appends text to to. A large text is taken whole where to is empty: a report of millions of
// lines is not copied. A small one is copied, so that the many reports waiting to be printed
// take no more room than their text.
void AppendText(std::string& to, std::string&& text);
// Writes text and a line end ("%s\n").
void PrintLine(const WString& text);
void PrintLine(const char* text);

// While a HeldOutput holds, everything printed is kept in it instead of reaching the stream.
// Take stops holding and hands over what was kept; what is not taken is dropped when the hold
// ends. A conversion step holds the lines of work whose outcome depends on a later rename or file
// creation, and prints them only when the step gets that far. Holds nest. A hold keeps only what
// its own thread prints.
class HeldOutput {
 public:
  HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  ~HeldOutput();

  std::string Take();

 private:
  friend void PrintText(const char* text);
  friend void PrintText(std::string&& text);
  friend void PrintText(std::string_view text);
  friend void ExpectPrinted(std::size_t bytes);
  void Stop();

  std::string text_;
  HeldOutput* outer_;
  bool holding_ = true;
};
