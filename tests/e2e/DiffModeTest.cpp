// --diff end to end, with GNU patch as the witness: the tree is left as it was, standard error and
// the status are the check's (-n), and `patch -p1` on a copy of the tree gives every save file the
// bytes a real run with the same switches leaves, and removes the files a run leaves under their
// backup names alone. A compound file a run rewrites has its "Binary files" line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/OleWitness.h"
#include "support/TempDir.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;
using Contents = std::map<std::string, std::string>;

const std::string kBrokenForm =
    WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n  Caption \"x\" \"y\";\n@end;\n");

// A beta form with one OLE control whose component data names the compound file "ole".
const std::string kBetaFormWithOle =
    WithCrLf(e2e::kBetaHeader +
             "begin Form \"Form1\"\n  DesignRect 0,0,200,100;\n  begin Object \"WOleControl\"\n"
             "    DesignName \"Ole1\";\n    begin ComponentData\n      OleSaveFile \"ole\";\n"
             "    end;\n  end;\nend;\n");

// Every regular file below root, by its path relative to root, with its bytes.
Contents ContentsOf(const std::string& root) {
  Contents contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink())
      contents[entry.path().lexically_relative(root).generic_string()] =
          TempDir::Read(entry.path().string());
  }
  return contents;
}

bool IsSaveFile(const std::string& path) {
  static const std::set<std::string> kExtensions = {".nvf", ".nvt", ".nvc", ".nvp", ".wxf",
                                                    ".wxt", ".wxc", ".wxp", ".wxu", ".wxr"};
  return kExtensions.count(std::filesystem::path(path).extension().string()) > 0;
}

// Runs GNU patch -p1 in directory on the diff; its exit status, and what it printed in output.
// No fuzz is allowed, so a hunk applies only where its context stands as it is.
int Patch(const std::string& directory, const std::string& diff, const std::string& scratch,
          std::string& output) {
  const std::string diffPath = scratch + "/changes.patch";
  const std::string outputPath = scratch + "/patch.out";
  {
    std::ofstream out(diffPath, std::ios::binary | std::ios::trunc);
    out << diff;
  }
  const std::string command = "cd '" + directory + "' && patch -p1 --batch --fuzz=0 " +
                              "--no-backup-if-mismatch < '" + diffPath + "' > '" + outputPath +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  output = TempDir::Read(outputPath);
  return status;
}

// Files of every kind a diff must show right: at v1.1, v1.2 and v1.3, beta files with and
// without a compound file, a file that fails to load, files with CRLF and LF lines, a file
// without a final line end, and a name with a space; and files a run does not change.
void WriteEveryKind(const Project& project, const TempDir& oleScratch) {
  project.Write("v11.wxf", e2e::Fixture("v12/form1.v11"));
  project.Write("sub/v12.wxp", e2e::Fixture("v12/main.v12"));
  project.Write("sub/canonical.wxf", e2e::Fixture("v12/form1.v13"));
  project.Write("layout.wxt",
                WithCrLf(e2e::kV13Header + "@begin Form \"F\"\n Caption \"x\" ;\n@end;\n"));
  project.Write("lf.wxc", e2e::kV12Header + "@begin Form \"F\"\n  Caption \"x\";\n@end;\n");
  project.Write("unended.wxf", e2e::kV12Header + "@begin Form \"F\"\n Caption \"x\";\n@end;");
  project.Write("with space/my form.wxf",
                WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n  Caption \"x\";\n@end;\n"));
  project.Write("beta/form.nvf", WithCrLf(e2e::Fixture("beta/form.nvf")));
  project.Write("beta/kept.nvt", WithCrLf(e2e::Fixture("beta/form.nvf")));
  project.Write("beta/kept.$vt", "an earlier S step's backup\n");
  project.Write("resume/form.nvf", WithCrLf(e2e::Fixture("beta/form.s-step")));
  project.Write("resume/form.$vf", WithCrLf(e2e::Fixture("beta/form.nvf")));
  project.Write("broken.wxf", kBrokenForm);
  project.Write("unknown.wxc", "Save Format v1.0\n");
  project.Write("empty.wxu", "");
  project.Write("ole/form.nvf", kBetaFormWithOle);
  const std::string list = ole::OldList(2, 7);
  ASSERT_TRUE(ole::Create(oleScratch, project.Path("ole/form.ole"), &list));
}

// The header line that names a path in a diff: quoted when it holds a space.
std::string Header(const std::string& mark, const std::string& name) {
  return mark + " " + (name.find(' ') != std::string::npos ? "\"" + name + "\"" : name) + "\n";
}

TEST(DiffMode, PatchGivesEverySaveFileTheRunsContent) {
  for (const Lines& switches : {Lines{}, Lines{"-s"}, Lines{"-p"}, Lines{"-x"},
                                Lines{"-s", "-p", "-j3"}, Lines{"--exclude=beta"}}) {
    std::string shown;
    for (const std::string& s : switches)
      shown += s + " ";
    SCOPED_TRACE(shown);
    Project project;
    TempDir scratch;
    WriteEveryKind(project, scratch);
    const Contents before = ContentsOf(project.Root());

    Lines arguments = switches;
    arguments.insert(arguments.begin(), "--diff");
    const auto diff = project.Run(arguments);
    arguments[0] = "-n";
    const auto check = project.Run(arguments);
    EXPECT_TRUE(ContentsOf(project.Root()) == before);
    EXPECT_EQ(diff.status, check.status);
    EXPECT_EQ(diff.err, check.err);
    // A diff for every file the check lists, and for no other.
    const Lines listed = e2e::Lines(check.out);
    std::size_t diffs = 0;
    for (std::size_t at = diff.out.find("--- "); at != std::string::npos;
         at = diff.out.find("\n--- ", at + 1))
      ++diffs;
    EXPECT_EQ(diffs, listed.size());
    for (const std::string& path : listed)
      EXPECT_NE(diff.out.find(Header("---", "a/" + path.substr(2))), std::string::npos) << path;

    // The witness: patch on a copy of the tree as it was, then a real run on the tree.
    const std::string copy = scratch.Path() + "/copy";
    std::filesystem::copy(project.Root(), copy, std::filesystem::copy_options::recursive);
    std::string patched;
    EXPECT_EQ(Patch(copy, diff.out, scratch.Path(), patched), 0) << patched;
    for (const char* trouble : {"offset", "fuzz", "FAILED", "reject", "malformed"})
      EXPECT_EQ(patched.find(trouble), std::string::npos) << patched;
    project.Run(switches);
    const Contents run = ContentsOf(project.Root());
    const Contents patch = ContentsOf(copy);
    std::set<std::string> names;
    for (const Contents* side : {&run, &patch})
      for (const auto& [name, bytes] : *side)
        if (IsSaveFile(name))
          names.insert(name);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      ASSERT_EQ(patch.count(name), run.count(name));
      EXPECT_TRUE(patch.at(name) == run.at(name));
    }
    // The compound file: a line when the run rewrites it, and left to the run by patch.
    const bool oleRewritten = run.at("ole/form.ole") != before.at("ole/form.ole");
    // (The beta form's P step reads what its S step wrote: both must run.)
    const bool bothSteps = std::none_of(switches.begin(), switches.end(), [](const std::string& s) {
      return s == "-s" || s == "-p" || s == "-x";
    });
    EXPECT_EQ(oleRewritten, bothSteps);
    EXPECT_EQ(diff.out.find("Binary files a/ole/form.ole and b/ole/form.ole differ\n") !=
                  std::string::npos,
              oleRewritten);
    EXPECT_TRUE(patch.at("ole/form.ole") == before.at("ole/form.ole"));

    if (!switches.empty())
      continue;
    // What the diff shows of the kinds that need care.
    EXPECT_NE(diff.out.find("--- a/broken.wxf\n+++ /dev/null\n@@ -1,4 +0,0 @@\n"),
              std::string::npos);
    EXPECT_NE(diff.out.find("--- \"a/with space/my form.wxf\"\n"
                            "+++ \"b/with space/my form.wxf\"\n"),
              std::string::npos);
    EXPECT_NE(diff.out.find("-@end;\n\\ No newline at end of file\n+Save Format v1.3\r\n"),
              std::string::npos);
    EXPECT_NE(diff.out.find("--- a/v11.wxf\n+++ b/v11.wxf\n@@ -1,"), std::string::npos);
    EXPECT_EQ(diff.out.find("canonical.wxf"), std::string::npos);
    EXPECT_EQ(diff.out.find("unknown.wxc"), std::string::npos);
    // -n beside --diff changes nothing.
    EXPECT_EQ(project.Run({"-n", "--diff"}).out, project.Run({"--diff"}).out);
  }
}

// The status is the check's, and a tree a run leaves as it is gives an empty diff.
TEST(DiffMode, StatusAndNothingToShow) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int status;
    bool shown;
  };
  const Case cases[] = {
      {"converted already", {{"f.wxf", e2e::Fixture("v12/form1.v13")}}, 0, false},
      {"unknown version only", {{"f.wxf", "Save Format v0.9\n"}}, 0, false},
      {"one to convert", {{"f.wxf", e2e::Fixture("v12/form1.v11")}}, 1, true},
      {"one that fails to load", {{"broken.wxf", kBrokenForm}}, 127, true},
      {"an empty file fails", {{"e.wxf", ""}}, 127, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    for (const auto& [name, bytes] : c.files)
      project.Write(name, bytes);
    const auto diff = project.Run({"--diff"});
    EXPECT_EQ(diff.status, c.status);
    EXPECT_EQ(diff.out.empty(), !c.shown) << diff.out;
  }
}

// A directory named as an argument names the paths as the report does (no "./"), and a file met
// twice is shown once: its second turn meets what the first left and changes nothing more.
TEST(DiffMode, PathsAsTheReportNamesThem) {
  Project project;
  project.Write("sub/v11.wxf", e2e::Fixture("v12/form1.v11"));
  project.Write("sub/broken.wxf", kBrokenForm);
  const auto once = project.Run({"--diff", "sub"});
  EXPECT_EQ(once.status, 127);
  EXPECT_NE(once.out.find("--- a/sub/v11.wxf\n+++ b/sub/v11.wxf\n"), std::string::npos);
  EXPECT_NE(once.out.find("--- a/sub/broken.wxf\n+++ /dev/null\n"), std::string::npos);
  EXPECT_EQ(project.Run({"--diff", "sub", "sub/"}).out, once.out);
  EXPECT_EQ(project.Run({"--diff", "./sub"}).out, once.out);

  TempDir scratch;
  const std::string copy = scratch.Path() + "/copy";
  std::filesystem::copy(project.Root(), copy, std::filesystem::copy_options::recursive);
  std::string patched;
  EXPECT_EQ(Patch(copy, once.out, scratch.Path(), patched), 0) << patched;
  project.Run({"sub"});
  EXPECT_EQ(TempDir::Read(copy + "/sub/v11.wxf"), project.Read("sub/v11.wxf"));
  EXPECT_FALSE(std::filesystem::exists(copy + "/sub/broken.wxf"));
  EXPECT_FALSE(project.Exists("sub/broken.wxf"));
}

// Names that a diff line could not hold as they are: quoted, so that no name ends its line or
// passes for another line of the diff, and patch still finds every file.
TEST(DiffMode, NamesThatNeedQuotesStayOnTheirLine) {
  Project project;
  TempDir scratch;
  project.Write("new\nline.wxf", e2e::Fixture("v12/form1.v11"));
  project.Write("tab\there \"q\".wxf", e2e::Fixture("v12/form1.v11"));
  project.Write("caf\xC3\xA9.wxf", e2e::Fixture("v12/form1.v11"));
  project.Write("my form.nvf", kBetaFormWithOle);
  const std::string list = ole::OldList(2, 7);
  ASSERT_TRUE(ole::Create(scratch, project.Path("my form.ole"), &list));
  const auto diff = project.Run({"--diff"});
  EXPECT_EQ(diff.status, 1) << diff.err;
  for (const char* line : {"--- \"a/new\\nline.wxf\"\n+++ \"b/new\\nline.wxf\"\n",
                           "--- \"a/tab\\there \\\"q\\\".wxf\"\n", "--- \"a/caf\\303\\251.wxf\"\n",
                           "--- \"a/my form.nvf\"\n",
                           "\nBinary files \"a/my form.ole\" and \"b/my form.ole\" differ\n"})
    EXPECT_NE(diff.out.find(line), std::string::npos) << line << diff.out;

  const std::string copy = scratch.Path() + "/copy";
  std::filesystem::copy(project.Root(), copy, std::filesystem::copy_options::recursive);
  std::string patched;
  EXPECT_EQ(Patch(copy, diff.out, scratch.Path(), patched), 0) << patched;
  project.Run({});
  for (const char* name :
       {"new\nline.wxf", "tab\there \"q\".wxf", "caf\xC3\xA9.wxf", "my form.nvf"})
    EXPECT_EQ(TempDir::Read(copy + "/" + name), project.Read(name)) << name;
}

}  // namespace
