// --exclude=PATTERN: which files and directories the walk leaves out, and that a run, a check and
// -x touch nothing of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

const std::string kForm = e2e::kV12Header + "@begin Form \"F\"\n Caption \"x\";\n@end;\n";

// Every file holds an unknown first line, so the run reports each selected file in one line and
// changes nothing; the relative paths are those below the root.
const Lines kTree = {"a.wxf",
                     "b.nvf",
                     "keep/c.wxf",
                     "keep/old_versions/d.wxf",
                     "old_versions/e.wxf",
                     "old_versions/deep/f.wxf",
                     "sub/g.wxf",
                     "sub/h.wxp",
                     "sub/deep/i.wxf"};

// The report paths of the files of the tree but those left out, as a run in the root names them
// ("./" before each), or as a run of the directory prefix names them.
Lines Selected(const Lines& leftOut, const std::string& prefix = "./") {
  Lines paths;
  for (const std::string& name : kTree) {
    if (std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end())
      paths.push_back(e2e::Native(prefix + name));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(Exclude, WhatTheWalkLeavesOut) {
  Project project;
  for (const std::string& name : kTree)
    project.Write(name, "x\n");
  project.Write("sub/old_versions", "a file, not a directory\n");
  struct Case {
    Lines arguments;
    Lines selected;
  };
  const Lines olds = {"keep/old_versions/d.wxf", "old_versions/e.wxf", "old_versions/deep/f.wxf"};
  const Case cases[] = {
      {{}, Selected({})},
      // A directory by its name, at any depth, with all below it.
      {{"--exclude=old_versions"}, Selected(olds)},
      {{"--exclude=old_*"}, Selected(olds)},
      {{"--exclude=old_versions/"}, Selected(olds)},  // directories only
      {{"--exclude=deep"}, Selected({"old_versions/deep/f.wxf", "sub/deep/i.wxf"})},
      // Files by name; letter case counts.
      {{"--exclude=*.wxp"}, Selected({"sub/h.wxp"})},
      {{"--exclude=[ab].*"}, Selected({"a.wxf", "b.nvf"})},
      {{"--exclude=[!a-f].wxf"}, Selected({"sub/g.wxf", "sub/deep/i.wxf"})},
      {{"--exclude=A.WXF"}, Selected({})},
      {{"--exclude=a.wxf/"}, Selected({})},  // a.wxf is no directory
      // A path below the directory walked: '*' and '?' stay within one name.
      {{"--exclude=sub/deep"}, Selected({"sub/deep/i.wxf"})},
      {{"--exclude=sub/deep/"}, Selected({"sub/deep/i.wxf"})},
      {{"--exclude=s?b/*.wxf"}, Selected({"sub/g.wxf"})},
      {{"--exclude=*/old_versions"}, Selected({"keep/old_versions/d.wxf"})},
      {{"--exclude=*/*.wxf"}, Selected({"keep/c.wxf", "old_versions/e.wxf", "sub/g.wxf"})},
      {{"--exclude=deep/f.wxf"}, Selected({})},  // its path is old_versions/deep/f.wxf
      // '\' separates names only where the platform's paths use it.
      {{"--exclude=sub\\deep"},
       e2e::kSeparator == '\\' ? Selected({"sub/deep/i.wxf"}) : Selected({})},
      // Repeated: each pattern leaves out what it matches, wherever the switches stand.
      {{"--exclude=old_versions", "--exclude=*.wxp", ".", "--exclude=sub/deep"},
       Selected({"keep/old_versions/d.wxf", "old_versions/e.wxf", "old_versions/deep/f.wxf",
                 "sub/h.wxp", "sub/deep/i.wxf"})},
      // In the check too: the list it prints is the run's.
      {{"-n", "-j3", "--exclude=old_versions"}, Selected(olds)},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments)
      shown += a + " ";
    SCOPED_TRACE(shown);
    const auto run = project.Run(c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(e2e::SelectedPaths(run), c.selected);
  }
}

// A directory or file named as an argument is never left out, and the paths the patterns see
// begin below the directory named.
TEST(Exclude, ArgumentsAreNeverLeftOut) {
  Project project;
  for (const std::string& name : kTree)
    project.Write(name, "x\n");
  struct Case {
    Lines arguments;
    Lines selected;
  };
  const Lines inSub = {e2e::Native("sub/deep/i.wxf"), e2e::Native("sub/g.wxf"),
                       e2e::Native("sub/h.wxp")};
  const Case cases[] = {
      {{"--exclude=sub", "sub"}, inSub},
      {{"--exclude=*", "sub/"}, {}},                  // everything below sub is left out
      {{"--exclude=*", "sub/g.wxf"}, {"sub/g.wxf"}},  // named: as given
      {{"--exclude=*.wxf", "a.wxf", "sub/g.wxf"}, {"a.wxf", "sub/g.wxf"}},
      {{"--exclude=sub/deep", "sub"}, inSub},  // below sub the path is deep
      {{"--exclude=deep/i.wxf", "sub"}, {e2e::Native("sub/g.wxf"), e2e::Native("sub/h.wxp")}},
      {{"--exclude=deep/i.wxf", "./sub/"},
       {"./sub" + e2e::Native("/g.wxf"), "./sub" + e2e::Native("/h.wxp")}},
      {{"--exclude=old_versions", "old_versions", "keep"},
       {e2e::Native("keep/c.wxf"), e2e::Native("old_versions/deep/f.wxf"),
        e2e::Native("old_versions/e.wxf")}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments)
      shown += a + " ";
    SCOPED_TRACE(shown);
    const auto run = project.Run(c.arguments);
    if (c.selected.empty()) {
      EXPECT_EQ(run.status, 127);
      EXPECT_EQ(run.err, "E10: No files to convert\n");
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(e2e::SelectedPaths(run), c.selected);
  }
}

// What is left out is not touched: not converted, not checked (a file there that would fail
// does not fail the check), and -x leaves its backups.
TEST(Exclude, LeftOutFilesAreNotTouched) {
  Project project;
  project.Write("form.wxf", kForm);
  project.Write("form.#xf", "an old backup\n");
  project.Write("old_versions/form.wxf", kForm);
  project.Write("old_versions/form.#xf", "an old backup\n");
  project.Write("old_versions/broken.wxf", e2e::kV12Header + "@begin Form\n");

  const auto failingCheck = project.Run({"-n"});
  EXPECT_EQ(failingCheck.status, 127);
  const auto check = project.Run({"-n", "--exclude=old_versions"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.err, "");
  std::string listed = check.out;
  std::erase(listed, '\r');  // standard output is in text mode where lines end so
  EXPECT_EQ(listed, e2e::Native("./form.wxf\n"));

  const auto run = project.Run({"-x", "--exclude=old_versions"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("Removed backup ./form.#xf"),
                   e2e::Native("v1.2 converted ./form.wxf (backup in ./form.#xf)")}));
  EXPECT_EQ(project.Read("form.#xf"), kForm);
  EXPECT_EQ(project.Files(), (Lines{"form.#xf", "form.wxf", "old_versions/broken.wxf",
                                    "old_versions/form.#xf", "old_versions/form.wxf"}));
  EXPECT_EQ(project.Read("old_versions/form.wxf"), kForm);
  EXPECT_EQ(project.Read("old_versions/form.#xf"), "an old backup\n");
}

// Only "--exclude=" with a pattern is the switch: the pattern as a second argument, an empty
// pattern and other spellings are refused before anything is walked.
TEST(Exclude, OtherSpellingsAreRefused) {
  for (const Lines& arguments :
       {Lines{"--exclude", "old_versions"}, Lines{"--exclude="}, Lines{"--exclude=/"},
        Lines{"--Exclude=old_versions"}, Lines{"--excludes=old_versions"}, Lines{"-exclude=a"}}) {
    SCOPED_TRACE(arguments[0]);
    Project project;
    project.Write("f.wxf", kForm);
    project.Write("old_versions/g.wxf", kForm);
    const auto run = project.Run(arguments);
    EXPECT_EQ(run.status, e2e::kUsageStatus);
    EXPECT_EQ(run.err,
              "Error: unknown switch " + arguments[0] + " (cvnvf --help lists the switches)\n");
    EXPECT_EQ(project.Files(), (Lines{"f.wxf", "old_versions/g.wxf"}));
  }
}

}  // namespace
