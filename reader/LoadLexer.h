// LoadLexer: turns the body of a save file into tokens for the parser. It keeps the position
// counters, collects each token's text, reads whole code blocks into save-tree objects and
// reports lexical errors as TOK_LEX_ERROR with an error code. The bytes come from NextChar,
// which a character source (LoadNVFile for files) implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/WObject.h"
#include "model/SaveTree.h"
#include "model/WStringList.h"
#include "reader/ValueCell.h"

// Token numbers; the parse tables map them with TerminalOf (reader/ParseTables.h).
constexpr int TOK_END_OF_INPUT = 0;
constexpr int TOK_SLASH = 47;  // a "/" not followed by "/": no rule takes it
constexpr int TOK_LEX_ERROR = 127;
constexpr int TOK_BEGIN = 128;
constexpr int TOK_END = 129;
constexpr int TOK_SEMICOLON = 130;
constexpr int TOK_COMMA = 131;
constexpr int TOK_CODE = 132;       // a code block tagged Code: a code object
constexpr int TOK_CODE_ITEM = 133;  // a code block with another tag: a Lines item
constexpr int TOK_NUMBER = 134;
constexpr int TOK_STRING = 135;
constexpr int TOK_IDENTIFIER = 136;

// Lexical error codes; the message of each is LoadMessageFormat (reader/LoadError.h).
constexpr int kLexUnknownToken = 1;
constexpr int kLexUnterminatedString = 2;
constexpr int kLexIncompleteCode = 3;
constexpr int kLexMissingContinuation = 4;
constexpr int kLexInvalidCommandTag = 5;

class LoadLexer : public WObject {
  W_DECLARE_CLASS(LoadLexer, WObject)

 public:
  LoadLexer();
  ~LoadLexer() override;

  // Reads the next byte of the input into the current character (-1 at the end) and advances
  // the counters with AdvancePosition; returns the new current character.
  virtual int NextChar() = 0;

  // Reads one token, fills value with its cell and returns its number (0 at the end).
  int NextToken(YYSTYPE& value);

  // The text, error code and start of the last token stay valid until the next NextToken.
  const char* TokenText() const { return text_.c_str(); }
  int ErrorCode() const { return errorCode_; }
  int TokenLine() const { return tokenLine_; }
  int TokenColumn() const { return tokenColumn_; }
  // The number of the last token, -1 before the first.
  int TokenKind() const { return tokenKind_; }

  SaveVersion FormatVersion() const { return SaveVersion{majorVersion_, minorVersion_}; }

 protected:
  // Makes c the current character and advances the counters: a line feed starts the next
  // line at column 1, a tab moves to the next multiple of 8 plus 1, any other byte moves one
  // column. -1 (the end of the input) changes nothing.
  void AdvancePosition(int c);

  int line_ = -1;
  int column_ = -1;
  int current_ = ' ';
  std::uint32_t majorVersion_ = 0;
  std::uint32_t minorVersion_ = 0;

 private:
  int ReadString();
  int ReadNumber();
  int ReadCommandTag();
  int ReadCodeBlock();
  void ReadIdentifier();
  int UnknownCharacter();
  int LexError(int code);
  void FillValue(int token, YYSTYPE& value);

  int tokenKind_ = -1;
  std::string text_;  // grows geometrically: no token or code line has a length limit
  int errorCode_ = -1;
  WStringList codeLines_;
  std::unique_ptr<SaveCode> pendingCode_;
  int tokenLine_ = 0;
  int tokenColumn_ = 0;
};
