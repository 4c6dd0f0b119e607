// A directory that is no longer the one the walk saw when its files' turn comes: every file of it
// fails with E17, and nothing in it, or in whatever took its place, is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::BackgroundRun;
using e2e::HeldDirectoryLock;
using e2e::Project;
using Lines = std::vector<std::string>;

const std::string kForm = WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n@end;\n");
const std::string kVictimsForm = WithCrLf(e2e::kV12Header + "@begin Form \"Victim\"\n@end;\n");

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A run of one job is held at sub's lock, past the walk, while the test changes sub/inner; the
// walk listed sub's own files before those of sub/inner, so sub/inner is opened only after the
// lock is let go.
TEST(ChangedDirectory, ADirectoryChangedAfterTheWalkFailsItsFilesAndIsNotEntered) {
  struct Case {
    const char* name;
    std::function<void(const Project&, const std::string& victim)> change;
  };
  const Case cases[] = {
      {"swapped for a symbolic link",
       [](const Project& p, const std::string& victim) {
         std::filesystem::rename(p.Path("sub/inner"), p.Path("sub/inner.real"));
         std::filesystem::create_directory_symlink(victim, p.Path("sub/inner"));
       }},
      {"replaced by another directory",
       [](const Project& p, const std::string&) {
         std::filesystem::rename(p.Path("sub/inner"), p.Path("sub/inner.old"));
         p.Write("sub/inner/g.wxf", kVictimsForm);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    TempDir victim;
    const std::string victimsForm = victim.Write("g.wxf", kVictimsForm);
    ASSERT_EQ(::chmod(victimsForm.c_str(), 0600), 0);
    project.Write("first.wxf", kForm);
    project.Write("sub/f.wxf", kForm);
    project.Write("sub/inner/g.wxf", kForm);
    TempDir logs;
    BackgroundRun run;
    {
      HeldDirectoryLock held(project.Path("sub"));
      run.Start(project.Root(), {"-j1"}, logs / "err");
      ASSERT_TRUE(run.WaitForText("v1.2 converted ./first.wxf"));  // now waiting for sub
      c.change(project, victim.Path());
    }
    EXPECT_EQ(run.Wait(), 127);
    EXPECT_EQ(e2e::Lines(run.Err()),
              (Lines{"v1.2 converted ./first.wxf (backup in ./first.#xf)",
                     "v1.2 converted ./sub/f.wxf (backup in ./sub/f.#xf)",
                     "./sub/inner/g.wxf -- E17: Directory changed during the run -- not converted",
                     "", e2e::kNote}));
    // Nothing of the victim's directory, nor of the directory now in sub/inner's place, changed.
    EXPECT_EQ(TempDir::Read(victimsForm), kVictimsForm);
    EXPECT_EQ(ModeOf(victimsForm), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victim.Path()),
                            std::filesystem::directory_iterator()),
              1);
    const std::string moved = project.Exists("sub/inner.real") ? "inner.real" : "inner.old";
    Lines expected{"first.#xf", "first.wxf", "sub/f.#xf", "sub/f.wxf", "sub/" + moved + "/g.wxf"};
    if (moved == "inner.old")
      expected.push_back("sub/inner/g.wxf");
    else
      expected.push_back("sub/inner");  // the link
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(project.Files(), expected);
    EXPECT_EQ(project.Read("sub/" + moved + "/g.wxf"), kForm);
  }
}

}  // namespace
