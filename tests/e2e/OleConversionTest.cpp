// Beta forms with OLE objects converted by the real binary: the object list of every compound
// file they name is rewritten in the P step, every other byte of the file kept; a second run
// changes nothing; a compound file that cannot be converted is reported and makes the run fail,
// while the form itself still converts. Compound files are built by gsf and read by olefile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/OleWitness.h"
#include "support/TempDir.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;
const std::string kE12 = " -- E12: could not convert Ole save file -- ";

// A beta form with one OLE control per list of "OleSaveFile" values, in file order.
std::string BetaForm(const std::vector<Lines>& controls) {
  std::string text = e2e::kBetaHeader + "begin Form \"Form1\"\n  DesignRect 0,0,200,100;\n";
  for (const Lines& values : controls) {
    text += "  begin Object \"WOleControl\"\n    DesignName \"Ole1\";\n";
    text += "    begin ComponentData\n";
    for (const std::string& value : values)
      text += "      OleSaveFile \"" + value + "\";\n";
    text += "    end;\n  end;\n";
  }
  text += "end;\n";
  return WithCrLf(text);
}

class OleConversion : public testing::Test {
 protected:
  // Builds a compound file in the project; returns its path.
  std::string Compound(const std::string& relative, const std::string* list,
                       const std::string& classIdHex = ole::kOleSaveFileClassHex) {
    const std::string path = project_.Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(ole::Create(scratch_, path, list, classIdHex)) << path;
    return path;
  }
  std::string Compound(const std::string& relative, const std::string& list) {
    return Compound(relative, &list);
  }

  Project project_;
  TempDir scratch_;
};

TEST_F(OleConversion, EveryNamedFileConvertedAndASecondRunChangesNothing) {
  // The first control's list grows from the mini stream into regular sectors (80 records:
  // 3848 bytes before, 4492 after); the second has no records; "%" is printed as it is.
  project_.Write("50%s/form.nvf", BetaForm({{"ole"}, {".ol2"}}));
  project_.Write("other/view.nvf", BetaForm({{"OB"}}));
  const std::string big = Compound("50%s/form.ole", ole::OldList(80, 3));
  const std::string empty = Compound("50%s/form.ol2", ole::OldList(0, 0xABCD));
  const std::string other = Compound("other/view.OB", ole::OldList(2, 1));
  const std::string unnamed = Compound("other/view.ole", ole::OldList(2, 1));
  const std::map<std::string, std::string> expected = {
      {big, ole::NewList(80, 3)}, {empty, ole::NewList(0, 0xABCD)}, {other, ole::NewList(2, 1)}};
  std::map<std::string, compound_witness::Dump> before;
  for (const auto& [path, list] : expected)
    before[path] = ole::DumpOfListFile(path);
  const std::string unnamedBytes = TempDir::Read(unnamed);
  std::map<std::string, std::string> old;
  for (const auto& [path, list] : expected)
    old[path] = TempDir::Read(path);
  project_.Write("50%s/form.ole~", "an older backup\n");  // replaced

  const auto run = project_.Run({"50%s", "other"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(), (Lines{
                                "S converted 50%s/form.nvf (backup in 50%s/form.$vf)",
                                "O converted 50%s/form.ol2",
                                "O converted 50%s/form.ole",
                                "P converted 50%s/form.nvf (backup in 50%s/form.#vf)",
                                "v1.2 converted 50%s/form.nvf (backup in 50%s/form.#vf)",
                                "S converted other/view.nvf (backup in other/view.$vf)",
                                "O converted other/view.OB",
                                "P converted other/view.nvf (backup in other/view.#vf)",
                                "v1.2 converted other/view.nvf (backup in other/view.#vf)",
                            }));
  std::map<std::string, std::string> converted;
  for (const auto& [path, list] : expected) {
    SCOPED_TRACE(path);
    ole::ExpectListConverted(before[path], path, list);
    converted[path] = TempDir::Read(path);
    EXPECT_EQ(TempDir::Read(path + "~"), old[path]);
  }
  EXPECT_EQ(TempDir::Read(unnamed), unnamedBytes);
  EXPECT_FALSE(std::filesystem::exists(unnamed + "~"));
  EXPECT_EQ(project_.Read("50%s/form.nvf").rfind("Save Format v1.3\r\n", 0), 0u);

  // The forms are at v1.3 now: no P step, no compound file touched.
  const auto again = project_.Run({"50%s", "other"});
  EXPECT_EQ(again.status, 0) << again.err;
  for (const auto& [path, bytes] : converted) {
    EXPECT_EQ(TempDir::Read(path), bytes) << path;
    EXPECT_EQ(TempDir::Read(path + "~"), old[path]) << path;
  }

  // The beta form put back and its backups gone: the converted lists fail the length check,
  // the first one met is reported, and no compound file changes.
  project_.Write("50%s/form.nvf", BetaForm({{"ole"}, {".ol2"}}));
  std::filesystem::remove(project_.Path("50%s/form.$vf"));
  std::filesystem::remove(project_.Path("50%s/form.#vf"));
  const auto restored = project_.Run({"50%s"});
  EXPECT_EQ(restored.status, 127);
  EXPECT_EQ(restored.ErrLines(), (Lines{
                                     "S converted 50%s/form.nvf (backup in 50%s/form.$vf)",
                                     "50%s/form.ol2" + kE12 + "object list of an unexpected size",
                                     "P converted 50%s/form.nvf (backup in 50%s/form.#vf)",
                                     "v1.2 converted 50%s/form.nvf (backup in 50%s/form.#vf)",
                                     "",
                                     kNote,
                                 }));
  for (const auto& [path, bytes] : converted) {
    EXPECT_EQ(TempDir::Read(path), bytes) << path;
    EXPECT_EQ(TempDir::Read(path + "~"), old[path]) << path;
  }
}

// A chain that resumes at the P step (the S step's output under the form's name, its "$" backup
// beside it) meets a compound file that an earlier P step converted: the list is refused, and
// neither the file nor its backup changes.
TEST_F(OleConversion, AResumedChainLeavesAConvertedFileAndItsBackup) {
  std::string sOutput;
  {
    Project reference;
    reference.Write("form.nvf", BetaForm({{"ole"}}));
    const auto run = reference.Run({"-p"});
    ASSERT_EQ(run.status, 0) << run.err;
    sOutput = reference.Read("form.#vf");
    ASSERT_EQ(sOutput.rfind("Save Format v1.0\r\n", 0), 0u);
  }
  project_.Write("form.nvf", BetaForm({{"ole"}}));
  const std::string compound = Compound("form.ole", ole::OldList(3, 1));
  const std::string original = TempDir::Read(compound);
  ASSERT_EQ(project_.Run({}).status, 0);
  const std::string converted = TempDir::Read(compound);
  ASSERT_EQ(TempDir::Read(compound + "~"), original);

  project_.Write("form.nvf", sOutput);
  std::filesystem::remove(project_.Path("form.#vf"));
  const auto resumed = project_.Run({});
  EXPECT_EQ(resumed.status, 127);
  EXPECT_EQ(resumed.ErrLines(), (Lines{
                                    "./form.ole" + kE12 + "object list of an unexpected size",
                                    "P converted ./form.nvf (backup in ./form.#vf)",
                                    "v1.2 converted ./form.nvf (backup in ./form.#vf)",
                                    "",
                                    kNote,
                                }));
  EXPECT_EQ(TempDir::Read(compound), converted);
  EXPECT_EQ(TempDir::Read(compound + "~"), original);
}

// Another process holding an exclusive advisory lock on a file while it lives.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0)
      return;
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      for (int end : {input[0], input[1], output[0], output[1]})
        ::close(end);
      const char* script =
          "import fcntl, sys\n"
          "f = open(sys.argv[1], 'rb')\n"
          "fcntl.flock(f, fcntl.LOCK_EX)\n"
          "print('held', flush=True)\n"
          "sys.stdin.read()\n";
      ::execl("/usr/bin/python3", "python3", "-c", script, path.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    release_ = input[1];
    char held[5] = {};
    held_ = ::read(output[0], held, 4) == 4 && std::string(held) == "held";
    // Kept open while the holder lives: a holder whose line end meets a closed pipe dies of it,
    // and its lock goes with it.
    report_ = output[0];
  }
  ~LockHolder() {
    if (release_ >= 0)
      ::close(release_);  // the holder's input ends: it exits and the lock goes
    int status = 0;
    if (child_ > 0) {
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (report_ >= 0)
      ::close(report_);
  }
  bool Held() const { return held_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  int report_ = -1;
  bool held_ = false;
};

// What stands under a name, to be found again byte for byte: its bytes, where a link leads, or
// that nothing is there.
std::string StateOf(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (std::filesystem::is_symlink(status))
    return "link to " + std::filesystem::read_symlink(path).string();
  if (std::filesystem::is_regular_file(status))
    return "file " + TempDir::Read(path);
  return std::filesystem::exists(status) ? "something else" : "nothing";
}

// Every reason a compound file is not converted, each with its line. The later item of the
// block ("bad", unless told otherwise) is met first and fails: the run fails, the form is
// converted all the same, and no compound file changes (the earlier item's is never visited;
// a link and the file it leads to stay as they were).
TEST_F(OleConversion, FileThatCannotBeConvertedIsToldWhyAndFailsTheRun) {
  TempDir elsewhere;  // outside the project: where the link leads
  const std::string outsideList = elsewhere / "list.ole";
  {
    const std::string list = ole::OldList(1, 1);
    ASSERT_TRUE(ole::Create(scratch_, outsideList, &list));
  }
  const std::string bad = "form.bad";
  const std::string ours = ole::kOleSaveFileClassHex;
  const auto compound = [&](const std::string& list, const std::string& classIdHex) {
    return [this, list, classIdHex, &bad] { Compound(bad, &list, classIdHex); };
  };
  struct Case {
    const char* what;
    std::function<void()> make;  // what stands under the name the value gives
    std::string line;            // the E12 line
    std::string value;
    bool held;          // another process holds the file open
    bool unprivileged;  // the run may not read the file
  };
  const Case cases[] = {
      {"missing", [] {}, "./form.bad" + kE12 + "no such file", "bad", false, false},
      {"not a compound file", [&] { project_.Write(bad, "Save Format v1.3\r\n"); },
       "./form.bad" + kE12 + "not a compound file", "bad", false, false},
      {"another class", compound(ole::OldList(1, 1), "0609020000000000c000000000000046"),
       "./form.bad" + kE12 + "another class", "bad", false, false},
      {"no list", [&] { Compound(bad, nullptr); }, "./form.bad" + kE12 + "no object list", "bad",
       false, false},
      {"new layout already", compound(ole::NewList(3, 1), ours),
       "./form.bad" + kE12 + "object list of an unexpected size", "bad", false, false},
      {"truncated list", compound(ole::OldList(3, 1).substr(0, 100), ours),
       "./form.bad" + kE12 + "object list of an unexpected size", "bad", false, false},
      {"held by another process", compound(ole::OldList(1, 1), ours),
       "./form.bad" + kE12 + "held by another program", "bad", true, false},
      {"a link to a convertible file",
       [&] { ASSERT_EQ(::symlink(outsideList.c_str(), project_.Path(bad).c_str()), 0); },
       "./form.bad" + kE12 + "a symbolic link", "bad", false, false},
      // Nothing is opened, even where a convertible file stands at the path the value gives.
      {"a value with a separator", [&] { Compound("form.sub/list", ole::OldList(1, 1)); },
       "sub/list" + kE12 + "the name leaves the form's directory", "sub/list", false, false},
      {"unreadable",
       [&] {
         Compound(bad, ole::OldList(1, 1));
         ::chmod(project_.Path(bad).c_str(), 0);
       },
       "./form.bad" + kE12 + "Permission denied", "bad", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(project_.Root());
    std::filesystem::create_directory(project_.Root());
    project_.Write("form.nvf", BetaForm({{"ole", c.value}}));
    Compound("form.ole", ole::OldList(2, 1));
    c.make();
    const std::vector<std::string> watched = {project_.Path("form.ole"), project_.Path(bad),
                                              project_.Path("form.sub/list"), outsideList};
    std::vector<std::string> before;
    for (const std::string& path : watched)
      before.push_back(StateOf(path));

    std::unique_ptr<LockHolder> holder;
    if (c.held) {
      holder = std::make_unique<LockHolder>(project_.Path(bad));
      ASSERT_TRUE(holder->Held());
    }
    e2e::RunOptions options;
    options.asUnprivilegedUser = c.unprivileged;
    const auto run = project_.Run({}, "", options);
    holder.reset();

    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.ErrLines(), (Lines{
                                  "S converted ./form.nvf (backup in ./form.$vf)",
                                  c.line,
                                  "P converted ./form.nvf (backup in ./form.#vf)",
                                  "v1.2 converted ./form.nvf (backup in ./form.#vf)",
                                  "",
                                  kNote,
                              }));
    EXPECT_EQ(project_.Read("form.nvf").rfind("Save Format v1.3\r\n", 0), 0u);
    for (std::size_t i = 0; i < watched.size(); ++i)
      EXPECT_EQ(StateOf(watched[i]), before[i]) << watched[i];
  }
}

// The new compound file cannot be written in full (the file size limit stops it): the commit
// fails, so the conversion is reported as failed, and the old file stays, with nothing beside it.
TEST_F(OleConversion, FailedCommitLeavesTheOldFile) {
  project_.Write("form.nvf", BetaForm({{"ole"}}));
  const std::string compound = Compound("form.ole", ole::OldList(2, 1));
  const std::string bytes = TempDir::Read(compound);
  ASSERT_GT(bytes.size(), 4096u);  // the form's files stay below the limit, the compound file not
  e2e::RunOptions options;
  options.fileSizeLimit = 4096;
  const auto run = project_.Run({}, "", options);
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(), (Lines{
                                "S converted ./form.nvf (backup in ./form.$vf)",
                                "./form.ole" + kE12 + "File too large",
                                "P converted ./form.nvf (backup in ./form.#vf)",
                                "v1.2 converted ./form.nvf (backup in ./form.#vf)",
                                "",
                                kNote,
                            }));
  EXPECT_EQ(TempDir::Read(compound), bytes);
  EXPECT_EQ(project_.Files(), (Lines{"form.#vf", "form.$vf", "form.nvf", "form.ole"}));
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What stands under every name of the tree, links not followed.
std::map<std::string, std::string> StateOfTree(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    state[entry.path().string()] = StateOf(entry.path().string());
  return state;
}

// What stands at the compound file's backup name decides the commit: a file or a symbolic link
// is replaced (the link as itself, where it leads untouched); a directory fails it, leaving the
// compound file as it was and nothing beside it. The check mode changes nothing in the tree and
// reports each case as the run does.
TEST_F(OleConversion, WhatStandsAtTheBackupName) {
  TempDir elsewhere;
  const std::string target = elsewhere / "target";
  struct Case {
    const char* what;
    std::string value;                             // the form's "OleSaveFile" value
    std::string name;                              // the compound file it names
    std::function<void(const std::string&)> make;  // makes what stands at the backup path
    bool fails;
  };
  const Case cases[] = {
      {"nothing", "ole", "form.ole", [](const std::string&) {}, false},
      {"an older file", "ole", "form.ole",
       [](const std::string& path) { std::ofstream(path) << "an older backup\n"; }, false},
      {"a link to a file elsewhere", "ole", "form.ole",
       [&](const std::string& path) { std::filesystem::create_symlink(target, path); }, false},
      {"a dangling link", "ole", "form.ole",
       [](const std::string& path) { std::filesystem::create_symlink("missing", path); }, false},
      {"a directory", "ole", "form.ole",
       [](const std::string& path) { std::filesystem::create_directories(path + "/inside"); },
       true},
      // Without an extension the backup's name shares no extension with the form's.
      {"a directory, no extension", "", "form",
       [](const std::string& path) { std::filesystem::create_directories(path + "/inside"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(project_.Root());
    std::filesystem::create_directory(project_.Root());
    std::ofstream(target) << "where the link leads\n";
    project_.Write("form.nvf", BetaForm({{c.value}}));
    const std::string compound = Compound(c.name, ole::OldList(2, 1));
    const std::string original = TempDir::Read(compound);
    c.make(compound + "~");
    const auto tree = StateOfTree(project_.Root());

    const auto check = project_.Run({"-n"});
    EXPECT_EQ(StateOfTree(project_.Root()), tree);
    const auto run = project_.Run({});
    EXPECT_EQ(TempDir::Read(target), "where the link leads\n");
    const std::string shown = "./" + c.name;
    if (c.fails) {
      const Lines lines = {
          "S converted ./form.nvf (backup in ./form.$vf)",
          shown + kE12 + e2e::SystemText(e2e::kDirectoryInTheWay),
          "P converted ./form.nvf (backup in ./form.#vf)",
          "v1.2 converted ./form.nvf (backup in ./form.#vf)",
      };
      Lines withNote = lines;
      withNote.insert(withNote.end(), {"", kNote});
      EXPECT_EQ(run.status, 127);
      EXPECT_EQ(run.ErrLines(), withNote);
      EXPECT_EQ(check.status, 127);
      EXPECT_EQ(check.ErrLines(), lines);
      EXPECT_EQ(TempDir::Read(compound), original);
      EXPECT_TRUE(std::filesystem::is_directory(compound + "~/inside"));
      EXPECT_EQ(project_.Files(), Sorted({"form.#vf", "form.$vf", "form.nvf", c.name}));
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.ErrLines()[1], "O converted " + shown);
      EXPECT_EQ(check.status, 1);
      EXPECT_EQ(check.err, "");
      EXPECT_EQ(StateOf(compound + "~"), "file " + original);
      EXPECT_EQ(project_.Files(),
                Sorted({"form.#vf", "form.$vf", "form.nvf", c.name, c.name + "~"}));
    }
  }
}

}  // namespace
