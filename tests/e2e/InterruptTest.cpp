// Runs that are stopped: SIGINT, SIGTERM and SIGHUP end the run between two steps with one line
// and status 127, every file whole; a second signal ends it at once; a broken pipe on the
// standard error stream never ends it.
#include <poll.h>

#include <gtest/gtest.h>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::BackgroundRun;
using e2e::HeldDirectoryLock;
using e2e::Project;
using Lines = std::vector<std::string>;

const std::string kInterrupted = "Interrupted: the run stopped before converting every file";

// A form with nothing to convert: its v1.2 step prints one line.
const std::string kPlainForm = WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n@end;\n");
const std::string kPlainFormConverted = WithCrLf(e2e::kV13Header + "@begin Form \"F\"\n@end;\n");

struct NamedSignal {
  const char* name;
  int number;
};
const NamedSignal kStopSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A pipe whose buffer the test fills before the run starts, so that the run's first report line
// blocks until the test reads: the test then knows where the run stands when the signal comes.
class FullPipe {
 public:
  FullPipe() {
    if (::pipe(fds_) != 0)
      std::abort();
    const int flags = ::fcntl(fds_[1], F_GETFL);
    ::fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(fds_[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(fds_[1], F_SETFL, flags);
  }
  ~FullPipe() {
    for (int fd : fds_) {
      if (fd >= 0)
        ::close(fd);
    }
  }
  int WriteEnd() const { return fds_[1]; }
  void CloseWriteEnd() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Everything the run wrote after the filling, up to the end of the pipe (the run's end).
  std::string DrainToEnd() {
    std::string all;
    char buffer[4096];
    pollfd poller{fds_[0], POLLIN, 0};
    while (::poll(&poller, 1, 30000) > 0) {
      const ssize_t got = ::read(fds_[0], buffer, sizeof buffer);
      if (got <= 0)
        break;
      all.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t filler = all.find_first_not_of('x');
    return filler == std::string::npos ? "" : all.substr(filler);
  }

 private:
  int fds_[2] = {-1, -1};
};

// Waits until the file's first bytes are the given ones.
bool WaitForStart(const Project& project, const std::string& file, const std::string& start) {
  for (int i = 0; i < 30000; ++i) {
    if (project.Read(file).starts_with(start))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The run waits for the lock of sub when the signal comes: it stops there, before touching any
// file of sub, prints the one line and ends with 127. A later run converts the rest.
TEST(Interrupt, AStopSignalEndsTheRunBeforeTheNextFile) {
  for (const NamedSignal& signal : kStopSignals) {
    SCOPED_TRACE(signal.name);
    Project project;
    project.Write("first.wxf", kPlainForm);
    project.Write("sub/a.wxf", kPlainForm);
    project.Write("sub/b.nvf", WithCrLf(e2e::ReliabilityFixture("beta/form.nvf")));
    TempDir logs;
    BackgroundRun run;
    {
      HeldDirectoryLock held(project.Path("sub"));
      run.Start(project.Root(), {}, logs / "err");
      ASSERT_TRUE(run.WaitForLines(1));
      run.Signal(signal.number);
      EXPECT_EQ(run.Wait(), 127);
    }
    EXPECT_EQ(e2e::Lines(run.Err()),
              (Lines{"v1.2 converted ./first.wxf (backup in ./first.#xf)", kInterrupted}));
    EXPECT_EQ(project.Files(), (Lines{"first.#xf", "first.wxf", "sub/a.wxf", "sub/b.nvf"}));

    const auto next = project.Run({});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(project.Read("sub/a.wxf"), kPlainFormConverted);
  }
}

// A signal at a moment nobody chose, on a tree with files of every kind: the run ends with the
// one line (or, when it came too late to stop anything, as it would have), nothing is lost and
// nothing is left over, and a later run completes the conversion, resuming a beta file that was
// stopped after its S step.
TEST(Interrupt, AStopAtAnyMomentLeavesEveryFileWhole) {
  std::vector<std::string> directories;
  for (int i = 0; i < 8; ++i)
    directories.push_back("d" + std::to_string(i));
  for (const NamedSignal& signal : kStopSignals) {
    for (const int delayMs : {0, 3, 10, 30}) {
      SCOPED_TRACE(std::string(signal.name) + " after " + std::to_string(delayMs) + " ms");
      Project project;
      const e2e::GeneratedTree tree = e2e::WriteGeneratedTree(project, directories);
      TempDir logs;
      BackgroundRun run;
      run.Start(project.Root(), {}, logs / "err");
      ASSERT_TRUE(run.WaitForLines(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      run.Signal(signal.number);
      const int status = run.Wait();
      const std::string err = run.Err();
      // The tree holds files that fail to load: a run that was not stopped ends with the note.
      EXPECT_EQ(status, 127) << err;
      if (err.find(kInterrupted) != std::string::npos) {
        EXPECT_EQ(Count(err, kInterrupted), 1u) << err;
        EXPECT_TRUE(err.ends_with(kInterrupted + "\n")) << err;
      } else {
        EXPECT_TRUE(err.ends_with(e2e::kNote + "\n")) << err;
      }
      EXPECT_EQ(e2e::LostFiles(project, tree), Lines{});

      const auto next = project.Run({});
      EXPECT_EQ(e2e::UnfinishedFiles(project, tree), Lines{}) << next.err;
      if (HasFailure())
        return;
    }
  }
}

// A run stopped at a moment nobody chose is undone to the tree as it was before, byte for byte:
// files converted, files under their backup name alone, a beta file stopped after its S step.
TEST(Interrupt, AStoppedRunIsUndoneToTheTreeAsItWas) {
  std::vector<std::string> directories;
  for (int i = 0; i < 8; ++i)
    directories.push_back("d" + std::to_string(i));
  for (const int delayMs : {0, 2, 5, 10, 20, 40}) {
    SCOPED_TRACE("SIGTERM after " + std::to_string(delayMs) + " ms");
    Project project;
    const e2e::GeneratedTree tree = e2e::WriteGeneratedTree(project, directories);
    // An old backup is replaced by the run: without it, the tree before the run can come back.
    for (const std::string& directory : directories)
      std::filesystem::remove(project.Path(directory + "/old.#xf"));
    std::map<std::string, std::string> before;
    for (const std::string& file : project.Files())
      before[file] = project.Read(file);
    TempDir logs;
    BackgroundRun run;
    run.Start(project.Root(), {}, logs / "err");
    ASSERT_TRUE(run.WaitForLines(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    run.Signal(SIGTERM);
    run.Wait();

    const auto undo = project.Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err.find("W15"), std::string::npos) << undo.err;
    std::map<std::string, std::string> after;
    for (const std::string& file : project.Files())
      after[file] = project.Read(file);
    EXPECT_EQ(after, before);
    if (HasFailure())
      return;
  }
}

// Once a stop was asked for, a second signal ends the run at once, here while its report line
// waits for a full pipe. The files stay whole: the second file was never begun (the test holds
// its directory's lock, so the run finishes the first file and prints its line before it waits).
TEST(Interrupt, ASecondSignalEndsTheRunAtOnce) {
  Project project;
  project.Write("a.wxf", kPlainForm);
  project.Write("sub/b.wxf", kPlainForm);
  FullPipe pipe;
  BackgroundRun run;
  HeldDirectoryLock held(project.Path("sub"));
  run.Start(project.Root(), {"-j1"}, "", pipe.WriteEnd());
  ASSERT_TRUE(WaitForStart(project, "a.wxf", kPlainFormConverted));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run.Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  run.Signal(SIGTERM);  // a different signal: two of one kind may arrive as one
  EXPECT_EQ(run.Wait(std::chrono::seconds(10)), -SIGTERM);
  EXPECT_EQ(project.Files(), (Lines{"a.#xf", "a.wxf", "sub/b.wxf"}));
  EXPECT_EQ(project.Read("sub/b.wxf"), kPlainForm);
}

// A stop that comes during the S step of a beta file ends the chain after that step: the file
// stands as the S step wrote it, beside its '$' backup, and the next run takes it through the P
// step and the v1.2 step to the same result as an uninterrupted run. The beta file is big enough
// that its S step is still writing when the signal comes, once its temporary file has appeared.
TEST(Interrupt, ABetaChainStoppedAfterItsSStepResumesInTheNextRun) {
  std::string text = e2e::kBetaHeader + "begin Form \"F\"\n";
  for (int i = 0; i < 400000; ++i)
    text += " TabIndex " + std::to_string(i) + ";\n";
  const std::string beta = WithCrLf(text + "end;\n");
  Project reference;
  reference.Write("form.nvf", beta);
  ASSERT_EQ(reference.Run({}).status, 0);

  Project project;
  project.Write("form.nvf", beta);
  TempDir logs;
  BackgroundRun run;
  run.Start(project.Root(), {}, logs / "err");
  const std::string temporary = project.Path("form.nvf.cvnvf-tmp");
  for (int i = 0; i < 30000 && !std::filesystem::exists(temporary); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 127);
  EXPECT_EQ(e2e::Lines(run.Err()),
            (Lines{"S converted ./form.nvf (backup in ./form.$vf)", kInterrupted}));
  EXPECT_EQ(project.Files(), (Lines{"form.$vf", "form.nvf"}));
  EXPECT_EQ(project.Read("form.$vf"), beta);
  EXPECT_TRUE(project.Read("form.nvf").starts_with("Save Format v1.0\r\n"));

  const auto next = project.Run({});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.ErrLines(), (Lines{"P converted ./form.nvf (backup in ./form.#vf)",
                                    "v1.2 converted ./form.nvf (backup in ./form.#vf)"}));
  for (const std::string& file : reference.Files())
    EXPECT_EQ(project.Read(file), reference.Read(file)) << file;
}

// A report that nobody reads any more (the standard error stream into a closed pipe, as after
// "| head" ended) never ends the run: every file is converted and the status is that of the
// conversion.
TEST(Interrupt, ABrokenReportPipeDoesNotEndTheRun) {
  Project project;
  project.Write("a.wxf", kPlainForm);
  project.Write("sub/b.wxf", kPlainForm);
  project.Write("sub/c.nvf", WithCrLf(e2e::ReliabilityFixture("beta/form.nvf")));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  BackgroundRun run;
  run.Start(project.Root(), {}, "", fds[1]);
  ::close(fds[1]);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(project.Read("a.wxf"), kPlainFormConverted);
  EXPECT_EQ(project.Read("sub/b.wxf"), kPlainFormConverted);
  EXPECT_EQ(project.Read("sub/c.nvf"), WithCrLf(e2e::ReliabilityFixture("beta/form.final")));
}

}  // namespace
