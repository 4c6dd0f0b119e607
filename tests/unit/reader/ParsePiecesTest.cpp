// A body parsed in pieces on several threads gives what a parse in one gives: the same result,
// the same errors at the same lines and columns, the same tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/WorkPool.h"
#include "reader/DataLoad.h"
#include "unit/reader/ReaderTestSupport.h"
#include "writer/SaveMemoryWriter.h"
#include "writer/SaveWriter.h"

namespace {

struct Outcome {
  int result = -1;
  std::vector<std::string> errors;  // "code@line:column:token text"
  std::string tree;                 // the root as the writer writes it; empty without a root
  bool inPieces = false;

  bool operator==(const Outcome& other) const {
    return result == other.result && errors == other.errors && tree == other.tree;
  }
};

// Parses body in up to pieces parts (1: in one), the pieces' threshold set to one byte.
Outcome ParseIn(const std::string& body, unsigned pieces) {
  const WorkPool pool(3);
  StringLexer lexer(body);
  DataLoad state;
  state.SetLexer(&lexer);
  state.SetPieces(1, pieces);
  Outcome out;
  out.result = Parse(state);
  out.inPieces = state.ParsedInPieces();
  for (int i = 0; i < state.ErrorCount(); ++i) {
    const LoadError& e = state.ErrorAt(i);
    out.errors.push_back(std::to_string(e.Code()) + "@" + std::to_string(e.Line()) + ":" +
                         std::to_string(e.Column()) + ":" + e.TokenText().CStr());
  }
  if (state.Root() != nullptr) {
    // The writer's notes on items it cannot type (in damaged bodies) are no part of the tree.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SaveMemoryWriter writer;
    WriteRootBlock(*state.Root(), writer);
    out.tree = std::string(writer.Bytes());
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  return out;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Compares every count of pieces up to 16 with the parse in one: on a short body that puts a cut
// at nearly every line that may take one. Returns how many counts took their result from pieces.
int ExpectSameInPieces(const std::string& body) {
  const Outcome whole = ParseIn(body, 1);
  EXPECT_FALSE(whole.inPieces);
  int inPieces = 0;
  for (unsigned pieces = 2; pieces <= 16; ++pieces) {
    SCOPED_TRACE("pieces " + std::to_string(pieces));
    const Outcome parts = ParseIn(body, pieces);
    EXPECT_EQ(parts.result, whole.result);
    EXPECT_EQ(parts.errors, whole.errors);
    EXPECT_EQ(parts.tree, whole.tree);
    inPieces += parts.inPieces ? 1 : 0;
  }
  return inPieces;
}

// A form as the tool writes them: root items, blocks of the root with nested blocks, a Lines
// item, comments, tabs, and the root's code blocks at the end.
std::string Form(int blocks) {
  std::string body = "// a form\n@begin Form \"F\"\n DesignRect 0,0,640,480;\n Caption \"c\";\n";
  for (int i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i);
    body += " @begin Object \"W" + n + "\"\n  DesignName \"D" + n + "\";\n\tTabIndex " + n +
            ";\n  Anchor 1,2;\n  Visible TRUE;\n";
    body += "  @begin ComponentData\n   Caption \"text \\\"" + n + "\\\"\\t\"+\n   \" more\";\n";
    if (i % 3 == 0)
      body += "   // a comment\n   @begin-code Lines\n    line one\n    @@ at\n   @end-code;\n";
    body += "  @end;\n @end;\n";
  }
  for (int i = 0; i < blocks / 2 + 1; ++i)
    body +=
        "@begin-code Code \"F::f" + std::to_string(i) + "\"\n{\n  return( TRUE );\n}\n@end-code;\n";
  return body + "@end;\n";
}

TEST(ParsePieces, WellFormedFormsArePiecedAndEqual) {
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    const std::string body = crlf ? WithCrLf(Form(12)) : Form(12);
    EXPECT_GT(ExpectSameInPieces(body), 10) << "the pieces must be used, not only the fallback";
  }
}

struct AwkwardCase {
  const char* name;
  std::string body;
};

// Bodies whose cut lines stand where a parse in one is not at a block of the root, or where an
// error stands before, at or after a cut.
std::vector<AwkwardCase> AwkwardCases() {
  const std::string form = Form(4);
  const auto insert = [&form](const std::string& before, const std::string& text) {
    std::string body = form;
    body.insert(body.find(before), text);
    return body;
  };
  std::vector<AwkwardCase> cases = {
      {"a code block of the root holds a block's line",
       insert("@begin-code Code \"F::f1\"",
              "@begin-code Code \"x\"\n @begin Object \"In\"\n @end;\n@end-code;\n")},
      {"a code block of a block holds block and code lines",
       insert(" @begin Object \"W2\"",
              " @begin-code Lines\n @begin Object \"In\"\n@begin-code Code \"c\"\n @end-code;\n")},
      {"a string's continuation runs into a block's line",
       insert(" @begin Object \"W2\"", " Caption \"a\"+\n")},
      {"an unterminated string before a block's line",
       insert(" @begin Object \"W2\"", " Caption \"a\n")},
      {"a comment before a block's line, and one that holds a tag",
       insert(" @begin Object \"W2\"", " // @begin Object\n// c\n")},
      {"an escaped line feed in a string looks like a cut",
       insert(" @begin Object \"W2\"", " Caption \"a\\n @begin X\";\n")},
      {"a syntax error before a cut", insert(" @begin Object \"W1\"", " X = ;\n")},
      {"a syntax error right after a cut", insert("  DesignName \"D2\"", "  = ;\n")},
      {"a lexical error in the last block", insert("  DesignName \"D3\"", "  Bad $;\n")},
      {"an error in the root's code list", insert("@begin-code Code \"F::f2\"", "X;\n")},
      {"a block of the root ends the file early", insert(" @begin Object \"W2\"", "@end;\n")},
      {"a nested block's end is missing", insert(" @begin Object \"W3\"", "  @begin Q\n")},
      {"a nested block at the root's indentation", insert("  @begin ComponentData", " ")},
      {"a block header without an identifier", insert(" @begin Object \"W2\"", " @begin ;\n")},
      {"no line feed after the last code block", form.substr(0, form.size() - 7)},
      {"the body ends inside a code block", form.substr(0, form.size() - 20)},
      {"blocks of the root on lines with items",
       "@begin Form\n A 1; @begin B\n @end; @begin C\n C 2;\n @end;\n@end;\n"},
      {"a Lines item of the root at the root's indentation",
       "@begin Form\n A 1;\n @begin B\n @end;\n@begin-code Lines\nx\n@end-code;\n C 2;\n"
       "@begin-code Lines\ny\n@end-code;\n@end;\n"},
      {"a code block of the root that fails to read",
       "@begin Form\n A 1;\n @begin B\n @end;\n@begin-code \"x\"\nx\n@end-code;\n C 2;\n"
       " @begin D\n @end;\n@begin-code  Code\ny\n@end-code;\n@end;\n"},
      {"no lines that may be cut", "@begin Form\nA 1;\n B \"x\";\n@end;\n"},
      {"blocks of the root indented by a tab",
       "@begin Form\n\t@begin A\n\t@end;\n\t@begin B\n"
       "\tX 1;\n\t@end;\n@end;\n"},
  };
  // Nesting near the stacks' 100 entries inside a block of the root: 28 levels below it fit, 29
  // overflow.
  for (const int depth : {27, 28, 29}) {
    std::string deep;
    for (int i = 0; i < depth; ++i)
      deep += "  @begin N\n";
    deep += "  R 1,2,3,4;\n";
    for (int i = 0; i < depth; ++i)
      deep += "  @end;\n";
    cases.push_back(
        {"deep nesting", insert(" @begin Object \"W2\"", " @begin Deep\n" + deep + " @end;\n")});
  }
  return cases;
}

TEST(ParsePieces, AwkwardCutsGiveWhatAParseInOneGives) {
  for (const AwkwardCase& c : AwkwardCases()) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : " (LF)"));
      ExpectSameInPieces(crlf ? WithCrLf(c.body) : c.body);
    }
  }
}

// Every byte of a form dropped or replaced in turn, each body parsed in one and in a few pieces.
TEST(ParsePieces, DamagedFormsGiveWhatAParseInOneGives) {
  const std::string form = WithCrLf(Form(6));
  const char replacements[] = {'@', '"', ';', '\n', ' ', '/', '\\', 'x', '+'};
  std::uint32_t seed = 12345;
  for (std::size_t at = 0; at < form.size(); at += 7) {
    std::string dropped = form;
    dropped.erase(at, 1);
    std::string replaced = form;
    seed = seed * 1103515245u + 12345u;
    replaced[at] = replacements[(seed >> 16) % sizeof replacements];
    for (const std::string* body : {&dropped, &replaced}) {
      SCOPED_TRACE("byte " + std::to_string(at));
      const Outcome whole = ParseIn(*body, 1);
      for (const unsigned pieces : {3u, 8u}) {
        const Outcome parts = ParseIn(*body, pieces);
        EXPECT_EQ(parts.result, whole.result);
        EXPECT_EQ(parts.errors, whole.errors);
        EXPECT_EQ(parts.tree, whole.tree);
      }
    }
  }
}

TEST(ParsePieces, BelowTheThresholdTheBodyIsParsedInOne) {
  const std::string body = Form(12);
  StringLexer lexer(body);
  DataLoad state;
  state.SetLexer(&lexer);
  state.SetPieces(body.size() + 1, 8);
  EXPECT_EQ(Parse(state), 0);
  EXPECT_FALSE(state.ParsedInPieces());
  state.SetPieces(body.size(), 8);
  StringLexer again(body);
  state.SetLexer(&again);
  EXPECT_EQ(Parse(state), 0);
  EXPECT_TRUE(state.ParsedInPieces());
}

}  // namespace
