// Runs that only POSIX can set up: symbolic links and FIFOs in the tree, a directory or file
// that the run's user may not read, and file size limits that make writes fail.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/E2eSupport.h"

namespace {

using e2e::kBetaHeader;
using e2e::kV12Header;
using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;

TEST(Walk, LinksAndSpecialFiles) {
  Project project;
  project.Write("real/target.txt", "linked\n");
  project.Write("real/inner.wxf", "inner\n");
  ASSERT_EQ(::symlink("real/target.txt", project.Path("link.wxf").c_str()), 0);
  ASSERT_EQ(::symlink("real", project.Path("dirlink.wxf").c_str()), 0);
  ASSERT_EQ(::symlink("real", project.Path("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", project.Path("dangling.wxf").c_str()), 0);
  ASSERT_EQ(::symlink(".", project.Path("real/loop").c_str()), 0);  // would cycle if followed
  ASSERT_EQ(::mkfifo(project.Path("pipe.wxf").c_str(), 0644), 0);   // would block if opened
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(e2e::SelectedPaths(run), (Lines{"./real/inner.wxf"}));
  // Every link named as a save file is listed and passed over with its warning; the one named
  // otherwise, and the FIFO, are not listed.
  Lines warnings;
  for (const std::string& line : run.ErrLines()) {
    if (line.find(" -- W16: ") != std::string::npos)
      warnings.push_back(line);
  }
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (Lines{"./dangling.wxf -- W16: Symbolic link, not followed",
                             "./dirlink.wxf -- W16: Symbolic link, not followed",
                             "./link.wxf -- W16: Symbolic link, not followed"}));
  EXPECT_EQ(project.Read("real/target.txt"), "linked\n");
}

// A sub-directory that cannot be listed fails the whole walk: the run ends before any file is
// converted, whatever was found before it.
TEST(Walk, UnlistableSubdirectoryIsE09AndNothingIsConverted) {
  Project project;
  const std::string form = e2e::kV12Header + "@begin Form \"F\"\n@end;\n";
  project.Write("a.wxf", form);
  project.Write("sub/b.wxf", form);
  project.Write("sub/locked/c.wxf", form);
  ASSERT_EQ(::chmod(project.Path("sub/locked").c_str(), 0), 0);
  e2e::RunOptions unprivileged;
  unprivileged.asUnprivilegedUser = true;
  const auto run = project.Run({}, "", unprivileged);
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(),
            Lines{"./sub/locked -- E09: Could not open directory for read -- Permission denied"});
  ::chmod(project.Path("sub/locked").c_str(), 0755);
  EXPECT_EQ(project.Files(), (Lines{"a.wxf", "sub/b.wxf", "sub/locked/c.wxf"}));
  EXPECT_EQ(project.Read("a.wxf"), form);

  // A directory left out is never opened, so one that cannot be listed fails nothing. (The check
  // needs to be able to change sub, as a run would.)
  ASSERT_EQ(::chmod(project.Path("sub").c_str(), 0777), 0);
  for (const std::string pattern : {"locked", "sub/locked", "lo*/", "[k-m]ocked"}) {
    SCOPED_TRACE(pattern);
    ASSERT_EQ(::chmod(project.Path("sub/locked").c_str(), 0), 0);
    const auto check = project.Run({"-n", "--exclude=" + pattern}, "", unprivileged);
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out, "./a.wxf\n./sub/b.wxf\n");
    ::chmod(project.Path("sub/locked").c_str(), 0755);
  }
}

// A file that cannot be opened, or holds nothing, fails with a line that names it and says why;
// it is left as it is. (A run as root reads every file: the run is made as another user.)
TEST(Dispatch, FileThatCannotBeReadFailsWithE01) {
  Project project;
  project.Write("empty.wxf", "");
  project.Write("ctrlz.wxf", "\x1ASave Format v1.2\n");  // nothing before the end of input
  project.Write("locked.wxf", e2e::kV12Header);
  ASSERT_EQ(::chmod(project.Path("locked.wxf").c_str(), 0), 0);
  e2e::RunOptions unprivileged;
  unprivileged.asUnprivilegedUser = true;
  for (const std::vector<std::string>& switches : {Lines{}, Lines{"-n"}}) {
    const auto run = project.Run(switches, "", unprivileged);
    EXPECT_EQ(run.status, 127);
    Lines lines = run.ErrLines();
    if (switches.empty()) {
      ASSERT_EQ(lines.size(), 5u) << run.err;
      EXPECT_EQ(lines[3], "");
      EXPECT_EQ(lines[4], kNote);
    }
    ASSERT_GE(lines.size(), 3u) << run.err;
    lines.resize(3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (Lines{"./ctrlz.wxf -- E01: Error opening file -- the file is empty",
                     "./empty.wxf -- E01: Error opening file -- the file is empty",
                     "./locked.wxf -- E01: Error opening file -- " + e2e::SystemText(EACCES)}));
    EXPECT_EQ(project.Files(), (Lines{"ctrlz.wxf", "empty.wxf", "locked.wxf"}));
  }
}

// A write that fails in the v1.2 step leaves the content under the backup name alone.
TEST(Steps, WriteFailuresFailTheV12Step) {
  const std::string big = WithCrLf(kV12Header + "@begin Form \"F\"\n DDXEnabled 1;\n Caption \"" +
                                   std::string(200000, 'c') + "\";\n@end;\n");
  {
    Project project;
    project.Write("f.wxf", big);
    e2e::RunOptions limited;
    limited.fileSizeLimit = 64 * 1024;
    const auto run = project.Run({}, "", limited);
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.ErrLines(), (Lines{"Note: re-tagged DDXENABLED to FDXEnabled",
                                     "Error converting ./f.wxf (backup in ./f.#xf)", "", kNote}));
    EXPECT_EQ(project.Files(), Lines{"f.#xf"});
    EXPECT_EQ(project.Read("f.#xf"), big);
  }
}

// A write that fails in the P step fails the step: the S step's output is put back under the
// file's name. The deep nesting makes the P step's output (indented) larger than the S step's.
TEST(Steps, PStepWriteFailureRestoresTheFile) {
  std::string beta = kBetaHeader + "begin Form \"F\"\n";
  for (int i = 0; i < 10; ++i)
    beta += "begin Object \"X\"\n";
  for (int i = 0; i < 8000; ++i)
    beta += "TabIndex 1;\n";
  for (int i = 0; i < 10; ++i)
    beta += "end;\n";
  beta = WithCrLf(beta + "end;\n");
  Project project;
  project.Write("b.nvf", beta);
  e2e::RunOptions limited;
  limited.fileSizeLimit = 150 * 1024;
  const auto run = project.Run({}, "", limited);
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(), (Lines{"S converted ./b.nvf (backup in ./b.$vf)",
                                   "./b.nvf -- E03: Error writing -- File too large", "", kNote}));
  EXPECT_EQ(project.Files(), (Lines{"b.$vf", "b.nvf"}));
  EXPECT_EQ(project.Read("b.$vf"), beta);
  EXPECT_EQ(project.Read("b.nvf").rfind("Save Format v1.0\r\n", 0), 0u);
}

// A write that fails in the S step: the beta file is put back, and the P step then refuses it.
TEST(Steps, SStepWriteFailureRestoresTheFile) {
  std::string beta = kBetaHeader + "begin Form \"F\"\n";
  for (int i = 0; i < 8000; ++i)
    beta += "TabIndex 1;\n";
  beta = WithCrLf(beta + "end;\n");
  Project project;
  project.Write("b.nvf", beta);
  e2e::RunOptions limited;
  limited.fileSizeLimit = 64 * 1024;
  const auto run = project.Run({}, "", limited);
  EXPECT_EQ(run.status, 127);
  const Lines lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines[0].rfind("./b.nvf -- E03: Error writing -- ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "./b.#vf -- E01: Error opening file -- Invalid argument");
  EXPECT_EQ(project.Files(), Lines{"b.nvf"});
  EXPECT_EQ(project.Read("b.nvf"), beta);
}

}  // namespace
