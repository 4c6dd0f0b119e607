// Two files of one directory whose backup names are one name (form.wxf and form.Wxf both back
// up to form.#xf): the file listed first takes the name, and the other is left as it stands
// with E14, whatever the job count; the same file listed twice is not another file. Where the
// file system ignores letter case the two names are one file, which is converted once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/E2eSupport.h"

namespace {

using e2e::kNote;
using e2e::Project;
using Lines = std::vector<std::string>;

const std::string kE14 = " -- E14: Backup name taken by another file of this run -- ";

std::string Form(const std::string& header, const std::string& caption) {
  return WithCrLf(header + "@begin Form \"F\"\n Caption \"" + caption + "\";\n@end;\n");
}

// A pair of names that share a backup name, each with its own content.
struct Pair {
  std::string lower;  // "p.wxf"
  std::string upper;  // "p.Wxf"
  std::string lowerContent;
  std::string upperContent;
};

// Writes in directory d pairs of both kinds: in "one" the lower-case name holds a v1.1 form and
// the other a v1.2 form, in "two" the other way round. The names are made in the same order in
// both directories, so that they are listed in the same order: whichever name comes first, one
// directory has the v1.1 file first and the other the v1.2 file.
std::vector<std::pair<std::string, Pair>> WritePairs(const Project& project) {
  std::vector<std::pair<std::string, Pair>> pairs;
  for (const std::string directory : {"one", "two"}) {
    for (const std::string stem : {"p1", "p2", "p3"}) {
      const bool v11First = directory == "one";
      Pair pair{stem + ".wxf", stem + ".Wxf",
                Form(v11First ? e2e::kV11Header : e2e::kV12Header, "lower " + stem),
                Form(v11First ? e2e::kV12Header : e2e::kV11Header, "upper " + stem)};
      project.Write(directory + "/" + pair.lower, pair.lowerContent);
      project.Write(directory + "/" + pair.upper, pair.upperContent);
      pairs.emplace_back(directory, pair);
    }
  }
  return pairs;
}

bool IgnoresLetterCase(const Project& project) {
  return project.ListingOrder("one").size() == 3;
}

std::string Path(const std::string& directory, const std::string& name) {
  return e2e::Native(directory + "/" + name);
}

TEST(SharedBackup, TheFileListedFirstKeepsTheNameAtAnyJobCount) {
  for (const Lines& switches : {Lines{"-j1"}, Lines{}, Lines{"-j3"}}) {
    SCOPED_TRACE(switches.empty() ? "default job count" : switches[0]);
    Project project;
    const auto pairs = WritePairs(project);
    project.Write("z/last.wxf", Form(e2e::kV12Header, "last"));
    const bool caseIgnored = IgnoresLetterCase(project);
    const std::map<std::string, Lines> listings = {{"one", project.ListingOrder("one")},
                                                   {"two", project.ListingOrder("two")}};
    Lines arguments = switches;
    for (const char* directory : {"one", "two", "z"})
      arguments.push_back(directory);
    const auto run = project.Run(arguments);

    Lines expected;
    if (caseIgnored) {
      // One file under both names: it converts once.
      for (const std::string directory : {"one", "two"}) {
        for (const std::string& name : listings.at(directory)) {
          expected.push_back("v1.2 converted " + Path(directory, name) + " (backup in " +
                             Path(directory, name.substr(0, name.size() - 3) + "#xf") + ")");
        }
      }
      expected.push_back("v1.2 converted " + Path("z", "last.wxf") + " (backup in " +
                         Path("z", "last.#xf") + ")");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.ErrLines(), expected) << run.err;
      continue;
    }
    int v11First = 0;
    for (const std::string directory : {"one", "two"}) {
      const Lines& listing = listings.at(directory);
      for (const std::string& name : listing) {
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) {
          return p.first == directory && (p.second.lower == name || p.second.upper == name);
        });
        ASSERT_NE(pair, pairs.end()) << name;
        const Pair& names = pair->second;
        const bool lowerFirst = std::find(listing.begin(), listing.end(), names.lower) <
                                std::find(listing.begin(), listing.end(), names.upper);
        const std::string& first = lowerFirst ? names.lower : names.upper;
        const std::string& second = lowerFirst ? names.upper : names.lower;
        if (name == first) {
          expected.push_back("v1.2 converted " + Path(directory, first) + " (backup in " +
                             Path(directory, first.substr(0, first.size() - 3) + "#xf") + ")");
          const std::string& firstContent = lowerFirst ? names.lowerContent : names.upperContent;
          const std::string& secondContent = lowerFirst ? names.upperContent : names.lowerContent;
          v11First += firstContent.starts_with("Save Format v1.1\r\n") ? 1 : 0;
          // The backup holds the original of the file listed first; the other is as it was.
          EXPECT_EQ(project.Read(directory + "/" + first.substr(0, first.size() - 3) + "#xf"),
                    firstContent);
          EXPECT_TRUE(project.Read(directory + "/" + first).starts_with("Save Format v1.3\r\n"));
          EXPECT_EQ(project.Read(directory + "/" + second), secondContent);
        } else {
          expected.push_back(Path(directory, second) + kE14 + Path(directory, first));
        }
      }
    }
    expected.push_back("v1.2 converted " + Path("z", "last.wxf") + " (backup in " +
                       Path("z", "last.#xf") + ")");
    expected.push_back("");
    expected.push_back(kNote);
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.ErrLines(), expected) << run.err;
    // Half the pairs have their v1.1 file first, half their v1.2 file.
    EXPECT_EQ(v11First, 3);
    for (const std::string& file : project.Files())
      EXPECT_FALSE(file.ends_with(".cvnvf-tmp")) << file;
  }
}

// A directory named twice lists each of its files twice: the second time the file listed first
// is found converted and left as it is, and the other is refused again, naming the file that
// took its backup name as that was listed.
TEST(SharedBackup, ADirectoryNamedTwiceIsOneDirectory) {
  Project project;
  project.Write("d/form.wxf", Form(e2e::kV11Header, "lower"));
  project.Write("d/form.Wxf", Form(e2e::kV12Header, "upper"));
  const Lines listing = project.ListingOrder("d");
  const auto run = project.Run({"d", e2e::Native("./d")});
  if (listing.size() == 1) {
    // One file under both names.
    const std::string& name = listing[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ErrLines(), (Lines{"v1.2 converted " + Path("d", name) + " (backup in " +
                                         Path("d", "form.#xf") + ")",
                                     "K skipped (up to v1.3) " + Path("./d", name),
                                     "v1.2 unchanged " + Path("./d", name)}));
    return;
  }
  ASSERT_EQ(listing.size(), 2u);
  const std::string& first = listing[0];
  const std::string& second = listing[1];
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(
      run.ErrLines(),
      (Lines{"v1.2 converted " + Path("d", first) + " (backup in " + Path("d", "form.#xf") + ")",
             Path("d", second) + kE14 + Path("d", first),
             "K skipped (up to v1.3) " + Path("./d", first), "v1.2 unchanged " + Path("./d", first),
             Path("./d", second) + kE14 + Path("d", first), "", kNote}));
  EXPECT_EQ(project.Read("d/form.#xf"),
            Form(first == "form.wxf" ? e2e::kV11Header : e2e::kV12Header,
                 first == "form.wxf" ? "lower" : "upper"));
}

#ifndef _WIN32
// The check mode meets the shared name as a run does and prints the same E14 lines; the file it
// would convert is listed, and nothing in the tree changes.
TEST(SharedBackup, TheCheckModeGivesTheRunsLines) {
  Project project;
  const auto pairs = WritePairs(project);
  const Lines before = project.Files();
  const std::map<std::string, Lines> listings = {{"one", project.ListingOrder("one")},
                                                 {"two", project.ListingOrder("two")}};
  const auto check = project.Run({"-n", "one", "two"});
  EXPECT_EQ(project.Files(), before);
  Lines expectedErr;
  Lines expectedOut;
  for (const std::string directory : {"one", "two"}) {
    const Lines& listing = listings.at(directory);
    for (const std::string& name : listing) {
      const std::string other = name.ends_with(".wxf") ? name.substr(0, name.size() - 3) + "Wxf"
                                                       : name.substr(0, name.size() - 3) + "wxf";
      const bool first = std::find(listing.begin(), listing.end(), name) <
                         std::find(listing.begin(), listing.end(), other);
      if (first)
        expectedOut.push_back(directory + "/" + name);
      else
        expectedErr.push_back(directory + "/" + name + kE14 + directory + "/" + other);
    }
  }
  EXPECT_EQ(check.status, 127);
  EXPECT_EQ(check.ErrLines(), expectedErr) << check.err;
  EXPECT_EQ(e2e::Lines(check.out), expectedOut);
  // The run itself then prints those lines among its others.
  const auto run = project.Run({"one", "two"});
  for (const std::string& line : expectedErr)
    EXPECT_NE(run.err.find(line + "\n"), std::string::npos) << line;
}
#endif

}  // namespace
