// A converted file's data reaches the disk before the rename that gives it its name, so that a
// power loss never leaves a short file under a save file's name. Shown by the order of the calls
// a real run makes, as strace records them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::Project;

TEST(Durability, EveryWrittenFileIsSyncedBeforeItTakesItsName) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  Project project;
  project.Write("form1.wxf", e2e::ReliabilityFixture("v12/form1.v11"));
  project.Write("sub/main.wxp", e2e::ReliabilityFixture("v12/main.v12"));
  project.Write("sub/beta.nvf", WithCrLf(e2e::ReliabilityFixture("beta/form.nvf")));
  TempDir logs;
  // LeakSanitizer cannot work under a tracer; every other test checks for leaks.
  const std::string command = "cd '" + project.Root() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -ff -y -qq -e "
                              "trace=fsync,fdatasync,rename,renameat,renameat2 -o '" +
                              logs / "trace" + "' " + CVNVF_BINARY + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // fsync(5</abs/dir/f.wxf.cvnvf-tmp>) = 0       rename("./dir/f.wxf.cvnvf-tmp", "./dir/f.wxf") = 0
  const std::regex synced(R"((?:fsync|fdatasync)\(\d+<([^>]*)>\) = 0)");
  const std::regex renamed(R"(rename(?:at2?)?\((?:[^,]*, )?"\./([^"]*\.cvnvf-tmp)\",)");
  // One trace per thread (-ff), so that no call is split by another thread's: a file is synced
  // and renamed by the thread that wrote it.
  int commits = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logs / "")) {
    if (!entry.path().filename().string().starts_with("trace."))
      continue;
    std::set<std::string> syncedPaths;
    for (const std::string& line : e2e::Lines(TempDir::Read(entry.path().string()))) {
      std::smatch match;
      if (std::regex_search(line, match, synced)) {
        syncedPaths.insert(match[1]);
      } else if (std::regex_search(line, match, renamed)) {
        ++commits;
        const std::string temporary =
            std::filesystem::weakly_canonical(project.Root()).string() + "/" + match[1].str();
        EXPECT_TRUE(syncedPaths.count(temporary)) << "renamed before it was synced: " << line;
      }
    }
  }
  EXPECT_EQ(commits, 5);  // a form, a project, and the beta file's three steps
}

}  // namespace
