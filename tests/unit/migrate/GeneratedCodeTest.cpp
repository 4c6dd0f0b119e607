#include "migrate/GeneratedCode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "reader/DataLoad.h"
#include "reader/LoadNVFile.h"
#include "support/TempDir.h"
#include "writer/SaveNVFile.h"
#include "writer/SaveWriter.h"

namespace {

// Answers a fixed format version, as the reader's parse state would for a loaded file.
class FixedVersion : public VersionSource {
 public:
  explicit FixedVersion(SaveVersion version) : version_(version) {}
  SaveVersion FormatVersion() const override { return version_; }

 private:
  SaveVersion version_;
};

const FixedVersion kVersion10({1, 0});
const FixedVersion kVersion11({1, 1});

const char* const kReturnFalse = "    return( FALSE ); // previously:// return( TRUE );";

using Lines = std::vector<std::string>;

std::unique_ptr<SaveCode> MakeCode(const char* name, const Lines& lines = {}) {
  auto code = std::make_unique<SaveCode>();
  if (name != nullptr)
    code->SetName(std::make_unique<WString>(name));
  auto list = std::make_unique<WStringList>();
  for (const std::string& line : lines)
    list->Append(WString(line.c_str()));
  code->SetLines(std::move(list));
  return code;
}

std::unique_ptr<SaveItem> MakeText(const char* tag, const char* text,
                                   SaveItemType type = SaveItemType::QuotedString) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetString(std::make_unique<WString>(text));
  item->SetType(type);
  return item;
}

std::vector<std::string> CodeNames(const SaveBlock& root) {
  std::vector<std::string> names;
  for (int i = 0; i < root.CodeCount(); ++i) {
    const WString* name = root.CodeAt(i)->GetName();
    names.push_back(name != nullptr ? name->CStr() : "<none>");
  }
  return names;
}

std::vector<std::string> ItemTags(const SaveBlock& block) {
  std::vector<std::string> tags;
  for (int i = 0; i < block.ItemCount(); ++i)
    tags.push_back(block.ItemAt(i)->GetTag().CStr());
  return tags;
}

Lines LinesOf(const SaveCode& code) {
  Lines lines;
  for (int i = 0; i < code.GetLines()->Count(); ++i) {
    lines.push_back(code.GetLines()->At(i).CStr());
  }
  return lines;
}

TEST(FixGeneratedCode, NameForms) {
  SaveBlock root(&kVersion10, "Form");
  for (const char* name : {
           "Form1::Form1",             // constructor: removed
           "Form1::~Form1",            // destructor: removed
           "Form1::Create",            // removed
           "Form1::InitializeForm",    // removed
           "Form1::__initializeForm",  // removed
           "Form1::__DDXGetDefault",   // removed
           "::Create",                 // empty class part: removed
           "Form1::Form1_Close",       // kept, lines untouched
           "A::B::Create",             // C is "A": no form matches
           "Form1::create",            // forms are compared with letter case
           "Form1::Form2",             // not the constructor's form
           "Form1::~Form2",            // not the destructor's form
           "Form1::Form1_Created",     // longer than a handler's form
           "Form1::Form1::Form1",      // the rest after C is "Form1::Form1"
           "Create",                   // no "::"
           "Other::OtherHandler",      // any other name
       }) {
    root.AppendCode(MakeCode(name, {"  InitializeForm();", "  return( TRUE );"}));
  }
  root.AppendCode(MakeCode(nullptr, {"return( TRUE );"}));

  EXPECT_TRUE(FixGeneratedCode(root));
  EXPECT_EQ(
      CodeNames(root),
      (std::vector<std::string>{"Form1::Form1_Close", "A::B::Create", "Form1::create",
                                "Form1::Form2", "Form1::~Form2", "Form1::Form1_Created",
                                "Form1::Form1::Form1", "Create", "Other::OtherHandler", "<none>"}));
  for (int i = 0; i < root.CodeCount() - 1; ++i) {
    EXPECT_EQ(LinesOf(*root.CodeAt(i)), (Lines{"  InitializeForm();", "  return( TRUE );"}))
        << CodeNames(root)[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(LinesOf(*root.CodeAt(root.CodeCount() - 1)), (Lines{"return( TRUE );"}));
}

TEST(FixGeneratedCode, HandlerRules) {
  const Lines handler = {
      "{",
      "  x = 1; InitializeForm(); y = 2;",
      "  InitializeForm( );",
      "\tif( ok ) return( TRUE );",
      "  return(TRUE);",
      "  UninitializeContainer();",
      "  OlePaint( *((WPaintEventData *)event)->canvas );",
      "  OlePaint( *((WPaintEventData*)event)->canvas );",
      "  return( TRUE ); return( TRUE );",
      // the emptying runs before the return fix-up
      "  InitializeForm(); return( TRUE );",
      "  UninitializeContainer(); return( TRUE );",
      "}",
  };
  struct RuleCase {
    const char* name;
    Lines expected;
  };
  const RuleCase cases[] = {
      {"Form1::Form1_Create",
       {"{", "", "  InitializeForm( );", kReturnFalse, "  return(TRUE);",
        "  UninitializeContainer();", "  OlePaint( *((WPaintEventData *)event)->canvas );",
        "  OlePaint( *((WPaintEventData*)event)->canvas );", kReturnFalse, "", kReturnFalse, "}"}},
      {"Form1::Form1_Destroy",
       {"{", "  x = 1; InitializeForm(); y = 2;", "  InitializeForm( );", kReturnFalse,
        "  return(TRUE);", "", "  OlePaint( *((WPaintEventData *)event)->canvas );",
        "  OlePaint( *((WPaintEventData*)event)->canvas );", kReturnFalse, kReturnFalse, "", "}"}},
      {"Form1::Form1_Paint",
       {"{", "  x = 1; InitializeForm(); y = 2;", "  InitializeForm( );",
        "\tif( ok ) return( TRUE );", "  return(TRUE);", "  UninitializeContainer();", "",
        "  OlePaint( *((WPaintEventData*)event)->canvas );", "  return( TRUE ); return( TRUE );",
        "  InitializeForm(); return( TRUE );", "  UninitializeContainer(); return( TRUE );", "}"}},
      {"Form1::Form1_Close", handler},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    SaveBlock root(&kVersion10, "Form");
    root.AppendCode(MakeCode(c.name, handler));
    EXPECT_TRUE(FixGeneratedCode(root));
    ASSERT_EQ(root.CodeCount(), 1);
    EXPECT_EQ(LinesOf(*root.CodeAt(0)), c.expected);
  }
}

TEST(FixGeneratedCode, GencodeFunctionItems) {
  SaveBlock root(&kVersion10, "Form");
  root.AppendItem(MakeText("GencodeFunction", "Form1::AtRoot"));  // not looked at
  root.AppendItem(MakeText("Caption", "Main"));
  auto object = std::make_unique<SaveBlock>(&kVersion10, "Object");
  object->AppendItem(MakeText("Name", "Button1"));
  object->AppendItem(MakeText("GencodeFunction", "Form1::Setup"));
  object->AppendItem(MakeText("GencodeFunction", "Form1::Missing", SaveItemType::Ident));
  object->AppendItem(MakeText("gencodefunction", "Form1::Keep"));  // tag compared exactly
  auto inner = std::make_unique<SaveBlock>(&kVersion10, "Object");
  inner->AppendItem(MakeText("GencodeFunction", "Form1::Deep"));  // not looked at
  object->AppendItem(std::move(inner));
  auto noText = std::make_unique<SaveItem>("GencodeFunction");
  noText->SetInt(7);  // no text: names the empty function
  object->AppendItem(std::move(noText));
  root.AppendItem(std::move(object));
  root.AppendItem(std::make_unique<SaveBlock>(&kVersion10, "Empty"));

  for (const char* name : {"Form1::Setup", "Form1::AtRoot", "Form1::Setup", "Form1::Keep",
                           "Form1::Deep", "", "Form1::Form1_Close"}) {
    root.AppendCode(MakeCode(name, {"x;"}));
  }

  EXPECT_TRUE(FixGeneratedCode(root));
  // Both code blocks named by the item go, and so does the one with the empty name.
  EXPECT_EQ(CodeNames(root), (std::vector<std::string>{"Form1::AtRoot", "Form1::Keep",
                                                       "Form1::Deep", "Form1::Form1_Close"}));
  EXPECT_EQ(ItemTags(root),
            (std::vector<std::string>{"GencodeFunction", "Caption", "Object", "Empty"}));
  const auto& kept = static_cast<const SaveBlock&>(*root.ItemAt(2));
  EXPECT_EQ(ItemTags(kept), (std::vector<std::string>{"Name", "gencodefunction", "Object"}));
  EXPECT_EQ(ItemTags(static_cast<const SaveBlock&>(*kept.ItemAt(2))),
            (std::vector<std::string>{"GencodeFunction"}));
}

// Only trees read from a version 1.0 file are touched.
TEST(FixGeneratedCode, OtherVersionsUnchanged) {
  const FixedVersion version12({1, 2});
  const FixedVersion version0({0, 10});
  for (const VersionSource* source :
       std::initializer_list<const VersionSource*>{&kVersion11, &version12, &version0, nullptr}) {
    SaveBlock root(source, "Form");
    auto object = std::make_unique<SaveBlock>(source, "Object");
    object->AppendItem(MakeText("GencodeFunction", "Form1::Setup"));
    root.AppendItem(std::move(object));
    root.AppendCode(MakeCode("Form1::Setup"));
    root.AppendCode(MakeCode("Form1::Form1"));
    root.AppendCode(MakeCode("Form1::Form1_Create", {"InitializeForm();"}));

    EXPECT_FALSE(FixGeneratedCode(root));
    EXPECT_EQ(CodeNames(root),
              (std::vector<std::string>{"Form1::Setup", "Form1::Form1", "Form1::Form1_Create"}));
    EXPECT_EQ(static_cast<const SaveBlock&>(*root.ItemAt(0)).ItemCount(), 1);
    EXPECT_EQ(LinesOf(*root.CodeAt(2)), (Lines{"InitializeForm();"}));
  }
}

TEST(ReplaceLines, WholeLinesWithLetterCase) {
  auto code = MakeCode("A::B", {"a TRUE b", "true", "TRUE", "", "xTRUEx"});
  ReplaceLines(*code, "TRUE", "R");
  EXPECT_EQ(LinesOf(*code), (Lines{"R", "true", "R", "", "R"}));
  ReplaceLines(*code, "R", nullptr);
  EXPECT_EQ(LinesOf(*code), (Lines{"", "true", "", "", ""}));

  SaveCode noLines;
  ReplaceLines(noLines, "x", "y");
  EXPECT_EQ(noLines.GetLines(), nullptr);
}

// The rewritten beta form, loaded as the P step loads it (its tree answers version 1.0 through
// the parse state), fixed and written: constructor, destructor and the function its
// GencodeFunction item names are gone, the item too, and the handlers are fixed.
TEST(FixGeneratedCode, LoadedBetaForm) {
  const std::string fixtures = CVNVF_SOURCE_DIR "/tests/fixtures/beta/";
  TempDir dir;
  const std::string written = dir / "form.nvf";
  {
    LoadNVFile loader;
    ASSERT_TRUE(loader.Open((fixtures + "form.s-step").c_str()));
    DataLoad state;
    state.SetLexer(&loader);
    ASSERT_EQ(Parse(state), 0);
    ASSERT_EQ(state.ErrorCount(), 0);
    SaveBlock& root = *state.Root();
    EXPECT_TRUE(FixGeneratedCode(root));
    SaveNVFile writer;
    ASSERT_TRUE(writer.Open(written.c_str()));
    writer.BeginBlock(root.GetTag().CStr(), root.GetString()->CStr());
    WriteBlockBody(root, writer);
    writer.EndBlock();
    ASSERT_TRUE(writer.Close());
  }
  std::string expected;
  for (char c : TempDir::Read(fixtures + "form.p-step")) {
    if (c == '\n')
      expected += '\r';
    expected += c;
  }
  EXPECT_EQ(TempDir::Read(written), expected);
}

}  // namespace
