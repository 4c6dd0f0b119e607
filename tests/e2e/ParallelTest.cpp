// Runs on several threads: whatever the job count, a run over a tree prints the same standard
// error, ends with the same status and leaves every file with the same bytes as a run with one
// job; a bad job count is refused before anything is converted; a stop leaves every file whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2eSupport.h"
#include "e2e/ReliabilitySupport.h"
#include "support/TempDir.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;
using Snapshot = std::map<std::string, std::string>;  // relative path -> bytes, or a link's target

Snapshot SnapshotOf(const Project& project) {
  Snapshot snapshot;
  for (const std::string& file : project.Files()) {
    const std::filesystem::path path = project.Path(file);
    snapshot[file] = std::filesystem::is_symlink(std::filesystem::symlink_status(path))
                         ? "-> " + std::filesystem::read_symlink(path).string()
                         : project.Read(file);
  }
  return snapshot;
}

// A form that converts without a note.
const std::string kPlainForm = WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n X 1;\n@end;\n");

std::string SourceFile(const std::string& relative) {
  return TempDir::Read(CVNVF_SOURCE_DIR "/" + relative);
}

// One directory of files of every kind: each version, beta files (one with a compound file, one
// whose '$' backup exists, one stopped after its S step, one named again by a link, some
// that share their backup name with a failing v1.2 file), files that fail, unknown versions, an old
// backup, and two names that share one backup name.
void WriteEveryKind(const Project& project, const std::string& directory) {
  const std::string at = directory.empty() ? "" : directory + "/";
  const std::string beta = WithCrLf(e2e::ReliabilityFixture("beta/form.nvf"));
  const std::string v12 = e2e::ReliabilityFixture("v12/main.v12");
  project.Write(at + "form1.wxf", e2e::ReliabilityFixture("v12/form1.v11"));
  project.Write(at + "main.wxp", v12);
  project.Write(at + "done.wxf", e2e::ReliabilityFixture("v12/form1.v13"));
  project.Write(at + "broken.wxf", e2e::kBrokenForm);
  project.Write(at + "old.wxc", v12);
  project.Write(at + "old.#xc", "an old backup\n");
  project.Write(at + "beta.nvf", beta);
  // A file that fails renames to its backup at once, to the name its beta neighbour's P step
  // wants; four pairs, so that both orders of the listing are all but sure to occur.
  for (const char* pair : {"pair1", "pair2", "pair3", "pair4"}) {
    project.Write(at + pair + ".nvf", beta);
    project.Write(at + pair + ".Nvf", e2e::kBrokenForm);
  }
  // Links named as save files, each passed over at its turn: to a file beside it, to a save file
  // of another directory, to nothing, to a directory.
  std::string up;  // from the directory to the root
  for (const char c : at)
    up += c == '/' ? "../" : "";
  std::filesystem::create_symlink("beta.nvf", project.Path(at + "link.nvf"));
  std::filesystem::create_symlink(up + "big/form1.wxf", project.Path(at + "far.wxf"));
  std::filesystem::create_symlink("nowhere.wxp", project.Path(at + "dangling.wxp"));
  std::filesystem::create_directory_symlink(up + "d0", project.Path(at + "folder.wxc"));
  // A chain of links, links to a failing file and to a beta file of another directory, a
  // directory link that makes a cycle, and a beta form whose compound file is a link to another
  // directory's.
  std::filesystem::create_symlink("link.nvf", project.Path(at + "chain.nvf"));
  std::filesystem::create_symlink(up + "big/broken.wxf", project.Path(at + "tobroken.wxf"));
  std::filesystem::create_symlink(up + "big/beta.nvf", project.Path(at + "tobeta.nvf"));
  std::filesystem::create_directory_symlink(up.empty() ? "." : up, project.Path(at + "cycle"));
  project.Write(at + "ViewLink.nvf", SourceFile("sample/beta/Viewer.nvf"));
  std::filesystem::create_symlink(up + "big/Viewer.ole", project.Path(at + "ViewLink.ole"));
  project.Write(at + "Viewer.nvf", SourceFile("sample/beta/Viewer.nvf"));
  project.Write(at + "Viewer.ole", SourceFile("sample/beta/Viewer.ole"));
  project.Write(at + "kept.nvt", beta);
  project.Write(at + "kept.$vt", "a backup that stays\n");
  project.Write(at + "stopped.nvc", WithCrLf(e2e::ReliabilityFixture("beta/form.s-step")));
  project.Write(at + "stopped.$vc", beta);
  project.Write(at + "future.wxu", "Save Format v9.9\r\n@begin Form \"F\"\r\n@end;\r\n");
  project.Write(at + "plain.wxr", "Save Format v1.0\r\n@begin Form \"F\"\r\n@end;\r\n");
  project.Write(at + "empty.nvp", "");
  project.Write(at + "twin.wxf", v12);  // twin.wxf and twin.Wxf share the backup twin.#xf
  project.Write(at + "twin.Wxf", e2e::ReliabilityFixture("v12/form1.v11"));
  project.Write(at + "notes.txt", "not a save file\n");
}

// Many small directories at several depths, and one big one.
void WriteTree(const Project& project) {
  for (const char* directory : {"", "d0", "d0/sub", "d1", "d2", "deep/a/b/c", "deep/a", "d3"})
    WriteEveryKind(project, directory);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "big/form" + std::to_string(i);
    project.Write(name + ".wxf", e2e::ReliabilityFixture(i % 2 ? "v12/form1.v11" : "v12/main.v12"));
  }
  WriteEveryKind(project, "big");
  // Second names of one file in other directories (hard links): each converts under its own
  // name, whichever directory comes first.
  for (const char* directory : {"d0", "d1", "deep/a"})
    std::filesystem::create_hard_link(project.Path("big/form1.wxf"),
                                      project.Path(std::string(directory) + "/hard.wxf"));
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  Snapshot files;
};

// Runs each argument list in turn on a fresh copy of the tree and records what each run left.
std::vector<Outcome> RunSeries(const std::vector<std::vector<std::string>>& runs,
                               const std::string& jobs) {
  Project project;
  WriteTree(project);
  std::vector<Outcome> outcomes;
  for (std::vector<std::string> arguments : runs) {
    if (!jobs.empty())
      arguments.insert(arguments.begin(), jobs);
    const auto result = project.Run(arguments);
    outcomes.push_back({result.status, result.out, result.err, SnapshotOf(project)});
  }
  return outcomes;
}

// A check, a first run, a check and a second run over the converted tree, a run that removes
// the backups, and a run that names directories, one of them twice by two paths.
const std::vector<std::vector<std::string>> kSeries = {
    {"-n"}, {}, {"-n"}, {}, {"-x"}, {"d0", "big", "./d0", "deep"}};

TEST(Parallel, EveryJobCountGivesTheResultOfOneJob) {
  const std::vector<Outcome> reference = RunSeries(kSeries, "-j1");
  // The tree holds files that fail: the first run ends with the note.
  const Outcome& first = reference[1];
  ASSERT_EQ(first.status, 127) << first.err;
  for (const char* line :
       {"O converted ./Viewer.ole\n", "./d0/far.wxf -- W16: Symbolic link, not followed\n",
        "./d0/chain.nvf -- W16: Symbolic link, not followed\n",
        "./d0/ViewLink.ole -- E12: could not convert Ole save file -- a symbolic link\n",
        "v1.2 converted ./d0/hard.wxf (backup in ./d0/hard.#xf)\n"}) {
    EXPECT_NE(first.err.find(line), std::string::npos) << line << first.err;
  }
  // Nothing was reached through another directory's name: every link is as it was.
  EXPECT_EQ(first.files.at("d1/ViewLink.ole"), "-> ../big/Viewer.ole");
  EXPECT_EQ(first.files.at("d1/tobeta.nvf"), "-> ../big/beta.nvf");
  // A race must not hide: every job count, several times.
  for (int round = 0; round < 3; ++round) {
    for (const std::string jobs : {"", "-j2", "-j3", "-j8"}) {
      SCOPED_TRACE((jobs.empty() ? "default jobs" : jobs) + ", round " + std::to_string(round));
      const std::vector<Outcome> outcomes = RunSeries(kSeries, jobs);
      for (std::size_t run = 0; run < kSeries.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        EXPECT_EQ(outcomes[run].status, reference[run].status);
        EXPECT_EQ(outcomes[run].out, reference[run].out);
        EXPECT_EQ(outcomes[run].err, reference[run].err);
        EXPECT_TRUE(outcomes[run].files == reference[run].files);
      }
    }
  }
}

TEST(Parallel, ABadJobCountIsRefusedBeforeAnythingIsConverted) {
  const std::string line = "Error: bad job count in %s (use -jN, N from 1 to 4096)\n";
  for (const std::string bad : {"-j", "-j0", "-jx", "-j-1", "-j+2", "-j 2", "-j2x", "-j4097",
                                "-j99999999999", "-j184467440737095516171"}) {
    SCOPED_TRACE(bad);
    Project project;
    WriteEveryKind(project, "d");
    const Snapshot before = SnapshotOf(project);
    // The refusal comes where the switch stands, before the usage switch after it; d is not
    // walked, since nothing is before every switch was read.
    const auto result = project.Run({"d", bad, "-h"});
    EXPECT_EQ(result.status, 255);
    std::string expected = line;
    expected.replace(expected.find("%s"), 2, bad);
    EXPECT_EQ(result.err, expected);
    EXPECT_TRUE(SnapshotOf(project) == before);
  }
  for (const std::string good : {"-j1", "-j4096", "-j007"}) {
    SCOPED_TRACE(good);
    Project project;
    project.Write("a.wxf", kPlainForm);
    const auto result = project.Run({good});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "v1.2 converted ./a.wxf (backup in ./a.#xf)\n");
  }
}

// A stop at a moment nobody chose while several directories are converted at once: the run ends
// with the one line (or, when it came too late to stop anything, as it would have), nothing is
// lost and nothing is left over, and a later run completes the conversion.
TEST(Parallel, AStopLeavesEveryFileWholeOnEveryWorker) {
  std::vector<std::string> directories;
  for (int i = 0; i < 12; ++i)
    directories.push_back("d" + std::to_string(i));
  const std::string interrupted = "Interrupted: the run stopped before converting every file\n";
  for (const int delayMs : {0, 2, 5, 15}) {
    SCOPED_TRACE("after " + std::to_string(delayMs) + " ms");
    Project project;
    const e2e::GeneratedTree tree = e2e::WriteGeneratedTree(project, directories);
    TempDir logs;
    e2e::BackgroundRun run;
    run.Start(project.Root(), {"-j8"}, logs / "err");
    ASSERT_TRUE(run.WaitForLines(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 127);
    const std::string err = run.Err();
    EXPECT_TRUE(err.ends_with(interrupted) || err.ends_with(e2e::kNote + "\n")) << err;
    EXPECT_EQ(e2e::LostFiles(project, tree), Lines{});
    const auto next = project.Run({"-j8"});
    EXPECT_EQ(e2e::UnfinishedFiles(project, tree), Lines{}) << next.err;
  }
}

// A worker that waits for the lock of a directory that another run holds still sees a stop,
// though the signal may reach another thread: the run ends, and nothing of that directory is
// touched.
TEST(Parallel, AWorkerWaitingForALockSeesTheStop) {
  Project project;
  project.Write("first.wxf", kPlainForm);
  project.Write("sub/a.wxf", kPlainForm);
  TempDir logs;
  e2e::BackgroundRun run;
  {
    e2e::HeldDirectoryLock held(project.Path("sub"));
    run.Start(project.Root(), {"-j4"}, logs / "err");
    ASSERT_TRUE(run.WaitForLines(1));
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 127);
  }
  EXPECT_EQ(run.Err(),
            "v1.2 converted ./first.wxf (backup in ./first.#xf)\n"
            "Interrupted: the run stopped before converting every file\n");
  EXPECT_EQ(project.Files(), (Lines{"first.#xf", "first.wxf", "sub/a.wxf"}));
}

}  // namespace

// The most threads the run has had at once, sampled until it has ended (its process a zombie);
// then its status.
std::size_t MostThreadsUntilEnd(e2e::BackgroundRun& run, int& status) {
  std::size_t most = 0;
  const std::string proc = "/proc/" + std::to_string(run.Pid());
  for (;;) {
    const std::string stat = TempDir::Read(proc + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || stat.compare(name, 3, ") Z") == 0)
      break;
    std::error_code error;
    std::size_t now = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      ++now;
    most = std::max(most, now);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  status = run.Wait();
  return most;
}

// A large form (16 MB or more is read, parsed and laid out in parts) of v1.2.
std::string LargeForm(int objects) {
  std::string text = e2e::kV12Header + "@begin Form \"Big\"\n";
  for (int i = 0; i < objects; ++i) {
    text += " @begin Object \"WPushButton\"\n  DesignName \"button" + std::to_string(i) +
            "\";\n  DesignRect 1,2,3,4;\n  @begin ComponentData\n   Caption \"a caption of "
            "some length for the button\";\n  @end;\n @end;\n";
  }
  return WithCrLf(text + "@end;\n");
}

// -jN bounds every thread of the run, also with several large files at once: N workers (or the
// run's own thread and N - 1 helpers), the thread that prints, and one that a sanitizer may run
// of its own.
TEST(Parallel, TheJobCountBoundsEveryThreadOfTheRun) {
  const std::string form = LargeForm(110000);  // about 17 MB
  ASSERT_GE(form.size(), std::size_t{16} << 20);
  for (const int jobs : {1, 2, 4}) {
    SCOPED_TRACE(jobs);
    Project project;
    for (const char* directory : {"a", "b", "c", "d"})
      project.Write(std::string(directory) + "/big.wxf", form);
    TempDir logs;
    e2e::BackgroundRun run;
    run.Start(project.Root(), {"-j" + std::to_string(jobs)}, logs / "err");
    int status = -1;
    const std::size_t most = MostThreadsUntilEnd(run, status);
    EXPECT_EQ(status, 0) << run.Err();
    EXPECT_LE(most, static_cast<std::size_t>(jobs) + 2);
    EXPECT_EQ(project.Read("d/big.#xf"), form);
  }
}

// Large files wait for each other: four forms of about 20 MB converted with four jobs take at most
// eight times one form's size at once (about four times), where side by side they took fourteen.
// The sanitizers' own memory would hide what the run takes.
TEST(Parallel, LargeFilesWaitForEachOther) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' memory hides the run's own";
#endif
  const std::string form = LargeForm(130000);  // about 20 MB
  ASSERT_GE(form.size(), std::size_t{20} << 20);
  Project project;
  const Lines directories = {"a", "b", "c", "d"};
  for (const std::string& directory : directories)
    project.Write(directory + "/big.wxf", form);
  const e2e::RunResult run = project.Run({"-j4"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& directory : directories)
    EXPECT_EQ(project.Read(directory + "/big.#xf"), form);
  const long formKilobytes = static_cast<long>(form.size() / 1024);
  EXPECT_LE(run.peakKilobytes, 8 * formKilobytes) << "the form: " << formKilobytes << " KB";
}
