// The conversion steps and their backups, seen from outside: report lines, exit status and the
// bytes left under each name. At every point a file's content stands under its own name or
// under its backup name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>

#include "e2e/E2eSupport.h"

namespace {

using e2e::kBetaHeader;
using e2e::kV11Header;
using e2e::kV12Header;
using e2e::kV13Header;
using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;

std::string Form(const std::string& header, const std::string& caption) {
  return WithCrLf(header + "@begin Form \"F\"\n Caption \"" + caption +
                  "\";\n\n @begin Object \"WLabel\"\n  TabIndex 1;\n @end;\n@end;\n");
}

// A converted file: the v1.3 header, and every line end written as CR LF.
void ExpectConverted(const std::string& bytes) {
  EXPECT_EQ(bytes.rfind("Save Format v1.3\r\n", 0), 0u) << bytes;
  EXPECT_FALSE(e2e::HasBareLineFeed(bytes)) << bytes;
}

TEST(Steps, KnownVersionsAreConvertedWithTheOriginalAsBackup) {
  Project project;
  const std::string v11 = Form(kV11Header, "one");
  const std::string v12 = Form(kV12Header, "two");
  project.Write("a.wxf", v11);
  project.Write("sub/b.nvc", v12);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("v1.2 converted ./a.wxf (backup in ./a.#xf)"),
                   e2e::Native("v1.2 converted ./sub/b.nvc (backup in ./sub/b.#vc)")}));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(project.Files(), (Lines{"a.#xf", "a.wxf", "sub/b.#vc", "sub/b.nvc"}));
  EXPECT_EQ(project.Read("a.#xf"), v11);
  EXPECT_EQ(project.Read("sub/b.#vc"), v12);
  ExpectConverted(project.Read("a.wxf"));
  ExpectConverted(project.Read("sub/b.nvc"));
}

// Every entry below the root (directories too) with its bytes and its modification time.
struct Entry {
  std::string bytes;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot TakeSnapshot(const Project& project) {
  namespace fs = std::filesystem;
  const auto nanoseconds = [](const fs::path& path) {
    std::error_code error;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               fs::last_write_time(path, error).time_since_epoch())
        .count();
  };
  Snapshot snapshot;
  snapshot["."].modified = nanoseconds(project.Root());
  for (const auto& entry : fs::recursive_directory_iterator(project.Root())) {
    const std::string relative = fs::relative(entry.path(), project.Root()).string();
    Entry& taken = snapshot[relative];
    taken.modified = nanoseconds(entry.path());
    if (!entry.is_directory())
      taken.bytes = project.Read(relative);
  }
  return snapshot;
}

// Dates every entry below the root (and the root) back, so that any later change of a file or
// of a directory's entries shows in its modification time.
void DateBack(const Project& project) {
  namespace fs = std::filesystem;
  const auto old = fs::last_write_time(project.Root()) - std::chrono::hours(24 * 365 * 20);
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(project.Root()))
    fs::last_write_time(entry.path(), old, error);
  fs::last_write_time(project.Root(), old, error);
}

// Running again finds every file converted and changes nothing: the original stays under the
// backup name however often the tool runs, and no byte or modification time moves.
TEST(Steps, RunningAgainKeepsTheOriginalAsBackup) {
  Project project;
  const std::string original = Form(kV11Header, "first");
  project.Write("f.wxf", original);
  project.Write("sub/g.wxf", WithCrLf(kV12Header + "@begin Form \"G\"\n DDXEnabled 1;\n@end;\n"));
  ASSERT_EQ(project.Run({}).status, 0);
  const std::string firstOutput = project.Read("f.wxf");
  ExpectConverted(firstOutput);
  DateBack(project);
  const Snapshot converted = TakeSnapshot(project);

  for (const char* run : {"second run", "third run"}) {
    SCOPED_TRACE(run);
    const auto again = project.Run({});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.ErrLines(), (Lines{e2e::Native("K skipped (up to v1.3) ./f.wxf"),
                                       e2e::Native("v1.2 unchanged ./f.wxf"),
                                       e2e::Native("K skipped (up to v1.3) ./sub/g.wxf"),
                                       e2e::Native("v1.2 unchanged ./sub/g.wxf")}));
    EXPECT_EQ(project.Read("f.#xf"), original);
    EXPECT_EQ(project.Read("f.wxf"), firstOutput);
    EXPECT_TRUE(TakeSnapshot(project) == converted);
  }
}

// A v1.3 file that the conversion changes is converted again, and its old backup gives way to
// the file as it was; one that it leaves as it is keeps its backup.
TEST(Steps, V13FileIsRewrittenOnlyWhenTheConversionChangesIt) {
  const std::string canonical = Form(kV13Header, "current");
  const std::string dialog =
      WithCrLf(kV13Header +
               "@begin Form \"F\"\n\n @begin Object \"WDialog\"\n  TabIndex 1;\n @end;\n@end;\n");
  const struct {
    const char* what;
    std::string bytes;
    bool rewritten;
  } cases[] = {
      {"canonical layout", canonical, false},
      {"bare line feeds",
       kV13Header + "@begin Form \"F\"\n Caption \"current\";\n\n @begin Object \"WLabel\"\n  "
                    "TabIndex 1;\n @end;\n@end;\n",
       true},
      {"other indentation",
       WithCrLf(kV13Header + "@begin Form \"F\"\n   Caption \"current\";\n @begin Object "
                             "\"WLabel\"\n TabIndex 1;\n @end;\n@end;\n"),
       true},
      {"a dialog without WSVisible", dialog, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project project;
    project.Write("f.wxf", c.bytes);
    project.Write("f.#xf", "stale backup\n");
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ErrLines(),
              (Lines{e2e::Native("K skipped (up to v1.3) ./f.wxf"),
                     e2e::Native(c.rewritten ? "v1.2 converted ./f.wxf (backup in ./f.#xf)"
                                             : "v1.2 unchanged ./f.wxf")}));
    EXPECT_EQ(project.Files(), (Lines{"f.#xf", "f.wxf"}));
    if (c.rewritten) {
      EXPECT_EQ(project.Read("f.#xf"), c.bytes);
      const std::string converted = project.Read("f.wxf");
      EXPECT_NE(converted, c.bytes);
      ExpectConverted(converted);
    } else {
      EXPECT_EQ(project.Read("f.#xf"), "stale backup\n");
      EXPECT_EQ(project.Read("f.wxf"), c.bytes);
    }
  }
}

// The main form rename runs only on files that were not at v1.3 yet; the other passes run on
// every file.
TEST(Steps, FilesAtV13KeepTheirMainFormNames) {
  const std::string body =
      "@begin Form \"F\"\n DDXEnabled 1;\n\n@begin-code Code \"F_Create\"\n\n"
      "MainForm *form;\n\n@end-code;\n@end;\n";
  Project project;
  project.Write("old.wxf", WithCrLf(kV12Header + body));
  project.Write("sub/new.wxf", WithCrLf(kV13Header + body));
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string renamed = project.Read("old.wxf");
  const std::string kept = project.Read("sub/new.wxf");
  EXPECT_NE(renamed.find("\r\n__MainForm *form;\r\n"), std::string::npos) << renamed;
  EXPECT_NE(kept.find("\r\nMainForm *form;\r\n"), std::string::npos) << kept;
  for (const std::string* converted : {&renamed, &kept}) {
    EXPECT_NE(converted->find(" FDXEnabled \"1\";\r\n"), std::string::npos) << *converted;
  }
}

// A directory at the backup name is never removed: the rename fails with E08, the file stays.
// The passes' notes are not printed for a file that could not be moved aside.
TEST(Steps, DirectoryAtTheBackupNameIsE08) {
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty directory" : "non-empty directory");
    Project project;
    const std::string v12 =
        WithCrLf(kV12Header + "@begin Form \"F\"\n DDXEnabled 1;\n Caption \"kept\";\n@end;\n");
    project.Write("f.wxf", v12);
    project.MakeDirectory("f.#xf");
    if (!empty)
      project.Write("f.#xf/inside.txt", "kept too\n");
    project.Write("g.wxf", Form(kV12Header, "kept"));
    // A file that does not load: its load errors are not listed either.
    const std::string broken = WithCrLf(kV12Header + "@begin Form \"F\"\n X 1 2;\n@end;\n");
    project.Write("sub/h.wxf", broken);
    project.MakeDirectory("sub/h.#xf");
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.ErrLines(),
              (Lines{e2e::Native("./f.wxf -- E08: Error renaming to backup file -- ") +
                         e2e::SystemText(e2e::kDirectoryInTheWay),
                     e2e::Native("v1.2 converted ./g.wxf (backup in ./g.#xf)"),
                     e2e::Native("./sub/h.wxf -- E08: Error renaming to backup file -- ") +
                         e2e::SystemText(e2e::kDirectoryInTheWay),
                     "", kNote}));
    EXPECT_EQ(project.Read("f.wxf"), v12);
    EXPECT_EQ(project.Read("sub/h.wxf"), broken);
    if (!empty) {
      EXPECT_EQ(project.Read("f.#xf/inside.txt"), "kept too\n");
    }
  }
}

// A file that the conversion leaves as it is needs no backup: a directory at the backup name
// then stays, and so does the file.
TEST(Steps, UnchangedFileLeavesADirectoryAtTheBackupNameAlone) {
  Project project;
  const std::string v13 = Form(kV13Header, "kept");
  project.Write("f.wxf", v13);
  project.MakeDirectory("f.#xf");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.ErrLines(), (Lines{e2e::Native("K skipped (up to v1.3) ./f.wxf"),
                                   e2e::Native("v1.2 unchanged ./f.wxf")}));
  EXPECT_EQ(project.Read("f.wxf"), v13);
  EXPECT_TRUE(std::filesystem::is_directory(project.Path("f.#xf")));
}

// A file that does not load stays under its backup name only, and the line after its listing
// says so; the run goes on.
TEST(Steps, LoadErrorsLeaveTheFileUnderItsBackupName) {
  Project project;
  const std::string broken =
      WithCrLf(kV12Header + "@begin Form \"F\"\n X 1 2;\n Y 3;\n Z \"open;\n@end;\n");
  const std::string good = Form(kV12Header, "good");
  project.Write("a.wxf", good);
  project.Write("b.wxf", broken);
  project.Write("sub/c.wxf", good);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127);
  // The listing: two empty lines, the file's name, then one line per error.
  const std::string listing = e2e::Native(
      "\n\n./b.wxf:\nError: ((3), col 6) Syntax error.\n"
      "Error: ((5), col 4) Unterminated character string.\n");
  EXPECT_NE(run.err.find(listing + e2e::Native("Error converting ./b.wxf (backup in ./b.#xf)\n")),
            std::string::npos)
      << run.err;
  const Lines lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 10u) << run.err;
  EXPECT_EQ(lines[lines.size() - 3],
            e2e::Native("v1.2 converted ./sub/c.wxf (backup in ./sub/c.#xf)"));
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), kNote);
  EXPECT_FALSE(project.Exists("b.wxf"));
  EXPECT_EQ(project.Read("b.#xf"), broken);
  ExpectConverted(project.Read("sub/c.wxf"));
}

// The writer's output appears under the file's name only when it is complete: when it cannot
// be created, the content stays under the backup name alone, and the passes print no notes.
TEST(Steps, UncreatableOutputFailsTheV12Step) {
  const std::string big = WithCrLf(kV12Header + "@begin Form \"F\"\n DDXEnabled 1;\n Caption \"" +
                                   std::string(200000, 'c') + "\";\n@end;\n");
  Project project;
  project.Write("f.wxf", big);
  project.MakeDirectory("f.wxf.cvnvf-tmp/occupied");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("Error converting ./f.wxf (backup in ./f.#xf)"), "", kNote}));
  EXPECT_FALSE(project.Exists("f.wxf"));
  EXPECT_EQ(project.Read("f.#xf"), big);
}

// The beta chain. A beta file goes through the S, P and v1.2 steps: its original stays under
// the '$' backup, the P step's output under the '#' backup.
TEST(Steps, BetaFileConvertsThroughAllThreeSteps) {
  Project project;
  const std::string beta = WithCrLf(kBetaHeader +
                                    "begin Form \"F\"\n Caption \"Beta\";\n"
                                    " begin Object \"WDialog\"\n  TabIndex 1;\n end;\nend;\n");
  project.Write("b.nvf", beta);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(), (Lines{e2e::Native("S converted ./b.nvf (backup in ./b.$vf)"),
                                   e2e::Native("P converted ./b.nvf (backup in ./b.#vf)"),
                                   e2e::Native("v1.2 converted ./b.nvf (backup in ./b.#vf)")}));
  EXPECT_EQ(project.Files(), (Lines{"b.#vf", "b.$vf", "b.nvf"}));
  EXPECT_EQ(project.Read("b.$vf"), beta);
  ExpectConverted(project.Read("b.#vf"));
  const std::string converted = project.Read("b.nvf");
  ExpectConverted(converted);
  EXPECT_NE(converted.find("  WSVisible 1;\r\n"), std::string::npos) << converted;
}

// A P step whose input does not load lists the errors under the backup's name and puts the S
// step's output back under the file's name; the beta original stays under the '$' backup.
TEST(Steps, PStepLoadErrorsAreListedAndTheFileRestored) {
  Project project;
  const std::string beta = WithCrLf(kBetaHeader + "begin Form \"F\"\n X 1 2;\nend;\n");
  project.Write("b.nvf", beta);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.err, e2e::Native("S converted ./b.nvf (backup in ./b.$vf)\n\n\n./b.#vf:\n"
                                 "Error: ((3), col 6) Syntax error.\n\n") +
                         kNote + "\n");
  EXPECT_EQ(project.Files(), (Lines{"b.$vf", "b.nvf"}));
  EXPECT_EQ(project.Read("b.$vf"), beta);
  EXPECT_EQ(project.Read("b.nvf"),
            WithCrLf("Save Format v1.0\n@begin Form \"F\"\n X 1 2;\n@end;\n"));
}

// With the P step left out, the S step's output goes straight to the v1.2 step: the '#' backup
// then holds the rewritten version 1.0 text, not a tree step's output.
TEST(Steps, BetaFileWithoutThePStepGoesFromTheSStepToTheV12Step) {
  Project project;
  const std::string beta = WithCrLf(kBetaHeader + "begin Form \"F\"\n Caption \"Beta\";\nend;\n");
  project.Write("b.nvf", beta);
  const auto run = project.Run({"-p"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(), (Lines{e2e::Native("S converted ./b.nvf (backup in ./b.$vf)"),
                                   e2e::Native("v1.2 converted ./b.nvf (backup in ./b.#vf)")}));
  EXPECT_EQ(project.Files(), (Lines{"b.#vf", "b.$vf", "b.nvf"}));
  EXPECT_EQ(project.Read("b.$vf"), beta);
  EXPECT_EQ(project.Read("b.#vf"),
            WithCrLf("Save Format v1.0\n@begin Form \"F\"\n Caption \"Beta\";\n@end;\n"));
  EXPECT_EQ(project.Read("b.nvf"),
            WithCrLf("Save Format v1.3\n@begin Form \"F\"\n Caption \"Beta\";\n@end;\n"));
}

// The beta chain. The P step of a beta file whose S step is left out refuses its first line.
TEST(Steps, PStepRefusesAnUnconvertedBetaFileAndRestoresIt) {
  Project project;
  const std::string beta = WithCrLf(kBetaHeader + "begin Form \"F\"\nend\n");
  project.Write("b.nvf", beta);
  const auto run = project.Run({"-s"});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(), (Lines{e2e::Native("./b.#vf -- E01: Error opening file -- ") +
                                       e2e::SystemText(e2e::kNotASaveFile),
                                   "", kNote}));
  EXPECT_EQ(project.Files(), Lines{"b.nvf"});
  EXPECT_EQ(project.Read("b.nvf"), beta);
}

TEST(Steps, BetaFileWithBothStepsLeftOutStaysUnderItsBackupName) {
  Project project;
  const std::string beta = WithCrLf(kBetaHeader + "begin Form \"F\"\nend\n");
  project.Write("b.nvf", beta);
  const auto run = project.Run({"-p", "-s"});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("Error converting ./b.nvf (backup in ./b.#vf)"), "", kNote}));
  EXPECT_EQ(project.Files(), Lines{"b.#vf"});
  EXPECT_EQ(project.Read("b.#vf"), beta);
}

TEST(Steps, ExistingBackupsEndTheBetaChain) {
  const std::string beta = WithCrLf(kBetaHeader + "begin Form \"F\"\nend\n");
  {
    SCOPED_TRACE("the S step's backup exists");
    Project project;
    project.Write("b.nvf", beta);
    project.Write("b.$vf", "older S backup\n");
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ErrLines(),
              Lines{e2e::Native("./b.$vf -- W07: Backup file already exist -- ignoring.")});
    EXPECT_EQ(project.Read("b.nvf"), beta);
    EXPECT_EQ(project.Read("b.$vf"), "older S backup\n");
    EXPECT_EQ(project.Files(), (Lines{"b.$vf", "b.nvf"}));
  }
  {
    SCOPED_TRACE("the P step's backup exists");
    Project project;
    project.Write("b.nvf", beta);
    project.Write("b.#vf", "older P backup\n");
    const auto run = project.Run({"-s"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ErrLines(),
              Lines{e2e::Native("./b.#vf -- W07: Backup file already exist -- ignoring.")});
    EXPECT_EQ(project.Read("b.nvf"), beta);
    EXPECT_EQ(project.Read("b.#vf"), "older P backup\n");
  }
}

// A beta line longer than the rewrite allows makes every S step fail; the file is restored and
// the P step then runs on it and fails in turn.
TEST(Steps, FailedSStepIsRestoredAndThePStepStillRuns) {
  const std::string beta = WithCrLf(kBetaHeader + "begin Form \"F\"\n Caption \"" +
                                    std::string(1100, 'c') + "\";\nend\n");
  {
    SCOPED_TRACE("the P step fails in turn");
    Project project;
    project.Write("b.nvf", beta);
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 127);
    const Lines lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 4u) << run.err;
    EXPECT_EQ(lines[0], e2e::Native("./b.$vf -- E05: Maximum line length exceeded"));
    EXPECT_EQ(lines[1], e2e::Native("./b.#vf -- E01: Error opening file -- ") +
                            e2e::SystemText(e2e::kNotASaveFile));
    EXPECT_EQ(lines[3], kNote);
    EXPECT_EQ(project.Files(), Lines{"b.nvf"});
    EXPECT_EQ(project.Read("b.nvf"), beta);
  }
  {
    SCOPED_TRACE("the P step's backup exists: the file stays failed");
    Project project;
    project.Write("b.nvf", beta);
    project.Write("b.#vf", "older P backup\n");
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 127);
    const Lines lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 4u) << run.err;
    EXPECT_EQ(lines[0], e2e::Native("./b.$vf -- E05: Maximum line length exceeded"));
    EXPECT_EQ(lines[1], e2e::Native("./b.#vf -- W07: Backup file already exist -- ignoring."));
    EXPECT_EQ(lines[3], kNote);
    EXPECT_EQ(project.Read("b.nvf"), beta);
    EXPECT_EQ(project.Read("b.#vf"), "older P backup\n");
  }
}

// Killed at any moment, a run leaves every file's content under its own name or its backup
// name, and never a partial file under a save file's name.
TEST(Steps, KillAtAnyMomentLosesNothing) {
  bool interrupted = false;  // some kill came before the run's end
  for (int delay = 500; delay <= 40000; delay += 2500) {
    SCOPED_TRACE(delay);
    Project project;
    std::map<std::string, std::string> originals;
    for (int i = 0; i < 150; ++i) {
      const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".wxf";
      originals[name] = Form(i % 2 == 0 ? kV11Header : kV13Header, std::string(2000, 'a' + i % 26));
      project.Write(name, originals[name]);
    }
    project.RunAndKill(delay);
    for (const auto& [name, content] : originals) {
      std::string backup = name;
      backup[backup.size() - 3] = '#';
      const bool underName = project.Exists(name) && project.Read(name) == content;
      const bool underBackup = project.Exists(backup) && project.Read(backup) == content;
      EXPECT_TRUE(underName || underBackup) << name;
      if (!project.Exists(backup))
        interrupted = true;
      if (project.Exists(name) && !underName) {
        const std::string converted = project.Read(name);
        EXPECT_EQ(converted.substr(converted.size() - 9), "\r\n@end;\r\n") << name;
      }
    }
  }
  EXPECT_TRUE(interrupted);
}

}  // namespace
