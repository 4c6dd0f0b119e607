/*
 * Writes small save files into a temporary directory, opens them with LoadNVFile and checks which
 * headers are accepted, which bytes reach the lexer and what the parser makes of them. For a
 * parse, the opened loader is attached to a DataLoad, Parse runs on that state, and errors and
 * tree are then read back from it. LoadErrors reduces a parse to its error positions, while
 * Outcome and Dump turn result, errors and tree into one string, so that two lexers can be
 * compared by plain equality. The last test needs no file and checks how load errors are rendered
 * as text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reader/DataLoad.h"
#include "reader/LoadNVFile.h"
#include "unit/reader/ReaderTestSupport.h"

namespace {

// Shows the current character, which the lexer keeps to itself.
class ProbeLoader : public LoadNVFile {
 public:
  // The chunk test needs this for the first character, which is already current after Open and
  // which NextChar would step over.
  int Current() const { return CurrentChar(); }
};

TEST(LoadNVFile, HeaderLine) {
  const struct {
    const char* name;
    // A std::string, since the case with a zero byte needs its explicit length of 17; a plain C
    // string would end after "Save".
    std::string header;
    bool opens;
    // Compared only when the file opens, so the refused headers leave it value-initialised.
    SaveVersion version;
  } cases[] = {
      {"current version", "Save Format v1.3\n", true, {1, 3}},
      {"text after the minor number", "Save Format v2.7 whatever\n", true, {2, 7}},
      {"blanks before the numbers", "Save Format v 1. 12\n", true, {1, 12}},
      {"no line end", "Save Format v1.0", true, {1, 0}},
      {"signed numbers as the C conversion takes them",
       "Save Format v+1.-1\n",
       true,
       {1, 0xFFFFFFFFu}},
      {"beta line", "Norva Save Format v1.0T\n", false, {}},
      {"no minor number", "Save Format v1\n", false, {}},
      {"blank before the dot", "Save Format v1 .3\n", false, {}},
      {"other letter case", "save format v1.3\n", false, {}},
      {"prefix only", "Save Format v\n", false, {}},
      {"zero byte in the prefix", std::string("Save\0Format v1.3\n", 17), false, {}},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body follows the header directly. For "no line end" the first line on disk is therefore
    // "Save Format v1.0@begin F", and it still opens as 1.0 because text after the minor number is
    // ignored.
    const std::string path = dir.Write("h" + std::to_string(n++), c.header + "@begin F\n@end;\n");
    LoadNVFile loader;
    ASSERT_EQ(loader.Open(path.c_str()), c.opens);
    if (c.opens) {
      EXPECT_EQ(loader.FormatVersion(), c.version);
    }
  }
}

TEST(LoadNVFile, MissingAndEmptyFilesDoNotOpen) {
  TempDir dir;
  LoadNVFile missing;
  EXPECT_FALSE(missing.Open(dir.Path("absent").c_str()));
  LoadNVFile empty;
  EXPECT_FALSE(empty.Open(dir.Write("empty", "").c_str()));
  LoadNVFile ctrlZ;  // Ctrl-Z ends the input before anything was read
  EXPECT_FALSE(ctrlZ.Open(dir.Write("ctrlz", "\x1aSave Format v1.3\n").c_str()));
}

// The parse of a file that opens: its errors as "code@line:column".
std::vector<std::string> LoadErrors(const std::string& path, int* result = nullptr) {
  LoadNVFile loader;
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(loader.Open(path.c_str()));
  DataLoad state;
  state.SetLexer(&loader);
  const int parsed = Parse(state);
  if (result != nullptr)
    *result = parsed;
  std::vector<std::string> out;
  for (int i = 0; i < state.ErrorCount(); ++i) {
    const LoadError& e = state.ErrorAt(i);
    out.push_back(std::to_string(e.Code()) + "@" + std::to_string(e.Line()) + ":" +
                  std::to_string(e.Column()));
  }
  return out;
}

TEST(LoadNVFile, BodyPositions) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> errors;
  } cases[] = {
      {"header only", "Save Format v1.3\n", {"0@2:0"}},
      {"header of 78 characters and its line end",
       "Save Format v1.3" + std::string(62, ' ') + "\n@begin F\n#\n@end;\n",
       {"1@3:1"}},
      {"header of 79 characters: its line end starts the body",
       "Save Format v1.3" + std::string(63, ' ') + "\n@begin F\n#\n@end;\n",
       {"1@4:1"}},
      {"header of 79 characters before a stored line end",
       "Save Format v1.3" + std::string(63, ' ') + "\r\n@begin F\r\n#\r\n@end;\r\n",
       {"1@4:1"}},
      {"carriage returns before line ends are dropped",
       "Save Format v1.3\r\n@begin F\r\n\t#\r\n@end;\r\n",
       {"1@3:9"}},
      {"a lone carriage return is whitespace",
       "Save Format v1.3\n@begin F\r#\n@end;\n",
       {"1@2:10"}},
      {"Ctrl-Z ends the input", "Save Format v1.3\n@begin F\n@end;\n\x1a garbage", {}},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadErrors(dir.Write("b" + std::to_string(n++), c.bytes)), c.errors);
  }
}

// The whole outcome of a parse as text: result, errors with their token texts, and the tree.
std::string Lines(const WStringList& lines) {
  // Brackets make empty lines and trailing blanks visible, and taking the length from ByteCount
  // keeps zero bytes inside a line.
  std::string out;
  for (int i = 0; i < lines.Count(); ++i)
    out += "[" +
           std::string(lines.At(i).CStr(), static_cast<std::size_t>(lines.At(i).ByteCount())) + "]";
  return out;
}
// Builds tag, type number in angle brackets, then whichever of string, integer, lines and children
// the item has. An integer item U of value 2 gives "U<3>2".
std::string Dump(const SaveItem& item) {
  std::string out = item.GetTag().CStr();
  out += "<" + std::to_string(static_cast<int>(item.GetType())) + ">";
  if (const WString* text = item.GetString())
    out += "\"" + std::string(text->CStr(), static_cast<std::size_t>(text->ByteCount())) + "\"";
  if (item.GetType() == SaveItemType::Int)
    out += std::to_string(item.GetInt());
  if (const WStringList* lines = item.GetLines())
    out += Lines(*lines);
  if (const SaveBlock* block = item.AsBlock()) {
    out += "(";
    for (int i = 0; i < block->ItemCount(); ++i)
      out += Dump(*block->ItemAt(i)) + " ";
    // Code blocks are listed after the items, so the dump does not show how the two were
    // interleaved in the file.
    for (int i = 0; i < block->CodeCount(); ++i)
      out += "code " + std::string(block->CodeAt(i)->GetName()->CStr()) +
             Lines(*block->CodeAt(i)->GetLines()) + " ";
    out += ")";
  }
  return out;
}
std::string Outcome(LoadLexer& lexer) {
  DataLoad state;
  state.SetLexer(&lexer);
  std::string out = std::to_string(Parse(state));
  for (int i = 0; i < state.ErrorCount(); ++i) {
    // The token is appended as a C string, so it would be cut at a zero byte, unlike the strings
    // and lines in Dump.
    const LoadError& e = state.ErrorAt(i);
    out += " " + std::to_string(e.Code()) + "@" + std::to_string(e.Line()) + ":" +
           std::to_string(e.Column()) + ":[" + e.TokenText().CStr() + "]";
  }
  if (state.Root() != nullptr)
    out += " " + Dump(*state.Root());
  return out;
}

// A file whose line ends are stored as carriage return + line feed loads as its text-mode
// translation does (each carriage return before a line feed dropped, the input ended at a
// Ctrl-Z), read from memory.
TEST(LoadNVFile, StoredLineEndsLoadAsTheirTranslation) {
  using namespace std::string_literals;  // the bodies hold zero bytes
  const std::string bodies[] = {
      "@begin F \"v\"\r\n X 1;\r\n S \"a\rb\"+ \r\n \"c\";\r\n// note\r\n @begin G\r\n Y;\r\n "
      "@end;\r\n"
      "@begin-code Handler \"n\"\r\n\r\n  body\r\n\r\n@@x\r\n \t@@\r\nlone\rcr\r\n"
      "zero\0byte\r\n  \r\n@end-code;\r\n"
      "@begin-code Code \"c\" rest\r\nline\r\n @end-code ;\r\n@end;\r\n"s,
      "@begin F\r\nX \"ab\r\nY 1;\r\n@end;\r\n",
      "@begin F\r\nX \"a\\t\r\nY 1;\r\n@end;\r\n",
      "@begin F\r\nX \"\r\nY \"\\101\"\r\n;\r\n@end;\r\n",
      "@begin F\r\nX \"a\\\r\nb\";\r\n@end;\r\n",
      "@begin F\r\n@begin-code\r\nx\r\n@end-code;\r\n@end;\r\n",
      "@begin F\r\n@begin-code Code \"c\"\r\nline\r",
      "@begin F\r\n@begin-code Code \"c\"\r\nline\r\n",
      "@begin F\r\n@begin-code Lines\r\n@bad\r\n@end-code;\r\n@end;\r\n",
      "@begin F\r\nX 1;\r\n@end;\r\n\x1a\r\ngarbage",
      "@begin F\r\nX\r\n1;\r\n@end;\r",
      "\r\n\r\n",
  };
  TempDir dir;
  int n = 0;
  for (const std::string& bytes : bodies) {
    SCOPED_TRACE(n);
    std::string translated;
    // Does the translation independently of the loader. A carriage return goes only when a line
    // feed follows directly, so "\r\r\n" becomes "\r\n" and one at the very end stays.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
      if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
        translated.push_back(bytes[i]);
    }
    StringLexer memory(translated);
    LoadNVFile loader;
    ASSERT_TRUE(
        loader.Open(dir.Write("s" + std::to_string(n++), "Save Format v1.3\r\n" + bytes).c_str()));
    // Error positions are part of the outcome, so both lexers must give the body's first line the
    // same number, although only the loader has read a header line before it.
    EXPECT_EQ(Outcome(loader), Outcome(memory));
  }
}

// Of two carriage returns before a line feed, the first is text.
TEST(LoadNVFile, CarriageReturnBeforeAStoredLineEndIsText) {
  TempDir dir;
  LoadNVFile loader;
  ASSERT_TRUE(loader.Open(dir.Write("cr",
                                    "Save Format v1.3\r\n@begin F\r\n"
                                    "@begin-code Lines\r\ntwo\r\r\n@end-code;\r\n"
                                    "S \"ab\r\r\nT 1;\r\nU 2;\r\n@end;\r\n")
                              .c_str()));
  EXPECT_EQ(Outcome(loader), "0 2@6:3:[ab\r] F<2>(Lines<6>[two\r] U<3>2 )");
}

TEST(LoadNVFile, ChunksAreServedWhole) {
  TempDir dir;
  // Sizes just below, at and above 256 would show a byte lost or repeated at such a border. The
  // letters repeat every 26, which does not divide 256, so a misplaced piece of that length
  // changes the text.
  for (int size : {0, 1, 255, 256, 257, 512, 1000}) {
    SCOPED_TRACE(size);
    std::string body;
    for (int i = 0; i < size; ++i)
      body.push_back(static_cast<char>('a' + i % 26));
    const std::string path = dir.Write("c" + std::to_string(size), "Save Format v1.3\n" + body);
    ProbeLoader loader;
    ASSERT_TRUE(loader.Open(path.c_str()));
    std::string served;
    for (int c = loader.Current(); c != -1; c = loader.NextChar()) {
      served.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(served, body);
    // Reading on after the end must keep giving -1.
    EXPECT_EQ(loader.NextChar(), -1);
  }
}

TEST(LoadNVFile, LargeValuesLoad) {
  TempDir dir;
  const std::string big(10 * 1024 * 1024, 'v');
  const std::string path = dir.Write(
      "big", "Save Format v1.3\n@begin F\n" + std::string(300, 'T') + " \"" + big + "\";\n@end;\n");
  LoadNVFile loader;
  ASSERT_TRUE(loader.Open(path.c_str()));
  DataLoad state;
  state.SetLexer(&loader);
  // Fatal, because the lines below dereference the root and its first item.
  ASSERT_EQ(Parse(state), 0);
  ASSERT_EQ(state.ErrorCount(), 0);
  const SaveItem* item = state.Root()->ItemAt(0);
  EXPECT_EQ(item->GetTag(), std::string(300, 'T').c_str());
  EXPECT_EQ(item->GetString()->ByteCount(), static_cast<int>(big.size()));
  // The state was given nothing but the lexer, so the version from the header must have come
  // through it.
  EXPECT_EQ(state.Version(), (SaveVersion{1, 3}));

  // The parsed tree holds its own copies: the body's room can be handed on and overwritten.
  const std::size_t bodySize = loader.BodySize();
  platform::LargeRoom room = loader.TakeBody();
  ASSERT_GE(room.Size(), bodySize);
  // If a tag or string still pointed into the body, the checks below would find x's in place of
  // the T's and v's.
  std::memset(room.Data(), 'x', room.Size());
  EXPECT_EQ(loader.BodySize(), bodySize);
  EXPECT_EQ(item->GetTag(), std::string(300, 'T').c_str());
  EXPECT_EQ(std::string(item->GetString()->CStr()), big);
}

// Codes 0 and 2 have a token but do not show it. Percent signs in a token or file name must come
// out unchanged, so neither may ever be used as a format. Control bytes become a backslash, x and
// two upper-case hex digits, as 0x1B becomes \x1B.
TEST(LoadError, Rendering) {
  const struct {
    LoadError error;
    const char* fileName;
    const char* line;
  } cases[] = {
      {{0, 12, 5, "x"}, "", "Error: ((12), col 5) Syntax error."},
      {{1, 3, 2, "%s%n"}, "f.wxf", "Error: (f.wxf(3), col 2) Unknown token \"%s%n\"."},
      {{2, 4, 0, "abc"}, "", "Error: ((4), col 0) Unterminated character string."},
      {{3, 1, 1, ""}, "", "Error: ((1), col 1) Incomplete code block."},
      {{4, 1, 1, ""}, "", "Error: ((1), col 1) Missing string after \"...\"+ continuation."},
      {{5, 1, 1, "@x"}, "%d", "Error: (%d(1), col 1) Invalid @-style command tag."},
      // Bytes of the file and of the name are shown so that they cannot drive the terminal.
      {{1, 2, 1, "\x1b[2J\x7f"},
       "a\nb",
       "Error: (a\\x0Ab(2), col 1) Unknown token \"\\x1B[2J\\x7F\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RenderLoadError(c.error, c.fileName), c.line);
    EXPECT_EQ(c.error.Message(), LoadMessageFormat(c.error.Code()));
  }
}

}  // namespace
