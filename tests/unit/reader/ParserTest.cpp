/*
 * Runs the parser over save-file text held in memory and compares the result code, the reported
 * errors and the tree. A StringLexer is set on a DataLoad, Parse pulls tokens through it, and the
 * state then holds both the errors and the root block. ParseBody flattens the errors to strings
 * and Shape flattens the tree, so a table row can state a whole expectation. The state must stay
 * alive while its tree is looked at.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/DataLoad.h"
#include "unit/reader/ReaderTestSupport.h"

namespace {

struct ParseOutcome {
  int result = -1;
  std::vector<std::string> errors;  // "code@line:column:token text"
};

// Parses a body; the state keeps the tree for the caller to look at.
ParseOutcome ParseBody(const std::string& body, DataLoad& state, StringLexer& lexer) {
  (void)body;
  // The state is given a pointer, so the lexer, which owns the text, has to live until Parse
  // returns.
  state.SetLexer(&lexer);
  ParseOutcome out;
  out.result = Parse(state);
  for (int i = 0; i < state.ErrorCount(); ++i) {
    const LoadError& e = state.ErrorAt(i);
    out.errors.push_back(std::to_string(e.Code()) + "@" + std::to_string(e.Line()) + ":" +
                         std::to_string(e.Column()) + ":" + e.TokenText().CStr());
  }
  return out;
}

// The tags of a block's children in order, nested blocks in brackets, code objects after "|".
std::string Shape(const SaveBlock& block) {
  // A block F holding a block G with item A, then an item B, gives F(G(A) B). Values are left out
  // and need checks of their own.
  std::string out = block.GetTag().CStr();
  out += "(";
  for (int i = 0; i < block.ItemCount(); ++i) {
    if (i > 0)
      out += " ";
    const SaveItem* item = block.ItemAt(i);
    if (const SaveBlock* inner = item->AsBlock()) {
      out += Shape(*inner);
    } else {
      out += item->GetTag().CStr();
    }
  }
  for (int i = 0; i < block.CodeCount(); ++i) {
    // The bar is written even when the block has no items, hence F( |a).
    out += i == 0 ? " |" : " ";
    out += block.CodeAt(i)->GetName()->CStr();
  }
  return out + ")";
}

// One row of the recovery table. Result 0 can go with errors, once the parser has recovered, and
// result 1 can go with a root, as when a token follows the final end.
struct ParseCase {
  const char* name;
  std::string body;
  int result;
  std::vector<std::string> errors;
  const char* shape;  // of the root; null when no root must be set
};

const char kCodeA[] = "@begin-code Code \"a\"\nx\n@end-code;\n";
const char kCodeB[] = "@begin-code Code \"b\"\ny\n@end-code;\n";

TEST(Parser, RecoveryCases) {
  // Among items, an error drops input up to the next semicolon: X 1 2; vanishes whole, and a bad /
  // also takes the X 1; behind it. Further errors stay unreported until three tokens have been
  // accepted: a lone ; right after X 1 2; is silent, but after A 1; the = in B = ; is reported. An
  // @end without its semicolon leaves its block open: G then loses X 1; and still receives A.
  const ParseCase cases[] = {
      {"two numbers", "@begin F\nX 1 2;\nY 3;\n@end;\n", 0, {"0@3:5:2"}, "F(Y)"},
      {"unknown token", "@begin F\nX = 5;\nY 3;\n@end;\n", 0, {"1@3:3:="}, "F(Y)"},
      {"second error inside the window",
       "@begin F\nX 1 2;\n;\nY 3;\n@end;\n",
       0,
       {"0@3:5:2"},
       "F(Y)"},
      {"second error after three tokens",
       "@begin F\nX 1 2;\nA 1;\nB = ;\nC;\n@end;\n",
       0,
       {"0@3:5:2", "1@5:3:="},
       "F(A C)"},
      {"missing final end", "@begin F\nX 1;\n", 1, {"0@4:0:"}, nullptr},
      {"body of whitespace", "  \n\t\n// c\n", 1, {"0@5:0:"}, nullptr},
      {"empty body", "", 1, {"0@2:0:"}, nullptr},
      {"code object then an item",
       std::string("@begin F\n") + kCodeA + "Y 1;\n@end;\n",
       0,
       {"0@6:1:Y"},
       "F( |a)"},
      {"error between code objects",
       std::string("@begin F\n") + kCodeA + "#\n" + kCodeB + "@end;\n",
       0,
       {"1@6:1:#"},
       "F( |a b)"},
      {"token after the final end",
       "@begin F\n@end;\n@begin G\n@end;\n",
       1,
       {"0@4:1:@begin"},
       "F()"},
      {"header with a semicolon", "@begin Form;\nX 1;\n@end;\n", 0, {"0@2:12:"}, "Form(X)"},
      {"end without semicolon",
       "@begin F\n @begin G\n @end\n X 1;\n A;\n@end;\nB;\n@end;\n",
       0,
       {"0@5:2:X"},
       "F(G(A) B)"},
      {"three numbers", "@begin F\nPos 1,2,3;\nQ 1,2;\n@end;\n", 0, {"0@3:10:"}, "F(Q)"},
      {"number then identifier", "@begin F\nCount 1a;\n@end;\n", 0, {"0@3:8:a"}, "F()"},
      {"code object in a nested block",
       std::string("@begin F\n@begin G\n") + kCodeA + "@end;\nZ;\n@end;\n",
       0,
       {"0@4:1:@end-code"},
       "F(G() Z)"},
      {"bad token where a top-level item starts",
       "@begin F\n/\nX 1;\nY 2;\n@end;\n",
       0,
       {"0@3:1:"},
       "F(Y)"},
      {"lexical error in a value",
       "@begin F\nX \"ab\nY 1;\nZ 2;\n@end;\n",
       0,
       {"2@3:3:ab"},
       "F(Z)"},
      {"an item's tokens end the quiet window",
       "@begin F\nX 1 2;\nA;\nB 1 2;\nC 1,2;\n@end;\n",
       0,
       {"0@3:5:2", "0@5:5:2"},
       "F(A C)"},
      {"a sign apart from its digits", "@begin F\nR + 1;\nQ;\n@end;\n", 0, {"0@3:5:1"}, "F(Q)"},
      {"five numbers", "@begin F\nR 1,2,3,4,5;\nQ;\n@end;\n", 0, {"0@3:10:"}, "F(Q)"},
      {"a comma without a number", "@begin F\nR 1, ;\nQ;\n@end;\n", 0, {"0@3:6:"}, "F(Q)"},
      {"comments and line ends inside items",
       "@begin F\nX // c\n 1;\nY\n\"a\" // d\n;\nZ 1 ,\n 2\n;\n@end;\n",
       0,
       {},
       "F(X Y Z)"},
      {"a block header's tokens end the quiet window",
       "@begin F\nX 1 2;\n@begin G \"g\"\nY = 1;\n@end;\n@end;\n",
       0,
       {"0@3:5:2", "1@5:3:="},
       "F(G())"},
      {"a comment before a block's value",
       "@begin F\n@begin G // c\n\"g\"\nY;\n@end;\n@begin H\n// d\nZ;\n@end;\n@end;\n",
       0,
       {},
       "F(G(Y) H(Z))"},
      {"a lexical error in a block's value",
       "@begin F\n@begin G \"g\n\"\nY;\n@end;\nZ;\n@end;\n",
       0,
       {"2@3:10:g"},
       "F(G() Z)"},
      {"a block without its name", "@begin F\n@begin ;\nZ;\n@end;\n", 0, {"0@3:8:"}, "F(Z)"},
      {"a block header at the end", "@begin F\n@begin G \"g\"", 1, {"0@3:12:"}, nullptr},
      {"code list error before the end",
       std::string("@begin F\n") + kCodeA + "X;\n@end;\n",
       0,
       {"0@6:1:X"},
       "F( |a)"},
      {"an item after a run of items goes token by token",
       "@begin F\nA 1;\nB \"b\";\nC 1 2;\nD;\n@end;\n",
       0,
       {"0@5:5:2"},
       "F(A B D)"},
      {"a tag at the end after a run of items", "@begin F\nA;\nB;\nC", 1, {"0@5:1:"}, nullptr},
      {"a comment between a block's end and its semicolon",
       "@begin F\n@begin G\nA;\n@end // c\n;\nB;\n@end;\n",
       0,
       {},
       "F(G(A) B)"},
      {"a block's end ends the quiet window",
       "@begin F\n@begin G\nX 1 2;\n@end;\nY = 1;\nZ;\n@end;\n",
       0,
       {"0@4:5:2", "1@6:3:="},
       "F(G() Z)"},
      {"a block's end without its semicolon",
       "@begin F\n@begin G\nA;\n@end\n@end;\n",
       1,
       {"0@6:1:@end"},
       nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    StringLexer lexer(c.body);
    DataLoad state;
    ParseOutcome out = ParseBody(c.body, state, lexer);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.errors, c.errors);
    if (c.shape != nullptr) {
      // The next line dereferences the root, so a failure has to leave the test here; later rows
      // then do not run.
      ASSERT_NE(state.Root(), nullptr);
      EXPECT_EQ(Shape(*state.Root()), c.shape);
    }
  }
}

TEST(Parser, WellFormedFileBuildsTheTree) {
  const std::string body =
      "@begin Form \"Main\"\n"
      " Num -5;\n Pair 1,2;\n Rect 10,20,300,400;\n Str \"s\";\n Id ident;\n None;\n"
      " @begin Object \"WDialog\"\n  TabIndex 3;\n"
      "@begin-code Handler \"dropped\"\n  body\n@end-code;\n @end;\n"
      "@begin-code Code \"c1\"\nline\n@end-code;\n"
      "@begin-code Code\n@end-code;\n"
      "@end;\n// trailing comment\n";
  StringLexer lexer(body);
  DataLoad state;
  ParseOutcome out = ParseBody(body, state, lexer);
  ASSERT_EQ(out.result, 0);
  ASSERT_TRUE(out.errors.empty());
  const SaveBlock* root = state.Root();
  ASSERT_NE(root, nullptr);
  // The Handler code object in the nested block becomes one of its items, while the root's Code
  // objects go to a separate list after the bar. The second of them has no name, hence the space
  // before the closing bracket.
  EXPECT_EQ(Shape(*root), "Form(Num Pair Rect Str Id None Object(TabIndex Handler) |c1 )");
  EXPECT_EQ(state.Version(), lexer.FormatVersion());
  EXPECT_EQ(*root->GetString(), "Main");

  EXPECT_EQ(root->ItemAt(0)->GetType(), SaveItemType::Int);
  EXPECT_EQ(root->ItemAt(0)->GetInt(), -5);
  ASSERT_EQ(root->ItemAt(1)->GetType(), SaveItemType::Pair);
  EXPECT_EQ(root->ItemAt(1)->GetPair()->values[1], 2);
  // Two numbers make a pair and four a rectangle, but three make no value: Pos 1,2,3; in the
  // recovery table fails at its semicolon in column 10.
  ASSERT_EQ(root->ItemAt(2)->GetType(), SaveItemType::Rect);
  const SaveRect& rect = *root->ItemAt(2)->GetRect();
  EXPECT_EQ((std::vector<int>{rect.values[0], rect.values[1], rect.values[2], rect.values[3]}),
            (std::vector<int>{10, 20, 300, 400}));
  EXPECT_EQ(root->ItemAt(3)->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(*root->ItemAt(3)->GetString(), "s");
  EXPECT_EQ(root->ItemAt(4)->GetType(), SaveItemType::Ident);
  EXPECT_EQ(*root->ItemAt(4)->GetString(), "ident");
  EXPECT_EQ(root->ItemAt(5)->GetType(), SaveItemType::NoType);

  const SaveBlock* object = root->ItemAt(6)->AsBlock();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(*object->GetString(), "WDialog");
  const SaveItem* handler = object->ItemAt(1);
  ASSERT_EQ(handler->GetType(), SaveItemType::Lines);
  EXPECT_EQ(handler->GetLines()->At(0), "  body");
  EXPECT_EQ(root->CodeAt(0)->GetLines()->At(0), "line");
}

// Items whose values are read together with their tag keep the values the tokens give.
TEST(Parser, ItemValuesFromEveryForm) {
  const std::string body =
      "@begin F\n"
      " S \"a\\tb\\101\"+ \n \"c\";\n N +;\n M -2147483649;\n I\tx_1 ;\n P -1 , +2;\n"
      " R 1,-2,3,-4;\n E \"\";\n Z \"x\\000y\";\n"
      "@end;\n";
  StringLexer lexer(body);
  DataLoad state;
  ParseOutcome out = ParseBody(body, state, lexer);
  ASSERT_EQ(out.result, 0);
  ASSERT_TRUE(out.errors.empty());
  const SaveBlock& root = *state.Root();
  ASSERT_EQ(Shape(root), "F(S N M I P R E Z)");
  // Octal \101 is 65, the letter A, and the + joins the piece on the next line.
  EXPECT_EQ(*root.ItemAt(0)->GetString(), "a\tbAc");
  // A sign without digits reads as the number 0, which is why R + 1; in the recovery table counts
  // as two numbers and fails at the 1.
  EXPECT_EQ(root.ItemAt(1)->GetInt(), 0);
  // The value wraps at 32 bits: -2147483649 + 4294967296 = 2147483647.
  EXPECT_EQ(root.ItemAt(2)->GetInt(), 2147483647);
  EXPECT_EQ(root.ItemAt(3)->GetType(), SaveItemType::Ident);
  EXPECT_EQ(*root.ItemAt(3)->GetString(), "x_1");
  ASSERT_EQ(root.ItemAt(4)->GetType(), SaveItemType::Pair);
  EXPECT_EQ(root.ItemAt(4)->GetPair()->values[0], -1);
  EXPECT_EQ(root.ItemAt(4)->GetPair()->values[1], 2);
  ASSERT_EQ(root.ItemAt(5)->GetType(), SaveItemType::Rect);
  EXPECT_EQ(root.ItemAt(5)->GetRect()->values[3], -4);
  EXPECT_EQ(root.ItemAt(6)->GetType(), SaveItemType::QuotedString);
  EXPECT_EQ(*root.ItemAt(6)->GetString(), "");
  // Compared as text, the value ends at the zero byte that \000 stands for.
  EXPECT_EQ(*root.ItemAt(7)->GetString(), "x");
}

// Block headers read at once keep their names and values.
TEST(Parser, BlockHeadersWithAndWithoutValues) {
  const std::string body =
      "@begin F\n@begin A \"a\\t\"+\n\"b\"\n@end;\n@begin B\n@end;\n@begin C\"\"@end;@end;\n";
  StringLexer lexer(body);
  DataLoad state;
  ParseOutcome out = ParseBody(body, state, lexer);
  ASSERT_EQ(out.result, 0);
  ASSERT_TRUE(out.errors.empty());
  const SaveBlock& root = *state.Root();
  ASSERT_EQ(Shape(root), "F(A() B() C())");
  EXPECT_EQ(*root.ItemAt(0)->AsBlock()->GetString(), "a\tb");
  // A header without a value gives null, while C with "" gives an empty string, so test for null
  // before dereferencing.
  EXPECT_EQ(root.ItemAt(1)->AsBlock()->GetString(), nullptr);
  EXPECT_EQ(*root.ItemAt(2)->AsBlock()->GetString(), "");
}

std::string Nested(int depth, const std::string& innermost) {
  std::string body = "@begin Top\n";
  for (int i = 0; i < depth; ++i)
    body += "@begin B\n";
  body += innermost;
  for (int i = 0; i < depth; ++i)
    body += "@end;\n";
  return body + "@end;\n";
}

// Nesting uses up stacks of fixed size, and the depth that fits depends on the innermost content
// too: a rectangle fails under 30 inner blocks, while without one the failure shown comes at 32.
TEST(Parser, StackOf100Entries) {
  {
    SCOPED_TRACE("29 nested blocks with a rectangle innermost fit");
    const std::string body = Nested(29, "R 1,2,3,4;\n");
    StringLexer lexer(body);
    DataLoad state;
    ParseOutcome out = ParseBody(body, state, lexer);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.errors.empty());
  }
  {
    SCOPED_TRACE("one more level overflows: a syntax error at the look-ahead, abandoned");
    const std::string body = Nested(30, "R 1,2,3,4;\n");
    StringLexer lexer(body);
    DataLoad state;
    ParseOutcome out = ParseBody(body, state, lexer);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.errors, std::vector<std::string>{"0@33:8:"});
    EXPECT_EQ(state.Root(), nullptr);
  }
  {
    SCOPED_TRACE("32 nested empty blocks fill the stacks: the innermost end overflows them");
    const std::string body = Nested(32, "");
    StringLexer lexer(body);
    DataLoad state;
    ParseOutcome out = ParseBody(body, state, lexer);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.errors, std::vector<std::string>{"0@35:1:@end"});
  }
  {
    SCOPED_TRACE("deep nesting of bad input never overruns the stacks");
    std::string body = "@begin Top\n";
    for (int i = 0; i < 200; ++i)
      body += "@begin B\n";
    StringLexer lexer(body);
    DataLoad state;
    ParseOutcome out = ParseBody(body, state, lexer);
    EXPECT_EQ(out.result, 1);
    // Parsing stops at the overflow, so 200 open blocks yield one error and not one per level.
    EXPECT_EQ(out.errors.size(), 1u);
  }
}

// One state serves two parses, and the caller clears nothing in between.
TEST(Parser, ParseResetsAnEarlierResult) {
  DataLoad state;
  StringLexer bad("@begin F\nX = ;\n");
  state.SetLexer(&bad);
  EXPECT_EQ(Parse(state), 1);
  EXPECT_EQ(state.ErrorCount(), 1);  // the end of the input lies in the quiet window
  StringLexer good("@begin G\n@end;\n");
  state.SetLexer(&good);
  EXPECT_EQ(Parse(state), 0);
  EXPECT_EQ(state.ErrorCount(), 0);
  ASSERT_NE(state.Root(), nullptr);
  EXPECT_EQ(state.Root()->GetTag(), "G");
}

// Items side by side must not deepen the stacks as nesting does, or a list of this length could
// not load.
TEST(Parser, MillionItemsLoad) {
  std::string body = "@begin Big\n";
  // The header's 11 bytes, a million items of 5 and the end's 6 make 5,000,017, so the string does
  // not grow while it is filled.
  body.reserve(6'000'020);
  for (int i = 0; i < 1'000'000; ++i)
    body += "X 1;\n";
  body += "@end;\n";
  StringLexer lexer(body);
  DataLoad state;
  ParseOutcome out = ParseBody(body, state, lexer);
  EXPECT_EQ(out.result, 0);
  ASSERT_NE(state.Root(), nullptr);
  EXPECT_EQ(state.Root()->ItemCount(), 1'000'000);
}

}  // namespace
