#include "reader/LoadLexer.h"

#include <utility>

#include "model/TagVocabulary.h"

namespace {

// Character classes of the C locale; -1 (the end of the input) and the bytes 0x80 to 0xFF
// belong to none.
bool IsWhitespace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsVisible(int c) {
  return c >= 0x21 && c <= 0x7E;
}
bool StartsIdentifier(int c) {
  return IsLetter(c) || c == '_';
}
bool IsBlankOrTab(int c) {
  return c == ' ' || c == '\t';
}

bool EqualsIgnoringCase(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; i < text.size() && word[i] != '\0'; ++i) {
    char a = text[i];
    char b = word[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char>(b - 'A' + 'a');
    if (a != b)
      return false;
  }
  return i == text.size() && word[i] == '\0';
}

// A sign, if any, then decimal digits: value = value * 10 + digit in 32-bit two's complement,
// negated for "-". A lone sign is 0.
std::int32_t NumberValue(const std::string& text) {
  std::uint32_t value = 0;
  for (char c : text) {
    if (IsDigit(c))
      value = value * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (!text.empty() && text[0] == '-')
    value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// The byte of a one-character escape, or -1 when c begins none.
int EscapedByte(int c) {
  switch (c) {
    case '"':
      return 0x22;
    case '\\':
      return 0x5C;
    case 'a':
      return 0x07;
    case 'b':
      return 0x08;
    case 'f':
      return 0x0C;
    case 'n':
      return 0x0A;
    case 'r':
      return 0x0D;
    case 't':
      return 0x09;
    case 'v':
      return 0x0B;
    default:
      return -1;
  }
}

}  // namespace

LoadLexer::LoadLexer() = default;

LoadLexer::~LoadLexer() = default;

void LoadLexer::AdvancePosition(int c) {
  current_ = c;
  if (c < 0)
    return;
  // Unsigned arithmetic: a counter that runs past the range wraps instead of overflowing.
  auto column = static_cast<std::uint32_t>(column_);
  if (c == '\n') {
    line_ = static_cast<int>(static_cast<std::uint32_t>(line_) + 1u);
    column = 1;
  } else if (c == '\t') {
    column = column - static_cast<std::uint32_t>(column_ % 8) + 9u;
  } else {
    column += 1u;
  }
  column_ = static_cast<int>(column);
}

int LoadLexer::NextToken(YYSTYPE& value) {
  text_.clear();
  int token = TOK_END_OF_INPUT;
  for (;;) {
    while (IsWhitespace(current_))
      NextChar();
    tokenLine_ = line_;
    tokenColumn_ = column_ - 1;
    const int c = current_;
    if (c == -1) {
      token = TOK_END_OF_INPUT;
    } else if (c == '"') {
      token = ReadString();
    } else if (c == '+' || c == '-' || IsDigit(c)) {
      token = ReadNumber();
    } else if (c == ',') {
      NextChar();
      token = TOK_COMMA;
    } else if (c == ';') {
      NextChar();
      token = TOK_SEMICOLON;
    } else if (c == '/') {
      // "//" starts a comment up to and including the line end; a lone "/" is a token.
      NextChar();
      if (current_ != '/') {
        token = TOK_SLASH;
      } else {
        while (current_ != '\n' && current_ != -1)
          NextChar();
        if (current_ == '\n')
          NextChar();
        continue;
      }
    } else if (c == '@') {
      token = ReadCommandTag();
    } else if (StartsIdentifier(c)) {
      ReadIdentifier();
      token = TOK_IDENTIFIER;
    } else {
      token = UnknownCharacter();
    }
    break;
  }
  tokenKind_ = token;
  FillValue(token, value);
  return token;
}

void LoadLexer::FillValue(int token, YYSTYPE& value) {
  switch (token) {
    case TOK_IDENTIFIER:
    case TOK_STRING:
      // A value ends at its first zero byte.
      value.SetText(std::make_unique<WString>(text_.c_str()));
      break;
    case TOK_NUMBER:
      value.SetNumber(NumberValue(text_));
      break;
    case TOK_CODE:
      value.SetCode(std::move(pendingCode_));
      break;
    case TOK_CODE_ITEM: {
      auto item = std::make_unique<SaveItem>(text_.c_str());
      item->SetLines(std::make_unique<WStringList>(std::move(codeLines_)));
      codeLines_ = WStringList();
      value.SetItem(std::move(item));
      break;
    }
    default:
      value.SetNumber(0);
      break;
  }
}

int LoadLexer::LexError(int code) {
  errorCode_ = code;
  return TOK_LEX_ERROR;
}

int LoadLexer::UnknownCharacter() {
  // The end of the input is no character: the token text stays empty.
  if (current_ != -1) {
    text_.push_back(static_cast<char>(current_));
    NextChar();
  }
  return LexError(kLexUnknownToken);
}

// number: a sign or a digit, then digits.
int LoadLexer::ReadNumber() {
  do {
    text_.push_back(static_cast<char>(current_));
    NextChar();
  } while (IsDigit(current_));
  return TOK_NUMBER;
}

// identifier: a letter or "_", then letters, digits and "_".
void LoadLexer::ReadIdentifier() {
  do {
    text_.push_back(static_cast<char>(current_));
    NextChar();
  } while (StartsIdentifier(current_) || IsDigit(current_));
}

// string: '"' bytes and escapes '"', continued by '+' whitespace '"' ... Current is the
// opening quote. On an error the failing character stays current.
int LoadLexer::ReadString() {
  NextChar();
  for (;;) {
    const int c = current_;
    if (c == -1 || c == '\n')
      return LexError(kLexUnterminatedString);
    if (c == '"') {
      NextChar();
      if (current_ != '+')
        return TOK_STRING;
      do {
        NextChar();
      } while (IsWhitespace(current_));
      if (current_ != '"')
        return LexError(kLexMissingContinuation);
      NextChar();
      continue;
    }
    if (c == '\\') {
      NextChar();
      const int escaped = EscapedByte(current_);
      if (escaped >= 0) {
        text_.push_back(static_cast<char>(escaped));
        NextChar();
        continue;
      }
      // Exactly three octal digits; the value is taken modulo 256. What the leading octal
      // digits converted to is appended even when the escape fails, so the error's token
      // text ends with it.
      char digits[3];
      int collected = 0;
      while (collected < 3 && IsDigit(current_)) {
        digits[collected++] = static_cast<char>(current_);
        NextChar();
      }
      int used = 0;
      unsigned octal = 0;
      while (used < collected && digits[used] <= '7')
        octal = octal * 8u + (digits[used++] - '0');
      text_.push_back(static_cast<char>(octal & 0xFFu));
      if (used != 3)
        return LexError(kLexUnterminatedString);
      continue;
    }
    text_.push_back(static_cast<char>(c));
    NextChar();
  }
}

// command tag: "@" and the visible characters up to a ";"; "@begin", "@end" or "@begin-code"
// in any letter case.
int LoadLexer::ReadCommandTag() {
  do {
    text_.push_back(static_cast<char>(current_));
    NextChar();
  } while (current_ != ';' && IsVisible(current_));
  if (EqualsIgnoringCase(text_, "@begin"))
    return TOK_BEGIN;
  if (EqualsIgnoringCase(text_, "@end"))
    return TOK_END;
  if (EqualsIgnoringCase(text_, "@begin-code"))
    return ReadCodeBlock();
  return LexError(kLexInvalidCommandTag);
}

// code block: "@begin-code" tag [string] rest-of-line, code lines, "@end-code". Current is the
// character after "@begin-code".
int LoadLexer::ReadCodeBlock() {
  codeLines_.Clear();
  while (IsBlankOrTab(current_))
    NextChar();
  text_.clear();
  if (!StartsIdentifier(current_))
    return UnknownCharacter();
  ReadIdentifier();
  std::string tag = std::move(text_);
  text_.clear();

  while (IsBlankOrTab(current_))
    NextChar();
  WString name("");
  if (current_ == '"') {
    const int token = ReadString();
    if (token != TOK_STRING)
      return token;
    name = WString(text_.c_str());
  }
  text_.clear();
  while (current_ != '\n' && current_ != -1)
    NextChar();
  if (current_ == -1)
    return LexError(kLexIncompleteCode);
  NextChar();

  // One code line per pass, verbatim. A line whose first character past blanks and tabs is
  // "@" is special: "@@" stands for "@", anything else must be "@end-code".
  for (;;) {
    if (IsBlankOrTab(current_)) {
      text_.push_back(static_cast<char>(current_));
      NextChar();
      continue;
    }
    if (current_ == '@') {
      NextChar();
      if (current_ == '@') {
        text_.push_back('@');
        NextChar();
      } else {
        text_.assign(1, '@');
        while (current_ != ';' && IsVisible(current_)) {
          text_.push_back(static_cast<char>(current_));
          NextChar();
        }
        if (!EqualsIgnoringCase(text_, "@end-code"))
          return LexError(kLexInvalidCommandTag);
        break;
      }
    }
    while (current_ != '\n' && current_ != -1) {
      text_.push_back(static_cast<char>(current_));
      NextChar();
    }
    if (current_ == -1)
      return LexError(kLexIncompleteCode);
    NextChar();
    codeLines_.Append(std::make_unique<WString>(text_.c_str()));  // ends at a zero byte
    text_.clear();
  }

  codeLines_.TrimBlankLines();
  if (TagIdOf(tag.c_str()) == kTagCode) {
    auto code = std::make_unique<SaveCode>();
    code->SetName(std::make_unique<WString>(name));
    code->SetLines(std::make_unique<WStringList>(std::move(codeLines_)));
    codeLines_ = WStringList();
    pendingCode_ = std::move(code);
    return TOK_CODE;
  }
  text_ = std::move(tag);  // FillValue makes the Lines item from it
  return TOK_CODE_ITEM;
}
