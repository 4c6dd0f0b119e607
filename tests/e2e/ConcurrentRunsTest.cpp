// Runs that meet each other on one tree: each file is converted by one run after the other, so
// no file is lost, whatever the order in which the runs reach it.
#include <gtest/gtest.h>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::BackgroundRun;
using e2e::HeldDirectoryLock;
using e2e::Project;
using Lines = std::vector<std::string>;

const std::vector<std::string> kDirectories = {"", "a", "a/deep", "b"};

// Where each run of a race starts, relative to the project's root.
struct RaceCase {
  const char* name;
  std::vector<std::string> startDirectories;
  int trials;
};

// No line a run prints when it meets another run's half-done work: a failed rename to the backup
// name, or a file that cannot be opened.
bool ShowsAnotherRunsWork(const std::string& err) {
  return err.find("E08") != std::string::npos || err.find("E01") != std::string::npos;
}

TEST(ConcurrentRuns, RunsStartedAtOnceLoseNothing) {
  const RaceCase cases[] = {
      {"two runs at the root", {"", ""}, 12},
      {"three runs at the root", {"", "", ""}, 8},
      {"one at the root, one in a sub-directory", {"", "a"}, 12},
      {"the root, a sub-directory and the one below it", {"", "a", "a/deep"}, 8},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < c.trials; ++trial) {
      SCOPED_TRACE(trial);
      Project project;
      const e2e::GeneratedTree tree = e2e::WriteGeneratedTree(project, kDirectories);
      TempDir logs;
      std::vector<BackgroundRun> runs(c.startDirectories.size());
      {
        e2e::StartingGate gate;
        for (std::size_t i = 0; i < runs.size(); ++i) {
          runs[i].Start(project.Path(c.startDirectories[i]), {}, logs / ("err" + std::to_string(i)),
                        -1, &gate);
        }
      }  // the gate opens: the runs go at once
      for (BackgroundRun& run : runs) {
        const int status = run.Wait();
        EXPECT_TRUE(status == 0 || status == 127) << status;
        EXPECT_FALSE(ShowsAnotherRunsWork(run.Err())) << run.Err();
      }
      EXPECT_EQ(e2e::LostFiles(project, tree), Lines{});

      const auto final = project.Run({});
      EXPECT_TRUE(final.status == 0 || final.status == 127) << final.err;
      EXPECT_EQ(e2e::UnfinishedFiles(project, tree), Lines{});
      if (HasFailure())
        return;  // one failing trial says enough
    }
  }
}

// The loss seen in practice, step by step: two runs have listed a file that does not load. The
// first moves it to its backup name (its only copy now); the second, which listed it before,
// must not remove that backup: it finds the file gone, as a run started afterwards would, and
// passes it over without a line.
TEST(ConcurrentRuns, ASecondRunPassesOverAFileTheFirstMovedToItsBackup) {
  Project project;
  project.Write("first.wxf", e2e::ReliabilityFixture("v12/main.v12"));
  project.Write("sub/broken.wxf", e2e::kBrokenForm);
  TempDir logs;
  BackgroundRun one, two;
  {
    HeldDirectoryLock held(project.Path("sub"));
    one.Start(project.Root(), {}, logs / "one");
    // The notes of first.wxf come before its file is written: wait for the step's own line, so
    // that the second run's walk finds first.wxf under its name.
    ASSERT_TRUE(one.WaitForText("v1.2 converted ./first.wxf"));  // now waiting for sub
    two.Start(project.Root(), {}, logs / "two");
    ASSERT_TRUE(two.WaitForLines(1));
  }
  const int first = one.Wait();
  const int second = two.Wait();
  // Whichever took sub's lock first listed the load errors; the other said nothing of it.
  EXPECT_EQ((first == 127) + (second == 127), 1) << one.Err() << two.Err();
  const std::string quiet = first == 127 ? two.Err() : one.Err();
  EXPECT_EQ(quiet.find("broken"), std::string::npos) << quiet;
  EXPECT_EQ(project.Read("sub/broken.#xf"), e2e::kBrokenForm);
  EXPECT_FALSE(project.Exists("sub/broken.wxf"));
}

// A file removed, or replaced by a directory, after the walk listed it: there is nothing under
// its name to convert, and a run started now would not list it either, so it is passed over
// without a line and without failing the run; a directory is left alone. The -x removal of its
// backups is passed over too: when the file went to its backup name, that is its only copy.
TEST(ConcurrentRuns, AFileThatVanishedAfterTheWalkIsPassedOver) {
  const std::string kOldBackup = "an old backup\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(const Project&)> change;
    std::string backupAfterwards;  // what sub/f.#xf holds at the end
  };
  const Case cases[] = {
      {"removed",
       {},
       [](const Project& p) { std::filesystem::remove(p.Path("sub/f.wxf")); },
       kOldBackup},
      {"replaced by a directory",
       {},
       [](const Project& p) {
         std::filesystem::remove(p.Path("sub/f.wxf"));
         p.MakeDirectory("sub/f.wxf");
       },
       kOldBackup},
      {"moved to its backup name before its -x removal",
       {"-x"},
       [](const Project& p) { std::filesystem::rename(p.Path("sub/f.wxf"), p.Path("sub/f.#xf")); },
       e2e::kBrokenForm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    project.Write("first.wxf", e2e::ReliabilityFixture("v12/main.v12"));
    project.Write("first.#xf", kOldBackup);  // gives -x a line to print before sub
    project.Write("sub/f.wxf", e2e::kBrokenForm);
    project.Write("sub/f.#xf", kOldBackup);
    TempDir logs;
    BackgroundRun run;
    {
      HeldDirectoryLock held(project.Path("sub"));
      run.Start(project.Root(), c.arguments, logs / "err");
      ASSERT_TRUE(run.WaitForLines(1));  // past the walk: the run cannot touch sub yet
      c.change(project);
    }
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(run.Err().find("sub/f"), std::string::npos) << run.Err();
    EXPECT_EQ(project.Files(), (Lines{"first.#xf", "first.wxf", "sub/f.#xf"}));
    EXPECT_EQ(project.Read("sub/f.#xf"), c.backupAfterwards);
  }
}

// Anyone who can open a directory can lock it: a run waits for the lock 30 seconds for each
// file, then fails the file with E16 and goes on; the other directories are converted meanwhile.
TEST(ConcurrentRuns, ALockHeldLongerThanTheWaitFailsTheFileAndTheRunGoesOn) {
  Project project;
  const std::string form = e2e::ReliabilityFixture("v12/main.v12");
  project.Write("locked/a.wxf", form);
  project.Write("free/b.wxf", form);
  TempDir logs;
  BackgroundRun run;
  const auto started = std::chrono::steady_clock::now();
  {
    HeldDirectoryLock held(project.Path("locked"));
    run.Start(project.Root(), {"-j2"}, logs / "err");
    // The other directory is converted while the locked one is waited for.
    const auto deadline = started + std::chrono::seconds(20);
    while (!project.Exists("free/b.#xf") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(project.Exists("free/b.#xf"));
    EXPECT_EQ(run.Wait(std::chrono::seconds(45)), 127) << run.Err();
  }
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(29));
  EXPECT_LE(waited, std::chrono::seconds(40));
  EXPECT_NE(run.Err().find("./locked/a.wxf -- E16: Directory is locked by another process -- "
                           "not converted\n"),
            std::string::npos)
      << run.Err();
  EXPECT_NE(run.Err().find("v1.2 converted ./free/b.wxf"), std::string::npos) << run.Err();
  EXPECT_EQ(project.Read("locked/a.wxf"), form);
  EXPECT_FALSE(project.Exists("locked/a.#xf"));
}

}  // namespace
