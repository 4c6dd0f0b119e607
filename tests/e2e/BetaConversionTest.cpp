// Beta projects converted by the real binary: the S step (text rewrite), the P step (generated
// code removed) and the v1.2 step, with the '$' and '#' backups, the switches that leave steps
// out, and the failures that put a file back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/E2eSupport.h"
#include "support/TempDir.h"
#include "support/TinyFileSystem.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

using e2e::kNote;

std::string Fixture(const std::string& name) {
  return TempDir::Read(CVNVF_SOURCE_DIR "/tests/fixtures/beta/" + name);
}

// The beta form as the development environment stored it (CR LF line ends).
const std::string kBetaForm = WithCrLf(Fixture("form.nvf"));

TEST(BetaConversion, ThroughAllThreeSteps) {
  Project project;
  project.Write("forms/form.nvf", kBetaForm);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("S converted ./forms/form.nvf (backup in ./forms/form.$vf)"),
                   e2e::Native("P converted ./forms/form.nvf (backup in ./forms/form.#vf)"),
                   e2e::Native("v1.2 converted ./forms/form.nvf (backup in ./forms/form.#vf)")}));
  EXPECT_EQ(project.Files(), (Lines{"forms/form.#vf", "forms/form.$vf", "forms/form.nvf"}));
  // '$': the beta file as it was; '#': the P step's output (generated code gone, handlers
  // fixed), which the v1.2 step took as its input; the file itself: version 1.3.
  EXPECT_EQ(project.Read("forms/form.$vf"), kBetaForm);
  EXPECT_EQ(project.Read("forms/form.#vf"), WithCrLf(Fixture("form.p-step")));
  EXPECT_EQ(project.Read("forms/form.nvf"), WithCrLf(Fixture("form.final")));

  // A second run takes the file for a converted one and leaves the beta original alone.
  const auto again = project.Run({});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(project.Read("forms/form.$vf"), kBetaForm);
}

// Without the S step the loader refuses the beta header: the P step fails and puts the file
// back; nothing else runs.
TEST(BetaConversion, SStepOffFailsInThePStep) {
  Project project;
  project.Write("form.nvf", kBetaForm);
  const auto run = project.Run({"-s"});
  EXPECT_EQ(run.status, 127);
  const Lines lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0].rfind(e2e::Native("./form.#vf -- E01: Error opening file -- "), 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], kNote);
  EXPECT_EQ(project.Files(), Lines{"form.nvf"});
  EXPECT_EQ(project.Read("form.nvf"), kBetaForm);
}

// Without the P step the version 1.0 text goes straight to the v1.2 step: the '#' backup holds
// the S step's output, and the generated code stays in the converted file.
TEST(BetaConversion, PStepOffKeepsTheGeneratedCode) {
  Project project;
  project.Write("form.nvf", kBetaForm);
  const auto run = project.Run({"-p"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            (Lines{e2e::Native("S converted ./form.nvf (backup in ./form.$vf)"),
                   e2e::Native("v1.2 converted ./form.nvf (backup in ./form.#vf)")}));
  EXPECT_EQ(project.Read("form.$vf"), kBetaForm);
  EXPECT_EQ(project.Read("form.#vf"), WithCrLf(Fixture("form.s-step")));
  const std::string converted = project.Read("form.nvf");
  EXPECT_EQ(converted.rfind("Save Format v1.3\r\n", 0), 0u);
  EXPECT_NE(converted.find("@begin-code Code \"Form1::Form1\""), std::string::npos);
  EXPECT_NE(converted.find("GencodeFunction \"Form1::SetupControls\";"), std::string::npos);
  EXPECT_NE(converted.find("    InitializeForm();"), std::string::npos);
}

// A '$' backup already there (an earlier run, or the user's own file): W07, and the file and
// the backup stay as they are. The file does not count as failed.
TEST(BetaConversion, ExistingDollarBackupEndsTheChain) {
  Project project;
  project.Write("form.nvf", kBetaForm);
  project.Write("form.$vf", "the user's own copy\r\n");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.ErrLines(),
            Lines{e2e::Native("./form.$vf -- W07: Backup file already exist -- ignoring.")});
  EXPECT_EQ(project.Files(), (Lines{"form.$vf", "form.nvf"}));
  EXPECT_EQ(project.Read("form.nvf"), kBetaForm);
  EXPECT_EQ(project.Read("form.$vf"), "the user's own copy\r\n");
}

// A beta file the S step cannot rewrite ("Code" line without a quoted name): the file is put
// back and the P step, which still runs, fails on the restored beta file in turn. Two
// diagnostics; the file ends as it was, with no backup beside it.
TEST(BetaConversion, FailedSStepThenFailingPStep) {
  const std::string broken =
      WithCrLf(e2e::kBetaHeader + "begin Form \"F\"\n  Code F::Create\nend;\n");
  Project project;
  project.Write("form.nvf", broken);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127);
  const Lines lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 4u) << run.err;
  // E11 quotes the whole line, its line end shown as \x0A.
  EXPECT_EQ(lines[0], e2e::Native("./form.$vf -- E11: Improper code block within file: \"  Code "
                                  "F::Create\\x0A\""));
  EXPECT_EQ(lines[1].rfind(e2e::Native("./form.#vf -- E01: Error opening file -- "), 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], kNote);
  EXPECT_EQ(project.Files(), Lines{"form.nvf"});
  EXPECT_EQ(project.Read("form.nvf"), broken);
}

// After a failed S step, a '#' backup already there ends the chain with W07, and the file
// counts as failed: an error line was printed for it.
TEST(BetaConversion, FailedSStepThenExistingHashBackupIsAFailure) {
  const std::string tooLong = WithCrLf(e2e::kBetaHeader + std::string(1022, 'x') + "\n");
  Project project;
  project.Write("form.nvf", tooLong);
  project.Write("form.#vf", "older\r\n");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127);
  EXPECT_EQ(
      run.ErrLines(),
      (Lines{e2e::Native("./form.$vf -- E05: Maximum line length exceeded"),
             e2e::Native("./form.#vf -- W07: Backup file already exist -- ignoring."), "", kNote}));
  EXPECT_EQ(project.Files(), (Lines{"form.#vf", "form.nvf"}));
  EXPECT_EQ(project.Read("form.nvf"), tooLong);
  EXPECT_EQ(project.Read("form.#vf"), "older\r\n");
}

// The text rewrite does not know code blocks: a code line that begins with "end" gets an "@"
// and makes the rewritten file fail to load. The P step lists the load error under its backup
// name and puts the S step's output back under the file's name; the beta original stays in '$'.
TEST(BetaConversion, LoadErrorAfterTheSStep) {
  const std::string beta = WithCrLf(e2e::kBetaHeader +
                                    "begin Form \"F\"\n"
                                    "Code \"F::F_Click\"\n"
                                    "endDialog();\n"
                                    "#Norva_Strings\n"
                                    "end;\n");
  Project project;
  project.Write("form.nvf", beta);
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 127);
  const Lines lines = run.ErrLines();
  ASSERT_GE(lines.size(), 6u) << run.err;
  EXPECT_EQ(lines[0], e2e::Native("S converted ./form.nvf (backup in ./form.$vf)"));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], e2e::Native("./form.#vf:"));
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), kNote);
  EXPECT_EQ(project.Files(), (Lines{"form.$vf", "form.nvf"}));
  EXPECT_EQ(project.Read("form.$vf"), beta);
  EXPECT_EQ(project.Read("form.nvf"), WithCrLf("Save Format v1.0\n"
                                               "@begin Form \"F\"\n"
                                               "@begin-code Code \"F::F_Click\"\n"
                                               "@endDialog();\n"
                                               "@end-code;\n"
                                               "@end;\n"));
}

// On a full file system the S step's write fails: E03, the beta file back under its name, no
// temporary file left; the P step then fails on the restored beta file.
TEST(BetaConversionFull, WriteFailureRestoresTheBetaFile) {
  RUN_ON_TINY_FILE_SYSTEM(full);
  // About 10 KiB of beta text: it fits, its rewritten copy beside it does not.
  std::string beta = e2e::kBetaHeader + "begin Form \"F\"\n";
  while (beta.size() < 10000)
    beta += "  Caption \"a caption long enough to fill the disk\";\n";
  beta += "end;\n";
  const std::string original = WithCrLf(beta);
  { std::ofstream(full + "/form.nvf", std::ios::binary) << original; }
  TempDir logs;
  const auto run = e2e::Project::RunBinary(full, logs.Path(), {}, {});
  EXPECT_EQ(run.status, 127);
  const Lines lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 4u) << run.err;
  EXPECT_EQ(lines[0],
            e2e::Native("./form.nvf -- E03: Error writing --  -- No space left on device"));
  EXPECT_EQ(lines[1].rfind(e2e::Native("./form.#vf -- E01: Error opening file -- "), 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[3], kNote);
  EXPECT_EQ(TempDir::Read(full + "/form.nvf"), original);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(full)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, Lines{"form.nvf"});
}

}  // namespace
