// The stop signals and the directory lock, each tried in a child process so that the test
// binary keeps its own signal handling.
#include "platform/Signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "platform/FileLock.h"
#include "support/TempDir.h"

namespace {

// Runs body in a child; the child's exit status, or minus the signal that ended it.
int InChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(body());
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(Signals, TheFirstStopSignalIsRecordedTheSecondEndsTheProcess) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    EXPECT_EQ(InChild([signalNumber] {
                if (!platform::InstallStopSignals() || platform::StopRequested())
                  return 1;
                ::raise(signalNumber);
                if (!platform::StopRequested())
                  return 2;
                ::raise(signalNumber == SIGINT ? SIGTERM : SIGINT);
                return 3;  // not reached
              }),
              -(signalNumber == SIGINT ? SIGTERM : SIGINT));
  }
}

TEST(Signals, ABrokenPipeIsAWriteErrorAndAnIgnoredSignalStaysIgnored) {
  EXPECT_EQ(InChild([] {
              std::signal(SIGHUP, SIG_IGN);  // as nohup starts a process
              if (!platform::InstallStopSignals())
                return 1;
              ::raise(SIGHUP);
              if (platform::StopRequested())
                return 2;
              int fds[2];
              if (::pipe(fds) != 0)
                return 3;
              ::close(fds[0]);
              if (::write(fds[1], "x", 1) != -1 || errno != EPIPE)
                return 4;
              return 0;
            }),
            0);
}

TEST(FileLock, ExcludesASecondHolderUntilReleased) {
  TempDir dir;
  platform::FileLock first, second;
  ASSERT_TRUE(first.Acquire(dir.Path().c_str(), false));
  EXPECT_FALSE(second.Acquire(dir.Path().c_str(), false));
  EXPECT_EQ(errno, EWOULDBLOCK);
  first.Release();
  EXPECT_TRUE(second.Acquire(dir.Path().c_str(), false));
  platform::FileLock missing;
  EXPECT_FALSE(missing.Acquire((dir / "none").c_str(), true));
  EXPECT_EQ(errno, ENOENT);
}

// A stop signal ends a wait for a lock that another process holds.
TEST(FileLock, AStopSignalEndsTheWait) {
  TempDir dir;
  platform::FileLock held;
  ASSERT_TRUE(held.Acquire(dir.Path().c_str(), false));
  const std::string path = dir.Path();
  EXPECT_EQ(InChild([&path] {
              platform::InstallStopSignals();
              const pid_t self = ::getpid();
              if (::fork() == 0) {  // the signal comes while the parent waits
                ::usleep(100000);
                ::kill(self, SIGTERM);
                ::_exit(0);
              }
              platform::FileLock waiting;
              const bool acquired = waiting.Acquire(path.c_str(), true);
              const int error = errno;
              ::wait(nullptr);
              return !acquired && error == EINTR && platform::StopRequested() ? 0 : 1;
            }),
            0);
}

}  // namespace
