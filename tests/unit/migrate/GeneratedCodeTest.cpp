/*
 * Checks the clean-up of generated code in trees read from a version 1.0 file. FixGeneratedCode
 * removes code blocks by the form of their name or because a GencodeFunction item names them, and
 * rewrites certain lines in the Create, Destroy and Paint handlers through rules like those tested
 * on ReplaceLines. The small helpers build trees in memory and flatten names, tags and lines into
 * string lists, so one comparison covers both content and order. The last test sends a file
 * through loading, clean-up and writing, and compares the written bytes.
 */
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

constexpr SaveVersion kVersion10{1, 0};

// This is the line left when the return statement stood alone. Its indentation of four blanks is
// fixed and does not follow the line it replaces: a return indented by a tab ends up as this text
// too.
const char* const kReturnFalse = "    return( FALSE ); // previously:// return( TRUE );";

using Lines = std::vector<std::string>;

// A null name leaves the block without one, which differs from an empty name. The line list is set
// even when it is empty, and LinesOf relies on that.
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
    // The marker keeps a block without a name apart from one whose name is empty.
    names.push_back(name != nullptr ? name->CStr() : "<none>");
  }
  return names;
}

// Lists direct children only. A test that needs a deeper level calls it again on the child block.
std::vector<std::string> ItemTags(const SaveBlock& block) {
  std::vector<std::string> tags;
  for (int i = 0; i < block.ItemCount(); ++i)
    tags.push_back(block.ItemAt(i)->GetTag().CStr());
  return tags;
}

// The block must have a line list, since GetLines is dereferenced without a check.
Lines LinesOf(const SaveCode& code) {
  Lines lines;
  for (int i = 0; i < code.GetLines()->Count(); ++i) {
    lines.push_back(code.GetLines()->At(i).CStr());
  }
  return lines;
}

TEST(FixGeneratedCode, NameForms) {
  SaveBlock root("Form");
  // A name is split at its first "::" into C and the rest. "A::B::Create" gives C "A" and the rest
  // "B::Create", which is not "Create", so the block stays. In "Form1::Form1" the rest equals C,
  // which is the constructor's form. The first seven names are removed, the other nine kept.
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
    // Both lines would change in a Create handler. Finding them unchanged in a kept block shows
    // that its name was not taken for such a handler, which matters most for
    // "Form1::Form1_Created".
    root.AppendCode(MakeCode(name, {"  InitializeForm();", "  return( TRUE );"}));
  }
  root.AppendCode(MakeCode(nullptr, {"return( TRUE );"}));

  EXPECT_TRUE(FixGeneratedCode(root, kVersion10));
  EXPECT_EQ(
      CodeNames(root),
      (std::vector<std::string>{"Form1::Form1_Close", "A::B::Create", "Form1::create",
                                "Form1::Form2", "Form1::~Form2", "Form1::Form1_Created",
                                "Form1::Form1::Form1", "Create", "Other::OtherHandler", "<none>"}));
  // The loop leaves out the last block, the one without a name, because it was given a single line
  // of its own.
  for (int i = 0; i < root.CodeCount() - 1; ++i) {
    EXPECT_EQ(LinesOf(*root.CodeAt(i)), (Lines{"  InitializeForm();", "  return( TRUE );"}))
        << CodeNames(root)[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(LinesOf(*root.CodeAt(root.CodeCount() - 1)), (Lines{"return( TRUE );"}));
}

// Each row is a handler holding one line, fixed by the pass. A line holding a searched text alone
// (among blanks and tabs) is replaced whole; on a line with other code only the text changes.
TEST(FixGeneratedCode, HandlerLineRules) {
  // The note goes to the end of the line and is added once, even when two returns on that line
  // were changed.
  const char* const note = " // previously:// return( TRUE );";
  // The call must match to the blank: the row that writes "WPaintEventData*" without the blank
  // before the star keeps its line.
  const std::string paint = "OlePaint( *((WPaintEventData *)event)->canvas );";
  struct Row {
    const char* handler;
    std::string line;
    std::string expected;
  };
  // The handler's ending picks the rules. _Create loses InitializeForm calls and _Destroy loses
  // UninitializeContainer calls, and both turn the return value to FALSE. _Paint loses the
  // OlePaint call but keeps its returns, and _Close is left alone. Where a call is cut out of
  // other code, the blanks on both sides stay, so "x = 1; InitializeForm(); y = 2;" keeps two
  // blanks in the middle.
  const Row rows[] = {
      {"_Create", "    InitializeForm();", ""},
      {"_Create", " \t InitializeForm();\t ", ""},
      {"_Create", "InitializeForm(); SetupMenus();", " SetupMenus();"},
      {"_Create", "  x = 1; InitializeForm(); y = 2;", "  x = 1;  y = 2;"},
      {"_Create", "  InitializeForm(); InitializeForm();", "   "},
      {"_Create", "  InitializeForm(); \\", "   \\"},
      {"_Create", "  InitializeForm( );", "  InitializeForm( );"},
      {"_Create", "\treturn( TRUE );  ", kReturnFalse},
      {"_Create", "    if( source == NULL ) return( TRUE );",
       std::string("    if( source == NULL ) return( FALSE );") + note},
      {"_Create", "  return( TRUE ); Cleanup();",
       std::string("  return( FALSE ); Cleanup();") + note},
      {"_Create", "  return( TRUE ); return( TRUE );",
       std::string("  return( FALSE ); return( FALSE );") + note},
      {"_Create", "  return( TRUE ); // done", std::string("  return( FALSE ); // done") + note},
      // A macro's continued line keeps its backslash last: no note is appended.
      {"_Create", "  if( ok ) return( TRUE ); \\", "  if( ok ) return( FALSE ); \\"},
      {"_Create", "  if( ok ) return( TRUE ); \\ \t", "  if( ok ) return( FALSE ); \\ \t"},
      {"_Create", "  \\ return( TRUE );", std::string("  \\ return( FALSE );") + note},
      {"_Create", "  return(TRUE);", "  return(TRUE);"},
      // The calls go first: a return left alone by them is then replaced whole.
      {"_Create", "  InitializeForm(); return( TRUE );", kReturnFalse},
      {"_Create", "  InitializeForm(); if( ok ) return( TRUE );",
       std::string("   if( ok ) return( FALSE );") + note},
      {"_Create", "  UninitializeContainer(); return( TRUE );",
       std::string("  UninitializeContainer(); return( FALSE );") + note},
      {"_Create", "  " + paint, "  " + paint},
      {"_Destroy", "  UninitializeContainer();", ""},
      {"_Destroy", "  UninitializeContainer(); Release();", "   Release();"},
      {"_Destroy", "  if( ok ) return( TRUE );", std::string("  if( ok ) return( FALSE );") + note},
      {"_Destroy", "  return( TRUE );", kReturnFalse},
      {"_Destroy", "  InitializeForm(); x();", "  InitializeForm(); x();"},
      {"_Paint", "  " + paint, ""},
      {"_Paint", "  Erase(); " + paint + " Draw();", "  Erase();  Draw();"},
      {"_Paint", "  OlePaint( *((WPaintEventData*)event)->canvas );",
       "  OlePaint( *((WPaintEventData*)event)->canvas );"},
      {"_Paint", "  if( ok ) return( TRUE );", "  if( ok ) return( TRUE );"},
      {"_Paint", "  return( TRUE );", "  return( TRUE );"},
      {"_Close", "  InitializeForm(); if( ok ) return( TRUE );",
       "  InitializeForm(); if( ok ) return( TRUE );"},
  };
  for (const Row& row : rows) {
    const std::string name = std::string("Form1::Form1") + row.handler;
    SCOPED_TRACE(name + ": " + row.line);
    SaveBlock root("Form");
    // The braces around the line show that a line emptied by a rule remains as an empty line: the
    // block still has three lines afterwards.
    root.AppendCode(MakeCode(name.c_str(), {"{", row.line, "}"}));
    EXPECT_TRUE(FixGeneratedCode(root, kVersion10));
    // Handlers are rewritten, not removed. The assertion also keeps the next line from reading a
    // block that is not there.
    ASSERT_EQ(root.CodeCount(), 1);
    EXPECT_EQ(LinesOf(*root.CodeAt(0)), (Lines{"{", row.expected, "}"}));
  }
}

// The pass reads the direct children of the blocks directly under the root. An item in the root
// itself or one level deeper stays, and so does the function it names.
TEST(FixGeneratedCode, GencodeFunctionItems) {
  SaveBlock root("Form");
  root.AppendItem(MakeText("GencodeFunction", "Form1::AtRoot"));  // not looked at
  root.AppendItem(MakeText("Caption", "Main"));
  auto object = std::make_unique<SaveBlock>("Object");
  object->AppendItem(MakeText("Name", "Button1"));
  object->AppendItem(MakeText("GencodeFunction", "Form1::Setup"));
  // No code block has this name and the item is not quoted text, yet the item is removed like the
  // others.
  object->AppendItem(MakeText("GencodeFunction", "Form1::Missing", SaveItemType::Ident));
  object->AppendItem(MakeText("gencodefunction", "Form1::Keep"));  // tag compared exactly
  auto inner = std::make_unique<SaveBlock>("Object");
  inner->AppendItem(MakeText("GencodeFunction", "Form1::Deep"));  // not looked at
  object->AppendItem(std::move(inner));
  auto noText = std::make_unique<SaveItem>("GencodeFunction");
  noText->SetInt(7);  // no text: names the empty function
  object->AppendItem(std::move(noText));
  root.AppendItem(std::move(object));
  // A block without children has nothing to remove and has to pass through unchanged.
  root.AppendItem(std::make_unique<SaveBlock>("Empty"));

  // "Form1::Setup" occurs twice to show that removal does not stop at the first match. None of
  // these names has a form that would be removed by itself, so each loss comes from an item.
  for (const char* name : {"Form1::Setup", "Form1::AtRoot", "Form1::Setup", "Form1::Keep",
                           "Form1::Deep", "", "Form1::Form1_Close"}) {
    root.AppendCode(MakeCode(name, {"x;"}));
  }

  EXPECT_TRUE(FixGeneratedCode(root, kVersion10));
  // Both code blocks named by the item go, and so does the one with the empty name.
  EXPECT_EQ(CodeNames(root), (std::vector<std::string>{"Form1::AtRoot", "Form1::Keep",
                                                       "Form1::Deep", "Form1::Form1_Close"}));
  EXPECT_EQ(ItemTags(root),
            (std::vector<std::string>{"GencodeFunction", "Caption", "Object", "Empty"}));
  const SaveBlock* kept = root.ItemAt(2)->AsBlock();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(ItemTags(*kept), (std::vector<std::string>{"Name", "gencodefunction", "Object"}));
  EXPECT_EQ(ItemTags(*kept->ItemAt(2)->AsBlock()), (std::vector<std::string>{"GencodeFunction"}));
}

// Only trees read from a version 1.0 file are touched.
TEST(FixGeneratedCode, OtherVersionsUnchanged) {
  // The pair {0, 10} shows that both parts of the version count on their own: joined as major * 10
  // + minor it would give 10, the same as version 1.0.
  for (const SaveVersion version :
       {SaveVersion{1, 1}, SaveVersion{1, 2}, SaveVersion{0, 10}, SaveVersion{0, 0}}) {
    SaveBlock root("Form");
    // The tree offers work to each rule: an item that names a function, a constructor, and a
    // Create handler with a line to empty. An unchanged tree therefore means that the version
    // alone stopped the pass.
    auto object = std::make_unique<SaveBlock>("Object");
    object->AppendItem(MakeText("GencodeFunction", "Form1::Setup"));
    root.AppendItem(std::move(object));
    root.AppendCode(MakeCode("Form1::Setup"));
    root.AppendCode(MakeCode("Form1::Form1"));
    root.AppendCode(MakeCode("Form1::Form1_Create", {"InitializeForm();"}));

    EXPECT_FALSE(FixGeneratedCode(root, version));
    EXPECT_EQ(CodeNames(root),
              (std::vector<std::string>{"Form1::Setup", "Form1::Form1", "Form1::Form1_Create"}));
    EXPECT_EQ(root.ItemAt(0)->AsBlock()->ItemCount(), 1);
    EXPECT_EQ(LinesOf(*root.CodeAt(2)), (Lines{"InitializeForm();"}));
  }
}

TEST(ReplaceLines, AloneOrInPlace) {
  // The three texts are, in order, the whole new line for a text standing alone, the text put in
  // place of a match among other code, and the text appended to such a line. Making them distinct
  // lets each result show which of them was used.
  const LineReplacement marked = {"WHOLE", "r", "!"};
  struct Row {
    const char* searched;
    // The row holds a reference, so both replacements have to be declared before the table and
    // live as long as it does.
    const LineReplacement& replacement;
    const char* line;
    const char* expected;
  };
  // With all three texts left at their empty defaults the replacement deletes: a lone match
  // empties its line, and other matches are cut out with nothing appended.
  const LineReplacement emptying;
  // "TRUETRUE" does not count as standing alone, since each match has other text beside it. Both
  // are replaced and one "!" follows, giving "rr!". In the row ending with a backslash the "!" is
  // left out, so the backslash stays last.
  const Row rows[] = {
      {"TRUE", marked, "TRUE", "WHOLE"},
      {"TRUE", marked, " \t TRUE\t", "WHOLE"},
      {"TRUE", marked, "a TRUE b", "a r b!"},
      {"TRUE", marked, "TRUETRUE", "rr!"},
      {"TRUE", marked, "xTRUEx \\", "xrx \\"},
      {"TRUE", marked, "true", "true"},  // with letter case
      {"TRUE", marked, "", ""},
      {"TRUE", emptying, "  TRUE ", ""},
      {"TRUE", emptying, "aTRUE b TRUE", "a b "},
      {"", marked, "any", "any"},  // an empty searched text matches nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.searched) + " in \"" + row.line + "\"");
    auto code = MakeCode("A::B", {row.line});
    ReplaceLines(*code, row.searched, row.replacement);
    EXPECT_EQ(LinesOf(*code), Lines{row.expected});
  }

  // A block without a line list is accepted, and the call does not create a list for it.
  SaveCode noLines;
  ReplaceLines(noLines, "x", marked);
  EXPECT_EQ(noLines.GetLines(), nullptr);
}

// The rewritten beta form, loaded as the P step loads it (the load gives version 1.0 with the
// tree), fixed and written: constructor, destructor and the function its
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
    // The parser's result and its error count are checked separately, so a tree from a load that
    // reported errors does not reach the comparison.
    ASSERT_EQ(state.ErrorCount(), 0);
    SaveBlock& root = *state.Root();
    // The version comes from the loaded file, so this call also depends on the loader having
    // recognised it as 1.0.
    EXPECT_TRUE(FixGeneratedCode(root, state.Version()));
    SaveNVFile writer;
    ASSERT_TRUE(writer.Open(written.c_str()));
    // WriteBlockBody writes what is inside the root, so the root's own opening and closing are
    // written around it by hand.
    writer.BeginBlock(root.GetTag().CStr(), root.GetString()->CStr());
    WriteBlockBody(root, writer);
    writer.EndBlock();
    // The file has to be closed before it is read back below, or buffered output could be missing
    // from the comparison.
    ASSERT_TRUE(writer.Close());
  }
  std::string expected;
  // The writer ends lines with a carriage return and a line feed, while the fixture has the line
  // feed alone. Each "\n" of the fixture is therefore expected as "\r\n".
  for (char c : TempDir::Read(fixtures + "form.p-step")) {
    if (c == '\n')
      expected += '\r';
    expected += c;
  }
  EXPECT_EQ(TempDir::Read(written), expected);
}

}  // namespace
