// The version dispatch: the first line decides the chain; unknown lines are reported and left
// alone; a file that holds nothing fails with E01.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;

TEST(Dispatch, UnknownFirstLinesAreReportedAsReadAndLeftAlone) {
  struct Case {
    std::string bytes;
    std::string reported;  // the buffer as read without its line feed, between the parentheses
  };
  const std::string longLine(100, 'v');
  const Case cases[] = {
      {"Save Format v1.0\n@begin Form\n@end;\n", "Save Format v1.0"},
      {"Save Format v1.2 \n", "Save Format v1.2 "},  // trailing blank
      {"Save Format v1.2", "Save Format v1.2"},      // no line end: the file ends there
      {"save format v1.2\n", "save format v1.2"},    // letter case counts
      {"Save Format v1.4\n", "Save Format v1.4"},
      {"Norva Save Format v1.0\n", "Norva Save Format v1.0"},
      {"Save Format v1.2\rX\n", "Save Format v1.2\\x0DX"},  // a lone carriage return stays
      {"Save Format v1.2\x1A\n", "Save Format v1.2"},       // Ctrl-Z ends the input
      {longLine + "\n", longLine.substr(0, 79)},            // the first 79 characters only
      // Bytes that would move the cursor or recolour the terminal are shown as \xNN; a tab and
      // bytes from 0x80 on as they are.
      {"\x1B[31mSave\x7F\x08\tv\xC3\xA9\n", "\\x1B[31mSave\\x7F\\x08\tv\xC3\xA9"},
      {std::string("Save\0Format\n", 12), "Save\\x00Format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    Project project;
    project.Write("f.wxf", c.bytes);
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, e2e::Native("Error: Unknown version ./f.wxf (") + c.reported + ")\n");
    EXPECT_EQ(project.Files(), Lines{"f.wxf"});
    EXPECT_EQ(project.Read("f.wxf"), c.bytes);
  }
}

// A file that holds nothing fails with a line that names it and says why; the run goes on.
TEST(Dispatch, EmptyFileFailsWithE01) {
  Project project;
  project.Write("a/empty.wxf", "");
  project.Write("b/f.wxf", "Save Format v1.0\n");
  const auto run = project.Run({"a", "b"});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("a/empty.wxf -- E01: Error opening file -- the file is empty"),
                   e2e::Native("Error: Unknown version b/f.wxf (Save Format v1.0)"), "", kNote}));
  EXPECT_EQ(project.Files(), (Lines{"a/empty.wxf", "b/f.wxf"}));
}

}  // namespace
