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
      {MessageCode::W16, " -- W16: Symbolic link, not followed", false},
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
