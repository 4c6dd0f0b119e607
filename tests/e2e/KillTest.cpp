// Runs killed (SIGKILL) at random moments over a generated tree of a few thousand files of every
// kind: after each kill every file's content is found under one of its names, nothing under any
// name is partial, and a second run completes the conversion of every file that the kill left
// under its own name. CVNVF_KILL_TRIALS sets the number of kills (a longer soak by hand).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "e2e/ReliabilitySupport.h"
#include "support/OleWitness.h"

namespace {

using e2e::Project;

// A beta form with one OLE control whose compound file "ole.ole" lies beside it.
const std::string kOleBeta = WithCrLf(e2e::kBetaHeader +
                                      "begin Form \"Form1\"\n"
                                      "  begin Object \"WOleControl\"\n"
                                      "    begin ComponentData\n      OleSaveFile \"ole\";\n"
                                      "    end;\n  end;\nend;\n");

// What one file of the tree may hold under any of its names, and what it holds when its
// conversion is complete.
struct Expected {
  std::string original;
  std::set<std::string> stages;  // the original, every step's output, every complete result
  std::set<std::string> complete;
  bool loads = true;  // false: no run converts it, it ends under its backup name alone
  bool compound = false;
};

// The tree, written into a template directory once. Every directory holds the same kinds of
// file under the same names, so what a file may hold is known by its name alone.
struct KillTree {
  TempDir base;
  std::map<std::string, Expected> kinds;  // file name -> expectations
  std::vector<std::string> files;         // relative paths
  std::string Template() const { return base / "template"; }
  const Expected& Of(const std::string& file) const {
    return kinds.at(std::filesystem::path(file).filename().string());
  }
};

void CopyTree(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// A compound file's content stands under its name or under its backup name.
std::vector<std::string> NamesOf(const std::string& file, const Expected& expected) {
  return expected.compound ? std::vector<std::string>{file, file + "~"} : e2e::NamesOf(file);
}

// Runs cvnvf on one directory of every kind, with arguments, and adds what every name of every
// kind holds afterwards to its stages; when complete, to its complete results too. before may
// change the directory first.
void AddReference(KillTree& tree, const std::vector<std::string>& arguments, bool complete,
                  const std::function<void(const Project&)>& before = nullptr) {
  Project reference;
  for (const auto& [name, expected] : tree.kinds)
    reference.Write(name, expected.original);
  reference.Write("old.#xf", "an old backup\n");
  if (before)
    before(reference);
  reference.Run(arguments);
  for (auto& [file, expected] : tree.kinds) {
    for (const std::string& name : NamesOf(file, expected)) {
      if (!reference.Exists(name))
        continue;
      expected.stages.insert(reference.Read(name));
      if (complete && name == file)
        expected.complete.insert(reference.Read(name));
    }
  }
}

std::unique_ptr<KillTree> MakeKillTree(int directories) {
  auto tree = std::make_unique<KillTree>();
  const std::string list = ole::OldList(40, 3);
  const std::string compoundPath = tree->base / "ole.ole";
  EXPECT_TRUE(ole::Create(tree->base, compoundPath, &list));
  const std::pair<std::string, std::string> kinds[] = {
      {"form1.wxf", e2e::ReliabilityFixture("v12/form1.v11")},
      {"main.wxp", e2e::ReliabilityFixture("v12/main.v12")},
      {"broken.wxf", e2e::kBrokenForm},
      {"old.wxf", e2e::ReliabilityFixture("v12/main.v12")},
      {"beta.nvf", WithCrLf(e2e::ReliabilityFixture("beta/form.nvf"))},
      {"done.wxf", e2e::ReliabilityFixture("v12/form1.v13")},
      {"ole.nvf", kOleBeta},
      {"ole.ole", TempDir::Read(compoundPath)},
  };
  for (const auto& [name, bytes] : kinds) {
    Expected& expected = tree->kinds[name];
    expected.original = bytes;
    expected.stages.insert(bytes);
    expected.loads = name != "broken.wxf";
    expected.compound = name == "ole.ole";
  }
  for (int d = 0; d < directories; ++d) {
    const std::string prefix = "d" + std::to_string(d % 10) + "/s" + std::to_string(d) + "/";
    std::filesystem::create_directories(tree->Template() + "/" + prefix);
    for (const auto& [name, bytes] : kinds) {
      std::ofstream(tree->Template() + "/" + prefix + name, std::ios::binary) << bytes;
      tree->files.push_back(prefix + name);
    }
    std::ofstream(tree->Template() + "/" + prefix + "old.#xf", std::ios::binary)
        << "an old backup\n";
  }
  // A whole run; one without the P step (its '#' backup holds the S step's output); and a run
  // where every beta file already holds its P step's output under its name, as a kill between
  // the P step and the v1.2 step leaves it.
  AddReference(*tree, {}, true);
  AddReference(*tree, {"-p"}, false);
  std::map<std::string, std::string> pOutputs;
  {
    Project reference;
    for (const auto& [name, bytes] : kinds)
      reference.Write(name, bytes);
    reference.Run({});
    for (const auto& [name, bytes] : kinds) {
      if (name.ends_with(".nvf"))
        pOutputs[name] = reference.Read(e2e::NamesOf(name)[2]);
    }
  }
  AddReference(*tree, {}, true, [&](const Project& project) {
    for (const auto& [name, bytes] : pOutputs) {
      project.Write(name, bytes);
      project.Write(e2e::NamesOf(name)[1], tree->kinds[name].original);
    }
  });
  return tree;
}

// Everything that must hold after a kill. Returns the problems found.
std::vector<std::string> CheckAfterKill(const Project& project, const KillTree& tree) {
  std::vector<std::string> problems;
  for (const std::string& file : tree.files) {
    const Expected& expected = tree.Of(file);
    bool found = false;
    for (const std::string& name : NamesOf(file, expected)) {
      if (!project.Exists(name))
        continue;
      const std::string held = project.Read(name);
      if (name.ends_with("old.#xf") && held == "an old backup\n")
        continue;
      if (!expected.stages.count(held))
        problems.push_back("partial or foreign content under " + name);
      found = found || held == expected.original || expected.complete.count(held);
    }
    if (!found)
      problems.push_back("content lost: " + file);
  }
  return problems;
}

// After a completing run: every file the kill left under its own name is converted (or, if it
// never loads, under its backup name alone); temporary files are left only where the kill left
// a file under its backup name alone, or beside a compound file.
std::vector<std::string> CheckAfterSecondRun(const Project& project, const KillTree& tree,
                                             const std::set<std::string>& underOwnName,
                                             int& strandedTemporaries) {
  std::vector<std::string> problems = CheckAfterKill(project, tree);
  for (const std::string& file : underOwnName) {
    const Expected& expected = tree.Of(file);
    if (expected.compound)
      continue;
    if (expected.loads ? !expected.complete.count(project.Read(file)) : project.Exists(file))
      problems.push_back("not completed: " + file);
  }
  for (const std::string& file : project.Files()) {
    if (!file.ends_with(".cvnvf-tmp"))
      continue;
    const std::string owner = file.substr(0, file.size() - std::string_view(".cvnvf-tmp").size());
    const bool known = std::find(tree.files.begin(), tree.files.end(), owner) != tree.files.end();
    if (!known || (!tree.Of(owner).compound && project.Exists(owner)))
      problems.push_back("left over: " + file);
    ++strandedTemporaries;
  }
  return problems;
}

// Starts cvnvf in the root; kills it after the delay unless it ends first. True when killed.
bool RunAndKill(const Project& project, std::chrono::microseconds delay) {
  e2e::BackgroundRun run;
  run.Start(project.Root(), {}, "/dev/null");
  std::this_thread::sleep_for(delay);
  run.Signal(SIGKILL);
  return run.Wait() == -SIGKILL;
}

// Puts the test's temporary directories on a memory file system while it lives. A kill leaves
// the page cache as it was, so the file system makes no difference to what a kill can cost;
// without the flushes to a disk, thousands of files convert in a second instead of a quarter
// of a minute. (What reaches the disk before a rename is tested on its own.)
class TemporariesInMemory {
 public:
  TemporariesInMemory() {
    if (const char* old = std::getenv("TMPDIR"))
      old_ = old;
    struct stat status;
    if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
        ::access("/dev/shm", W_OK) == 0)
      ::setenv("TMPDIR", "/dev/shm", 1);
  }
  ~TemporariesInMemory() {
    if (old_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

// The number of kills: CVNVF_KILL_TRIALS, or 8 (4 under the sanitizers, whose runs are eight
// times slower), so that the test stays within a minute.
int Trials() {
  if (const char* value = std::getenv("CVNVF_KILL_TRIALS"))
    return std::max(1, std::atoi(value));
#if defined(__SANITIZE_ADDRESS__)
  return 4;
#else
  return 8;
#endif
}

TEST(Kill, KillsAtRandomMomentsLoseNothingAndASecondRunCompletes) {
  const TemporariesInMemory inMemory;
  const std::unique_ptr<KillTree> tree = MakeKillTree(300);
  ASSERT_GT(tree->files.size(), 2000u);
  // How long a whole run takes here: the kills fall anywhere in it.
  std::chrono::microseconds wholeRun;
  {
    Project timed;
    CopyTree(tree->Template(), timed.Root());
    const auto start = std::chrono::steady_clock::now();
    timed.Run({});
    wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(20261221);
  std::uniform_int_distribution<long> moment(0, wholeRun.count());
  int killed = 0, strandedTemporaries = 0;
  for (int trial = 0; trial < Trials(); ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    Project project;
    CopyTree(tree->Template(), project.Root());
    killed += RunAndKill(project, delay) ? 1 : 0;
    EXPECT_EQ(CheckAfterKill(project, *tree), std::vector<std::string>{});
    std::set<std::string> underOwnName;
    for (const std::string& file : tree->files) {
      if (project.Exists(file))
        underOwnName.insert(file);
    }
    project.Run({});
    EXPECT_EQ(CheckAfterSecondRun(project, *tree, underOwnName, strandedTemporaries),
              std::vector<std::string>{});
  }
  RecordProperty("kills", killed);
  RecordProperty("stranded_temporaries", strandedTemporaries);
  std::printf("%d of %d runs killed (a whole run: %ld us); %d temporary files stranded\n", killed,
              Trials(), static_cast<long>(wholeRun.count()), strandedTemporaries);
  EXPECT_GT(killed, 0);
}

// Every file of the project with its bytes.
std::map<std::string, std::string> Snapshot(const Project& project) {
  std::map<std::string, std::string> files;
  for (const std::string& file : project.Files())
    files[file] = project.Read(file);
  return files;
}

// A killed run is undone to the tree as it was before, byte for byte, wherever the kill caught
// it: every backup gone, every compound file back, no temporary file left beside them.
TEST(Kill, AKilledRunIsUndoneToTheTreeAsItWas) {
  const TemporariesInMemory inMemory;
  const std::unique_ptr<KillTree> tree = MakeKillTree(60);
  // An old backup is replaced by the run: without them, the tree before the run can come back.
  const auto copyWithoutOldBackups = [&](const Project& project) {
    CopyTree(tree->Template(), project.Root());
    for (const std::string& file : project.Files()) {
      if (file.ends_with("old.#xf"))
        std::filesystem::remove(project.Path(file));
    }
  };
  std::chrono::microseconds wholeRun;
  {
    Project timed;
    copyWithoutOldBackups(timed);
    const auto start = std::chrono::steady_clock::now();
    timed.Run({});
    wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(20270103);
  std::uniform_int_distribution<long> moment(0, wholeRun.count());
  int killed = 0;
  for (int trial = 0; trial < Trials(); ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    Project project;
    copyWithoutOldBackups(project);
    const auto before = Snapshot(project);
    killed += RunAndKill(project, delay) ? 1 : 0;
    const auto undo = project.Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err.find("W15"), std::string::npos) << undo.err;
    EXPECT_EQ(Snapshot(project), before);
    if (HasFailure())
      return;
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
