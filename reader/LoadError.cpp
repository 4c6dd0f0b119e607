#include "reader/LoadError.h"

#include "reader/LoadLexer.h"

namespace {
// ORDER: indexed by the error code.
constexpr const char* kLoadMessages[] = {
    "Error: (%s(%d), col %d) Syntax error.",
    "Error: (%s(%d), col %d) Unknown token \"%s\".",
    "Error: (%s(%d), col %d) Unterminated character string.",
    "Error: (%s(%d), col %d) Incomplete code block.",
    "Error: (%s(%d), col %d) Missing string after \"...\"+ continuation.",
    "Error: (%s(%d), col %d) Invalid @-style command tag.",
};
constexpr int kLoadMessageCount = sizeof kLoadMessages / sizeof kLoadMessages[0];
}  // namespace

const char* LoadMessageFormat(int code) {
  return code >= 0 && code < kLoadMessageCount ? kLoadMessages[code] : nullptr;
}

LoadError::LoadError(int code, int line, int column, const char* tokenText)
    : message_(LoadMessageFormat(code) != nullptr ? LoadMessageFormat(code) : kLoadMessages[0]),
      line_(line),
      column_(column),
      tokenText_(tokenText != nullptr ? tokenText : ""),
      code_(LoadMessageFormat(code) != nullptr ? code : kSyntaxError) {}

LoadError::~LoadError() = default;

WString RenderLoadError(const LoadError& error, const char* fileName) {
  const char* name = fileName != nullptr ? fileName : "";
  // The format is one of the fixed messages above, chosen by the code.
  const char* format = LoadMessageFormat(error.Code());
  WString line;
  if (error.Code() == kLexUnknownToken) {
    line.Format(format, name, error.Line(), error.Column(), error.TokenText().CStr());
  } else {
    line.Format(format, name, error.Line(), error.Column());
  }
  return line;
}
