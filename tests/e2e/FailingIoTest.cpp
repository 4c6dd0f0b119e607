// Runs that meet failing input and output: a full disk in each step and in a compound file's
// commit, renames to a backup name that cannot succeed, a read-only directory, a file that
// vanishes or turns into a directory after the walk listed it, a directory standing at the
// temporary name. Each gives its line, leaves no partial file under any name, keeps the original
// and lets the run go on with the next file.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "e2e/ReliabilitySupport.h"
#include "support/OleWitness.h"

namespace {

using e2e::BackgroundRun;
using e2e::HeldDirectoryLock;
using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;
const std::string kNoSpace = "No space left on device";

// A beta form whose P step output, indented ten levels deep, is more than twice the size of
// its S step output.
std::string NestedBeta() {
  std::string beta = e2e::kBetaHeader + "begin Form \"F\"\n";
  for (int i = 0; i < 10; ++i)
    beta += "begin Object \"X\"\n";
  for (int i = 0; i < 8000; ++i)
    beta += "TabIndex 1;\n";
  for (int i = 0; i < 10; ++i)
    beta += "end;\n";
  return WithCrLf(beta + "end;\n");
}

const std::string kV12Form = WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n DDXEnabled 1;\n" +
                                      " Caption \"" + std::string(60000, 'c') + "\";\n@end;\n");
const std::string kSmallBeta =
    WithCrLf(e2e::kBetaHeader + "begin Form \"F\"\n Caption \"B\";\nend;\n");

// A beta form with one OLE control whose compound file "form.ole" lies beside it.
const std::string kOleBeta = WithCrLf(e2e::kBetaHeader +
                                      "begin Form \"Form1\"\n"
                                      "  begin Object \"WOleControl\"\n"
                                      "    begin ComponentData\n      OleSaveFile \"ole\";\n"
                                      "    end;\n  end;\nend;\n");

// The file after the failing one: already converted, so its step writes nothing (it needs no
// room on a full disk) and prints its two lines.
const std::string kDone = WithCrLf(e2e::kV13Header + "@begin Form \"Done\"\n@end;\n");
const Lines kDoneLines = {"K skipped (up to v1.3) z/done.wxf", "v1.2 unchanged z/done.wxf"};

enum class Fault {
  FullDisk,          // the project lies on a small tmpfs with freeBytes left
  ReadOnly,          // directory a is read-only, the run is not root
  ChangedUnderLock,  // the tree is changed after the walk, while the test holds a/'s lock
  Tree,              // the fault stands in the tree from the start
};

struct Row {
  const char* what;
  std::function<void(const Project&, const TempDir&)> setUp;  // writes the files below a/
  Fault fault;
  long freeBytes = 0;
  std::function<void(const Project&)> change = nullptr;  // for ChangedUnderLock
  Lines lines;                                           // printed for a/, before z/'s lines
  int status = 127;
  std::set<std::string> removedByTest = {};  // originals that the change takes away
};

// Runs cvnvf on "a" and "z" with the project's tree on a tmpfs of its own that has freeBytes
// left; the tree is copied there and back, so that the test sees what the run left.
e2e::RunResult RunOnFullDisk(const Project& project, const TempDir& scratch, long freeBytes) {
  const std::string mount = scratch / "disk";
  std::filesystem::create_directories(mount);
  const std::string err = scratch / "stderr", status = scratch / "status";
  using compound_witness::Quoted;
  const std::string script =
      "set -e; mount -t tmpfs -o size=4m tmpfs " + Quoted(mount) + "; mkdir " +
      Quoted(mount + "/proj") + "; cp -a " + Quoted(project.Root() + "/.") + " " +
      Quoted(mount + "/proj") + "; dd if=/dev/zero of=" + Quoted(mount + "/filler") +
      " bs=4096 2>/dev/null || true; truncate -s -" + std::to_string(freeBytes) + " " +
      Quoted(mount + "/filler") + "; cd " + Quoted(mount + "/proj") + "; set +e; " + CVNVF_BINARY +
      " a z 2>" + Quoted(err) + "; echo $? >" + Quoted(status) + "; set -e; rm -rf " +
      Quoted(project.Root()) + "; cp -a " + Quoted(mount + "/proj") + " " + Quoted(project.Root());
  e2e::RunResult result;
  if (std::system(("unshare -rm sh -c " + Quoted(script)).c_str()) != 0)
    return result;
  result.err = TempDir::Read(err);
  result.status = std::stoi(TempDir::Read(status));
  return result;
}

// Runs cvnvf on "first", "a" and "z" while the test holds a/'s lock; once the run has
// converted first/ (so its walk is over), the tree is changed and the lock released.
e2e::RunResult RunWithChange(const Project& project, const TempDir& scratch,
                             const std::function<void(const Project&)>& change) {
  project.Write("first/done.wxf", kDone);
  HeldDirectoryLock lock(project.Path("a"));
  BackgroundRun run;
  run.Start(project.Root(), {"first", "a", "z"}, scratch / "stderr");
  EXPECT_TRUE(run.WaitForLines(2)) << run.Err();
  change(project);
  lock.Release();
  e2e::RunResult result;
  result.status = run.Wait();
  result.err = run.Err();
  std::filesystem::remove_all(project.Path("first"));  // not one of the row's files
  return result;
}

// Every content that a faultless run, or one without the P step, leaves under some name: with
// the originals, the only contents that may stand anywhere in the tree. (The compound files of
// the reference differ from the row's own in their times; the row's must stay as they were.)
std::set<std::string> GoodContents(const Row& row) {
  std::set<std::string> good;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"a", "z"}, {"-p", "a", "z"}}) {
    Project reference;
    TempDir scratch;
    row.setUp(reference, scratch);
    reference.Write("z/done.wxf", kDone);
    for (const std::string& file : reference.Files())
      good.insert(reference.Read(file));
    reference.Run(arguments);
    for (const std::string& file : reference.Files())
      good.insert(reference.Read(file));
  }
  return good;
}

TEST(FailingIo, EachFailureIsReportedAndLosesNothing) {
  const auto beta = [](const std::string& text) {
    return [text](const Project& p, const TempDir&) { p.Write("a/b.nvf", text); };
  };
  const auto v12 = [](const Project& p, const TempDir&) { p.Write("a/f.wxf", kV12Form); };
  const Row rows[] = {
      {"a full disk in the S step",
       beta(NestedBeta()),
       Fault::FullDisk,
       20000,
       nullptr,
       {"a/b.nvf -- E03: Error writing --  -- " + kNoSpace,
        "a/b.#vf -- E01: Error opening file -- Invalid argument"}},
      {"a full disk in the P step",
       beta(NestedBeta()),
       Fault::FullDisk,
       200000,
       nullptr,
       {"S converted a/b.nvf (backup in a/b.$vf)", "a/b.nvf -- E03: Error writing -- " + kNoSpace}},
      {"a full disk in the v1.2 step",
       v12,
       Fault::FullDisk,
       0,
       nullptr,
       {"Note: re-tagged DDXENABLED to FDXEnabled",
        "Error converting a/f.wxf (backup in a/f.#xf)"}},
      {"a full disk in the commit of a compound file",
       [](const Project& p, const TempDir& scratch) {
         p.Write("a/form.nvf", kOleBeta);
         const std::string list = ole::OldList(2000, 7);
         ASSERT_TRUE(ole::Create(scratch, p.Path("a/form.ole"), &list));
       },
       Fault::FullDisk,
       40000,
       nullptr,
       {"S converted a/form.nvf (backup in a/form.$vf)",
        "a/form.ole -- E12: could not convert Ole save file -- " + kNoSpace,
        "P converted a/form.nvf (backup in a/form.#vf)",
        "v1.2 converted a/form.nvf (backup in a/form.#vf)"}},
      {"a read-only directory in the v1.2 step",
       v12,
       Fault::ReadOnly,
       0,
       nullptr,
       {"a/f.wxf -- E08: Error renaming to backup file -- Permission denied"}},
      {"a read-only directory in the S step",
       beta(kSmallBeta),
       Fault::ReadOnly,
       0,
       nullptr,
       {"a/b.nvf -- E08: Error renaming to backup file -- Permission denied"}},
      {"a directory at the backup name of the v1.2 step",
       [](const Project& p, const TempDir&) {
         p.Write("a/f.wxf", kV12Form);
         p.MakeDirectory("a/f.#xf/occupied");
       },
       Fault::Tree,
       0,
       nullptr,
       {"a/f.wxf -- E08: Error renaming to backup file -- Is a directory"}},
      {"a directory at the backup name of the S step",
       [](const Project& p, const TempDir&) {
         p.Write("a/b.nvf", kSmallBeta);
         p.MakeDirectory("a/b.$vf");
       },
       Fault::Tree,
       0,
       nullptr,
       {"a/b.$vf -- W07: Backup file already exist -- ignoring."},
       0},
      {"a directory at the temporary name in the v1.2 step",
       [](const Project& p, const TempDir&) {
         p.Write("a/f.wxf", kV12Form);
         p.MakeDirectory("a/f.wxf.cvnvf-tmp/occupied");
       },
       Fault::Tree,
       0,
       nullptr,
       {"Error converting a/f.wxf (backup in a/f.#xf)"}},
      {"a directory at the temporary name in the S step",
       [](const Project& p, const TempDir&) {
         p.Write("a/b.nvf", kSmallBeta);
         p.MakeDirectory("a/b.nvf.cvnvf-tmp/occupied");
       },
       Fault::Tree,
       0,
       nullptr,
       {"a/b.nvf -- E01: Error opening file -- File exists",
        "a/b.#vf -- E01: Error opening file -- Invalid argument"}},
      {"a file that vanishes after the walk",
       [](const Project& p, const TempDir&) {
         p.Write("a/gone.wxf", kV12Form);
         p.Write("a/f.wxf", kV12Form);
       },
       Fault::ChangedUnderLock,
       0,
       [](const Project& p) { std::filesystem::remove(p.Path("a/gone.wxf")); },
       {"Note: re-tagged DDXENABLED to FDXEnabled", "v1.2 converted a/f.wxf (backup in a/f.#xf)"},
       0,
       {"a/gone.wxf"}},
      {"a file that turns into a directory after the walk",
       [](const Project& p, const TempDir&) {
         p.Write("a/gone.wxf", kV12Form);
         p.Write("a/f.wxf", kV12Form);
       },
       Fault::ChangedUnderLock,
       0,
       [](const Project& p) {
         std::filesystem::remove(p.Path("a/gone.wxf"));
         p.MakeDirectory("a/gone.wxf/inside");
       },
       {"Note: re-tagged DDXENABLED to FDXEnabled", "v1.2 converted a/f.wxf (backup in a/f.#xf)"},
       0,
       {"a/gone.wxf"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Project project;
    TempDir scratch;
    row.setUp(project, scratch);
    project.Write("z/done.wxf", kDone);
    std::map<std::string, std::string> originals;
    for (const std::string& file : project.Files())
      originals[file] = project.Read(file);

    e2e::RunResult run;
    switch (row.fault) {
      case Fault::FullDisk:
        run = RunOnFullDisk(project, scratch, row.freeBytes);
        break;
      case Fault::ReadOnly: {
        ::chmod(project.Path("a").c_str(), 0555);
        e2e::RunOptions unprivileged;
        unprivileged.asUnprivilegedUser = true;
        run = project.Run({"a", "z"}, "", unprivileged);
        ::chmod(project.Path("a").c_str(), 0755);
        break;
      }
      case Fault::ChangedUnderLock:
        run = RunWithChange(project, scratch, row.change);
        break;
      case Fault::Tree:
        run = project.Run({"a", "z"});
        break;
    }

    Lines expected =
        row.fault == Fault::ChangedUnderLock
            ? Lines{"K skipped (up to v1.3) first/done.wxf", "v1.2 unchanged first/done.wxf"}
            : Lines{};
    expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    expected.insert(expected.end(), kDoneLines.begin(), kDoneLines.end());
    if (row.status != 0) {
      expected.push_back("");
      expected.push_back(kNote);
    }
    EXPECT_EQ(run.ErrLines(), expected) << run.err;
    EXPECT_EQ(run.status, row.status);

    // Nothing partial under any name: every file holds an original or a complete conversion.
    std::set<std::string> good = GoodContents(row);
    for (const auto& [file, bytes] : originals)
      good.insert(bytes);
    for (const std::string& file : project.Files()) {
      if (std::filesystem::is_directory(project.Path(file)))
        continue;
      EXPECT_FALSE(file.ends_with(".cvnvf-tmp")) << file;
      EXPECT_TRUE(good.count(project.Read(file))) << "not a whole content: " << file;
    }
    // Every original still stands under its name or one of its backup names.
    for (const auto& [file, bytes] : originals) {
      if (row.removedByTest.count(file) || std::filesystem::is_directory(project.Path(file)))
        continue;
      bool kept = false;
      for (const std::string& name : e2e::NamesOf(file))
        kept = kept || (project.Exists(name) && project.Read(name) == bytes);
      EXPECT_TRUE(kept) << "original lost: " << file;
    }
  }
}

}  // namespace
