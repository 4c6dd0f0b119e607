// The round trip over a corpus of valid save files: a file loads, its tree is written, the
// written file loads to an equal tree, and writing that tree again gives the same bytes; the
// same tree written in memory gives the bytes of the written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tests/unit/writer/RoundTrip.h"
#include "writer/SaveMemoryWriter.h"

namespace {

const std::string kCorpus = std::string(CVNVF_SOURCE_DIR) + "/tests/fixtures/roundtrip";

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the standard error stream captured for a scope, whichever way the scope is left.
struct QuietStderr {
  QuietStderr() { ::testing::internal::CaptureStderr(); }
  ~QuietStderr() { ::testing::internal::GetCapturedStderr(); }
};

class RoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTripTest, LoadWriteLoadWrite) {
  const std::string source = kCorpus + "/" + GetParam();
  TempDir dir;
  const std::string first = dir / "first";
  const std::string second = dir / "second";
  // NoType items give a warning on every write; the output is not what this test is about.
  QuietStderr quiet;

  round_trip::LoadedFile original;
  std::string why;
  ASSERT_TRUE(original.Load(source, why)) << why;
  std::string written;
  EXPECT_EQ(round_trip::RoundTripProblem(original.Root(), first, second, written), "") << written;

  // A file that is already in the canonical layout is written back byte for byte.
  if (GetParam().rfind("canonical", 0) == 0) {
    EXPECT_EQ(written, TempDir::Read(source));
  }
}

// The tree written in memory gives exactly the bytes the file writer puts on disk, and tells the
// written file apart from the source unless the source is already in the canonical layout.
TEST_P(RoundTripTest, MemoryWriterGivesTheFileWritersBytes) {
  const std::string source = kCorpus + "/" + GetParam();
  TempDir dir;
  const std::string written = dir / "written";
  QuietStderr quiet;

  round_trip::LoadedFile original;
  std::string why;
  ASSERT_TRUE(original.Load(source, why)) << why;
  ASSERT_TRUE(round_trip::WriteTree(original.Root(), written));
  SaveMemoryWriter memory;
  WriteRootBlock(original.Root(), memory);
  EXPECT_EQ(memory.Bytes(), TempDir::Read(written));
  EXPECT_TRUE(memory.SameAsFile(written.c_str()));
  EXPECT_EQ(memory.SameAsFile(source.c_str()), TempDir::Read(source) == TempDir::Read(written));
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTripTest, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& param) {
                           std::string name = param.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

}  // namespace
