// The bundled sample project converts as a whole, and converts again on a second run.
#include <gtest/gtest.h>

#include "e2e/E2eSupport.h"
#include "support/OleWitness.h"

namespace {

using Lines = std::vector<std::string>;

bool IsSaveFile(const std::string& path) {
  static const Lines kExtensions = {".nvf", ".nvt", ".nvc", ".nvp", ".wxf",
                                    ".wxt", ".wxc", ".wxp", ".wxu", ".wxr"};
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos &&
         std::find(kExtensions.begin(), kExtensions.end(), path.substr(dot)) != kExtensions.end();
}

std::string BackupOf(const std::string& path, char mark = '#') {
  std::string backup = path;
  backup[path.rfind('.') + 1] = mark;
  return backup;
}

bool IsBeta(const std::string& bytes) {
  return bytes.rfind("Norva Save Format v1.0T", 0) == 0;
}

TEST(Sample, WholeTreeConvertsWithStatusZero) {
  e2e::Project project;
  std::filesystem::copy(std::string(CVNVF_SOURCE_DIR) + "/sample", project.Root(),
                        std::filesystem::copy_options::recursive);
  Lines saveFiles;
  std::map<std::string, std::string> originals;
  for (const std::string& file : project.Files()) {
    if (!IsSaveFile(file))
      continue;
    saveFiles.push_back(file);
    originals[file] = project.Read(file);
  }
  ASSERT_GE(saveFiles.size(), 8u);
  // The beta form with an OLE control names the compound file beside it.
  const std::string compound = project.Path("beta/Viewer.ole");
  const auto compoundBefore = ole::DumpOfListFile(compound);
  ASSERT_TRUE(compoundBefore.ok);

  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& file : saveFiles) {
    SCOPED_TRACE(file);
    // A v1.3 file that the conversion leaves as it is says so.
    const bool unchanged = project.Read(file) == originals[file];
    const std::string converted =
        unchanged ? "v1.2 unchanged ./" + file
                  : "v1.2 converted ./" + file + " (backup in ./" + BackupOf(file) + ")";
    EXPECT_NE(run.err.find(converted + "\n"), std::string::npos);
    if (IsBeta(originals[file])) {
      // The beta file as it was stands under the S step's backup; the P step's output under
      // the other.
      const std::string beta = BackupOf(file, '$');
      EXPECT_EQ(project.Read(beta), originals[file]);
      EXPECT_NE(run.err.find("S converted ./" + file + " (backup in ./" + beta + ")\n"),
                std::string::npos);
      EXPECT_NE(run.err.find("P converted ./" + file + " (backup in ./" + BackupOf(file) + ")\n"),
                std::string::npos);
      EXPECT_EQ(project.Read(BackupOf(file)).rfind("Save Format v1.3\r\n", 0), 0u);
    } else if (unchanged) {
      // A v1.3 file that the conversion leaves as it is stays alone and gets no backup.
      EXPECT_FALSE(project.Exists(BackupOf(file)));
    } else {
      EXPECT_EQ(project.Read(BackupOf(file)), originals[file]);
    }
    const std::string bytes = project.Read(file);
    EXPECT_EQ(bytes.rfind("Save Format v1.3\r\n", 0), 0u);
    ASSERT_GT(bytes.size(), 9u);
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "\r\n@end;\r\n");
    EXPECT_FALSE(e2e::HasBareLineFeed(bytes));
  }
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
  // The object list in the new layout: {12, 2, 1}, then each record framed by {56} and {0}.
  std::string list;
  for (std::uint32_t word : {12u, 2u, 1u})
    ole::AppendWord(list, word);
  for (int i = 0; i < 2; ++i) {
    ole::AppendWord(list, 56);
    for (int b = 0; b < 48; ++b)
      list += static_cast<char>(((i * 48 + b) * 7 + 3) & 0xFF);
    ole::AppendWord(list, 0);
  }
  EXPECT_NE(run.err.find("O converted ./beta/Viewer.ole\nP converted ./beta/Viewer.nvf"),
            std::string::npos)
      << run.err;
  ole::ExpectListConverted(compoundBefore, compound, list);

  // A second run finds every file converted and changes nothing: the backups keep what the first
  // run put there (the originals, or the P step's output for a beta file).
  std::map<std::string, std::string> firstRun;
  for (const std::string& file : project.Files())
    firstRun[file] = project.Read(file);
  const auto again = project.Run({});
  EXPECT_EQ(again.status, 0) << again.err;
  for (const std::string& file : saveFiles) {
    EXPECT_NE(again.err.find("K skipped (up to v1.3) ./" + file + "\n"), std::string::npos);
    EXPECT_NE(again.err.find("v1.2 unchanged ./" + file + "\n"), std::string::npos);
  }
  EXPECT_EQ(again.err.find("O converted"), std::string::npos) << again.err;
  std::map<std::string, std::string> secondRun;
  for (const std::string& file : project.Files())
    secondRun[file] = project.Read(file);
  EXPECT_TRUE(secondRun == firstRun);  // the compound file included
}

}  // namespace
