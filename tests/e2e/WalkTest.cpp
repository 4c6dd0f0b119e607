// Which files the walk selects and in which order the run meets them. Most files here have an
// unknown first line, so the run reports each selected file in one line and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

// The lines the run prints for a selected file whose first line is "<name>\n".
Lines Reported(const std::string& path, const std::string& header) {
  return {"Error: Unknown version " + path + " (" + header + ")"};
}

TEST(Walk, SelectsByTheLastDotOfTheNameIgnoringTheCaseOfAsciiLetters) {
  Project project;
  const Lines selected = {"a.nvf",        "b.nvt", "c.nvc",       "d.nvp",
                          "e.wxf",        "f.wxt", "g.wxc",       "h.wxp",
                          "i.wxu",        "j.wxr", "k.NVF",       "l.Nvf",
                          "m.b.nvf",      ".nvf",  ".hidden.wxp", "dir.wxf/inner.wxf",
                          ".hidden/n.wxc"};
  Lines passedOver = {"form.nvf.old", "nvf",       "form.$vf", "form.#vf",
                      "form.nv",      "form.nvff", "form.txt", "form.wx\xC6"};
  if (e2e::kTrailingDotsKept)
    passedOver.push_back("form.nvf.");
  for (const std::string& name : selected)
    project.Write(name, "x\n");
  for (const std::string& name : passedOver)
    project.Write(name, "x\n");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0);
  Lines expected;
  for (const std::string& name : selected)
    expected.push_back(e2e::Native("./" + name));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(e2e::SelectedPaths(run), expected);  // dir.wxf itself is walked, never selected
  for (const std::string& name : selected)
    EXPECT_EQ(project.Read(name), "x\n");
}

// Depth first: a directory's files in listing order, then each sub-directory tree in listing
// order. The expected order is read from the platform's own listing, never sorted.
TEST(Walk, OrderIsDepthFirstInListingOrder) {
  Project project;
  for (const char* name : {"z.wxf", "a.wxf", "m.wxf", "q/x.wxf", "q/b.wxf", "c/k.wxf",
                           "c/deep/j.wxf", "c/deep/a.wxf", "c/e.wxf", "q/r/s.wxf", "y.wxf"}) {
    project.Write(name, std::string(name) + "\n");
  }
  std::vector<std::string> expected;
  // Appends the lines of one directory and then of the directories below it.
  std::function<void(const std::string&)> walk = [&](const std::string& relative) {
    std::vector<std::string> subdirectories;
    for (const std::string& name : project.ListingOrder(relative)) {
      const std::string child = relative.empty() ? name : relative + "/" + name;
      if (std::filesystem::is_directory(std::filesystem::symlink_status(project.Path(child)))) {
        subdirectories.push_back(child);
      } else {
        for (const std::string& line : Reported(e2e::Native("./" + child), child))
          expected.push_back(line);
      }
    }
    for (const std::string& subdirectory : subdirectories)
      walk(subdirectory);
  };
  walk("");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.ErrLines(), expected);
}

// A v1.2 form that converts without a note.
const std::string kForm = e2e::kV12Header + "@begin Form \"F\"\n Caption \"x\";\n@end;\n";
const std::string kW16 = " -- W16: Symbolic link, not followed";

// Makes a symbolic link; false where the platform (or the user's rights) cannot.
bool MakeLink(const std::string& target, const std::string& link, bool toDirectory = false) {
  std::error_code error;
  if (toDirectory)
    std::filesystem::create_directory_symlink(target, link, error);
  else
    std::filesystem::create_symlink(target, link, error);
  return !error;
}

// Every name below the root with what stands there: a link's target, a file's bytes.
std::map<std::string, std::string> Contents(const Project& project) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : project.Files()) {
    const std::filesystem::path path = project.Path(name);
    contents[name] = std::filesystem::is_symlink(std::filesystem::symlink_status(path))
                         ? "-> " + std::filesystem::read_symlink(path).generic_string()
                         : project.Read(name);
  }
  return contents;
}

// A name with a save-file extension that is a symbolic link (to a save file elsewhere, to
// nothing, to a directory) is listed and passed over at its turn with W16, in walk order among
// the other files' lines, with any job count and in the check; the link and what it leads to are
// left as they are, and the target converts where the walk lists it under its own name. A link
// to a directory under any other name is not entered, silently.
TEST(Walk, SymbolicLinksArePassedOverInWalkOrder) {
  Project project;
  project.Write("real/form.wxf", kForm);
  project.Write("links/plain.wxf", kForm);
  project.Write("links/a.#xf", "an old backup beside the link's name\n");
  if (!MakeLink("../real/form.wxf", project.Path("links/a.wxf")) ||
      !MakeLink("missing.wxf", project.Path("links/b.wxf")) ||
      !MakeLink("../real", project.Path("links/c.wxf"), true) ||
      !MakeLink("../real", project.Path("links/folder"), true)) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  const std::map<std::string, std::string> before = Contents(project);
  // The lines of the links directory in its listing order, then those of real.
  Lines expected;
  for (const std::string& name : project.ListingOrder("links")) {
    const std::string path = e2e::Native("links/" + name);
    if (name == "plain.wxf")
      expected.push_back("v1.2 converted " + path + " (backup in " +
                         e2e::Native("links/plain.#xf)"));
    else if (name.ends_with(".wxf"))
      expected.push_back(path + kW16);
  }
  expected.push_back(e2e::Native("v1.2 converted real/form.wxf (backup in real/form.#xf)"));

  // The check says the same of the links on standard error and lists only the real files.
  const auto check = project.Run({"-n", "links", "real"});
  EXPECT_EQ(check.status, 1) << check.err;
  Lines warnings;
  for (const std::string& line : expected) {
    if (line.ends_with(kW16))
      warnings.push_back(line);
  }
  EXPECT_EQ(check.ErrLines(), warnings);
  EXPECT_EQ(check.out, e2e::Native("links/plain.wxf\n") + e2e::Native("real/form.wxf\n"));
  EXPECT_EQ(Contents(project), before);

  std::map<std::string, std::string> afterOneJob;
  for (const std::string jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    Project copy;
    for (const auto& [name, content] : before) {
      if (content.starts_with("-> "))
        ASSERT_TRUE(MakeLink(content.substr(3), copy.Path(name),
                             name.ends_with("c.wxf") || name.ends_with("folder")));
      else
        copy.Write(name, content);
    }
    const auto run = copy.Run({jobs, "links", "real"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ErrLines(), expected);
    std::map<std::string, std::string> after = Contents(copy);
    for (const char* link : {"links/a.wxf", "links/b.wxf", "links/c.wxf", "links/folder"})
      EXPECT_EQ(after[link], before.at(link)) << link;
    EXPECT_EQ(after["links/a.#xf"], before.at("links/a.#xf"));
    EXPECT_EQ(after["real/form.#xf"], kForm);
    EXPECT_TRUE(after["real/form.wxf"].starts_with("Save Format v1.3\r\n"));
    EXPECT_EQ(after.count("links/b.#xf") + after.count("links/c.#xf"), 0u);
    if (afterOneJob.empty())
      afterOneJob = after;
    else
      EXPECT_TRUE(after == afterOneJob);
  }

  // -x passes a link over too: the old backup beside its name stays, and its line comes once.
  // A link named as an argument is listed, and passed over, as the walk would have.
  const auto removing = project.Run({"-x", "links/a.wxf"});
  EXPECT_EQ(removing.status, 0) << removing.err;
  EXPECT_EQ(removing.ErrLines(), Lines{e2e::Native("links/a.wxf") + kW16});
  EXPECT_EQ(Contents(project), before);
}

TEST(Walk, PathsLongerThanTheOldLimitWork) {
  if (!e2e::kLongPathsWork)
    GTEST_SKIP() << "the platform's file functions stop at 260 bytes";
  Project project;
  std::string directory = "d";
  while (directory.size() < 700)
    directory += "/" + std::string(60, 'n');
  project.Write(directory + "/f.wxf", "long\n");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.ErrLines(), Reported(e2e::Native("./" + directory + "/f.wxf"), "long"));
}

}  // namespace
