// A converted file's data reaches the disk before the rename that gives it its name, so that a
// power loss never leaves a short file under a save file's name. Shown by the order of the calls
// a real run makes, as strace records them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/ReliabilitySupport.h"

namespace {

using e2e::Project;

// One call as strace -ttt -T records it: when it began and how long it took.
struct TracedCall {
  double begun = 0;
  double ended = 0;
  std::string line;
};

// Every call of every thread's trace, in the order they began.
std::vector<TracedCall> ReadTraces(const std::string& directory) {
  const std::regex timed(R"(^(\d+\.\d+) (.*) <(\d+\.\d+)>$)");
  std::vector<TracedCall> calls;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.path().filename().string().starts_with("trace."))
      continue;
    for (const std::string& line : e2e::Lines(TempDir::Read(entry.path().string()))) {
      std::smatch match;
      if (!std::regex_match(line, match, timed))
        continue;
      const double begun = std::stod(match[1]);
      calls.push_back({begun, begun + std::stod(match[3]), match[2]});
    }
  }
  std::sort(calls.begin(), calls.end(),
            [](const TracedCall& a, const TracedCall& b) { return a.begun < b.begun; });
  return calls;
}

// A temporary file may take its name once its own flush succeeded, or once a flush of the whole
// file system succeeded that began after its last write had ended (the flush another worker ran
// counts too).
TEST(Durability, EveryWrittenFileIsSyncedBeforeItTakesItsName) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  Project project;
  project.Write("form1.wxf", e2e::ReliabilityFixture("v12/form1.v11"));
  project.Write("form2.wxf", e2e::ReliabilityFixture("v12/form1.v11"));
  project.Write("sub/main.wxp", e2e::ReliabilityFixture("v12/main.v12"));
  project.Write("sub/beta.nvf", WithCrLf(e2e::ReliabilityFixture("beta/form.nvf")));
  project.Write("other/form3.wxf", e2e::ReliabilityFixture("v12/form1.v11"));
  TempDir logs;
  // LeakSanitizer cannot work under a tracer; every other test checks for leaks.
  const std::string command = "cd '" + project.Root() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -ff -ttt -T -y -qq -e "
                              "trace=write,fsync,fdatasync,syncfs,rename,renameat,renameat2 -o '" +
                              logs / "trace" + "' " + CVNVF_BINARY + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // write(5</abs/dir/f.wxf.cvnvf-tmp>, ...) = 8192     fdatasync(5</abs/dir/f.wxf.cvnvf-tmp>) = 0
  // syncfs(5</abs/dir/f.wxf.cvnvf-tmp>) = 0
  // renameat(4</abs/dir>, "f.wxf.cvnvf-tmp", 4</abs/dir>, "f.wxf") = 0
  const std::regex written(R"(^write\(\d+<([^>]*\.cvnvf-tmp)>)");
  const std::regex synced(R"(^(?:fsync|fdatasync)\(\d+<([^>]*)>\) = 0)");
  const std::regex flushedAll(R"(^syncfs\(\d+<[^>]*>\) = 0)");
  const std::regex renamed(R"(^renameat2?\(\d+<([^>]*)>, "([^"]*\.cvnvf-tmp)\",)");
  const std::vector<TracedCall> calls = ReadTraces(logs / "");
  std::map<std::string, double> lastWriteEnded;
  std::set<std::string> syncedPaths;
  int commits = 0;
  for (const TracedCall& call : calls) {
    std::smatch match;
    if (std::regex_search(call.line, match, written)) {
      lastWriteEnded[match[1]] = std::max(lastWriteEnded[match[1]], call.ended);
      syncedPaths.erase(match[1]);
    } else if (std::regex_search(call.line, match, synced)) {
      syncedPaths.insert(match[1]);
    } else if (std::regex_search(call.line, match, renamed)) {
      ++commits;
      const std::string temporary = match[1].str() + "/" + match[2].str();
      const bool flushedSince =
          std::any_of(calls.begin(), calls.end(), [&](const TracedCall& flush) {
            return std::regex_search(flush.line, flushedAll) &&
                   flush.begun >= lastWriteEnded[temporary] && flush.ended <= call.begun;
          });
      EXPECT_TRUE(syncedPaths.count(temporary) != 0 || flushedSince)
          << "renamed before it was on the disk: " << call.line;
      lastWriteEnded.erase(temporary);
      syncedPaths.erase(temporary);
    }
  }
  // Three forms, a project, and the beta file's three steps.
  EXPECT_EQ(commits, 7);
}

}  // namespace
