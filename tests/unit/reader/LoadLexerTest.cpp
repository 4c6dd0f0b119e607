/*
 * Feeds bodies held in memory to the lexer and checks the token kinds, texts, positions, error
 * codes and values that come out. Each test builds a StringLexer on a byte string and pulls tokens
 * with NextToken, which fills a YYSTYPE; text, position and error code are then asked of the lexer
 * and belong to the token just read. Lines count from 2, as if a header line stood before the
 * body. Tables cover single rules, and loops move a terminating byte through every offset of a
 * run. Code blocks arrive as objects that the test takes out of the value and then owns.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "unit/reader/ReaderTestSupport.h"

namespace {

// The generated name of a token; a lexical error carries its code after it.
std::string NameOf(int token, int errorCode) {
  const char* name = TokenName(token);
  // A number without a name becomes "?" and its digits, so an unexpected token shows up readably
  // in the comparison and no std::string is built from a null pointer, which would be undefined.
  if (name == nullptr)
    return "?" + std::to_string(token);
  // An unterminated string, code 2, thus reads LEX_ERROR2 in the expected lists.
  if (token == TOK_LEX_ERROR)
    return name + std::to_string(errorCode);
  return name;
}

// Each token as "NAME:text@line:column", up to and including the end of the input.
std::vector<std::string> Tokens(const std::string& body) {
  StringLexer lexer(body);
  std::vector<std::string> out;
  // The guard bounds the loop: a lexer that did not come to the end of its input would yield 1000
  // tokens and a failed comparison, not a test that hangs.
  for (int guard = 0; guard < 1000; ++guard) {
    YYSTYPE value;
    const int token = lexer.NextToken(value);
    std::string text = NameOf(token, lexer.ErrorCode());
    // An empty text drops the colon too, so the empty string at column 21 is written STRING@2:21.
    if (*lexer.TokenText() != '\0')
      text += ":" + std::string(lexer.TokenText());
    text += "@" + std::to_string(lexer.TokenLine()) + ":" + std::to_string(lexer.TokenColumn());
    out.push_back(text);
    if (token == TOK_END_OF_INPUT)
      break;
  }
  return out;
}

// A body and the tokens expected from its start. The list may stop early, since the comparison
// looks at no more tokens than it names.
struct TokenCase {
  const char* name;
  std::string body;
  std::vector<std::string> tokens;
};

// Positions are those of a token's first byte, while the end of the input takes the position of
// the last byte read: "a/b" ends at 2:3, an empty body at 2:0, and "a\n" at 3:0. A tab moves the
// column on to a multiple of 8, so x after a tab in column 1 is at 9, and after a tab in column 8
// at 17. A string or code block in several pieces keeps the position of its beginning.
TEST(LoadLexer, TokensPositionsAndErrors) {
  // After an error, lexing resumes where the failed token stopped. In "\18" the digit 1 gives the
  // byte 0x01 and the 8 breaks the escape, so error 2 carries that byte and the closing quote at
  // column 5 opens another unterminated string. In "a\17" the quote is taken as the third digit,
  // and 17 octal leaves 0x0f in the text. A failed code block reports the line and column of its
  // @begin-code, but the text of the tag or byte that stopped it.
  const TokenCase cases[] = {
      {"slash between identifiers",
       "a/b",
       {"IDENTIFIER:a@2:1", "SLASH@2:2", "IDENTIFIER:b@2:3", "END_OF_INPUT@2:3"}},
      {"comment at the end without line end",
       "x // note",
       {"IDENTIFIER:x@2:1", "END_OF_INPUT@2:9"}},
      {"comment then tokens", "// c\n;,", {"SEMICOLON@3:1", "COMMA@3:2", "END_OF_INPUT@3:2"}},
      {"unknown character, lexing goes on",
       "\n\n\n  #x",
       {"LEX_ERROR1:#@5:3", "IDENTIFIER:x@5:4", "END_OF_INPUT@5:4"}},
      {"every other unknown character",
       "= ( . ~ \x7f \x80",
       {"LEX_ERROR1:=@2:1", "LEX_ERROR1:(@2:3", "LEX_ERROR1:.@2:5", "LEX_ERROR1:~@2:7",
        "LEX_ERROR1:\x7f@2:9", "LEX_ERROR1:\x80@2:11", "END_OF_INPUT@2:11"}},
      {"string into a line end",
       "\"abc\ndef",
       {"LEX_ERROR2:abc@2:1", "IDENTIFIER:def@3:1", "END_OF_INPUT@3:3"}},
      {"string into the end", "  \"abc", {"LEX_ERROR2:abc@2:3", "END_OF_INPUT@2:6"}},
      {"command tags in any case",
       "@BEGIN @End;@beginX",
       {"BEGIN:@BEGIN@2:1", "END:@End@2:8", "SEMICOLON@2:12", "LEX_ERROR5:@beginX@2:13",
        "END_OF_INPUT@2:19"}},
      {"code block tag missing",
       "@begin-code\nx",
       {"LEX_ERROR1:\n@2:1", "IDENTIFIER:x@3:1", "END_OF_INPUT@3:1"}},
      {"code block at the end of the input",
       "@begin-code",
       {"LEX_ERROR1@2:1", "END_OF_INPUT@2:11"}},
      {"code block tag not an identifier",
       "@begin-code 1\n",
       {"LEX_ERROR1:1@2:1", "END_OF_INPUT@3:0"}},
      {"code block without end",
       "@begin-code Code \"n\"\nx\n",
       {"LEX_ERROR3@2:1", "END_OF_INPUT@4:0"}},
      {"code block header without line end",
       "@begin-code Code",
       {"LEX_ERROR3@2:1", "END_OF_INPUT@2:16"}},
      {"bad command in a code block",
       "@begin-code Code\n@endcode;\n",
       {"LEX_ERROR5:@endcode@2:1", "SEMICOLON@3:9", "END_OF_INPUT@4:0"}},
      {"end-code in capitals",
       "@begin-code Code\nx\n  @END-CODE;",
       {"CODE:@END-CODE@2:1", "SEMICOLON@4:12", "END_OF_INPUT@4:12"}},
      {"code block tags and the Code tag in any case",
       "@BeGiN-CoDe cOdE\nx\n@End-Code;",
       {"CODE:@End-Code@2:1", "SEMICOLON@4:10", "END_OF_INPUT@4:10"}},
      {"tags one byte from a command",
       "@begin-codf @begi @ende @end-cod",
       {"LEX_ERROR5:@begin-codf@2:1", "LEX_ERROR5:@begi@2:13", "LEX_ERROR5:@ende@2:19",
        "LEX_ERROR5:@end-cod@2:25"}},
      {"end-code one byte off",
       "@begin-code Code\nx\n@end-codes;",
       {"LEX_ERROR5:@end-codes@2:1", "SEMICOLON@4:11"}},
      {"item tags that only begin like Code",
       "@begin-code Codes\n@end-code;@begin-code Cod\n@end-code;",
       {"CODE_ITEM:Codes@2:1", "SEMICOLON@3:10", "CODE_ITEM:Cod@3:11"}},
      {"code item",
       "@begin-code Other \"dropped\"\nx\n@end-code;",
       {"CODE_ITEM:Other@2:1", "SEMICOLON@4:10", "END_OF_INPUT@4:10"}},
      {"continued string",
       "\"ab\"+ \n\t \"cd\"+\"e\";",
       {"STRING:abcde@2:1", "SEMICOLON@3:18", "END_OF_INPUT@3:18"}},
      {"blank before the plus",
       "\"ab\" +\"cd\"",
       {"STRING:ab@2:1", "NUMBER:+@2:6", "STRING:cd@2:7"}},
      {"plus not followed by a string", "\"ab\"+ x", {"LEX_ERROR4:ab@2:1", "IDENTIFIER:x@2:7"}},
      {"octal escape", "\"\\101\"", {"STRING:A@2:1", "END_OF_INPUT@2:6"}},
      // A short or broken octal escape still appends what its digits converted to.
      {"short octal escape", "\"\\18\"", {"LEX_ERROR2:\x01@2:1", "LEX_ERROR2@2:5"}},
      {"octal escape cut by the quote", "\"a\\17\"", {"LEX_ERROR2:a\x0f@2:1"}},
      {"hex is no escape", "\"\\x41\"", {"LEX_ERROR2@2:1", "IDENTIFIER:x41@2:3"}},
      {"numbers",
       "-; +12 1a",
       {"NUMBER:-@2:1", "SEMICOLON@2:2", "NUMBER:+12@2:4", "NUMBER:1@2:8", "IDENTIFIER:a@2:9"}},
      {"tab in column 1", "\tx", {"IDENTIFIER:x@2:9", "END_OF_INPUT@2:9"}},
      {"tab in column 8",
       "1234567\tx",
       {"NUMBER:1234567@2:1", "IDENTIFIER:x@2:17", "END_OF_INPUT@2:17"}},
      {"end after a final line end", "a\n", {"IDENTIFIER:a@2:1", "END_OF_INPUT@3:0"}},
      {"empty body", "", {"END_OF_INPUT@2:0"}},
      {"carriage return alone is whitespace", "a\rb", {"IDENTIFIER:a@2:1", "IDENTIFIER:b@2:3"}},
      {"built and plain token texts in turn",
       "\"a\\tb\" x \"c\"+\"d\" 12 \"\" @end y",
       {"STRING:a\tb@2:1", "IDENTIFIER:x@2:8", "STRING:cd@2:10", "NUMBER:12@2:18", "STRING@2:21",
        "END:@end@2:24", "IDENTIFIER:y@2:29"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = Tokens(c.body);
    // Cuts surplus tokens off so that a case can list a prefix. A result shorter than the list is
    // left as it is and fails the comparison.
    if (got.size() > c.tokens.size())
      got.resize(c.tokens.size());
    EXPECT_EQ(got, c.tokens);
  }
}

// The digits are taken modulo 2 to the 32nd and read as a signed number: 2147483648 becomes
// INT_MIN, 4294967297 is 2 to the 32nd plus 1 and gives 1, and twenty nines leave 1661992959. A
// sign without digits is a number too, with the value 0.
TEST(LoadLexer, NumberValuesWrapIn32Bits) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"-", 0},
      {"+", 0},
      {"+12", 12},
      {"007", 7},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MIN},
      {"4294967297", 1},
      {"99999999999999999999", static_cast<std::int32_t>(1661992959)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StringLexer lexer(c.text);
    YYSTYPE value;
    // Stops here on another token, because the value holds a number only after TOK_NUMBER.
    ASSERT_EQ(lexer.NextToken(value), TOK_NUMBER);
    EXPECT_EQ(value.Kind(), CellKind::Number);
    EXPECT_EQ(value.Number(), c.value);
  }
}

// The first body runs through the escapes: \777 is 511, of which the low eight bits, 0xff, are
// kept. The body with a raw zero byte is given its length of 5, since a plain literal would be cut
// at that byte before the lexer saw it; its value is "a", just as an escaped zero ends "ab\000cd"
// after "ab".
TEST(LoadLexer, StringValues) {
  const struct {
    std::string body;
    std::string value;
  } cases[] = {
      {"\"\\777\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\"", "\xff\a\b\f\n\r\t\v\\\""},
      {"\"ab\\000cd\"", "ab"},  // a value ends at its first zero byte
      {std::string("\"a\0b\"", 5), "a"},
      {"\"\x01\xe9 x\"", "\x01\xe9 x"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    StringLexer lexer(c.body);
    YYSTYPE value;
    ASSERT_EQ(lexer.NextToken(value), TOK_STRING);
    // Even the empty string must come with a text object, which the next line reads.
    ASSERT_NE(value.Text(), nullptr);
    EXPECT_EQ(std::string(value.Text()->CStr()), c.value);
  }
}

// A string's plain bytes are scanned several at a time: a quote, a backslash or a line feed
// ends the run at every offset, and bytes that differ from them in the high bit alone do not.
TEST(LoadLexer, StringRunsEndAtEveryOffset) {
  // 0xa2, 0xdc and 0x8a are the quote, the backslash and the line feed with the high bit set, so a
  // scan that ignored that bit would end the run too soon.
  const std::string fill = "a\xa2\xdc\x8a\x01#\x7f\xff z.";
  for (std::size_t length = 0; length < 20; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i)
      plain += fill[i % fill.size()];
    SCOPED_TRACE(length);
    {
      // The first string ends its run at a quote and the second at a backslash, after which a new
      // run starts at another offset. The semicolon and the identifier between them show that
      // scanning resumed exactly after the closing quote.
      StringLexer lexer("\"" + plain + "\";x\"" + plain + "\\n" + plain + "\"");
      YYSTYPE value;
      ASSERT_EQ(lexer.NextToken(value), TOK_STRING);
      EXPECT_EQ(std::string(value.Text()->CStr()), plain);
      EXPECT_EQ(std::string(lexer.TokenText()), plain);
      EXPECT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
      EXPECT_EQ(lexer.NextToken(value), TOK_IDENTIFIER);
      ASSERT_EQ(lexer.NextToken(value), TOK_STRING);
      EXPECT_EQ(std::string(value.Text()->CStr()), plain + "\n" + plain);
      EXPECT_EQ(lexer.NextToken(value), TOK_END_OF_INPUT);
    }
    {
      StringLexer lexer("\"" + plain + "\n;");
      YYSTYPE value;
      ASSERT_EQ(lexer.NextToken(value), TOK_LEX_ERROR);
      EXPECT_EQ(lexer.ErrorCode(), kLexUnterminatedString);
      EXPECT_EQ(std::string(lexer.TokenText()), plain);
      EXPECT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
      EXPECT_EQ(lexer.TokenLine(), 3);
    }
  }
}

// Identifiers, command tags and runs of whitespace are scanned several bytes at a time: every
// byte value ends each of them or continues it as its character class says, at every offset
// and with or without bytes after it.
TEST(LoadLexer, ScannedRunsEndAtEveryByte) {
  // Repeats the fill up to the wanted length; a length of 0 gives an empty run.
  const auto cycled = [](const std::string& fill, std::size_t length) {
    std::string run;
    for (std::size_t i = 0; i < length; ++i)
      run += fill[i % fill.size()];
    return run;
  };
  // The expected classes are spelled out as ranges on the byte value from 0 to 255, so they depend
  // on neither the locale nor the sign of char.
  const auto isIdentifierPart = [](int b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
  };
  const auto isWhitespace = [](int b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
  // The lengths gather around 16 and go on past 32, so that the tested byte falls at the end of a
  // group, at the start of one and inside it.
  for (const std::size_t length : {0u, 1u, 7u, 14u, 15u, 16u, 17u, 31u, 40u}) {
    // Without a tail the byte is the last of the input and the run has to stop there; with blanks
    // after it there is room to read a whole group at once.
    for (const std::string tail : {"", "                    "}) {
      for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(std::to_string(length) + " bytes, then byte " + std::to_string(b) +
                     (tail.empty() ? " at the end" : ""));
        const std::string byte(1, static_cast<char>(b));
        {
          // The leading letter makes this an identifier even at length 0, when the tested byte
          // comes second.
          const std::string name = "A" + cycled("azAZ09_m", length);
          StringLexer lexer(name + byte + tail);
          YYSTYPE value;
          ASSERT_EQ(lexer.NextToken(value), TOK_IDENTIFIER);
          EXPECT_EQ(std::string(lexer.TokenText()), isIdentifierPart(b) ? name + byte : name);
        }
        {
          // No command begins with this fill, so each tag is an error whose text shows where it
          // stopped. Tags go on over the visible ASCII characters except the semicolon: "@"
          // followed by "#" is one tag, while a blank, 0x7F or a byte from 0x80 up ends it.
          const std::string tag = "@" + cycled("zq-x#~!]", length);
          StringLexer lexer(tag + byte + tail);
          YYSTYPE value;
          ASSERT_EQ(lexer.NextToken(value), TOK_LEX_ERROR);
          const bool continues = b >= 0x21 && b <= 0x7E && b != ';';
          EXPECT_EQ(std::string(lexer.TokenText()), continues ? tag + byte : tag);
        }
        {
          // Q tells whether the byte was skipped. After a whitespace byte it is the first token;
          // otherwise the byte makes a token of its own or joins Q, as the letter A does in "AQ".
          StringLexer lexer(cycled(" \t\r\n\v\f  ", length) + byte + "Q" + tail);
          YYSTYPE value;
          const int token = lexer.NextToken(value);
          if (isWhitespace(b)) {
            EXPECT_EQ(token, TOK_IDENTIFIER);
            EXPECT_EQ(std::string(lexer.TokenText()), "Q");
          } else if (b == ';') {
            EXPECT_EQ(token, TOK_SEMICOLON);
          } else {
            EXPECT_FALSE(token == TOK_IDENTIFIER && std::string(lexer.TokenText()) == "Q");
          }
        }
      }
    }
  }
}

// Texts of 300 bytes must arrive uncut, for an identifier as well as for a string.
TEST(LoadLexer, LongTokenIsReadWhole) {
  const std::string name(300, 'n');
  StringLexer lexer(name + " \"" + std::string(300, 's') + "\"");
  YYSTYPE value;
  ASSERT_EQ(lexer.NextToken(value), TOK_IDENTIFIER);
  EXPECT_EQ(std::string(value.Text()->CStr()), name);
  ASSERT_EQ(lexer.NextToken(value), TOK_STRING);
  EXPECT_EQ(value.Text()->ByteCount(), 300);
}

// Copies each line as a C string, which ends at the first zero byte.
std::vector<std::string> Lines(const WStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i)
    out.emplace_back(list.At(i).CStr());
  return out;
}

// Blank lines are dropped at both ends of the block but kept inside it. A doubled @ after leading
// blanks stands for one, so "  @@x" becomes "  @x". A form feed is not such a blank: "\f@y" stays
// text and is not taken for a command. Quotes, backslashes and comment marks mean nothing in a
// line, the rest of the header after the name is ignored, and "a\0b" is cut to "a".
TEST(LoadLexer, CodeObjectLines) {
  StringLexer lexer(
      "@begin-code cODE \"Main\" ignored text\n"
      "\n"
      "  \t\n"
      "int x;\n"
      "  @@x\n"
      "\f@y\n"
      "\n"
      "// not a comment \"\\\n" +
      std::string("a\0b\n", 4) +
      " \n"
      "\t@end-code;");
  YYSTYPE value;
  ASSERT_EQ(lexer.NextToken(value), TOK_CODE);
  // Moves the object out of the value, so the test owns it while the value is used again for the
  // next token.
  std::unique_ptr<SaveCode> code = value.TakeCode();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(*code->GetName(), "Main");
  EXPECT_EQ(Lines(*code->GetLines()),
            (std::vector<std::string>{"int x;", "  @x", "\f@y", "", "// not a comment \"\\", "a"}));
  EXPECT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
}

// A code line ends at its line feed and its text at its first zero byte, wherever the two fall
// among the bytes tested together.
TEST(LoadLexer, CodeLineEndsAndZeroBytesAtEveryOffset) {
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i)
      line += static_cast<char>('a' + i % 26);
    // A zero equal to length stands for a line without a zero byte; smaller values put one at that
    // index. With length 5 and zero 2, "abcde" is read as "ab".
    for (std::size_t zero = 0; zero <= length; ++zero) {
      SCOPED_TRACE(testing::Message() << length << " " << zero);
      std::string withZero = line;
      if (zero < length)
        withZero[zero] = '\0';
      // The second copy has a further zero byte directly before its line feed. The lines "first"
      // and "last" keep the tested ones inside the block, where an empty text, as at zero 0, is
      // not dropped as a blank edge line.
      StringLexer lexer("@begin-code Code\nfirst\n" + withZero + "\n" + withZero +
                        std::string("\0\nlast\n@end-code;", 18));
      YYSTYPE value;
      ASSERT_EQ(lexer.NextToken(value), TOK_CODE);
      std::unique_ptr<SaveCode> code = value.TakeCode();
      const std::string text = line.substr(0, zero);
      EXPECT_EQ(Lines(*code->GetLines()), (std::vector<std::string>{"first", text, text, "last"}));
      EXPECT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
    }
  }
}

// Equal short lines share one text; lines alike at their ends and in their middle, lines just
// over the shared length and lines of another block keep their own bytes, and changing one line
// leaves its twins as they were.
TEST(LoadLexer, RepeatedCodeLinesKeepTheirOwnBytes) {
  const std::string longLine(33, 'q');
  const std::vector<std::string> expected = {"{",      "a1b2c",        "{",      "a9b2c", "a1b2c",
                                             longLine, longLine + "r", longLine, "}",     "{"};
  std::string body;
  for (int block = 0; block < 2; ++block) {
    body += "@begin-code Code \"f\"\n";
    for (const std::string& line : expected)
      body += line + "\n";
    body += "@end-code;\n";
  }
  StringLexer lexer(body);
  YYSTYPE value;
  std::vector<std::unique_ptr<SaveCode>> codes;
  for (int block = 0; block < 2; ++block) {
    ASSERT_EQ(lexer.NextToken(value), TOK_CODE);
    // The code is taken before the next token is read into the same value.
    codes.push_back(value.TakeCode());
    ASSERT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
  }
  WStringList& first = *codes[0]->GetLines();
  EXPECT_EQ(Lines(first), expected);
  // One line is changed in place and the other by assignment; the twins at 2 and 4 and the whole
  // second block must not follow.
  first.At(0).Append("x");
  first.At(1) = "changed";
  EXPECT_EQ(Lines(first)[2], "{");
  EXPECT_EQ(Lines(first)[4], "a1b2c");
  EXPECT_EQ(Lines(*codes[1]->GetLines()), expected);
}

// The tag Code gives a SaveCode and any other tag here a SaveItem of lines. A missing name is an
// empty string, not null, and a block of blank lines has no lines at all. The last block has no
// semicolon, so the end of the input follows it directly.
TEST(LoadLexer, CodeItemAndNamelessCode) {
  StringLexer lexer(
      "@begin-code Code\n\t\n@end-code;@begin-code Handler \"h\"\n\n x\n\n y\n \n@end-code");
  YYSTYPE value;
  ASSERT_EQ(lexer.NextToken(value), TOK_CODE);
  std::unique_ptr<SaveCode> code = value.TakeCode();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(*code->GetName(), "");
  EXPECT_EQ(code->GetLines()->Count(), 0);
  ASSERT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
  ASSERT_EQ(lexer.NextToken(value), TOK_CODE_ITEM);
  EXPECT_EQ(value.Kind(), CellKind::Item);
  std::unique_ptr<SaveItem> item = value.TakeItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetTag(), "Handler");
  EXPECT_EQ(item->GetType(), SaveItemType::Lines);
  EXPECT_EQ(Lines(*item->GetLines()), (std::vector<std::string>{" x", "", " y"}));
  EXPECT_EQ(lexer.NextToken(value), TOK_END_OF_INPUT);
}

TEST(LoadLexer, FailedCodeBlockLeavesItsRestAsTokens) {
  // The lines read before the failure stay in the lexer and are dropped by the next block.
  StringLexer lexer("@begin-code Code\nkept\n@bad\nx;\n@begin-code Code\ny\n@end-code;");
  YYSTYPE value;
  EXPECT_EQ(lexer.NextToken(value), TOK_LEX_ERROR);
  EXPECT_EQ(lexer.ErrorCode(), kLexInvalidCommandTag);
  // The error took "@bad" with it, so x and its semicolon, meant as code, are read as ordinary
  // tokens.
  EXPECT_EQ(lexer.NextToken(value), TOK_IDENTIFIER);
  EXPECT_EQ(lexer.NextToken(value), TOK_SEMICOLON);
  ASSERT_EQ(lexer.NextToken(value), TOK_CODE);
  std::unique_ptr<SaveCode> code = value.TakeCode();
  EXPECT_EQ(Lines(*code->GetLines()), std::vector<std::string>{"y"});
}

}  // namespace
