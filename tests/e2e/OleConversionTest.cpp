// Beta forms with OLE objects converted by the real binary: the object list of every compound
// file they name is rewritten in the P step, every other byte of the file kept; a second run
// changes nothing; a compound file that cannot be converted is reported and makes the run fail,
// while the form itself still converts. Compound files are built by gsf and read by olefile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/OleWitness.h"
#include "support/TempDir.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;
const std::string kE12 = " -- E12: could not convert Ole save file";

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
  }
  EXPECT_EQ(TempDir::Read(unnamed), unnamedBytes);
  EXPECT_EQ(project_.Read("50%s/form.nvf").rfind("Save Format v1.3\r\n", 0), 0u);

  // The forms are at v1.3 now: no P step, no compound file touched.
  const auto again = project_.Run({"50%s", "other"});
  EXPECT_EQ(again.status, 0) << again.err;
  for (const auto& [path, bytes] : converted)
    EXPECT_EQ(TempDir::Read(path), bytes) << path;

  // The beta form put back and its backups gone: the converted lists fail the length check,
  // the first one met is reported, and no compound file changes.
  project_.Write("50%s/form.nvf", BetaForm({{"ole"}, {".ol2"}}));
  std::filesystem::remove(project_.Path("50%s/form.$vf"));
  std::filesystem::remove(project_.Path("50%s/form.#vf"));
  const auto restored = project_.Run({"50%s"});
  EXPECT_EQ(restored.status, 127);
  EXPECT_EQ(restored.ErrLines(), (Lines{
                                     "S converted 50%s/form.nvf (backup in 50%s/form.$vf)",
                                     ".ol2" + kE12,
                                     "P converted 50%s/form.nvf (backup in 50%s/form.#vf)",
                                     "v1.2 converted 50%s/form.nvf (backup in 50%s/form.#vf)",
                                     "",
                                     kNote,
                                 }));
  for (const auto& [path, bytes] : converted)
    EXPECT_EQ(TempDir::Read(path), bytes) << path;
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

// The later item of a block is met first and fails: the run fails, the form is converted all
// the same, and no compound file changes (the earlier item is never visited).
TEST_F(OleConversion, FileThatCannotBeConvertedFailsTheRun) {
  struct Case {
    const char* what;
    bool build;  // false: no compound file; list, when not empty, is the whole file
    bool hasList;
    std::string list;
    std::string classIdHex;
    bool held;
  };
  const Case cases[] = {
      {"missing", false, false, "", "", false},
      {"not a compound file", false, false, "Save Format v1.3\r\n", "", false},
      {"another class", true, true, ole::OldList(1, 1), "0609020000000000c000000000000046", false},
      {"no list", true, false, "", ole::kOleSaveFileClassHex, false},
      {"new layout already", true, true, ole::NewList(3, 1), ole::kOleSaveFileClassHex, false},
      {"truncated list", true, true, ole::OldList(3, 1).substr(0, 100), ole::kOleSaveFileClassHex,
       false},
      {"held by another process", true, true, ole::OldList(1, 1), ole::kOleSaveFileClassHex, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(project_.Root());
    std::filesystem::create_directory(project_.Root());
    project_.Write("form.nvf", BetaForm({{"ole", "bad"}}));
    const std::string good = Compound("form.ole", ole::OldList(2, 1));
    const std::string goodBytes = TempDir::Read(good);
    std::string bad = project_.Path("form.bad");
    if (c.build)
      bad = Compound("form.bad", c.hasList ? &c.list : nullptr, c.classIdHex);
    else if (!c.list.empty())
      project_.Write("form.bad", c.list);
    const std::string badBytes = TempDir::Read(bad);

    std::unique_ptr<LockHolder> holder;
    if (c.held) {
      holder = std::make_unique<LockHolder>(bad);
      ASSERT_TRUE(holder->Held());
    }
    const auto run = project_.Run({});
    holder.reset();

    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.ErrLines(), (Lines{
                                  "S converted ./form.nvf (backup in ./form.$vf)",
                                  "bad" + kE12,
                                  "P converted ./form.nvf (backup in ./form.#vf)",
                                  "v1.2 converted ./form.nvf (backup in ./form.#vf)",
                                  "",
                                  kNote,
                              }));
    EXPECT_EQ(project_.Read("form.nvf").rfind("Save Format v1.3\r\n", 0), 0u);
    EXPECT_EQ(TempDir::Read(good), goodBytes);
    EXPECT_EQ(TempDir::Read(bad), badBytes);
    EXPECT_EQ(project_.Exists("form.bad"), c.build || !c.list.empty());
  }
}

// A value that holds a path separator names no file beside the form: nothing is opened, even
// where a convertible file stands at the path the value would give.
TEST_F(OleConversion, ValueWithSeparatorIsRefused) {
  project_.Write("form.nvf", BetaForm({{"sub/list"}}));
  const std::string target = Compound("form.sub/list", ole::OldList(1, 1));
  const std::string bytes = TempDir::Read(target);
  const auto run = project_.Run({});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(run.ErrLines(), (Lines{
                                "S converted ./form.nvf (backup in ./form.$vf)",
                                "sub/list" + kE12,
                                "P converted ./form.nvf (backup in ./form.#vf)",
                                "v1.2 converted ./form.nvf (backup in ./form.#vf)",
                                "",
                                kNote,
                            }));
  EXPECT_EQ(TempDir::Read(target), bytes);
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
                                "ole" + kE12,
                                "P converted ./form.nvf (backup in ./form.#vf)",
                                "v1.2 converted ./form.nvf (backup in ./form.#vf)",
                                "",
                                kNote,
                            }));
  EXPECT_EQ(TempDir::Read(compound), bytes);
  EXPECT_EQ(project_.Files(), (Lines{"form.#vf", "form.$vf", "form.nvf", "form.ole"}));
}

}  // namespace
