// The version dispatch: the first line decides the chain; unknown lines are reported and left
// alone; files that cannot be read fail without a line.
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
    std::string reported;  // the buffer as read, between the parentheses
  };
  const std::string longLine(100, 'v');
  const Case cases[] = {
      {"Save Format v1.0\n@begin Form\n@end;\n", "Save Format v1.0\n"},
      {"Save Format v1.2 \n", "Save Format v1.2 \n"},  // trailing blank
      {"Save Format v1.2", "Save Format v1.2"},        // no line end: the file ends there
      {"save format v1.2\n", "save format v1.2\n"},    // letter case counts
      {"Save Format v1.4\n", "Save Format v1.4\n"},
      {"Norva Save Format v1.0\n", "Norva Save Format v1.0\n"},
      {"Save Format v1.2\rX\n", "Save Format v1.2\rX\n"},  // a lone carriage return stays
      {"Save Format v1.2\x1A\n", "Save Format v1.2"},      // Ctrl-Z ends the input
      {longLine + "\n", longLine.substr(0, 79)},           // the first 79 characters only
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

}  // namespace
