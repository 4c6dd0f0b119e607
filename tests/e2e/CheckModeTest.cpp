// The check mode (-n) end to end: the tree is left as it was, down to every name, byte, mode
// and time; the listed files are those a real run with the same switches then changes; the
// status tells whether a run would change or fail.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/OleWitness.h"
#include "support/TempDir.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

std::string Fixture(const std::string& name) {
  return TempDir::Read(CVNVF_SOURCE_DIR "/tests/fixtures/" + name);
}

const std::string kV12Form =
    WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n  Caption \"x\";\n@end;\n");
const std::string kBrokenForm =
    WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n  Caption \"x\" \"y\";\n@end;\n");
const std::string kBrokenLines = "\n\n./broken.wxf:\nError: ((3), col 15) Syntax error.\n";

// A beta form with one OLE control whose component data names each value as a compound file.
std::string BetaFormWithOle(const Lines& values) {
  std::string text = e2e::kBetaHeader + "begin Form \"Form1\"\n  DesignRect 0,0,200,100;\n";
  text += "  begin Object \"WOleControl\"\n    DesignName \"Ole1\";\n    begin ComponentData\n";
  for (const std::string& value : values)
    text += "      OleSaveFile \"" + value + "\";\n";
  text += "    end;\n  end;\nend;\n";
  return WithCrLf(text);
}

// Everything below the root: for each entry its kind, mode, modification time and bytes.
struct Entry {
  mode_t mode = 0;
  long long seconds = 0;
  long nanoseconds = 0;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const Project& project) {
  Snapshot snapshot;
  const auto add = [&](const std::string& path, const std::string& name) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
      return;
    Entry entry;
    entry.mode = status.st_mode;
    entry.seconds = status.st_mtim.tv_sec;
    entry.nanoseconds = status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode))
      entry.bytes = TempDir::Read(path);
    snapshot[name] = entry;
  };
  add(project.Root(), ".");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(project.Root()))
    add(entry.path().string(), std::filesystem::relative(entry.path(), project.Root()).string());
  return snapshot;
}

// The save files whose bytes differ between the snapshots, or that are gone, as a run names them.
std::set<std::string> ChangedSaveFiles(const Snapshot& before, const Snapshot& after) {
  static const std::set<std::string> kExtensions = {".nvf", ".nvt", ".nvc", ".nvp", ".wxf",
                                                    ".wxt", ".wxc", ".wxp", ".wxu", ".wxr"};
  std::set<std::string> changed;
  for (const auto& [name, entry] : before) {
    if (!S_ISREG(entry.mode) || kExtensions.count(std::filesystem::path(name).extension()) == 0)
      continue;
    const auto found = after.find(name);
    if (found == after.end() || found->second.bytes != entry.bytes)
      changed.insert("./" + name);
  }
  return changed;
}

// Points the check's scratch directory at a private directory for the test, so that what it
// leaves behind can be seen.
class CheckMode : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr)
      oldTmpdir_ = old;
    hadTmpdir_ = old != nullptr;
    ::setenv("TMPDIR", scratch_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadTmpdir_)
      ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // True when no check left its scratch directory behind.
  bool NoScratchLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
      if (entry.path().filename().string().starts_with("cvnvf-check."))
        return false;
    }
    return true;
  }

  // A tree with every kind of file a run meets.
  void WriteEveryKind(Project& project) {
    project.Write("v11.wxf", Fixture("v12/form1.v11"));
    project.Write("sub/v12.wxp", Fixture("v12/main.v12"));
    project.Write("sub/canonical.wxf", Fixture("v12/form1.v13"));
    project.Write("layout.wxt",
                  WithCrLf(e2e::kV13Header + "@begin Form \"F\"\n Caption \"x\" ;\n@end;\n"));
    project.Write("beta/form.nvf", WithCrLf(Fixture("beta/form.nvf")));
    project.Write("beta/kept.nvt", WithCrLf(Fixture("beta/form.nvf")));
    project.Write("beta/kept.$vt", "an earlier S step's backup\n");
    project.Write("resume/form.nvf", WithCrLf(Fixture("beta/form.s-step")));
    project.Write("resume/form.$vf", WithCrLf(Fixture("beta/form.nvf")));
    project.Write("broken.wxf", kBrokenForm);
    project.Write("unknown.wxc", "Save Format v1.0\n");
    project.Write("empty.wxu", "");
    project.Write("ole/form.nvf", BetaFormWithOle({"ole"}));
    const std::string list = ole::OldList(2, 7);
    ASSERT_TRUE(ole::Create(oleScratch_, project.Path("ole/form.ole"), &list));
    // Links named as save files: to a save file elsewhere, to nothing, to a directory.
    project.MakeDirectory("links");
    std::filesystem::create_symlink("../v11.wxf", project.Path("links/v11.wxf"));
    std::filesystem::create_symlink("missing.wxf", project.Path("links/dangling.wxf"));
    std::filesystem::create_directory_symlink("../sub", project.Path("links/sub.wxp"));
  }

  TempDir scratch_;
  TempDir oleScratch_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

TEST_F(CheckMode, ChangesNothingAndListsWhatTheRunThenChanges) {
  for (const Lines& switches :
       {Lines{}, Lines{"-s"}, Lines{"-p"}, Lines{"-x"}, Lines{"-s", "-p"}}) {
    std::string shown;
    for (const std::string& s : switches)
      shown += s + " ";
    SCOPED_TRACE(shown);
    Project project;
    WriteEveryKind(project);
    const Snapshot before = Take(project);

    Lines arguments = switches;
    arguments.insert(arguments.begin(), "-n");
    const auto check = project.Run(arguments);
    EXPECT_EQ(Take(project), before);
    EXPECT_TRUE(NoScratchLeft());
    // The check runs on the run's job count, and every job count foresees the same.
    for (const char* jobs : {"-j1", "-j3", "-j8"}) {
      SCOPED_TRACE(jobs);
      Lines withJobs = arguments;
      withJobs.push_back(jobs);
      const auto again = project.Run(withJobs);
      EXPECT_EQ(again.status, check.status);
      EXPECT_EQ(again.out, check.out);
      EXPECT_EQ(again.err, check.err);
      EXPECT_EQ(Take(project), before);
    }

    const auto run = project.Run(switches);
    const std::set<std::string> changed = ChangedSaveFiles(before, Take(project));
    Lines listed = e2e::Lines(check.out);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), changed);
    EXPECT_EQ(listed.size(), changed.size());
    EXPECT_EQ(check.status, run.status == 127 ? 127 : changed.empty() ? 0 : 1);
    // Every line the check prints is one the run prints.
    const Lines runLines = run.ErrLines();
    for (const std::string& line : check.ErrLines())
      EXPECT_NE(std::find(runLines.begin(), runLines.end(), line), runLines.end()) << line;
  }
}

// What stays quiet and what is shown: a file that converts is listed without a line; the lines
// of a file that fails are printed as the run prints them, and so are the warnings of files a
// run leaves unconverted.
TEST_F(CheckMode, ShowsTheLinesOfFilesThatFailOrStayUnconverted) {
  Project project;
  project.Write("broken.wxf", kBrokenForm);
  project.Write("sub/f.wxf", kV12Form);
  project.Write("unknown/u.wxf", "Save Format v1.0\n");
  project.Write("kept/b.nvf", WithCrLf(Fixture("beta/form.nvf")));
  project.Write("kept/b.$vf", "old\n");
  std::filesystem::create_symlink("../sub/f.wxf", project.Path("kept/link.wxf"));
  for (const Lines& arguments : {Lines{"-n", "."}, Lines{".", "-n"}}) {
    const auto check = project.Run(arguments);
    EXPECT_EQ(check.status, 127);
    EXPECT_NE(check.out.find("./sub/f.wxf\n"), std::string::npos);
    EXPECT_NE(check.err.find(kBrokenLines), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("Error: Unknown version ./unknown/u.wxf (Save Format v1.0)\n"),
              std::string::npos);
    EXPECT_NE(check.err.find("./kept/b.$vf -- W07: Backup file already exist -- ignoring.\n"),
              std::string::npos);
    // A link is passed over with its warning, and never listed as a file a run would change.
    EXPECT_NE(check.err.find("./kept/link.wxf -- W16: Symbolic link, not followed\n"),
              std::string::npos);
    EXPECT_EQ(check.out.find("link.wxf"), std::string::npos) << check.out;
    EXPECT_EQ(check.err.find("converted"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("Note!"), std::string::npos);
  }
  const auto run = project.Run({});
  EXPECT_NE(run.err.find(kBrokenLines), std::string::npos);
}

TEST_F(CheckMode, StatusTellsWhetherARunWouldChangeOrFail) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"converted already", {{"f.wxf", Fixture("v12/form1.v13")}}, 0, ""},
      {"unknown version only", {{"f.wxf", "Save Format v0.9\n"}}, 0, ""},
      {"one to convert",
       {{"f.wxf", Fixture("v12/form1.v13")}, {"g.wxf", kV12Form}},
       1,
       "./g.wxf\n"},
      {"one that fails", {{"broken.wxf", kBrokenForm}}, 127, "./broken.wxf\n"},
      {"an empty file fails", {{"e.wxf", ""}}, 127, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    for (const auto& [name, bytes] : c.files)
      project.Write(name, bytes);
    const auto check = project.Run({"-n"});
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.out, c.out);
  }
  // No file at all: E10, as a run says.
  Project empty;
  const auto check = empty.Run({"-n"});
  EXPECT_EQ(check.status, 127);
  EXPECT_EQ(check.err, "E10: No files to convert\n");
}

// A file met twice (its directory named twice) is met the second time as the first turn left
// it; a compound file is converted on its copy, so a second name for it fails as in a run.
TEST_F(CheckMode, LaterTurnsMeetWhatEarlierTurnsLeft) {
  {
    Project project;
    project.Write("f.wxf", Fixture("v12/form1.v11"));
    const auto check = project.Run({"-n", ".", "."});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "./f.wxf\n");
    EXPECT_EQ(check.err, "");
  }
  {
    Project project;
    project.Write("form.nvf", BetaFormWithOle({"ole", "ole"}));
    const std::string list = ole::OldList(3, 1);
    ASSERT_TRUE(ole::Create(oleScratch_, project.Path("form.ole"), &list));
    const Snapshot before = Take(project);
    const auto check = project.Run({"-n"});
    EXPECT_EQ(Take(project), before);
    EXPECT_EQ(check.status, 127);
    EXPECT_EQ(check.out, "./form.nvf\n");
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 127);
    const std::string again =
        "O converted ./form.ole\n./form.ole -- E12: could not convert Ole "
        "save file -- object list of an unexpected size\n";
    EXPECT_NE(run.err.find(again), std::string::npos) << run.err;
    EXPECT_NE(check.err.find(again), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("P converted ./form.nvf (backup in ./form.#vf)\n"), std::string::npos);
  }
}

// A directory the user may not change makes a run fail with E08; the check says so too.
TEST_F(CheckMode, ADirectoryThatCannotBeChangedFailsAsInARun) {
  Project project;
  project.Write("locked/f.wxf", kV12Form);
  ::chmod(project.Path("locked").c_str(), 0555);
  ::chmod(scratch_.Path().c_str(), 0777);
  e2e::RunOptions unprivileged;
  unprivileged.asUnprivilegedUser = true;
  const auto check = project.Run({"-n"}, "", unprivileged);
  const auto run = project.Run({}, "", unprivileged);
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(check.status, 127);
  EXPECT_EQ(check.out, "");
  const std::string e08 =
      "./locked/f.wxf -- E08: Error renaming to backup file -- Permission denied\n";
  EXPECT_EQ(check.err, e08);
  EXPECT_EQ(run.err, e08 + "\n" + e2e::kNote + "\n");
}

}  // namespace
