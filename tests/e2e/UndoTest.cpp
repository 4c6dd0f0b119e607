// cvnvf --undo: the tree put back as it was before a run converted it, every backup gone and
// every compound file back; what was changed since is left with W15; the step switches are
// those of the run undone; -n lists what would be put back and changes nothing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Native;
using e2e::Project;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;  // relative path -> bytes

// Every file of the project with its bytes.
Tree Snapshot(const Project& project) {
  Tree tree;
  for (const std::string& file : project.Files())
    tree[file] = project.Read(file);
  return tree;
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Restored(const std::string& file, const std::string& backup) {
  return Native("Restored ./" + file + " (from ./" + backup + ")");
}

std::string W15(const std::string& file) {
  return Native("./" + file + " -- W15: changed since it was converted -- left as it is");
}

const std::string kBrokenForm =
    WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n Z \"open;\n@end;\n");

// The bundled sample under sample/ (two beta forms, one with a compound file), and beside it a
// form that never loads, a form already at v1.3, an unknown version and a file that is no save
// file.
void WriteTree(const Project& project) {
  std::filesystem::copy(std::string(CVNVF_SOURCE_DIR) + "/sample", project.Path("sample"),
                        std::filesystem::copy_options::recursive);
  project.Write("more/broken.wxf", kBrokenForm);
  project.Write("more/done.wxf", e2e::Fixture("v12/form1.v13"));
  project.Write("more/unknown.wxf", "not a save file\n");
  project.Write("more/notes.txt", "a note\n");
}

// What the undo of a whole run over WriteTree's tree puts back, in walk order within each
// directory (its files, then those of backups that stand alone).
const Lines kPutBack = {
    Restored("sample/Inventory.wxp", "sample/Inventory.#xp"),
    Restored("sample/beta/Legacy.nvf", "sample/beta/Legacy.$vf"),
    Restored("sample/beta/Viewer.nvf", "sample/beta/Viewer.$vf"),
    Restored("sample/beta/Viewer.ole", "sample/beta/Viewer.ole~"),
    Restored("sample/classes/Customer.wxc", "sample/classes/Customer.#xc"),
    Restored("sample/forms/MainForm.wxf", "sample/forms/MainForm.#xf"),
    Restored("sample/forms/OrderEntry.wxf", "sample/forms/OrderEntry.#xf"),
    Restored("sample/targets/Inventory.wxt", "sample/targets/Inventory.#xt"),
    Restored("more/broken.wxf", "more/broken.#xf"),
};

// The paths that the same undo with -n lists, as the report names them.
Lines ListedPaths() {
  Lines paths;
  for (const std::string& line : kPutBack)
    paths.push_back(line.substr(std::string("Restored ").size(), line.find(" (from ") - 9));
  return paths;
}

TEST(Undo, AWholeRunUndoneGivesTheOriginalTreeAndASecondUndoChangesNothing) {
  Project project;
  WriteTree(project);
  const Tree original = Snapshot(project);
  const auto nothingYet = project.Run({"--undo", "-n"});
  EXPECT_EQ(nothingYet.status, 0) << nothingYet.err;
  EXPECT_EQ(nothingYet.out + nothingYet.err, "");

  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127) << run.err;  // the broken form
  const Tree converted = Snapshot(project);
  ASSERT_NE(converted, original);

  const auto check = project.Run({"--undo", "-n"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.err, "");
  std::string listed = check.out;
  std::erase(listed, '\r');
  EXPECT_EQ(Sorted(e2e::Lines(listed)), Sorted(ListedPaths()));
  EXPECT_EQ(Snapshot(project), converted);

  const auto undo = project.Run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, "");
  const Lines lines = undo.ErrLines();
  EXPECT_EQ(Sorted(lines), Sorted(kPutBack));
  // A compound file is put back right after the beta form that names it.
  const auto form = std::find(lines.begin(), lines.end(), kPutBack[2]);
  ASSERT_NE(form, lines.end());
  ASSERT_NE(form + 1, lines.end());
  EXPECT_EQ(form[1], kPutBack[3]);
  EXPECT_EQ(Snapshot(project), original);

  for (const Lines& again : {Lines{"--undo"}, Lines{"--undo", "-n"}}) {
    const auto second = project.Run(again);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out + second.err, "");
    EXPECT_EQ(Snapshot(project), original);
  }
}

// A file is put back only while it holds what the tool made of its backup; anything else is left
// as it stands, backups and all, with W15, which is no failure. The other files are put back.
TEST(Undo, WhatWasChangedSinceTheRunIsLeftWithW15) {
  struct Case {
    const char* what;
    std::function<void(const Project&)> change;
    Lines lines;    // what the undo prints, in order
    Lines changed;  // the names the undo leaves as the change left them
  };
  const Case cases[] = {
      {"a converted form edited",
       [](const Project& p) { p.Write("a.wxf", p.Read("a.wxf") + "\r\n"); },
       {W15("a.wxf"), Restored("b.nvf", "b.$vf"), Restored("b.ole", "b.ole~")},
       {"a.#xf", "a.wxf"}},
      {"a converted beta form edited, its compound file with it",
       [](const Project& p) { p.Write("b.nvf", p.Read("a.wxf")); },
       {Restored("a.wxf", "a.#xf"), W15("b.nvf")},
       {"b.#vf", "b.$vf", "b.nvf", "b.ole", "b.ole~"}},
      {"a converted compound file replaced",
       [](const Project& p) { p.Write("b.ole", "another file\n"); },
       {Restored("a.wxf", "a.#xf"), Restored("b.nvf", "b.$vf"), W15("b.ole")},
       {"b.ole", "b.ole~"}},
      {"a directory in a form's place",
       [](const Project& p) {
         std::filesystem::remove(p.Path("a.wxf"));
         p.MakeDirectory("a.wxf");
       },
       {Restored("b.nvf", "b.$vf"), Restored("b.ole", "b.ole~"), W15("a.wxf")},
       {"a.#xf", "a.wxf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project project;
    project.Write("a.wxf", e2e::Fixture("v12/form1.v11"));
    project.Write("b.nvf", TempDir::Read(CVNVF_SOURCE_DIR "/sample/beta/Viewer.nvf"));
    project.Write("b.ole", TempDir::Read(CVNVF_SOURCE_DIR "/sample/beta/Viewer.ole"));
    const Tree original = Snapshot(project);
    ASSERT_EQ(project.Run({}).status, 0);
    c.change(project);
    const Tree changed = Snapshot(project);

    const auto undo = project.Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.ErrLines(), c.lines);
    Tree expected = original;
    for (const std::string& file : c.changed) {
      if (changed.count(file))
        expected[file] = changed.at(file);
      else
        expected.erase(file);
    }
    EXPECT_EQ(Snapshot(project), expected);
  }
}

// The undo takes the step switches of the run it undoes: a beta form converted without the P
// step is not what a whole run makes of it, and the other way round.
TEST(Undo, TheStepSwitchesAreThoseOfTheRunUndone) {
  Project project;
  project.Write("a.nvf", TempDir::Read(CVNVF_SOURCE_DIR "/sample/beta/Legacy.nvf"));
  const Tree original = Snapshot(project);
  ASSERT_EQ(project.Run({"-p"}).status, 0);
  const Tree converted = Snapshot(project);

  const auto whole = project.Run({"--undo"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.ErrLines(), Lines{W15("a.nvf")});
  EXPECT_EQ(Snapshot(project), converted);

  const auto withoutP = project.Run({"--undo", "-p"});
  EXPECT_EQ(withoutP.status, 0);
  EXPECT_EQ(withoutP.ErrLines(), Lines{Restored("a.nvf", "a.$vf")});
  EXPECT_EQ(Snapshot(project), original);
}

// A beta form whose run stopped after any of its steps, or was killed inside one, stands in one
// of these states; each is put back to the beta file alone.
TEST(Undo, ABetaFormIsPutBackFromWhereverItsRunStopped) {
  const std::string beta = TempDir::Read(CVNVF_SOURCE_DIR "/sample/beta/Legacy.nvf");
  // The outputs of the steps, from whole runs: the '#' backup holds the S step's output after a
  // run without the P step, the P step's after a whole run.
  std::string sOutput, pOutput, converted;
  {
    Project reference;
    reference.Write("a.nvf", beta);
    reference.Run({"-p"});
    sOutput = reference.Read("a.#vf");
  }
  {
    Project reference;
    reference.Write("a.nvf", beta);
    reference.Run({});
    pOutput = reference.Read("a.#vf");
    converted = reference.Read("a.nvf");
  }
  ASSERT_TRUE(sOutput.starts_with("Save Format v1.0\r\n"));
  struct State {
    const char* what;
    Tree files;
  };
  const State states[] = {
      {"killed in the S step", {{"a.$vf", beta}}},
      {"stopped after the S step", {{"a.$vf", beta}, {"a.nvf", sOutput}}},
      {"killed in the P step", {{"a.$vf", beta}, {"a.#vf", sOutput}}},
      {"killed before the v1.2 step", {{"a.$vf", beta}, {"a.#vf", sOutput}, {"a.nvf", pOutput}}},
      {"killed in the v1.2 step", {{"a.$vf", beta}, {"a.#vf", pOutput}}},
      {"converted", {{"a.$vf", beta}, {"a.#vf", pOutput}, {"a.nvf", converted}}},
      {"left by a killed run with its temporary file",
       {{"a.$vf", beta}, {"a.#vf", sOutput}, {"a.nvf.cvnvf-tmp", "part"}}},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.what);
    Project project;
    for (const auto& [name, bytes] : state.files)
      project.Write(name, bytes);
    const auto undo = project.Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.ErrLines(), Lines{Restored("a.nvf", "a.$vf")});
    EXPECT_EQ(Snapshot(project), (Tree{{"a.nvf", beta}}));
  }
}

// The walk of an undo lists the save files whose content stands under a backup name alone, also
// as a named argument; --exclude leaves them out as it leaves out the files that stand.
TEST(Undo, FilesUnderTheirBackupNameAloneAreFoundAndExcludeAppliesToThem) {
  Project project;
  project.Write("sub/lost.wxf", kBrokenForm);
  project.Write("sub/LOUD.WXF", kBrokenForm);
  project.Write("skip/lost.wxf", kBrokenForm);
  project.Write("sub/kept.wxf", e2e::Fixture("v12/form1.v11"));
  const Tree original = Snapshot(project);
  ASSERT_EQ(project.Run({}).status, 127);
  ASSERT_FALSE(project.Exists("sub/lost.wxf"));
  ASSERT_TRUE(project.Exists("sub/LOUD.#XF"));

  const auto named = project.Run({"--undo", Native("sub/lost.wxf")});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, Native("Restored sub/lost.wxf (from sub/lost.#xf)\n"));
  const auto nothing = project.Run({"--undo", Native("sub/none.wxf")});
  EXPECT_EQ(nothing.status, 127);
  EXPECT_EQ(nothing.err.find(Native("sub/none.wxf -- E09: ")), 0u) << nothing.err;

  const auto excluded = project.Run({"--undo", "--exclude=skip/", "--exclude=kept.wxf"});
  EXPECT_EQ(excluded.status, 0) << excluded.err;
  EXPECT_EQ(excluded.ErrLines(), Lines{Restored("sub/LOUD.WXF", "sub/LOUD.#XF")});
  const auto byBackupName = project.Run({"--undo", "--exclude=lost.#xf", "-n"});
  EXPECT_EQ(byBackupName.status, 1) << byBackupName.err;
  std::string listed = byBackupName.out;
  std::erase(listed, '\r');
  EXPECT_EQ(listed, Native("./sub/kept.wxf\n"));

  EXPECT_EQ(project.Run({"--undo"}).status, 0);
  EXPECT_EQ(Snapshot(project), original);
}

#ifndef _WIN32
// A file that cannot be put back (here: its directory may not be changed) prints its line and
// stays as it is with its backups; the undo goes on and ends with 127. -n foresees it.
TEST(Undo, AFileThatCannotBePutBackIsLeftWithItsBackups) {
  Project project;
  project.Write("locked/a.wxf", e2e::Fixture("v12/form1.v11"));
  project.Write("locked/b.nvf", TempDir::Read(CVNVF_SOURCE_DIR "/sample/beta/Legacy.nvf"));
  project.Write("locked/broken.wxf", kBrokenForm);
  project.Write("open/c.wxf", e2e::Fixture("v12/form1.v11"));
  ASSERT_EQ(project.Run({}).status, 127);
  const Tree converted = Snapshot(project);
  ::chmod(project.Path("locked").c_str(), 0555);
  ::chmod(project.Path("open").c_str(), 0777);  // for the user the undo runs as
  e2e::RunOptions unprivileged;
  unprivileged.asUnprivilegedUser = true;
  const Lines failures = {
      "Error restoring ./locked/a.wxf (from ./locked/a.#xf) -- Permission denied",
      "Error restoring ./locked/b.nvf (from ./locked/b.$vf) -- Permission denied",
      "Error restoring ./locked/broken.wxf (from ./locked/broken.#xf) -- Permission denied",
  };
  const auto check = project.Run({"--undo", "-n"}, "", unprivileged);
  const auto undo = project.Run({"--undo"}, "", unprivileged);
  ::chmod(project.Path("locked").c_str(), 0755);
  EXPECT_EQ(check.status, 127);
  EXPECT_EQ(check.out, "./open/c.wxf\n");
  EXPECT_EQ(Sorted(check.ErrLines()), failures);
  EXPECT_EQ(undo.status, 127);
  Lines expected = failures;
  expected.push_back(Restored("open/c.wxf", "open/c.#xf"));
  EXPECT_EQ(Sorted(undo.ErrLines()), Sorted(expected));
  Tree left = converted;
  left.erase("open/c.#xf");
  left["open/c.wxf"] = e2e::Fixture("v12/form1.v11");
  EXPECT_EQ(Snapshot(project), left);
}

// A file larger than a run reads is never read whole to be compared: it cannot be put back, and
// the undo ends with 127 before it has taken the memory (a sparse file of 3 GiB here).
TEST(Undo, AFileLargerThanARunReadsIsNotPutBack) {
  Project project;
  project.Write("a.wxf", e2e::Fixture("v12/form1.v11"));
  ASSERT_EQ(project.Run({}).status, 0);
  ASSERT_EQ(::truncate(project.Path("a.wxf").c_str(), 3LL << 30), 0);
  const auto undo = project.Run({"--undo"});
  EXPECT_EQ(undo.status, 127);
  EXPECT_EQ(undo.err, "Error restoring ./a.wxf (from ./a.#xf) -- File too large\n");
  EXPECT_EQ(project.Read("a.#xf"), e2e::Fixture("v12/form1.v11"));
  EXPECT_LT(undo.peakKilobytes, 100 * 1024);
}

// A symbolic link at a save file's name is passed over with W16, its backup left beside it.
TEST(Undo, ASymbolicLinkIsNotFollowed) {
  Project project;
  project.Write("a.wxf", e2e::Fixture("v12/form1.v11"));
  ASSERT_EQ(project.Run({}).status, 0);
  std::filesystem::rename(project.Path("a.wxf"), project.Path("elsewhere"));
  std::filesystem::create_symlink("elsewhere", project.Path("a.wxf"));
  const Tree before = Snapshot(project);
  const auto undo = project.Run({"--undo"});
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(undo.err, "./a.wxf -- W16: Symbolic link, not followed\n");
  EXPECT_EQ(Snapshot(project), before);
}
#endif

}  // namespace
