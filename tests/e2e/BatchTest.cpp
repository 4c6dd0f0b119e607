// Runs whose v1.2 steps are finished in batches: a step that fails when its batch is finished, or
// at once in the middle of a batch, gives the lines and files of a step finished on its own; a
// stop during a batch finishes the batch's files and reports exactly those; two runs that list
// directories in opposite orders never wait for each other in a circle.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::BackgroundRun;
using e2e::Project;
using Lines = std::vector<std::string>;

const std::string kNote = "Note! Conversion process had warnings or errors.";
const std::string kInterrupted = "Interrupted: the run stopped before converting every file";

std::string Form(const std::string& header, const std::string& caption) {
  return WithCrLf(header + "@begin Form \"F\"\n Caption \"" + caption + "\";\n@end;\n");
}

bool AnyTemporaryFile(const Project& project) {
  for (const std::string& file : project.Files()) {
    if (file.ends_with(".cvnvf-tmp"))
      return true;
  }
  return false;
}

// One directory whose files are converted in one batch; failures of every kind stand between
// files that convert: the rename to the backup name fails when the batch is finished (a
// directory at b.#xf), a file does not load (its rename comes at once, after the files before it
// are finished), a beta file renames and writes at once, and two names share one backup name
// (one of them a file that does not load).
TEST(Batch, FailuresInTheMiddleOfABatchGiveTheLinesAndFilesOfTheirOwnSteps) {
  const std::string broken = WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n X 1 2;\n@end;\n");
  const std::string beta = WithCrLf(e2e::ReliabilityFixture("beta/form.nvf"));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    Project project;
    project.Write("d/a.wxf", Form(e2e::kV12Header, "a"));
    project.Write("d/b.wxf", Form(e2e::kV12Header, "b"));
    project.MakeDirectory("d/b.#xf");
    project.Write("d/c.wxf", broken);
    project.Write("d/e.nvf", beta);
    project.Write("d/f.wxf", Form(e2e::kV11Header, "f"));
    project.Write("d/twin.wxf", Form(e2e::kV12Header, "lower"));
    project.Write("d/twin.Wxf", broken);
    project.Write("z/last.wxf", Form(e2e::kV12Header, "last"));
    const Lines listing = project.ListingOrder("d");
    const auto run = project.Run({jobs, "d", "z"});
    EXPECT_EQ(run.status, 127);
    const std::map<std::string, Lines> linesOf = {
        {"a.wxf", {"v1.2 converted d/a.wxf (backup in d/a.#xf)"}},
        {"b.wxf",
         {"d/b.wxf -- E08: Error renaming to backup file -- " +
          e2e::SystemText(e2e::kDirectoryInTheWay)}},
        {"c.wxf", {"", "", "d/c.wxf:", "Error: ((3), col 6) Syntax error."}},
        {"e.nvf",
         {"S converted d/e.nvf (backup in d/e.$vf)", "P converted d/e.nvf (backup in d/e.#vf)",
          "v1.2 converted d/e.nvf (backup in d/e.#vf)"}},
        {"f.wxf", {"v1.2 converted d/f.wxf (backup in d/f.#xf)"}},
        {"twin.wxf", {"v1.2 converted d/twin.wxf (backup in d/twin.#xf)"}},
        {"twin.Wxf", {"", "", "d/twin.Wxf:", "Error: ((3), col 6) Syntax error."}},
    };
    // Each file's lines together, in the order the walk lists the directory.
    Lines expected;
    std::string firstTwin;
    for (const std::string& name : listing) {
      const auto known = linesOf.find(name);
      if (known == linesOf.end())
        continue;
      expected.insert(expected.end(), known->second.begin(), known->second.end());
      if (firstTwin.empty() && name.starts_with("twin."))
        firstTwin = name;
    }
    for (const std::string& line :
         {std::string("v1.2 converted z/last.wxf (backup in z/last.#xf)"), std::string(), kNote})
      expected.push_back(line);
    EXPECT_EQ(run.ErrLines(), expected) << run.err;
    EXPECT_EQ(project.Read("d/a.#xf"), Form(e2e::kV12Header, "a"));
    EXPECT_EQ(project.Read("d/b.wxf"), Form(e2e::kV12Header, "b"));
    EXPECT_TRUE(std::filesystem::is_directory(project.Path("d/b.#xf")));
    EXPECT_FALSE(project.Exists("d/c.wxf"));
    EXPECT_EQ(project.Read("d/c.#xf"), broken);
    EXPECT_EQ(project.Read("d/e.$vf"), beta);
    EXPECT_EQ(project.Read("d/f.#xf"), Form(e2e::kV11Header, "f"));
    // The later of the two names' steps replaced the earlier one's backup: when the file that
    // does not load comes later, the backup name holds its only copy.
    EXPECT_EQ(project.Read("d/twin.#xf"),
              firstTwin == "twin.wxf" ? broken : Form(e2e::kV12Header, "lower"));
    EXPECT_FALSE(project.Exists("d/twin.Wxf"));
    for (const char* converted : {"d/a.wxf", "d/e.nvf", "d/f.wxf", "d/twin.wxf", "z/last.wxf"}) {
      EXPECT_TRUE(project.Read(converted).starts_with("Save Format v1.3\r\n")) << converted;
    }
    EXPECT_FALSE(AnyTemporaryFile(project));
  }
}

// The same file listed twice (its directory named twice) is read the second time as the first
// conversion left it, and so is a file reached through a link to one converted before it.
TEST(Batch, AFileMetAgainIsReadAsItsEarlierStepLeftIt) {
  Project project;
  project.Write("d/a.wxf", Form(e2e::kV12Header, "a"));
  std::filesystem::create_symlink("a.wxf", project.Path("d/b.wxf"));
  const auto run = project.Run({"-j1", "d", "d"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            (Lines{"v1.2 converted d/a.wxf (backup in d/a.#xf)", "K skipped (up to v1.3) d/b.wxf",
                   "v1.2 converted d/b.wxf (backup in d/b.#xf)", "K skipped (up to v1.3) d/a.wxf",
                   "v1.2 converted d/a.wxf (backup in d/a.#xf)", "K skipped (up to v1.3) d/b.wxf",
                   "v1.2 converted d/b.wxf (backup in d/b.#xf)"}));
}

// A stop while a batch is in flight: the files whose steps were left in it are finished, each is
// reported, and every other file stands as it was, with no backup and no temporary file.
TEST(Batch, AStopDuringABatchFinishesAndReportsItsFiles) {
  for (const char* jobs : {"-j1", "-j3"}) {
    for (const int delayMs : {0, 5, 20}) {
      SCOPED_TRACE(std::string(jobs) + " after " + std::to_string(delayMs) + " ms");
      Project project;
      const std::string caption(20000, 'c');
      for (int d = 0; d < 3; ++d) {
        for (int f = 0; f < 150; ++f) {
          project.Write("d" + std::to_string(d) + "/f" + std::to_string(1000 + f) + ".wxf",
                        Form(e2e::kV12Header, caption));
        }
      }
      TempDir logs;
      BackgroundRun run;
      run.Start(project.Root(), {jobs}, logs / "err");
      ASSERT_TRUE(run.WaitForLines(1));  // the first batch is finished
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      run.Signal(SIGTERM);
      const int status = run.Wait();
      const std::string err = run.Err();
      const Lines lines = e2e::Lines(err);
      std::size_t converted = 0;
      for (const std::string& file : project.Files()) {
        if (!file.ends_with(".wxf"))
          continue;
        const std::string backup = file.substr(0, file.size() - 3) + "#xf";
        if (project.Exists(backup)) {
          ++converted;
          EXPECT_TRUE(project.Read(file).starts_with("Save Format v1.3\r\n")) << file;
          EXPECT_NE(err.find("v1.2 converted ./" + file + " (backup in ./" + backup + ")\n"),
                    std::string::npos)
              << file;
        } else {
          EXPECT_EQ(project.Read(file), Form(e2e::kV12Header, caption)) << file;
        }
      }
      EXPECT_FALSE(AnyTemporaryFile(project));
      if (status == 127) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), kInterrupted) << err;
        EXPECT_EQ(lines.size(), converted + 1) << err;
      } else {  // the signal came after the last file
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(converted, 450u);
      }
    }
  }
}

// Two runs on one thread each that list two directories in opposite orders: each holds one
// directory's lock with steps left in it when it meets the other's; both finish their batches and
// let go before they wait, so both end, and nothing is lost.
TEST(Batch, RunsThatListDirectoriesInOppositeOrdersBothEnd) {
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    Project project;
    const e2e::GeneratedTree tree = e2e::WriteGeneratedTree(project, {"a", "b"});
    TempDir logs;
    BackgroundRun forward;
    BackgroundRun backward;
    {
      e2e::StartingGate gate;
      forward.Start(project.Root(), {"-j1", "a", "b"}, logs / "forward", -1, &gate);
      backward.Start(project.Root(), {"-j1", "b", "a"}, logs / "backward", -1, &gate);
    }
    for (BackgroundRun* run : {&forward, &backward}) {
      const int status = run->Wait(std::chrono::seconds(60));
      EXPECT_TRUE(status == 0 || status == 127) << status << "\n" << run->Err();
      EXPECT_EQ(run->Err().find("E08"), std::string::npos) << run->Err();
    }
    EXPECT_EQ(e2e::LostFiles(project, tree), Lines{});
    const auto final = project.Run({"a", "b"});
    EXPECT_EQ(e2e::UnfinishedFiles(project, tree), Lines{}) << final.err;
    if (HasFailure())
      return;
  }
}

}  // namespace
