// Runs that meet each other on one tree under Windows, where the runs take turns through the
// lock of each directory: whatever the order in which they reach a file, its original stays
// under its backup name and its converted form under its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Project;

TEST(WindowsConcurrentRuns, RunsStartedAtOnceLoseNothing) {
  const std::string original = e2e::Fixture("v12/main.v12");
  const std::string converted = e2e::Fixture("v12/main.v13");
  const std::vector<std::string> directories = {"", "a/", "a/deep/", "b/"};
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    Project project;
    std::vector<std::string> files;
    for (const std::string& directory : directories) {
      for (int i = 0; i < 8; ++i)
        files.push_back(directory + "f" + std::to_string(i) + ".wxf");
    }
    for (const std::string& file : files)
      project.Write(file, original);
    // Three runs at once: two at the root (one of them on four threads), one in a
    // sub-directory that the others walk too.
    const std::vector<std::string> starts = {"", "", "a"};
    const std::vector<std::vector<std::string>> arguments = {{}, {"-j4"}, {}};
    std::vector<e2e::RunResult> results(starts.size());
    std::vector<std::thread> runs;
    TempDir logs;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::string base = logs / std::to_string(i);
      std::filesystem::create_directory(base);
      runs.emplace_back([&, i, base] {
        const std::string where = starts[i].empty() ? project.Root() : project.Path(starts[i]);
        results[i] = Project::RunBinary(where, base, arguments[i], {});
      });
    }
    for (std::thread& run : runs)
      run.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      EXPECT_EQ(results[i].status, 0) << results[i].err;
      EXPECT_EQ(results[i].err.find(" -- E"), std::string::npos) << results[i].err;
    }
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      EXPECT_EQ(project.Read(file), converted);
      EXPECT_EQ(project.Read(file.substr(0, file.size() - 3) + "#xf"), original);
    }
  }
}

}  // namespace
