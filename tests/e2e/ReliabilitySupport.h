// Support for the tests of runs that meet each other or are stopped: runs of the real binary
// started in the background, a directory lock held by the test, generated project trees, and
// the check that every file's content still stands under one of its names.
#pragma once

#include <sys/file.h>

#include <chrono>
#include <set>
#include <thread>

#include "e2e/E2eSupport.h"
#include "support/TempDir.h"

namespace e2e {

// Lets several background runs go at once: each waits on the gate until Open.
class StartingGate {
 public:
  StartingGate() {
    if (::pipe(fds_) != 0)
      std::abort();
  }
  ~StartingGate() { Open(); }
  // In a child: waits until the gate opens.
  void WaitInChild() {
    ::close(fds_[1]);
    char byte;
    while (::read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fds_[0]);
  }
  void Open() {
    for (int& fd : fds_) {
      if (fd >= 0)
        ::close(fd);
      fd = -1;
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

// A run of cvnvf started in the background, its standard error going to a file or a descriptor.
class BackgroundRun {
 public:
  BackgroundRun() = default;
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  ~BackgroundRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }

  // Starts cvnvf with the arguments in directory, its standard error into the file errPath, or
  // into errFd when that is not -1. With a gate, the child waits until it opens, so that several
  // runs can be let go at the same moment.
  void Start(const std::string& directory, const std::vector<std::string>& arguments,
             const std::string& errPath, int errFd = -1, StartingGate* gate = nullptr) {
    errPath_ = errPath;
    pid_ = ::fork();
    if (pid_ != 0)
      return;
    if (gate != nullptr)
      gate->WaitInChild();
    const int err =
        errFd >= 0 ? errFd : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = ::open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0)
      ::_exit(200);
    if (::chdir(directory.c_str()) != 0)
      ::_exit(201);
    ExecBinary(arguments);
  }

  pid_t Pid() const { return pid_; }
  void Signal(int signalNumber) const { ::kill(pid_, signalNumber); }

  // Waits for the run to end, at most the given time (then kills it and returns -1000). The
  // status as a shell sees it; negative: killed by that signal.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        Reap();
        return -1000;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1000;
  }

  std::string Err() const { return TempDir::Read(errPath_); }

  // Waits until standard error (a file) holds the text; false after the limit.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Err().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits until standard error (a file) holds at least count lines; false after the limit.
  bool WaitForLines(std::size_t count,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Lines(Err()).size() < count) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  void Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string errPath_;
};

// The lock a run takes on a directory before it touches a file in it, held by the test.
class HeldDirectoryLock {
 public:
  explicit HeldDirectoryLock(const std::string& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
      std::abort();
  }
  ~HeldDirectoryLock() { Release(); }
  void Release() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

inline std::string ReliabilityFixture(const std::string& name) {
  return Fixture(name);
}

// A file that never loads: the v1.2 step leaves it under its backup name.
inline const std::string kBrokenForm =
    WithCrLf(kV12Header + "@begin Form \"F\"\n X 1 2;\n Z \"open;\n@end;\n");

// The backup names of a save file's path: '$' and '#' in place of the extension's first letter.
inline std::vector<std::string> NamesOf(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  std::string dollar = file, hash = file;
  dollar[dot + 1] = '$';
  hash[dot + 1] = '#';
  return {file, dollar, hash};
}

// A generated project: files of every kind in a few directories, what each file held, and what a
// single run makes of it.
struct GeneratedTree {
  std::map<std::string, std::string> original;   // save file -> its bytes before any run
  std::map<std::string, std::string> converted;  // save file -> its bytes after one run
  std::set<std::string> failing;                 // save files that never load
};

// Writes the tree into project: in each directory a v1.1 form, a v1.2 project, a form that
// fails to load, a v1.2 form with an old '#' backup, a beta form and a v1.3 form. A run of the
// binary on a copy of the tree gives the converted bytes.
inline GeneratedTree WriteGeneratedTree(const Project& project,
                                        const std::vector<std::string>& directories) {
  const std::string v11 = ReliabilityFixture("v12/form1.v11");
  const std::string v12 = ReliabilityFixture("v12/main.v12");
  const std::string beta = WithCrLf(ReliabilityFixture("beta/form.nvf"));
  const std::string v13 = ReliabilityFixture("v12/form1.v13");
  GeneratedTree tree;
  Project reference;
  for (const std::string& directory : directories) {
    const std::string prefix = directory.empty() ? "" : directory + "/";
    const std::pair<std::string, std::string> files[] = {
        {prefix + "form1.wxf", v11},          {prefix + "main.wxp", v12},
        {prefix + "broken.wxf", kBrokenForm}, {prefix + "old.wxf", v12},
        {prefix + "beta.nvf", beta},          {prefix + "done.wxf", v13},
    };
    for (const auto& [name, bytes] : files) {
      project.Write(name, bytes);
      reference.Write(name, bytes);
      tree.original[name] = bytes;
    }
    project.Write(prefix + "old.#xf", "an old backup\n");
    reference.Write(prefix + "old.#xf", "an old backup\n");
    tree.failing.insert(prefix + "broken.wxf");
  }
  reference.Run({});
  for (const auto& [name, bytes] : tree.original) {
    if (!tree.failing.count(name))
      tree.converted[name] = reference.Read(name);
  }
  return tree;
}

// What must hold whatever happened to the runs: no temporary file is left, and for every save
// file its original bytes or its converted bytes stand under its own name or a backup name.
// Returns the files for which that is not so (with what their names hold).
inline std::vector<std::string> LostFiles(const Project& project, const GeneratedTree& tree) {
  std::vector<std::string> lost;
  for (const std::string& file : project.Files()) {
    if (file.ends_with(".cvnvf-tmp"))
      lost.push_back("left over: " + file);
  }
  for (const auto& [file, bytes] : tree.original) {
    bool found = false;
    for (const std::string& name : NamesOf(file)) {
      if (!project.Exists(name))
        continue;
      const std::string held = project.Read(name);
      const auto converted = tree.converted.find(file);
      if (held == bytes || (converted != tree.converted.end() && held == converted->second))
        found = true;
    }
    if (!found)
      lost.push_back(file);
  }
  return lost;
}

// After a final run every file that loads is converted and every other one stands, as it was,
// under its '#' backup name alone. Returns the files for which that is not so.
inline std::vector<std::string> UnfinishedFiles(const Project& project, const GeneratedTree& tree) {
  std::vector<std::string> unfinished;
  for (const auto& [file, bytes] : tree.original) {
    const bool ok = tree.failing.count(file)
                        ? !project.Exists(file) && project.Read(NamesOf(file)[2]) == bytes
                        : project.Read(file) == tree.converted.at(file);
    if (!ok)
      unfinished.push_back(file);
  }
  return unfinished;
}

}  // namespace e2e
