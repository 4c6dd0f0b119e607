// LoadLexer: turns the body of a save file into tokens for the parser. It collects each token's
// text, reads whole code blocks into save-tree objects and reports lexical errors as
// TOK_LEX_ERROR with an error code. The body is one contiguous range of bytes [begin, end),
// which a character source (LoadNVFile for files) hands over with SetInput; zero bytes in it
// are data. Its line ends may be stored as carriage return + line feed: such a carriage return
// is no part of the text (as in the C library's text mode), so it never reaches a value, a code
// line or a token text. Line and column are counted only when a token's position is asked for.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/WObject.h"
#include "model/SaveTree.h"
#include "model/WStringList.h"
#include "reader/LoadTokens.h"
#include "reader/ValueCell.h"

// Lexical error codes; the message of each is LoadMessageFormat (reader/LoadError.h).
constexpr int kLexUnknownToken = 1;
constexpr int kLexUnterminatedString = 2;
constexpr int kLexIncompleteCode = 3;
constexpr int kLexMissingContinuation = 4;
constexpr int kLexInvalidCommandTag = 5;

// The rest of an item after its tag, read by LoadLexer::ReadItemRest: its value and how many
// tokens it took, the ";" included.
struct LexedItem {
  enum class Value { None, Number, Identifier, String, Pair, Rect };
  Value value = Value::None;
  int tokens = 0;
  std::int32_t numbers[4] = {};  // a number, a pair or a rectangle, in file order
  WString text;                  // an identifier or string value
};

class LoadLexer : public WObject {
  W_DECLARE_CLASS(LoadLexer, WObject)

 public:
  LoadLexer();
  ~LoadLexer() override;

  // Moves to the next byte of the body and returns it (-1 at the end, where it stays); a
  // carriage return before a line feed is passed over.
  int NextChar() {
    if (p_ < end_)
      ++p_;
    if (end_ - p_ >= 2 && p_[0] == '\r' && p_[1] == '\n')
      ++p_;
    return CurrentChar();
  }

  // Reads one token, fills value with its cell and returns its number (0 at the end).
  int NextToken(YYSTYPE& value);

  // Right after an identifier token, reads the tokens after it at once when they end an item
  // without errors: nothing, a number, an identifier, a string, or two or four numbers joined by
  // commas, then ";", with only whitespace between them. The lexer then stands as after
  // NextToken read that ";". For anything else (a comment, a lexical error, any other token or
  // form) it returns false and stands as after the identifier.
  bool ReadItemRest(LexedItem& item);

  // Right after a "@begin" token, reads the block header after it at once when it has no
  // errors: an identifier into header.text and, when a string follows, the string into value
  // (header.value is String then, else None). The lexer then stands as after NextToken read
  // the last of them. When no identifier follows, or a comment or an error stands where the
  // string could begin, it returns false and stands as after the "@begin".
  bool ReadBlockHeader(LexedItem& header, WString& value);

  // Right after an "@end" token, reads the ";" after it at once when only whitespace stands
  // between them; the lexer then stands as after NextToken read that ";". Anything else (a
  // comment, another token) returns false and leaves the lexer as after the "@end".
  bool ReadEndRest();

  // Where an item of a list may begin, reads it whole when it is a tag and a rest that
  // ReadItemRest takes: tag becomes the tag's text and the lexer stands as after its ";". False
  // when no identifier begins there (nothing is read but whitespace), or with hasTag set when
  // the tag was read but its rest was not: the lexer then stands as after NextToken read that
  // tag, and tag holds its text.
  bool ReadItem(WString& tag, LexedItem& item, bool& hasTag);

  // The text, error code and start of the last token stay valid until the next NextToken.
  const char* TokenText() const {
    MaterializeText();
    return text_.c_str();
  }
  int ErrorCode() const { return errorCode_; }
  int TokenLine() const;
  int TokenColumn() const;
  // The number of the last token, -1 before the first.
  int TokenKind() const { return tokenKind_; }

  SaveVersion FormatVersion() const { return SaveVersion{majorVersion_, minorVersion_}; }

  // The bytes still to read, [InputPosition(), InputEnd()).
  const char* InputPosition() const { return p_; }
  const char* InputEnd() const { return end_; }
  // Reads on from position, a token's start, up to end, both within the body: the lexer stands
  // as before its first token there. Positions asked for later are still counted from the
  // body's first byte, so position must not lie before a position asked for already.
  void ContinueAt(const char* position, const char* end);

 protected:
  // The body to read: its first byte becomes current, at line 2, column 1. The bytes must stay
  // in place while the lexer reads them and answers positions.
  void SetInput(const char* begin, const char* end);

  // The current byte, 0 to 255, or -1 at the end of the body.
  int CurrentChar() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }

  std::uint32_t majorVersion_ = 0;
  std::uint32_t minorVersion_ = 0;

 private:
  int ReadString();
  int ReadCommandTag();
  int ReadCodeBlock();
  void ReadIdentifier();
  void SkipWhitespace();
  // A number token from the current byte (a sign or a digit), and its value.
  std::int32_t ReadNumber();
  int UnknownCharacter();
  int LexError(int code);
  // The value of TOK_CODE (the pending code object) or TOK_CODE_ITEM (a new Lines item).
  void FillCodeValue(int token, YYSTYPE& value);
  // The identifier text as a string; repeated identifiers (tags, mostly) share one text.
  WString IdentifierText();

  // The token text. Most tokens' text is a run of the body as it stands (an identifier, a
  // number, a command tag, a string without escapes or continuations): it is kept as a view of
  // the body and copied into text_ only when something asks for it as a terminated text.
  void ClearText() {
    text_.clear();
    viewBegin_ = viewEnd_ = nullptr;
    inView_ = true;
  }
  // The whole text of a token whose text was empty: a view of the body.
  void SetTextView(const char* begin, const char* end) {
    viewBegin_ = begin;
    viewEnd_ = end;
  }
  void AppendText(const char* begin, const char* end) {
    if (inView_) {
      if (viewBegin_ == viewEnd_) {
        viewBegin_ = begin;
        viewEnd_ = end;
        return;
      }
      if (viewEnd_ == begin) {
        viewEnd_ = end;
        return;
      }
      MaterializeText();
    }
    text_.append(begin, end);
  }
  // Drops the last byte of a text that holds at least one.
  void DropLastTextByte() {
    if (inView_)
      --viewEnd_;
    else
      text_.pop_back();
  }
  void PushText(char c) {
    MaterializeText();
    text_.push_back(c);
  }
  void MaterializeText() const {
    if (inView_) {
      text_.assign(viewBegin_, viewEnd_);
      inView_ = false;
    }
  }
  // The token text's bytes and their count; never null.
  const char* TextData() const {
    if (!inView_)
      return text_.data();
    return viewBegin_ != nullptr ? viewBegin_ : "";
  }
  std::size_t TextSize() const {
    return inView_ ? static_cast<std::size_t>(viewEnd_ - viewBegin_) : text_.size();
  }
  // The token text up to its first zero byte, as a value's string.
  WString TextValue() const {
    const char* text = TextData();
    return WString::FromBytes(text, static_cast<int>(::strnlen(text, TextSize())));
  }
  // Counts lines and columns up to the current token's start.
  void CountTo(const char* position) const;

  const char* begin_ = nullptr;
  const char* p_ = nullptr;  // the current byte
  const char* end_ = nullptr;

  int tokenKind_ = -1;
  // grows geometrically: no token or code line has a length limit
  mutable std::string text_;
  const char* viewBegin_ = nullptr;
  const char* viewEnd_ = nullptr;
  mutable bool inView_ = true;  // the text is [viewBegin_, viewEnd_), not text_
  int errorCode_ = -1;
  WStringList codeLines_;
  std::unique_ptr<SaveCode> pendingCode_;
  const char* tokenStart_ = nullptr;

  // Line and column after the bytes up to countedTo_, kept so that positions asked for one
  // after the other cost one pass over the body in all.
  mutable const char* countedTo_ = nullptr;
  mutable std::uint32_t line_ = 2;
  mutable std::uint32_t column_ = 1;

  // A recent text and its first and last eight bytes (zero beyond a shorter text), by which
  // one of up to 16 bytes is recognized without comparing its text.
  struct RecentText {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::size_t length = 0;
    WString text;
  };
  // The text of length bytes (at least one) from a table of slots recent texts: the one there
  // when it is equal, else a new one that takes its slot.
  WString SharedText(RecentText* table, std::size_t slots, const char* text, std::size_t length);
  static constexpr std::size_t kIdentifierSlots = 1024;
  std::unique_ptr<RecentText[]> identifiers_;

  // A code line of length bytes (no zero byte among them) as a string. A short line that equals
  // a recent one shares its text ("{", "}", "return( TRUE );"): a short line's text costs far
  // more than its bytes, and a block of many short lines would cost many times its size.
  WString CodeLineText(const char* line, std::size_t length);
  static constexpr std::size_t kShareableLine = 32;
  static constexpr std::size_t kLineSlots = 512;
  std::unique_ptr<RecentText[]> recentLines_;
};
