#include "reader/LoadError.h"

#include <string>

#include "foundation/Messages.h"
#include "reader/LoadLexer.h"

namespace {

struct LoadMessage {
  int code;
  const char* format;
};

// In code order: the code of each entry is its position.
constexpr LoadMessage kLoadMessages[] = {
    {kSyntaxError, "Error: (%s(%d), col %d) Syntax error."},
    {kLexUnknownToken, "Error: (%s(%d), col %d) Unknown token \"%s\"."},
    {kLexUnterminatedString, "Error: (%s(%d), col %d) Unterminated character string."},
    {kLexIncompleteCode, "Error: (%s(%d), col %d) Incomplete code block."},
    {kLexMissingContinuation,
     "Error: (%s(%d), col %d) Missing string after \"...\"+ continuation."},
    {kLexInvalidCommandTag, "Error: (%s(%d), col %d) Invalid @-style command tag."},
};
constexpr int kLoadMessageCount = sizeof kLoadMessages / sizeof kLoadMessages[0];

constexpr bool InCodeOrder() {
  for (int i = 0; i < kLoadMessageCount; ++i) {
    if (kLoadMessages[i].code != i)
      return false;
  }
  return true;
}
static_assert(InCodeOrder(), "kLoadMessages must hold the codes in order, from 0");
// The order check alone would accept a table that lacks its last entries; this ties its length to
// the highest code.
static_assert(kLoadMessageCount == kLexInvalidCommandTag + 1,
              "kLoadMessages must hold one message per code");

}  // namespace

const char* LoadMessageFormat(int code) {
  return code >= 0 && code < kLoadMessageCount ? kLoadMessages[code].format : nullptr;
}

// A null tokenText is stored as empty text, and a code such as -1 becomes 0.
LoadError::LoadError(int code, int line, int column, const char* tokenText)
    : line_(line),
      column_(column),
      tokenText_(tokenText != nullptr ? tokenText : ""),
      code_(LoadMessageFormat(code) != nullptr ? code : kSyntaxError) {}

LoadError::~LoadError() = default;

WString RenderLoadError(const LoadError& error, const char* fileName) {
  // The name and the token text are bytes of the file system and of the file: shown safely.
  const std::string name = ShownText(fileName != nullptr ? fileName : "");
  // The format is one of the fixed messages above, chosen by the code.
  const char* format = LoadMessageFormat(error.Code());
  WString line;
  if (error.Code() == kLexUnknownToken) {
    line.Format(format, name.c_str(), error.Line(), error.Column(),
                ShownText(error.TokenText().CStr()).c_str());
  } else {
    line.Format(format, name.c_str(), error.Line(), error.Column());
  }
  return line;
}
