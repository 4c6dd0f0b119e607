// The canonical layout on exact bytes: small trees written through SaveNVFile into a real file
// (line ends stored as carriage return + line feed).
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "support/TempDir.h"
#include "unit/writer/WriterTestSupport.h"
#include "writer/SaveNVFile.h"

namespace writer_test {
namespace {

// These tests build small save trees, write them with WriteRootBlock and compare the complete
// output with the expected text. The table cases go through WriteTreeToFile, which uses a real
// file in a temporary directory; the later tests use a RecordingWriter, whose text has bare line
// feeds and keeps the header apart. WriteTreeToFile must close the writer before it reads, because
// the file stands under its name only after Close. The depth has to be back at 0 by then, which
// shows that every block begun was also ended.
std::string WriteTreeToFile(const SaveBlock& root) {
  TempDir dir;
  const std::string path = dir / "form.wxf";
  SaveNVFile writer;
  EXPECT_TRUE(writer.Open(path.c_str()));
  WriteRootBlock(root, writer);
  EXPECT_EQ(writer.Depth(), 0);
  EXPECT_TRUE(writer.Close());
  return TempDir::Read(path);
}

struct LayoutCase {
  const char* name;
  // A function rather than a finished tree: the test parameters are copied, and a unique_ptr
  // cannot be.
  std::function<std::unique_ptr<SaveBlock>()> build;
  // Copies of a case share the array behind this list. It lives as long as kLayoutCases does, so
  // the cases must stay in an object of static storage; a case built as a temporary would leave
  // its copies with a dangling list.
  std::initializer_list<std::string> lines;
};

// GoogleTest finds this overload by its name and prints the case name in messages instead of the
// raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

// Has to stand before kLayoutCases, whose initialisers copy it: objects of one source file are
// initialised in the order of their definitions.
const std::string kHeader = "Save Format v1.3";

const LayoutCase kLayoutCases[] = {
    {"EmptyRoot", [] { return MakeBlock("Form"); }, {kHeader, "@begin Form", "@end;"}},
    {"RootTagAsStoredWithValue",
     [] { return MakeBlock("form", "Main Form"); },
     {kHeader, "@begin form \"Main Form\"", "@end;"}},
    {"ScalarItemsByType",
     [] {
       // One item of each scalar type, with the limits that matter: INT_MIN needs all its digits,
       // and an empty text shows the difference between the two string types. A quoted string
       // keeps its quotes (Caption ""), while an empty identifier leaves just the blank before the
       // semicolon.
       auto root = MakeBlock("Form");
       root->AppendItem(MakeRect("designrect", 0, 0, 100, 50));
       root->AppendItem(MakePair("Position", -3, 7));
       root->AppendItem(MakeBool("IsOpen", true));
       root->AppendItem(MakeBool("Checked", false));
       root->AppendItem(MakeInt("TabIndex", -5));
       root->AppendItem(MakeInt("ResID", INT_MIN));
       root->AppendItem(MakeIdent("Type", "WDialog"));
       root->AppendItem(MakeQuoted("Caption", ""));
       root->AppendItem(MakeIdent("Name", ""));
       return root;
     },
     {kHeader, "@begin Form", " DesignRect 0,0,100,50;", " Position -3,7;", " IsOpen 1;",
      " Checked 0;", " TabIndex -5;", " ResID -2147483648;", " Type WDialog;", " Caption \"\";",
      " Name ;", "@end;"}},
    {"KnownTagsNormalisedUnknownVerbatim",
     [] {
       // The root's tag is the exception to the normalising: FORM stays as stored, while oBJECT
       // below it becomes Object.
       auto root = MakeBlock("FORM");
       root->AppendItem(MakeInt("TABINDEX", 1));
       root->AppendItem(MakeInt("res_string", 2));
       root->AppendItem(MakeInt("myOddTag", 3));
       root->AppendItem(MakeInt("zzzzzzzz", 4));
       root->AppendItem(MakeBlock("oBJECT", "x"));
       root->AppendItem(MakeBlock("SomeBlock"));
       return root;
     },
     {kHeader, "@begin FORM", " TabIndex 1;", " Res_String 2;", " myOddTag 3;", " zzzzzzzz 4;", "",
      " @begin Object \"x\"", " @end;", "", " @begin SomeBlock", " @end;", "@end;"}},
    {"NestingIndentAndEmptyLinesOnlyBeforeRootChildren",
     [] {
       // Each level indents by one blank, so LineNum in the third block gets three. The Item block
       // lies inside Object and therefore has no empty line before it.
       auto inner = MakeBlock("Item", "inner");
       inner->AppendItem(MakeInt("LineNum", 3));
       auto object = MakeBlock("Object", "WDialog");
       object->AppendItem(MakeInt("TabIndex", 3));
       object->AppendItem(std::move(inner));
       // A lines item is written as a code block that starts at the left margin at any depth,
       // since its lines must come out without added indentation.
       object->AppendItem(MakeLinesItem("ClassContents", {"int a;", "@x"}));
       auto root = MakeBlock("Form", "MainForm");
       root->AppendItem(MakeInt("ItemCount", 1));
       root->AppendItem(std::move(object));
       root->AppendItem(MakeInt("LastResID", 9));
       return root;
     },
     {kHeader, "@begin Form \"MainForm\"", " ItemCount 1;", "", " @begin Object \"WDialog\"",
      "  TabIndex 3;", "  @begin Item \"inner\"", "   LineNum 3;", "  @end;",
      "@begin-code ClassContents", "", "int a;", "@@x", "", "@end-code;", " @end;", " LastResID 9;",
      "@end;"}},
    {"CodeBlocksAfterItemsLinesInPlace",
     [] {
       // The code block is appended first but comes out after all items, because the tree keeps
       // code apart from items. The cppprefix item is an ordinary root child and stays between
       // ItemCount and LastResID.
       auto root = MakeBlock("Form");
       root->AppendCode(MakeCode("MainForm", {"int x = 1;", "  @ one at-sign"}));
       root->AppendItem(MakeInt("ItemCount", 1));
       root->AppendItem(MakeLinesItem("cppprefix", {"#include <a>"}));
       root->AppendItem(MakeInt("LastResID", 2));
       // Without lines, the empty line after the begin line and the one before the end line still
       // appear, so two follow each other.
       root->AppendCode(MakeCode("", {}));
       return root;
     },
     {kHeader,
      "@begin Form",
      " ItemCount 1;",
      "",
      "@begin-code CPPPrefix",
      "",
      "#include <a>",
      "",
      "@end-code;",
      " LastResID 2;",
      "",
      "@begin-code Code \"MainForm\"",
      "",
      "int x = 1;",
      "  @@ one at-sign",
      "",
      "@end-code;",
      "",
      "@begin-code Code \"\"",
      "",
      "",
      "@end-code;",
      "@end;"}},
    {"CodeLinesEndsTrimmedAtSignsDoubled",
     [] {
       auto root = MakeBlock("Form");
       // Of the nine lines, the two blank ones at each end are dropped, and the empty one in the
       // middle stays. Just one at-sign is added, so "@@twice" gets three; without it "@end-code;"
       // in the text would look like the end of the block. A null name is written as an empty one.
       root->AppendCode(MakeCode(nullptr, {"", " \t ", "\t@end-code;", "@@twice", "", "\f@formfeed",
                                           "a @ b", "   ", ""}));
       return root;
     },
     {kHeader, "@begin Form", "", "@begin-code Code \"\"", "", "\t@@end-code;", "@@@twice", "",
      "\f@formfeed", "a @ b", "", "@end-code;", "@end;"}},
    {"QuotedEscapes",
     [] {
       auto root = MakeBlock("Form", "a\"b");
       // Control characters with a short escape use it; the other bytes outside printable ASCII
       // become three octal digits, so 0xe9 (233 = 3*64 + 5*8 + 1) is written as \351. The blank
       // and the tilde, the two ends of the printable range, stay as they are.
       root->AppendItem(MakeQuoted("Caption", "\a\b\t\n\v\f\r\"\\ ~\x01\x1f\x7f\xe9\xff"));
       return root;
     },
     {kHeader, "@begin Form \"a\\\"b\"",
      " Caption \"\\a\\b\\t\\n\\v\\f\\r\\\"\\\\ ~\\001\\037\\177\\351\\377\";", "@end;"}},
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, WritesExactBytes) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(WriteTreeToFile(*c.build()), FileLines(c.lines));
}

// GoogleTest accepts only unique names of letters, digits and underscores here, which binds the
// name of every new case.
INSTANTIATE_TEST_SUITE_P(Trees, LayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(WriterLayout, WritingDoesNotChangeTheTree) {
  auto root = MakeBlock("Form");
  root->AppendCode(MakeCode("c", {"", "x", " "}));
  root->AppendItem(MakeLinesItem("ClassContents", {"\t", "y", ""}));
  RecordingWriter writer;
  WriteRootBlock(*root, writer);
  // The blank lines are left out of the output only; a writer that trimmed the list itself would
  // leave one line here.
  EXPECT_EQ(root->CodeAt(0)->GetLines()->Count(), 3);
  EXPECT_EQ(root->ItemAt(0)->GetLines()->Count(), 3);
  EXPECT_EQ(root->ItemAt(0)->GetLines()->At(0), "\t");
}

TEST(WriterLayout, HeaderAndVersion) {
  RecordingWriter writer;
  EXPECT_EQ(writer.Major(), 1);
  EXPECT_EQ(writer.Minor(), 3);
  EXPECT_EQ(writer.Depth(), 0);
  EXPECT_EQ(writer.HeaderText(), "Save Format v1.3\n");
}

TEST(WriterLayout, IntListsAndChunksGoOutInOneCallEach) {
  RecordingWriter writer;
  writer.WriteRect("DesignRect", SaveRect{{1, -2, 3, 4}});
  writer.WriteQuoted(std::string(600, 'a').c_str());
  // The 600 characters are split into 251 and 349. A chunk with another after it ends in a plus
  // sign and a line feed; the last one has neither, as WriteQuoted writes the value and not the
  // end of the item line.
  ASSERT_EQ(writer.byteRuns.size(), 3u);  // the whole line, two chunks
  EXPECT_EQ(writer.byteRuns[0], "DesignRect 1,-2,3,4;\n");
  EXPECT_EQ(writer.byteRuns[1], "\"" + std::string(251, 'a') + "\"+\n");
  EXPECT_EQ(writer.byteRuns[2], "\"" + std::string(349, 'a') + "\"");
}

// A short item line is assembled and goes out in one call; one too long for that goes out in
// parts, with the same bytes. The sizes sit on both sides of the room a line is assembled in.
TEST(WriterLayout, ItemLinesTheSameWhetherAssembledOrInParts) {
  // The identifier line is size + 6 bytes long: two blanks of indent, a tag and text of size + 1
  // together, the blank between them, the semicolon and the line feed. Size 250 thus gives 256
  // bytes. The other two lines grow with the tag alone, by half as much.
  for (const std::size_t size : {0u, 1u, 240u, 249u, 250u, 251u, 252u, 253u, 300u, 1000u}) {
    SCOPED_TRACE(size);
    RecordingWriter writer;
    auto outer = MakeBlock("Form");
    auto inner = MakeBlock("Object");
    const std::string tag = "T" + std::string(size / 2, 't');
    const std::string text(size - size / 2, 'v');
    inner->AppendItem(MakeIdent(tag.c_str(), text.c_str()));
    auto rect = std::make_unique<SaveItem>(tag.c_str());
    rect->SetRect(SaveRect{{-2147483647 - 1, 2147483647, 0, -1}});
    inner->AppendItem(std::move(rect));
    inner->AppendItem(MakeInt(tag.c_str(), -2147483647 - 1));
    outer->AppendItem(std::move(inner));
    WriteRootBlock(*outer, writer);
    EXPECT_EQ(writer.text, "@begin Form\n\n @begin Object\n  " + tag + " " + text + ";\n  " + tag +
                               " -2147483648,2147483647,0,-1;\n  " + tag +
                               " -2147483648;\n @end;\n@end;\n");
  }
}

// An "@" after nothing but blanks and tabs is doubled in a code line, whatever the number of
// them and the line's length; after any other byte, or a zero byte, it stays single.
TEST(WriterLayout, CommandAtSignDoubledAfterBlanksAndTabsOnly) {
  // The at-sign comes after lead + 1 bytes. A line already longer than the wanted length is not
  // cut, so some combinations repeat the same line.
  for (const std::size_t lead : {0u, 1u, 2u, 7u, 14u, 15u, 16u, 17u, 20u}) {
    for (const std::size_t length : {1u, 10u, 15u, 16u, 17u, 24u, 40u}) {
      for (const char before : {' ', '\f', 'x', '\0'}) {
        std::string prefix;
        for (std::size_t i = 0; i < lead; ++i)
          prefix += i % 3 == 1 ? '\t' : ' ';
        const bool blanksOnly = before == ' ';
        prefix += before;
        std::string line = prefix + "@";
        if (line.size() < length)
          line += std::string(length - line.size(), 'c');
        SCOPED_TRACE(testing::Message() << "lead " << lead << ", length " << length << ", before "
                                        << static_cast<int>(before));
        auto root = MakeBlock("Form");
        auto code = MakeCode("F", {"x"});
        // Built from a byte count because the zero byte would end a C string early. The lines x
        // and y around it show that its neighbours are untouched.
        code->GetLines()->Append(WString::FromBytes(line.data(), static_cast<int>(line.size())));
        code->GetLines()->Append(WString("y"));
        root->AppendCode(std::move(code));
        RecordingWriter writer;
        WriteRootBlock(*root, writer);
        // The rest of the line begins with its own at-sign, so the added one makes two: "
        // @ccccccc" becomes "  @@ccccccc".
        const std::string written = blanksOnly ? prefix + "@" + line.substr(prefix.size()) : line;
        ASSERT_EQ(writer.text, "@begin Form\n\n@begin-code Code \"F\"\n\nx\n" + written +
                                   "\ny\n\n@end-code;\n@end;\n");
      }
    }
  }
}

// A NoType item is written with an empty value after a warning naming its own tag, printed as
// plain text even when it looks like a format.
TEST(WriterLayout, NoTypeWarning) {
  auto root = MakeBlock("Form");
  root->AppendItem(std::make_unique<SaveItem>("tabindex"));
  root->AppendItem(std::make_unique<SaveItem>("Odd%s%nTag"));
  RecordingWriter writer;
  ::testing::internal::CaptureStderr();
  WriteRootBlock(*root, writer);
  // The warnings come in item order and name the tag as stored, tabindex, while the written line
  // has the vocabulary's TabIndex.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "No type for tag tabindex!\nNo type for tag Odd%s%nTag!\n");
  EXPECT_EQ(writer.text, "@begin Form\n TabIndex ;\n Odd%s%nTag ;\n@end;\n");
}

}  // namespace
}  // namespace writer_test
