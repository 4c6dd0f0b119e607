// The command line as a user meets it: switches, directory arguments, usage, E09, E10, -x and
// the exit statuses.
#include <gtest/gtest.h>

#include "e2e/E2eSupport.h"

namespace {

using e2e::kBetaHeader;
using e2e::kV12Header;
using e2e::Project;
using Lines = std::vector<std::string>;

const std::string kUsage =
    "Usage: cvnvf\nrun in the root directory of a project,\nall sub-directories are converted "
    "(original\nfiles are backed up\n\n";
using e2e::kNote;
const std::string kForm = kV12Header + "@begin Form \"F\"\n Caption \"x\";\n@end;\n";

TEST(CommandLine, UsageSwitchesEndTheRunWithStatusMinusOne) {
  std::vector<Lines> usages = {Lines{"-h"},      Lines{"-?"},
                               Lines{"-hx"},     Lines{"-s", "-h"},
                               Lines{".", "-h"}, Lines{"-h", "missing-directory"}};
  if (e2e::kSlashStartsASwitch)
    usages.insert(usages.end(), {Lines{"/h"}, Lines{"/?"}, Lines{"/s", "/h"}});
  for (const Lines& arguments : usages) {
    SCOPED_TRACE(arguments.back());
    Project project;
    project.Write("f.wxf", kForm);
    const auto run = project.Run(arguments);
    EXPECT_EQ(run.status, e2e::kUsageStatus);
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(project.Files(), Lines{"f.wxf"});
    EXPECT_EQ(project.Read("f.wxf"), kForm);
  }
}

TEST(CommandLine, DirectoryBeforeUsageIsWalkedFirst) {
  Project project;
  const auto run = project.Run({"missing", "-h"});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(), Lines{"missing -- E09: Could not open directory for read -- " +
                                  e2e::SystemText(e2e::kNoSuchDirectory)});
}

// A beta file with both of its backups already standing shows which steps a switch leaves on:
// the S step stops at the '$' backup, the P step at the '#' backup, and with neither the v1.2
// step refuses the beta file.
TEST(CommandLine, SwitchTable) {
  const std::string sStops = e2e::Native("./b.$vf -- W07: Backup file already exist -- ignoring.");
  const std::string pStops = e2e::Native("./b.#vf -- W07: Backup file already exist -- ignoring.");
  const std::string v12Refuses = e2e::Native("Error converting ./b.nvf (backup in ./b.#vf)");
  struct Case {
    Lines arguments;
    Lines lines;
    int status;
  };
  const Case cases[] = {
      {{}, {sStops}, 0},
      {{"-s"}, {pStops}, 0},
      {{"-sp"}, {pStops}, 0},  // only the second character counts
      {{"-s", "-p"}, {v12Refuses, "", kNote}, 127},
      {{"-p", "-s"}, {v12Refuses, "", kNote}, 127},
      {{"-S", "-P", "-X", "-H"}, {sStops}, 0},  // capitals are no switches
      {{"-", "-q", "-1"}, {sStops}, 0},         // ignored
      {{"-x"},
       {e2e::Native("Removed backup ./b.$vf"), e2e::Native("Removed backup ./b.#vf"), v12Refuses,
        "", kNote},
       127},
      {{"-xs"},
       {e2e::Native("Removed backup ./b.$vf"), e2e::Native("Removed backup ./b.#vf"), v12Refuses,
        "", kNote},
       127},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments)
      shown += a + " ";
    SCOPED_TRACE(shown);
    Project project;
    project.Write("b.nvf", kBetaHeader + "begin Form\nend\n");
    project.Write("b.$vf", "old S backup\n");
    project.Write("b.#vf", "old P backup\n");
    const auto run = project.Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ErrLines(), c.lines);
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLine, SlashStartsADirectoryNotASwitch) {
  Project project;
  project.Write("sub/f.wxf", "unknown\n");
  const auto absolute = project.Run({project.Path("sub")});
  EXPECT_EQ(absolute.status, 0);
  EXPECT_EQ(absolute.ErrLines(), (Lines{"Error: Unknown version " + project.Path("sub") +
                                        e2e::Native("/f.wxf (unknown)")}));

  // Where '/' starts a switch as well, "/s" leaves the S step out as "-s" does; the run then
  // walks "." and finds nothing there.
  if (e2e::kSlashStartsASwitch) {
    const auto slashSwitch = project.Run({"/s"}, "sub/..");
    EXPECT_EQ(slashSwitch.status, 0);
    EXPECT_EQ(slashSwitch.ErrLines(),
              (Lines{e2e::Native("Error: Unknown version ./sub/f.wxf (unknown)")}));
    return;
  }
  const auto slashWord = project.Run({"/proj-that-does-not-exist"});
  EXPECT_EQ(slashWord.status, 127);
  EXPECT_EQ(slashWord.ErrLines(), Lines{"/proj-that-does-not-exist -- E09: Could not open "
                                        "directory for read -- " +
                                        e2e::SystemText(e2e::kNoSuchDirectory)});
}

TEST(CommandLine, DirectoriesAreWalkedInArgumentOrderAndTwiceWhenNamedTwice) {
  Project project;
  project.Write("a/x.wxf", "one\n");
  project.Write("b/y.wxf", "two\n");
  const auto run = project.Run({"b", "a", "b/"});
  EXPECT_EQ(run.status, 0);
  // The walk joins with the platform's separator even after one the argument ends with.
  EXPECT_EQ(run.ErrLines(), (Lines{e2e::Native("Error: Unknown version b/y.wxf (two)"),
                                   e2e::Native("Error: Unknown version a/x.wxf (one)"),
                                   "Error: Unknown version b/" + e2e::Native("/y.wxf (two)")}));
}

TEST(CommandLine, FailedWalkEndsTheRunBeforeLaterArgumentsAndConversion) {
  Project project;
  project.Write("good/f.wxf", kForm);
  const auto run = project.Run({"good", "missing", "-x", "good"});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(), Lines{"missing -- E09: Could not open directory for read -- " +
                                  e2e::SystemText(e2e::kNoSuchDirectory)});
  EXPECT_EQ(project.Files(), Lines{"good/f.wxf"});
  EXPECT_EQ(project.Read("good/f.wxf"), kForm);
}

TEST(CommandLine, NoSaveFilesIsE10AndRemovesNothing) {
  for (const Lines& arguments : {Lines{}, Lines{"-x"}, Lines{"empty"}}) {
    Project project;
    project.MakeDirectory("empty");
    project.Write("f.#xf", "a backup without its file\n");
    project.Write("notes.txt", "no save file\n");
    const auto run = project.Run(arguments);
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.err, "E10: No files to convert\n");
    EXPECT_TRUE(project.Exists("f.#xf"));
  }
}

TEST(CommandLine, RemoveBackupsTakesBothBackupsOfEveryListedFileFirst) {
  Project project;
  project.Write("a.wxf", "unknown a\n");
  project.Write("a.$xf", "S backup of a\n");
  project.Write("a.#xf", "P backup of a\n");
  project.Write("sub/b.nvc", "unknown b\n");
  project.Write("sub/b.#vc", "backup of b\n");
  project.Write("sub/c.#vc", "backup of a file that is not listed\n");
  project.MakeDirectory("sub/d.nvc");  // a directory is never listed as a file...
  project.MakeDirectory("sub/b.$vc");  // ...and never removed as a backup
  const auto run = project.Run({"-x"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("Removed backup ./a.$xf"), e2e::Native("Removed backup ./a.#xf"),
                   e2e::Native("Removed backup ./sub/b.#vc"),
                   e2e::Native("Error: Unknown version ./a.wxf (unknown a)"),
                   e2e::Native("Error: Unknown version ./sub/b.nvc (unknown b)")}));
  EXPECT_EQ(project.Files(), (Lines{"a.wxf", "sub/b.nvc", "sub/c.#vc"}));
}

}  // namespace
