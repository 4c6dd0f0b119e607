// LoadError: one error found while loading a save file, with the message format of its code,
// the position of the token at which it was found and that token's text.
#pragma once

#include "foundation/WObject.h"
#include "foundation/WString.h"

// Code 0 is the parser's syntax error; codes 1 to 5 are the lexer's (reader/LoadLexer.h).
constexpr int kSyntaxError = 0;

// The message format of a code: placeholders for the file name (%s), the line (%d) and the
// column (%d); code 1 has a fourth, the token text (%s). Null for an unknown code.
const char* LoadMessageFormat(int code);

class LoadError : public WObject {
  W_DECLARE_CLASS(LoadError, WObject)

 public:
  LoadError(int code, int line, int column, const char* tokenText);
  ~LoadError() override;

  // The message format of the error's code.
  const char* Message() const { return LoadMessageFormat(code_); }
  int Line() const { return line_; }
  int Column() const { return column_; }
  const WString& TokenText() const { return tokenText_; }
  int Code() const { return code_; }

 private:
  int line_;
  int column_;
  WString tokenText_;
  int code_;
};

// The error as one line: its message format filled with fileName, the line, the column and,
// for code 1, the token text (which is an argument, never a format); the name and the token
// text as ShownText shows them.
WString RenderLoadError(const LoadError& error, const char* fileName);
