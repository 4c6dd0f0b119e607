// Which files the walk selects and in which order the run meets them. Every file here has an
// unknown first line, so the run reports each selected file in one line and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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
