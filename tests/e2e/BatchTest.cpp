// Runs whose v1.2 steps are finished in batches: a step that fails when its batch is finished, or
// at once in the middle of a batch, gives the lines and files of a step finished on its own; a
// stop during a batch finishes the batch's files and reports exactly those; two runs that list
// directories in opposite orders never wait for each other in a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::BackgroundRun;
using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;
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
// (one of them a file that does not load): the one listed first takes it, the other is left as
// it stands (E14).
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
        {"c.wxf",
         {"", "", "d/c.wxf:", "Error: ((3), col 6) Syntax error.",
          "Error converting d/c.wxf (backup in d/c.#xf)"}},
        {"e.nvf",
         {"S converted d/e.nvf (backup in d/e.$vf)", "P converted d/e.nvf (backup in d/e.#vf)",
          "v1.2 converted d/e.nvf (backup in d/e.#vf)"}},
        {"f.wxf", {"v1.2 converted d/f.wxf (backup in d/f.#xf)"}},
    };
    const auto firstTwin =
        std::find_if(listing.begin(), listing.end(),
                     [](const std::string& name) { return name.starts_with("twin."); });
    ASSERT_NE(firstTwin, listing.end());
    const bool lowerFirst = *firstTwin == "twin.wxf";
    const std::string e14 = " -- E14: Backup name taken by another file of this run -- ";
    const std::map<std::string, Lines> twinLinesOf = {
        {"twin.wxf",
         {lowerFirst ? "v1.2 converted d/twin.wxf (backup in d/twin.#xf)"
                     : "d/twin.wxf" + e14 + "d/twin.Wxf"}},
        {"twin.Wxf", lowerFirst ? Lines{"d/twin.Wxf" + e14 + "d/twin.wxf"}
                                : Lines{"", "", "d/twin.Wxf:", "Error: ((3), col 6) Syntax error.",
                                        "Error converting d/twin.Wxf (backup in d/twin.#xf)"}},
    };
    // Each file's lines together, in the order the walk lists the directory.
    Lines expected;
    for (const std::string& name : listing) {
      auto known = linesOf.find(name);
      if (known == linesOf.end())
        known = twinLinesOf.find(name);
      if (known == twinLinesOf.end())
        continue;
      expected.insert(expected.end(), known->second.begin(), known->second.end());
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
    // The backup name holds the original of the twin listed first; the other is as it was.
    if (lowerFirst) {
      EXPECT_EQ(project.Read("d/twin.#xf"), Form(e2e::kV12Header, "lower"));
      EXPECT_TRUE(project.Read("d/twin.wxf").starts_with("Save Format v1.3\r\n"));
      EXPECT_EQ(project.Read("d/twin.Wxf"), broken);
    } else {
      EXPECT_EQ(project.Read("d/twin.#xf"), broken);
      EXPECT_FALSE(project.Exists("d/twin.Wxf"));
      EXPECT_EQ(project.Read("d/twin.wxf"), Form(e2e::kV12Header, "lower"));
    }
    for (const char* converted : {"d/a.wxf", "d/e.nvf", "d/f.wxf", "z/last.wxf"}) {
      EXPECT_TRUE(project.Read(converted).starts_with("Save Format v1.3\r\n")) << converted;
    }
    EXPECT_FALSE(AnyTemporaryFile(project));
  }
}

// A beta file and a v1.2 file that share a backup name, in either order of the listing: the
// v1.2 step left earlier in the batch is finished before the beta file's steps rename anything,
// so that the beta file's P step finds the backup as a run of one file at a time leaves it
// (W07); a beta file listed first keeps the name, and the v1.2 file after it is left as it
// stands (E14). A beta file with no such neighbour does not end the batch, and comes out the
// same. One job and many give one result.
TEST(Batch, ABetaFileMeetsALeftStepThatSharesItsBackupName) {
  const std::string beta = WithCrLf(e2e::ReliabilityFixture("beta/form.nvf"));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    Project project;
    const std::vector<std::string> stems = {"p1", "p2", "p3", "p4", "p5", "p6"};
    for (const std::string& stem : stems) {
      project.Write("d/" + stem + ".nvf", beta);
      project.Write("d/" + stem + ".Nvf", Form(e2e::kV12Header, stem));
    }
    project.Write("d/alone.nvf", beta);
    project.Write("d/other.wxf", Form(e2e::kV12Header, "other"));
    const Lines listing = project.ListingOrder("d");
    const auto run = project.Run({jobs, "d"});

    const auto position = [&](const std::string& name) {
      return std::find(listing.begin(), listing.end(), name) - listing.begin();
    };
    const Lines fullChain = {"P converted d/%.nvf (backup in d/%.#vf)",
                             "v1.2 converted d/%.nvf (backup in d/%.#vf)"};
    const auto named = [](std::string line, const std::string& stem) {
      for (std::size_t at = line.find('%'); at != std::string::npos; at = line.find('%'))
        line.replace(at, 1, stem);
      return line;
    };
    std::map<std::string, Lines> linesOf;
    linesOf["alone.nvf"] = {named("S converted d/%.nvf (backup in d/%.$vf)", "alone")};
    for (const std::string& line : fullChain)
      linesOf["alone.nvf"].push_back(named(line, "alone"));
    linesOf["other.wxf"] = {"v1.2 converted d/other.wxf (backup in d/other.#xf)"};
    int v12First = 0;
    for (const std::string& stem : stems) {
      const bool betaFirst = position(stem + ".nvf") < position(stem + ".Nvf");
      Lines& betaLines = linesOf[stem + ".nvf"];
      betaLines = {named("S converted d/%.nvf (backup in d/%.$vf)", stem)};
      if (betaFirst) {
        for (const std::string& line : fullChain)
          betaLines.push_back(named(line, stem));
        linesOf[stem + ".Nvf"] = {named(
            "d/%.Nvf -- E14: Backup name taken by another file of this run -- d/%.nvf", stem)};
      } else {
        // The v1.2 file's backup stands under the name the P step wants: the chain ends there.
        betaLines.push_back(named("d/%.#vf -- W07: Backup file already exist -- ignoring.", stem));
        linesOf[stem + ".Nvf"] = {named("v1.2 converted d/%.Nvf (backup in d/%.#vf)", stem)};
        ++v12First;
      }
    }
    Lines expected;
    for (const std::string& name : listing) {
      const Lines& lines = linesOf.at(name);
      expected.insert(expected.end(), lines.begin(), lines.end());
    }
    const bool anyE14 = v12First < static_cast<int>(stems.size());
    if (anyE14) {
      expected.push_back("");
      expected.push_back(kNote);
    }
    EXPECT_EQ(run.status, anyE14 ? 127 : 0) << run.err;
    EXPECT_EQ(run.ErrLines(), expected) << run.err;
    for (const std::string& stem : stems) {
      const bool betaFirst = position(stem + ".nvf") < position(stem + ".Nvf");
      // The file listed first keeps the shared name; the other is as the steps before left it.
      const std::string backup = project.Read("d/" + stem + ".#vf");
      if (betaFirst) {
        EXPECT_TRUE(backup.starts_with("Save Format v1.3\r\n")) << stem;  // the P step's output
        EXPECT_EQ(project.Read("d/" + stem + ".Nvf"), Form(e2e::kV12Header, stem)) << stem;
      } else {
        EXPECT_EQ(backup, Form(e2e::kV12Header, stem)) << stem;
      }
      EXPECT_EQ(project.Read("d/" + stem + ".nvf").substr(0, 18),
                betaFirst ? "Save Format v1.3\r\n" : "Save Format v1.0\r\n")
          << stem;
    }
    EXPECT_FALSE(AnyTemporaryFile(project));
    // Six pairs in a listing by hash: both orders are all but sure to occur.
    RecordProperty("pairsWithTheV12FileFirst", v12First);
  }
}

// The same file listed twice (its directory named twice) is read the second time as the first
// conversion left it; a link to it beside it is passed over at each of its turns, and stays.
TEST(Batch, AFileMetAgainIsReadAsItsEarlierStepLeftIt) {
  Project project;
  project.Write("d/a.wxf", Form(e2e::kV12Header, "a"));
  std::filesystem::create_symlink("a.wxf", project.Path("d/b.wxf"));
  const Lines listing = project.ListingOrder("d");
  const auto run = project.Run({"-j1", "d", "d"});
  EXPECT_EQ(run.status, 0) << run.err;
  Lines expected;
  for (const bool again : {false, true}) {
    for (const std::string& name : listing) {
      if (name == "b.wxf") {
        expected.push_back("d/b.wxf -- W16: Symbolic link, not followed");
        continue;
      }
      if (again) {
        expected.push_back("K skipped (up to v1.3) d/a.wxf");
        expected.push_back("v1.2 unchanged d/a.wxf");
      } else {
        expected.push_back("v1.2 converted d/a.wxf (backup in d/a.#xf)");
      }
    }
  }
  EXPECT_EQ(run.ErrLines(), expected);
  EXPECT_EQ(std::filesystem::read_symlink(project.Path("d/b.wxf")), "a.wxf");
}

// A directory of more files than a batch holds, listed twice: the second listing reaches the
// files of the first batches while their steps may still be finished beside the later ones, and
// reads each file as its first conversion left it.
TEST(Batch, AFileMetAgainWhileItsBatchIsFinishedIsReadAsItLeftIt) {
  Project project;
  for (int i = 0; i < 65; ++i)  // one more than a batch of one job holds
    project.Write("d/f" + std::to_string(i) + ".wxf", Form(e2e::kV12Header, std::to_string(i)));
  const Lines listing = project.ListingOrder("d");
  const auto run = project.Run({"-j1", "d", "d"});
  EXPECT_EQ(run.status, 0) << run.err;
  Lines expected;
  for (const bool again : {false, true}) {
    for (const std::string& name : listing) {
      if (again)
        expected.push_back("K skipped (up to v1.3) d/" + name);
      expected.push_back(again ? "v1.2 unchanged d/" + name
                               : "v1.2 converted d/" + name + " (backup in d/" +
                                     name.substr(0, name.size() - 3) + "#xf)");
    }
  }
  EXPECT_EQ(run.ErrLines(), expected);
  EXPECT_FALSE(AnyTemporaryFile(project));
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
