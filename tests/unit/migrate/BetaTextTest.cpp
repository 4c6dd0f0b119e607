#include "migrate/BetaText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "support/Bytes.h"
#include "support/PlatformErrors.h"
#include "support/TempDir.h"
#include "support/TinyFileSystem.h"

namespace {

namespace fs = std::filesystem;

const std::string kBetaHeader = "Norva Save Format v1.0T\n";
const std::string kV10Header = "Save Format v1.0\n";

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class BetaTextTest : public ::testing::Test {
 protected:
  // Converts a source holding bytes; the result of the call.
  bool Convert(const std::string& bytes) {
    WriteBytes(source_, bytes);
    return ConvertBetaText(platform::Directory::Working(), source_.c_str(), target_.c_str(),
                           error_);
  }

  // The text (line feeds, as the converter sees it) of the target, checking that it was written
  // with carriage return + line feed line ends.
  std::string TargetText() {
    std::string bytes = TempDir::Read(target_);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
        continue;
      text += bytes[i];
    }
    EXPECT_EQ(WithCrLf(text), bytes) << "every line end of the target is CR LF";
    return text;
  }

  TempDir dir_;
  std::string source_ = dir_ / "form.$vf";
  std::string target_ = dir_ / "form.nvf";
  WString error_;
};

struct LineCase {
  const char* name;
  std::string input;     // one beta line, as the converter reads it
  std::string expected;  // the line written for it
};

// Each line is converted on its own, right after the beta header, so that a line without a
// line end is the file's last line.
TEST_F(BetaTextTest, LineRules) {
  using namespace std::string_literals;
  const LineCase cases[] = {
      // begin / end at any indentation, and words that merely begin with them
      {"begin", "begin Form \"Main\"\n", "@begin Form \"Main\"\n"},
      {"begin indented, other case", "    BeGiN Object\n", "    @BeGiN Object\n"},
      {"end with tab", "\tend;\n", "\t@end;\n"},
      {"longer word with end", "  endDialog( TRUE );\n", "  @endDialog( TRUE );\n"},
      {"longer word with begin", "beginning = 1;\n", "@beginning = 1;\n"},
      {"begin before marker", "begin #Norva_Strings\n", "@begin #Norva_Strings\n"},
      {"begin as last line", "  end;", "  @end;"},
      // "@" doubling
      {"at sign", "@x\n", "@@x\n"},
      {"at sign indented", " \t @@y\n", " \t @@@y\n"},
      // Code lines
      {"Code with comment", "Code \"Form1::Create\" // made by hand\n",
       "@begin-code Code \"Form1::Create\"\n"},
      {"Code word prefix, indented", "  CODEX  \"A::B\"tail\n", "  @begin-code Code \"A::B\"\n"},
      {"Code as last line", "code \"x\"", "@begin-code Code \"x\"\n"},
      {"Code before marker", "Code \"A\" #Norva_Strings\n", "@begin-code Code \"A\"\n"},
      {"Code with empty name", "Code \"\"\n", "@begin-code Code \"\"\n"},
      // the strings marker
      {"marker alone", "#Norva_Strings\n", "@end-code;\n"},
      {"marker alone, other case", "#NORVA_strings\n", "@end-code;\n"},
      {"marker as last line", "#Norva_Strings", "@begin-code \n"},
      {"marker indented", "  #Norva_Strings\n", "  @begin-code   \n"},
      {"marker behind tag", "  Text #Norva_Strings\n", "  @begin-code   Text \n"},
      {"marker behind tag, other case", "  Text #norva_strings\n", "  Text #norva_strings\n"},
      {"marker behind old tag", "DDXStructName #Norva_Strings junk\n",
       "@begin-code DDXStructName \n"},
      {"marker in other case as last line", "#norva_STRINGS", "#norva_STRINGS"},
      // renames
      {"rename in small letters", "ddxstructname \"S\";\n", "FDXStructName \"S\";\n"},
      {"rename of a word prefix", " InplaceActiveX 1;\n", " AllowInplaceActiveX 1;\n"},
      {"rename with new name different", "DDXOnValue 1;\n", "FDXCheckedValue 1;\n"},
      {"rename last in table", "\tDDXENABLED 0;\n", "\tFDXEnabled 0;\n"},
      {"rename DDXGenerateStruct", "DDXGenerateStruct 1;\n", "FDXGenerateStruct 1;\n"},
      {"rename DDXFieldType", "  ddxFieldType \"int\";\n", "  FDXFieldType \"int\";\n"},
      {"rename DDXModifiedField", "DDXMODIFIEDFIELD 0;\n", "FDXModifiedField 0;\n"},
      {"rename DDXGenerateEnum", "DDXGenerateEnum 1;\n", "FDXGenerateEnum 1;\n"},
      {"rename as last line", "DDXEnumName e;", "FDXEnumName e;"},
      {"not a rename", "XDDXStructName 1;\n", "XDDXStructName 1;\n"},
      // everything else
      {"plain line", "  Caption \"Hello\";\n", "  Caption \"Hello\";\n"},
      {"empty line", "\n", "\n"},
      {"blanks only", " \t \v\f\n", " \t \v\f\n"},
      {"plain last line", "x = 1;", "x = 1;"},
      {"lone carriage return is whitespace", "\rbegin\n", "\r@begin\n"},
      // zero bytes are ordinary characters: kept, and never taken for the line's end
      {"zero byte in plain line", "a\0b\n"s, "a\0b\n"s},
      {"zero byte behind begin", "  begin\0x\n"s, "  @begin\0x\n"s},
      {"zero byte in Code name", "Code \"na\0me\" rest\n"s, "@begin-code Code \"na\0me\"\n"s},
      {"zero byte before marker", "T\0 #Norva_Strings\n"s, "@begin-code T\0 \n"s},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Convert(WithCrLf(kBetaHeader + c.input))) << error_.CStr();
    EXPECT_EQ(TargetText(), kV10Header + c.expected);
  }
}

// A whole beta form, with CR LF line ends as the development environment wrote it, and again
// with bare line feeds.
TEST_F(BetaTextTest, WholeForm) {
  const std::string fixtures = CVNVF_SOURCE_DIR "/tests/fixtures/beta/";
  const std::string beta = TempDir::Read(fixtures + "form.nvf");
  const std::string expected = TempDir::Read(fixtures + "form.s-step");
  ASSERT_FALSE(beta.empty());
  ASSERT_TRUE(Convert(WithCrLf(beta))) << error_.CStr();
  EXPECT_EQ(TargetText(), expected);
  ASSERT_TRUE(Convert(beta)) << error_.CStr();
  EXPECT_EQ(TargetText(), expected);
}

TEST_F(BetaTextTest, HeaderOnly) {
  ASSERT_TRUE(Convert(WithCrLf(kBetaHeader)));
  EXPECT_EQ(TempDir::Read(target_), "Save Format v1.0\r\n");
}

TEST_F(BetaTextTest, CtrlZEndsTheSource) {
  ASSERT_TRUE(Convert(WithCrLf(kBetaHeader + "begin\n") + "\x1a" + "end\r\n"));
  EXPECT_EQ(TargetText(), kV10Header + "@begin\n");
}

// The header is checked for N13 first, then for the exact beta line; neither writes anything.
TEST_F(BetaTextTest, HeaderChecks) {
  struct HeaderCase {
    std::string bytes;
    const char* message;
  };
  const HeaderCase cases[] = {
      {"Save Format v1.1\r\nbegin\r\n", " -- N13: already S converted to version 1.1"},
      {"Save Format v1.1\n", " -- N13: already S converted to version 1.1"},
      {"Save Format v1.1", " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {"Save Format v1.0\r\n", " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {"norva save format v1.0t\r\n", " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {"Norva Save Format v1.0T \r\n", " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {"Norva Save Format v1.0T", " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {std::string("Norva Save Format v1.0T\0\n", 25),
       " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {"", " -- E02: Not a valid Dorvin Version 1.0 save file"},
      {std::string(2000, 'N') + "\n", " -- E02: Not a valid Dorvin Version 1.0 save file"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 30));
    WriteBytes(target_, "previous");
    EXPECT_FALSE(Convert(c.bytes));
    EXPECT_EQ(error_.CStr(), source_ + c.message);
    EXPECT_EQ(TempDir::Read(target_), "previous") << "a failure leaves the target as it was";
    EXPECT_FALSE(fs::exists(target_ + ".cvnvf-tmp"));
  }
}

// A read holds at most 1023 bytes; a line that fills them (its line end included or not)
// fails, so a beta line may be at most 1022 bytes long with its line end.
TEST_F(BetaTextTest, LineLengthBoundary) {
  const std::string e05 = source_ + " -- E05: Maximum line length exceeded";
  const std::string line1021(1021, 'x');
  const std::string line1022(1022, 'x');
  const std::string line1023(1023, 'x');

  ASSERT_TRUE(Convert(WithCrLf(kBetaHeader + line1021 + "\n" + "end\n"))) << error_.CStr();
  EXPECT_EQ(TargetText(), kV10Header + line1021 + "\n@end\n");

  // Without its line end, as the last line, 1022 bytes still fit.
  ASSERT_TRUE(Convert(WithCrLf(kBetaHeader) + line1022)) << error_.CStr();
  EXPECT_EQ(TargetText(), kV10Header + line1022);

  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader + line1022 + "\n")));
  EXPECT_EQ(error_.CStr(), e05);
  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader) + line1023));
  EXPECT_EQ(error_.CStr(), e05);
  // The rule counts bytes, so zero bytes cannot shorten a line.
  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader) + std::string(1022, '\0') + "\r\n"));
  EXPECT_EQ(error_.CStr(), e05);
}

TEST_F(BetaTextTest, CodeLineWithoutQuotedNameQuotesTheWholeLine) {
  const std::string e11 = source_ + " -- E11: Improper code block within file: \"";
  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader + "begin\n  Code Form1::Create\nend\n")));
  EXPECT_EQ(error_.CStr(), e11 + "  Code Form1::Create\\x0A\"");
  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader + "Code \"open only\n")));
  EXPECT_EQ(error_.CStr(), e11 + "Code \"open only\\x0A\"");
  // Control bytes in the line are shown as \xNN, a tab as it is.
  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader) + "\tCode \x1B[2J\x7F\r\r\n"));
  EXPECT_EQ(error_.CStr(), e11 + "\tCode \\x1B[2J\\x7F\\x0D\\x0A\"");
  EXPECT_FALSE(Convert(WithCrLf(kBetaHeader) + "Code"));
  EXPECT_EQ(error_.CStr(), e11 + "Code\"");
  EXPECT_FALSE(fs::exists(target_));
}

TEST_F(BetaTextTest, OpenFailuresNameTheFile) {
  const std::string missingDir = dir_ / "missing/form.nvf";
  const std::string e01 = " -- E01: Error opening file -- ";
  const std::string noFile = platform::ErrorText(expected::kMissingFile);
  const std::string noDirectory = platform::ErrorText(expected::kMissingDirectory);

  // Source missing: the source is named even though the target could be opened.
  EXPECT_FALSE(
      ConvertBetaText(platform::Directory::Working(), source_.c_str(), target_.c_str(), error_));
  EXPECT_EQ(error_.CStr(), source_ + e01 + noFile);
  // Both fail: the source is named.
  EXPECT_FALSE(
      ConvertBetaText(platform::Directory::Working(), source_.c_str(), missingDir.c_str(), error_));
  EXPECT_EQ(error_.CStr(), source_ + e01 + noFile);
  // Only the target fails: the target is named.
  WriteBytes(source_, WithCrLf(kBetaHeader));
  EXPECT_FALSE(
      ConvertBetaText(platform::Directory::Working(), source_.c_str(), missingDir.c_str(), error_));
  EXPECT_EQ(error_.CStr(), missingDir + e01 + noDirectory);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(TempDir::Read(source_), WithCrLf(kBetaHeader)) << "the source is never changed";
}

// A directory under the source's name is no file to read: it is refused when it is opened,
// and the target is left alone.
TEST_F(BetaTextTest, ADirectoryAtTheSourceIsRefusedWithE01) {
  fs::create_directory(source_);
  EXPECT_FALSE(
      ConvertBetaText(platform::Directory::Working(), source_.c_str(), target_.c_str(), error_));
  EXPECT_EQ(error_.CStr(), source_ + " -- E01: Error opening file -- " +
                               platform::ErrorText(expected::kDirectoryNotAFile));
  EXPECT_FALSE(fs::exists(target_));
}

// A write failure (a full file system) fails the conversion with E03 and leaves neither a file
// under the target's name nor the temporary file.
TEST(BetaTextWrite, FullFileSystemIsE03) {
  RUN_ON_TINY_FILE_SYSTEM(full);
  TempDir sources;
  std::string beta = kBetaHeader;
  for (int i = 0; i < 4000; ++i)
    beta += "  Caption \"a line long enough to fill the disk\";\n";
  const std::string source = sources.Write("form.$vf", WithCrLf(beta));
  const std::string target = full + "/form.nvf";
  WString error;
  EXPECT_FALSE(
      ConvertBetaText(platform::Directory::Working(), source.c_str(), target.c_str(), error));
  EXPECT_EQ(error.CStr(), target + " -- E03: Error writing --  -- " + std::strerror(ENOSPC));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".cvnvf-tmp"));
}

}  // namespace
