// The message catalogue on exact bytes, and the one rule that turns a failure into a line.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "foundation/Messages.h"
#include "platform/FileSystem.h"
#include "support/PlatformErrors.h"

namespace {

TEST(Messages, CatalogueTexts) {
  struct Case {
    MessageCode code;
    const char* text;
    bool takesSystemError;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    EXPECT_STREQ(MessageText(c.code), c.text);
    EXPECT_EQ(MessageTakesSystemError(c.code), c.takesSystemError) << c.text;
  }
}

// Subject, entry text, then the system text only where the entry calls for it; nothing of the
// earlier diagnostic is left.
TEST(Messages, ComposeReplacesTheRunsErrorText) {
  WString errorText("an earlier, longer diagnostic that must not survive");
  ComposeDiagnostic(errorText, "./f.wxf", MessageCode::E08, expected::kMissingFile);
  EXPECT_EQ(std::string(errorText.CStr()), "./f.wxf -- E08: Error renaming to backup file -- " +
                                               platform::ErrorText(expected::kMissingFile));
  ComposeDiagnostic(errorText, "./f.#xf", MessageCode::W07, expected::kMissingFile);
  EXPECT_EQ(errorText, "./f.#xf -- W07: Backup file already exist -- ignoring.");
  ComposeDiagnostic(errorText, "", MessageCode::E10);
  EXPECT_EQ(errorText, "E10: No files to convert");
  ComposeDiagnostic(errorText, "%s%n", MessageCode::E09, 99999);
  EXPECT_EQ(errorText, "%s%n -- E09: Could not open directory for read -- unknown error");
}

// Bytes of a file or of a name are shown so that they cannot move the cursor or change the
// terminal: every byte below 0x20 but the tab, and 0x7F, as \xNN; every other byte as it is.
TEST(Messages, ShownTextHidesTheBytesThatDriveATerminal) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"./form.wxf", "./form.wxf"},
      {"", ""},
      {"\t tab and blank", "\t tab and blank"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {std::string("a\0b\nc\rd\x1f\x7f", 9), "a\\x00b\\x0Ac\\x0Dd\\x1F\\x7F"},
      {" ~\x80\xc3\xa9\xff\\x41", " ~\x80\xc3\xa9\xff\\x41"},  // from 0x20 on, all but 0x7F
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownText(c.bytes), c.shown);
    EXPECT_EQ(ShownAsItIs(c.bytes), c.bytes == c.shown);
    std::string to = "kept ";
    AppendShownText(to, c.bytes);
    EXPECT_EQ(to, "kept " + c.shown);
  }
  // Every byte value once: 32 of them are hidden.
  std::string all;
  for (int byte = 0; byte < 256; ++byte)
    all += static_cast<char>(byte);
  EXPECT_EQ(ShownText(all).size(), 256u + 32u * 3u);
}

// The subject of every diagnostic is shown so; a detail is taken as it is.
TEST(Messages, ComposeShowsTheSubjectSafely) {
  WString errorText;
  ComposeDiagnostic(errorText, "./\x1b[31mf.wxf", MessageCode::E08, expected::kMissingFile);
  EXPECT_EQ(std::string(errorText.CStr()),
            "./\\x1B[31mf.wxf -- E08: Error renaming to backup file -- " +
                platform::ErrorText(expected::kMissingFile));
  ComposeDiagnostic(errorText, "./f.wxf", MessageCode::E01, "the file is empty");
  EXPECT_EQ(errorText, "./f.wxf -- E01: Error opening file -- the file is empty");
  ComposeDiagnostic(errorText, "./form.Wxf", MessageCode::E14, ShownText("./form.wxf"));
  EXPECT_EQ(errorText,
            "./form.Wxf -- E14: Backup name taken by another file of this run -- ./form.wxf");
}

// What is printed under a hold stays off the stream until it is taken and printed; an inner hold
// keeps its own lines, and a hold that ends without Take drops them.
TEST(Messages, HeldOutputKeepsLinesOffTheStream) {
  testing::internal::CaptureStderr();
  PrintLine("before");
  std::string outer;
  {
    HeldOutput held;
    PrintText("outer ");
    {
      HeldOutput inner;
      PrintLine("dropped");
    }
    std::string kept;
    {
      HeldOutput inner;
      PrintLine(WString("inner"));
      kept = inner.Take();
      PrintLine("after the inner hold");  // the outer hold takes this
    }
    EXPECT_EQ(kept, "inner\n");
    outer = held.Take();
    PrintLine("not held");
  }
  EXPECT_EQ(outer, "outer after the inner hold\n");
  PrintLine("after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "before\nnot held\nafter\n");
}

// A text handed over whole prints as its C string does, up to the first zero byte, whether a
// hold takes the string itself (a large text, where it keeps nothing yet), appends it, or no hold
// is there.
TEST(Messages, PrintedStringsEndAtTheirFirstZeroByte) {
  for (const std::string& report : {std::string("report"), std::string(100000, 'r')}) {
    SCOPED_TRACE(report.size());
    const std::string withZero = report + std::string("\0lost", 5);
    testing::internal::CaptureStderr();
    std::string taken;
    std::string appended;
    {
      HeldOutput held;
      PrintText(std::string(withZero));
      PrintText(std::string(withZero));
      taken = held.Take();
    }
    {
      HeldOutput held;
      PrintText("a ");
      PrintText(std::string(withZero));
      appended = held.Take();
    }
    PrintText(std::string(withZero));
    EXPECT_EQ(taken, report + report);
    EXPECT_EQ(appended, "a " + report);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
    std::string to;
    AppendText(to, std::string(report));
    AppendText(to, std::string(withZero));
    EXPECT_EQ(to, report + withZero);  // a string keeps every byte it is given
  }
}

}  // namespace
