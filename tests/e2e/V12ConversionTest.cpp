// The v1.2 step end to end: a v1.1 and a v1.2 form with events, component data, dialogs and
// code, converted by the real binary in a temporary project, then converted again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/E2eSupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Fixture(const char* name) {
  return ReadBytes(fs::path(CVNVF_SOURCE_DIR) / "tests/fixtures/v12" / name);
}

// Report lines end with a bare line feed; the lines of one file stand together.
const std::string kForm1FirstRun = e2e::Native(
    "Err: unrecognized event click\n"
    "Note: Initialize event converted to Create\n"
    "Note: promoted Cancel property\n"
    "Note: promoted OK property\n"
    "Note: re-tagged DDXONVALUE to FDXCheckedValue\n"
    "v1.2 converted ./form1.wxf (backup in ./form1.#xf)\n");
const std::string kMainFirstRun = e2e::Native(
    "Note: code not modified for Paint event\n"
    "Err: unrecognized event Bogus%s\n"
    "Note: promoted InPlaceActive property\n"
    "Note: promoted sql property\n"
    "Note: promoted Buddy property\n"
    "Note: re-tagged DDXENABLED to FDXEnabled\n"
    "Note: re-tagged DDXFIELDNAME to FDXFieldName\n"
    "Note: re-tagged INPLACEACTIVE to AllowInplaceActive\n"
    "v1.2 converted ./main.wxf (backup in ./main.#xf)\n");

class V12Conversion : public testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTemporaryDirectory("cvnvf-v12");
    project_ = root_ / "project";
    fs::create_directory(project_);
    WriteBytes(project_ / "form1.wxf", Fixture("form1.v11"));
    WriteBytes(project_ / "main.wxf", Fixture("main.v12"));
  }

  void TearDown() override { fs::remove_all(root_); }

  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  // Runs the converter in the project directory with no arguments; returns its exit status and
  // keeps what it printed on standard error.
  int Run() {
    const auto run = e2e::Project::RunBinary(project_.string(), root_.string(), {}, {});
    stderr_ = run.err;
    return run.status;
  }

  std::string File(const char* name) const { return ReadBytes(project_ / name); }

  fs::path root_;
  fs::path project_;
  std::string stderr_;
};

TEST_F(V12Conversion, ConvertsToExactBytes) {
  ASSERT_EQ(Run(), 0) << stderr_;
  EXPECT_EQ(File("form1.wxf"), Fixture("form1.v13"));
  EXPECT_EQ(File("main.wxf"), Fixture("main.v13"));
  // The files as they were stand under their backup names.
  EXPECT_EQ(File("form1.#xf"), Fixture("form1.v11"));
  EXPECT_EQ(File("main.#xf"), Fixture("main.v12"));
  EXPECT_NE(stderr_.find(kForm1FirstRun), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find(kMainFirstRun), std::string::npos) << stderr_;
}

TEST_F(V12Conversion, ConvertingAgainReachesAFixedPoint) {
  ASSERT_EQ(Run(), 0) << stderr_;
  const std::string form1 = File("form1.wxf");
  const std::string main = File("main.wxf");

  // The second run sees v1.3 and leaves the main form rename out: nothing is renamed, promoted,
  // re-classed or added twice, so every file keeps its content, and the originals stay under the
  // backup names.
  ASSERT_EQ(Run(), 0) << stderr_;
  EXPECT_EQ(File("main.wxf"), main);
  EXPECT_EQ(File("form1.wxf"), form1);
  EXPECT_EQ(File("main.#xf"), Fixture("main.v12"));
  EXPECT_EQ(File("form1.#xf"), Fixture("form1.v11"));
  EXPECT_NE(stderr_.find(e2e::Native("K skipped (up to v1.3) ./main.wxf\n"
                                     "Note: code not modified for MouseMove event\n"
                                     "Note: code not modified for Paint event\n"
                                     "Err: unrecognized event Bogus%s\n"
                                     "v1.2 unchanged ./main.wxf\n")),
            std::string::npos)
      << stderr_;
  EXPECT_NE(stderr_.find(e2e::Native("K skipped (up to v1.3) ./form1.wxf\n"
                                     "Err: unrecognized event click\n"
                                     "Note: code not modified for Create event\n"
                                     "v1.2 unchanged ./form1.wxf\n")),
            std::string::npos)
      << stderr_;
}

// A promoted or re-tagged number keeps its value, written as its decimal text: the number as the
// file holds it, a value beyond 32 bits wrapped as every number of the format is.
TEST(V12Numbers, PromotedAndRetaggedNumbersKeepTheirValue) {
  const struct {
    const char* written;
    const char* text;
  } cases[] = {
      {"0", "0"},
      {"1", "1"},
      {"42", "42"},
      {"-5", "-5"},
      {"2147483647", "2147483647"},
      {"2147483648", "-2147483648"},  // beyond the largest: wrapped
      {"4294967338", "42"},           // 2^32 + 42
      {"-1", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    e2e::Project project;
    project.Write("f.wxf", WithCrLf(e2e::kV12Header +
                                    "@begin Form \"F\"\n @begin Object \"WEdit\"\n"
                                    "  @begin ComponentData\n   MaxLength " +
                                    c.written + ";\n  @end;\n  DDXOnValue " + c.written +
                                    ";\n @end;\n@end;\n"));
    const auto run = project.Run({});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string converted = project.Read("f.wxf");
    EXPECT_NE(converted.find("  MaxLength \"" + std::string(c.text) + "\";\r\n"), std::string::npos)
        << converted;
    EXPECT_NE(converted.find("  FDXCheckedValue \"" + std::string(c.text) + "\";\r\n"),
              std::string::npos)
        << converted;
  }
}

// A form of some megabytes, whose tree is freed beside the write of its converted bytes, converts
// as its parts do: an object repeated many times gives its converted text as many times, with
// one job and with two, and the second run finds the file converted and leaves it and its backup.
TEST(V12LargeForm, ConvertsAsItsPartsDo) {
  const std::string object =
      " @begin Object \"WLabel\"\n"
      "  DesignName \"Label\";\n"
      "  DesignRect 1,2,30,40;\n"
      "  Anchor 1,2;\n"
      "  Visible TRUE;\n"
      "  TabIndex -7;\n"
      "  Caption \"a caption with \\\"quotes\\\" and a tab\\t\";\n"
      "  @begin-code Notes\n   first note\n   second note\n  @end-code;\n"
      " @end;\n";
  const auto form = [&](int objects) {
    std::string text = e2e::kV12Header + "@begin Form \"Big\"\n Caption \"big\";\n";
    for (int i = 0; i < objects; ++i)
      text += object;
    text += "@begin-code Code \"Big::Run\"\nint Big::Run()\n{\n  return 1;\n}\n@end-code;\n@end;\n";
    return WithCrLf(text);
  };
  const auto converted = [&](int objects) {
    e2e::Project project;
    project.Write("f.wxf", form(objects));
    const auto run = project.Run({"-j1"});
    EXPECT_EQ(run.status, 0) << run.err;
    return project.Read("f.wxf");
  };
  // one = start + part + end, two = start + part + part + end: their common start runs up to
  // the second part.
  const std::string one = converted(1);
  const std::string two = converted(2);
  ASSERT_GT(two.size(), one.size());
  std::size_t head = 0;
  while (head < one.size() && one[head] == two[head])
    ++head;
  const std::size_t partSize = two.size() - one.size();
  const std::string part = two.substr(head, partSize);
  ASSERT_EQ(one.substr(0, head) + part + one.substr(head), two);

  constexpr int kObjects = 8000;  // about 2 MB
  std::string expected = one.substr(0, head);
  for (int i = 1; i < kObjects; ++i)
    expected += part;
  expected += one.substr(head);
  const std::string original = form(kObjects);
  ASSERT_GT(original.size(), std::size_t{1} << 20);
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    e2e::Project project;
    project.Write("d/big.wxf", original);
    project.Write("e/small.wxf", form(1));
    auto run = project.Run({jobs, "d", "e"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, e2e::Native("v1.2 converted d/big.wxf (backup in d/big.#xf)\n"
                                   "v1.2 converted e/small.wxf (backup in e/small.#xf)\n"));
    EXPECT_TRUE(project.Read("d/big.wxf") == expected);
    EXPECT_TRUE(project.Read("e/small.wxf") == one);
    run = project.Run({jobs, "d", "e"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(project.Read("d/big.wxf") == expected);
    EXPECT_TRUE(project.Read("d/big.#xf") == original);
  }
}

}  // namespace
