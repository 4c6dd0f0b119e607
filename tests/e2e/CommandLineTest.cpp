// The command line as a user meets it: switches, directory and file arguments, usage, --help,
// --version, refused switches, E09, E10, -x and the exit statuses.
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

// The usage text ends the run where its switch stands, before anything is walked: a directory
// named before it is not even looked at.
TEST(CommandLine, UsageSwitchesEndTheRunWithStatusMinusOne) {
  std::vector<Lines> usages = {Lines{"-h"},       Lines{"-?"},
                               Lines{"-hx"},      Lines{"-xh"},
                               Lines{"-s?"},      Lines{"-s", "-h"},
                               Lines{".", "-h"},  Lines{"-h", "missing-directory"},
                               Lines{"-h", "-v"}, Lines{"missing-directory", "-h"}};
  if (e2e::kSlashStartsASwitch)
    usages.insert(usages.end(), {Lines{"/h"}, Lines{"/?"}, Lines{"/s", "/h"}, Lines{"/hx"}});
  for (const Lines& arguments : usages) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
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

// A beta file with both of its backups already standing shows which steps a switch leaves on:
// the S step stops at the '$' backup, the P step at the '#' backup, and with neither the v1.2
// step refuses the beta file. Letters after one '-' are the switches each of them names.
TEST(CommandLine, SwitchTable) {
  const std::string sStops = e2e::Native("./b.$vf -- W07: Backup file already exist -- ignoring.");
  const std::string pStops = e2e::Native("./b.#vf -- W07: Backup file already exist -- ignoring.");
  const std::string v12Refuses = e2e::Native("Error converting ./b.nvf (backup in ./b.#vf)");
  const Lines removed = {e2e::Native("Removed backup ./b.$vf"),
                         e2e::Native("Removed backup ./b.#vf")};
  struct Case {
    Lines arguments;
    Lines lines;
    int status;
    bool backupsRemoved = false;
  };
  const Case cases[] = {
      {{}, {sStops}, 0},
      {{"-s"}, {pStops}, 0},
      {{"-s", "-p"}, {v12Refuses, "", kNote}, 127},
      {{"-p", "-s"}, {v12Refuses, "", kNote}, 127},
      {{"-sp"}, {v12Refuses, "", kNote}, 127},
      {{"-ps"}, {v12Refuses, "", kNote}, 127},
      {{"-ss"}, {pStops}, 0},
      {{"-j2", "-s"}, {pStops}, 0},
      {{"--", "."}, {sStops}, 0},
      {{"-x"}, {removed[0], removed[1], v12Refuses, "", kNote}, 127, true},
      {{"-xs"}, {removed[0], removed[1], v12Refuses, "", kNote}, 127, true},
      {{".", "-x"}, {removed[0], removed[1], v12Refuses, "", kNote}, 127, true},
      // A check: nothing is removed, and the run's failure is shown without its closing note.
      {{"-n"}, {sStops}, 0},
      {{"-xn"}, {v12Refuses}, 127},
      {{"-nx"}, {v12Refuses}, 127},
      {{"-x", "-n"}, {v12Refuses}, 127},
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
    EXPECT_EQ(project.Exists("b.$vf"), !c.backupsRemoved);
  }
}

// Anything that is not one of the switches is refused whole, before anything is walked, removed
// or converted: the tree stays as it was, byte for byte, whatever stands before or after it.
TEST(CommandLine, UnknownSwitchesAreRefusedBeforeAnything) {
  std::vector<Lines> refusals = {
      {"-S"},
      {"-P"},
      {"-X"},
      {"-H"},
      {"-N"},
      {"-v"},
      {"-q"},
      {"-1"},
      {"-"},
      {"-sq"},
      {"-xN"},
      {"-s-"},
      {"-hq"},
      {"---"},
      {"--dry-run"},
      {"--check"},
      {"--Help"},
      {"--versions"},
      {"--help=all"},
      {"--diffs"},
      {"--diff=all"},
      {"--undos"},
      {"--undo", "-q"},
      {"-x", "--dry-run"},  // -x is read, but nothing is removed
      {"missing-directory", "-v"},
      {"sub", "-v", "-h"},
      {"-\x1b[2J"},  // shown as \x1B: a switch cannot clear the terminal
  };
  if (e2e::kSlashStartsASwitch)
    refusals.insert(refusals.end(), {Lines{"/v"}, Lines{"/S"}, Lines{"/"}, Lines{"/x", "/q"}});
  for (const Lines& arguments : refusals) {
    std::string refused = arguments.size() == 1 ? arguments[0] : arguments[1];
    if (refused == "-\x1b[2J")
      refused = "-\\x1B[2J";
    SCOPED_TRACE(refused);
    Project project;
    project.Write("f.wxf", kForm);
    project.Write("f.#xf", "an old backup\n");
    project.Write("sub/g.wxf", kForm);
    const auto run = project.Run(arguments);
    EXPECT_EQ(run.status, e2e::kUsageStatus);  // 255 as a POSIX shell sees it
    EXPECT_EQ(run.err, "Error: unknown switch " + refused + " (cvnvf --help lists the switches)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(project.Files(), (Lines{"f.#xf", "f.wxf", "sub/g.wxf"}));
    EXPECT_EQ(project.Read("f.wxf"), kForm);
    EXPECT_EQ(project.Read("f.#xf"), "an old backup\n");
    EXPECT_EQ(project.Read("sub/g.wxf"), kForm);
  }
}

// --undo refuses -x, which would first remove what it puts back, and --diff, which shows a
// conversion, wherever they stand: as an unknown switch is refused, before anything is walked.
TEST(CommandLine, UndoRefusesTheSwitchesThatDoNotCombineWithIt) {
  const std::vector<Lines> refusals = {
      {"--undo", "-x"}, {"-sx", "--undo"}, {"--undo", "-nx"}, {"--diff", "--undo"}};
  for (const Lines& arguments : refusals) {
    const std::string& refused = arguments[0] == "--undo" ? arguments[1] : arguments[0];
    SCOPED_TRACE(refused);
    Project project;
    project.Write("f.wxf", kForm);
    project.Write("f.#xf", "an old backup\n");
    const auto run = project.Run(arguments);
    EXPECT_EQ(run.status, e2e::kUsageStatus);
    EXPECT_EQ(run.err, "Error: " + refused +
                           " does not combine with --undo (cvnvf --help lists the switches)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(project.Files(), (Lines{"f.#xf", "f.wxf"}));
  }
}

// After "--" every argument is a path, even one that begins with '-'; before it such a name is a
// switch (and refused).
TEST(CommandLine, DoubleDashEndsTheSwitches) {
  Project project;
  project.Write("-odd/f.wxf", kForm);
  project.Write("-s/g.wxf", kForm);
  const auto refused = project.Run({"-odd"});
  EXPECT_EQ(refused.status, e2e::kUsageStatus);
  EXPECT_EQ(project.Files(), (Lines{"-odd/f.wxf", "-s/g.wxf"}));

  const auto run = project.Run({"--", "-odd"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(), Lines{e2e::Native("v1.2 converted -odd/f.wxf (backup in -odd/f.#xf)")});
  // "-s" after "--" is the directory, and a second "--" one too: here one that does not exist,
  // so the run ends before converting the files listed before it.
  const auto missing = project.Run({"--", "-s", "--"});
  EXPECT_EQ(missing.status, 127);
  EXPECT_EQ(missing.ErrLines(), Lines{"-- -- E09: Could not open directory for read -- " +
                                      e2e::SystemText(e2e::kNoSuchDirectory)});
  EXPECT_FALSE(project.Exists("-s/g.#xf"));
  const auto named = project.Run({"--", "-s"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.ErrLines(), Lines{e2e::Native("v1.2 converted -s/g.wxf (backup in -s/g.#xf)")});
}

// --help and --version print to standard output and end the run with status 0 where they stand;
// --help shows the synopsis and one line for each switch.
TEST(CommandLine, HelpAndVersion) {
  struct Case {
    Lines arguments;
    std::string outStart;
  };
  const std::string synopsis =
      "Usage: cvnvf [-s] [-p] [-x] [-n] [-jN] [--diff] [--exclude=PATTERN]... [--] "
      "[directory ...]\n";
  const Case cases[] = {
      {{"--help"}, synopsis},
      {{"-n", "--help"}, synopsis},
      {{"missing-directory", "--help"}, synopsis},
      {{"--version"}, "cvnvf " CVNVF_VERSION "\n"},
      {{"--version", "--help"}, "cvnvf " CVNVF_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    Project project;
    project.Write("f.wxf", kForm);
    const auto run = project.Run(c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string out = run.out;
    std::erase(out, '\r');  // standard output is in text mode where lines end so
    EXPECT_EQ(out.substr(0, c.outStart.size()), c.outStart);
    EXPECT_EQ(project.Files(), Lines{"f.wxf"});
  }
  // Every switch has its line, in this order.
  Project project;
  Lines switches;
  for (const std::string& line : e2e::Lines(project.Run({"--help"}).out)) {
    if (line.starts_with("  -"))
      switches.push_back(line.substr(0, line.find_first_of(" \r", 3)));
  }
  EXPECT_EQ(switches, (Lines{"  -s", "  -p", "  -x", "  -n", "  -jN", "  --diff", "  --undo",
                             "  --exclude=PATTERN", "  -h", "  --", "  --help", "  --version"}));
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
  EXPECT_EQ(run.ErrLines(), (Lines{e2e::Native("Error: Unknown version b/y.wxf (two)"),
                                   e2e::Native("Error: Unknown version a/x.wxf (one)"),
                                   e2e::Native("Error: Unknown version b/y.wxf (two)")}));
}

// The separators a directory argument ends with are not doubled in the paths of its files.
TEST(CommandLine, TrailingSeparatorsAreNotDoubled) {
  Project project;
  project.Write("ab/form.wxf", kForm);
  project.Write("cd/Inventory.wxp", kForm);
  project.Write("ef/g.wxf", kForm);
  project.Write("hi/j.wxf", kForm);
  Lines arguments = {"ab/", project.Path("cd") + "/", "ef//", "./hi/"};
  if (e2e::kSeparator != '/')
    arguments[2] = "ef\\";
  const auto run = project.Run(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("v1.2 converted ab/form.wxf (backup in ab/form.#xf)"),
                   "v1.2 converted " + project.Path("cd") + e2e::Native("/Inventory.wxp") +
                       " (backup in " + project.Path("cd") + e2e::Native("/Inventory.#xp)"),
                   e2e::Native("v1.2 converted ef/g.wxf (backup in ef/g.#xf)"),
                   "v1.2 converted ./hi" + e2e::Native("/j.wxf") + " (backup in ./hi" +
                       e2e::Native("/j.#xf)")}));
}

// A save file named as an argument is listed alone, in its place among the arguments, as the walk
// would have listed it; anything else that is not a directory is E09, and nothing is converted.
TEST(CommandLine, SaveFilesAsArguments) {
  Project project;
  project.Write("ab/form.wxf", kForm);
  project.Write("ab/OTHER.WXP", kForm);
  project.Write("cd/k.wxf", kForm);
  project.Write("ab/notes.txt", "not a save file\n");
  project.Write("ab/form.#xf", "a backup\n");
  project.MakeDirectory("dir.wxf");
  project.Write("dir.wxf/inner.wxf", kForm);
  const auto run =
      project.Run({"cd/k.wxf", "ab/OTHER.WXP", "dir.wxf", project.Path("ab/form.wxf")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            (Lines{"v1.2 converted cd/k.wxf (backup in cd/k.#xf)",  // as named
                   "v1.2 converted ab/OTHER.WXP (backup in ab/OTHER.#XP)",
                   e2e::Native("v1.2 converted dir.wxf/inner.wxf (backup in dir.wxf/inner.#xf)"),
                   "v1.2 converted " + project.Path("ab/form.wxf") + " (backup in " +
                       project.Path("ab/form.#xf") + ")"}));

  // Not a save file, a backup, a save file that is not there, a file with a separator after it.
  for (const std::string refused : {"ab/notes.txt", "ab/form.#xf", "ab/missing.wxf", "cd/k.wxf/"}) {
    SCOPED_TRACE(refused);
    Project other;
    other.Write("ab/form.wxf", kForm);
    other.Write("ab/notes.txt", "not a save file\n");
    other.Write("ab/form.#xf", "a backup\n");
    other.Write("cd/k.wxf", kForm);
    const auto failed = other.Run({"ab/form.wxf", refused});
    EXPECT_EQ(failed.status, 127);
    const Lines lines = failed.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << failed.err;
    EXPECT_TRUE(lines[0].starts_with(refused + " -- E09: Could not open directory for read -- "))
        << lines[0];
    EXPECT_FALSE(other.Exists("cd/k.#xf"));
    EXPECT_EQ(other.Read("ab/form.wxf"), kForm);
  }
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
