#include "reader/LoadLexer.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Character classes of the C locale, one table lookup per byte; -1 (the end of the input) and
// the bytes 0x80 to 0xFF belong to none.
enum : std::uint8_t {
  kWhitespace = 1,  // blank, tab, line feed, vertical tab, form feed, carriage return
  kDigit = 2,
  kIdentifierStart = 4,  // a letter or "_"
  kIdentifierPart = 8,   // a letter, a digit or "_"
  kVisible = 16,         // 0x21 to 0x7E
  kTagPart = 32,         // visible and not ";": continues a command tag
  kStringStop = 64,      // ends a run of plain string bytes: a quote, a backslash, a line feed
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (c == ' ' || (c >= '\t' && c <= '\r'))
      bits |= kWhitespace;
    if (digit)
      bits |= kDigit;
    if (letter || c == '_')
      bits |= kIdentifierStart;
    if (letter || digit || c == '_')
      bits |= kIdentifierPart;
    if (c >= 0x21 && c <= 0x7E)
      bits |= kVisible;
    if (c >= 0x21 && c <= 0x7E && c != ';')
      bits |= kTagPart;
    if (c == '"' || c == '\\' || c == '\n')
      bits |= kStringStop;
    classes[static_cast<std::size_t>(c)] = bits;
  }
  return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

// The class bits of a character; none for -1.
inline bool Is(int c, std::uint8_t bits) {
  return c >= 0 && (kClasses[static_cast<std::size_t>(c)] & bits) != 0;
}
inline bool ByteIs(char c, std::uint8_t bits) {
  return (kClasses[static_cast<unsigned char>(c)] & bits) != 0;
}
// The first byte in [p, end) that ends a run of plain string bytes (a quote, a backslash or a
// line feed), or end. Long values are most of a form's strings: sixteen bytes are tested at once
// where the processor offers it, then eight where the compiler offers the bit scan.
const char* FindStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i backslashes = _mm_set1_epi8('\\');
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quotes), _mm_cmpeq_epi8(chunk, backslashes)),
        _mm_cmpeq_epi8(chunk, lineFeeds));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (bits != 0)
      return p + __builtin_ctz(bits);
    p += 16;
  }
#endif
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // The high bit of each zero byte of x; the lowest one set marks the first zero byte.
  const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
                                zeroBytes(word ^ (kOnes * '\n'));
    if (stops != 0)
      return p + (__builtin_ctzll(stops) >> 3);
    p += 8;
  }
#endif
  while (p < end && !ByteIs(*p, kStringStop))
    ++p;
  return p;
}

#if defined(__SSE2__)
// The bytes of a chunk from lo to hi, as a mask of 0xFF bytes: x - lo + 128 is below
// hi - lo + 129 as a signed byte exactly when x - lo is at most hi - lo as an unsigned one.
inline __m128i InRange(__m128i chunk, char lo, char hi) {
  const __m128i shifted = _mm_add_epi8(chunk, _mm_set1_epi8(static_cast<char>(128 - lo)));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(hi - lo + 1 - 128)));
}
#endif

// The first byte in [p, end) that continues no identifier (a letter, a digit or "_"), or end.
// Tags and identifier values are most of a form's tokens: sixteen bytes are tested at once where
// the processor offers it.
inline const char* FindIdentifierEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i letters = InRange(_mm_or_si128(chunk, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i parts = _mm_or_si128(_mm_or_si128(letters, InRange(chunk, '0', '9')),
                                       _mm_cmpeq_epi8(chunk, _mm_set1_epi8('_')));
    const auto stops = ~static_cast<unsigned>(_mm_movemask_epi8(parts)) & 0xFFFFu;
    if (stops != 0)
      return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
  while (p < end && ByteIs(*p, kIdentifierPart))
    ++p;
  return p;
}

// The first byte in [p, end) that continues no command tag (a visible character other than
// ";"), or end.
inline const char* FindTagEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i parts =
        _mm_andnot_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(';')), InRange(chunk, '\x21', '\x7E'));
    const auto stops = ~static_cast<unsigned>(_mm_movemask_epi8(parts)) & 0xFFFFu;
    if (stops != 0)
      return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
  while (p < end && ByteIs(*p, kTagPart))
    ++p;
  return p;
}

// The first byte in [p, end) that is no whitespace (blank, tab, line feed, vertical tab, form
// feed, carriage return), or end: a line end and the next line's indentation at once.
inline const char* SkipWhitespaceFrom(const char* p, const char* end) {
  // Between the tokens of a line stands one blank or none.
  if (p < end && !ByteIs(*p, kWhitespace))
    return p;
  if (end - p >= 2 && !ByteIs(p[1], kWhitespace))
    return p + 1;
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blanks =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')), InRange(chunk, '\t', '\r'));
    const auto stops = ~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & 0xFFFFu;
    if (stops != 0)
      return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
  while (p < end && ByteIs(*p, kWhitespace))
    ++p;
  return p;
}

// The first line feed in [p, end), or null when there is none; textEnd becomes the end of the
// line's text: its first zero byte, else the line feed (or end). Code lines are one pass each:
// sixteen bytes are tested at once for both where the processor offers it.
const char* FindLineEnd(const char* p, const char* end, const char*& textEnd) {
  const char* zero = nullptr;
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i zeros = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto feedBits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeeds)));
    const auto zeroBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zeros)));
    if (zero == nullptr && zeroBits != 0 &&
        (feedBits == 0 || __builtin_ctz(zeroBits) < __builtin_ctz(feedBits)))
      zero = p + __builtin_ctz(zeroBits);
    if (feedBits != 0) {
      const char* lineEnd = p + __builtin_ctz(feedBits);
      textEnd = zero != nullptr ? zero : lineEnd;
      return lineEnd;
    }
    p += 16;
  }
#endif
  const auto* lineEnd =
      static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* stop = lineEnd != nullptr ? lineEnd : end;
  if (zero == nullptr)
    zero = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(stop - p)));
  textEnd = zero != nullptr ? zero : stop;
  return lineEnd;
}

bool IsBlankOrTab(int c) {
  return c == ' ' || c == '\t';
}

// A lower-case word of 4 to 16 bytes, matched in any letter case by two loads that may overlap
// (the first and the last bytes of the word): a letter of the word takes either case, any other
// byte must be itself, since x | 0x20 is a lower-case letter only for that letter in either case.
template <std::size_t N>
class CaseFoldedWord {
  static constexpr std::size_t kLength = N - 1;
  static_assert(kLength >= 4 && kLength <= 16);
  using Chunk = std::conditional_t<(kLength >= 8), std::uint64_t, std::uint32_t>;
  static constexpr std::size_t kChunk = sizeof(Chunk);

 public:
  explicit constexpr CaseFoldedWord(const char (&word)[N])
      : head_(Pack(word, 0, false)),
        headFold_(Pack(word, 0, true)),
        tail_(Pack(word, kLength - kChunk, false)),
        tailFold_(Pack(word, kLength - kChunk, true)) {}

  bool Matches(const char* text, std::size_t length) const {
    if (length != kLength)
      return false;
    Chunk head;
    Chunk tail;
    std::memcpy(&head, text, kChunk);
    std::memcpy(&tail, text + kLength - kChunk, kChunk);
    return ((head | headFold_) == head_) & ((tail | tailFold_) == tail_);
  }

 private:
  // The bytes of the word from offset in the order a load reads them; with fold, 0x20 where
  // the word has a letter and 0 elsewhere.
  static constexpr Chunk Pack(const char (&word)[N], std::size_t offset, bool fold) {
    Chunk chunk = 0;
    for (std::size_t i = 0; i < kChunk; ++i) {
      const char c = word[offset + i];
      const auto byte = static_cast<Chunk>(fold ? (c >= 'a' && c <= 'z' ? 0x20 : 0)
                                                : static_cast<unsigned char>(c));
      const std::size_t shift =
          8 * (std::endian::native == std::endian::little ? i : kChunk - 1 - i);
      chunk |= static_cast<Chunk>(byte << shift);
    }
    return chunk;
  }

  Chunk head_;
  Chunk headFold_;
  Chunk tail_;
  Chunk tailFold_;
};

constexpr CaseFoldedWord kBeginTag("@begin");
constexpr CaseFoldedWord kEndTag("@end");
constexpr CaseFoldedWord kBeginCodeTag("@begin-code");
constexpr CaseFoldedWord kEndCodeTag("@end-code");
// The tag of a code block's item that makes it a code object.
constexpr CaseFoldedWord kCodeItemTag("code");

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

bool IsNumberStart(char c) {
  return c == '+' || c == '-' || ByteIs(c, kDigit);
}

// The value of the number token at p (a sign or a digit, then digits); p moves past it. The
// digits accumulate as value = value * 10 + digit in 32-bit two's complement, negated for "-";
// a lone sign is 0.
std::int32_t ScanNumber(const char*& p, const char* end) {
  const bool negative = *p == '-';
  std::uint32_t value = 0;
  if (*p == '+' || *p == '-')
    ++p;
  while (p < end && ByteIs(*p, kDigit))
    value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace

LoadLexer::LoadLexer() = default;

LoadLexer::~LoadLexer() = default;

void LoadLexer::SetInput(const char* begin, const char* end) {
  begin_ = p_ = begin;
  end_ = end;
  tokenStart_ = countedTo_ = begin;
  line_ = 2;
  column_ = 1;
}

void LoadLexer::ContinueAt(const char* position, const char* end) {
  p_ = tokenStart_ = position;
  end_ = end;
  ClearText();
  tokenKind_ = -1;
}

// A line feed starts the next line at column 1, a tab moves to the next multiple of 8 plus 1,
// any other byte moves one column. The counters wrap instead of overflowing.
void LoadLexer::CountTo(const char* position) const {
  const char* p = countedTo_;
  while (p < position) {
    const void* lineEnd = std::memchr(p, '\n', static_cast<std::size_t>(position - p));
    if (lineEnd == nullptr)
      break;
    line_ += 1u;
    column_ = 1;
    p = static_cast<const char*>(lineEnd) + 1;
  }
  for (; p < position; ++p) {
    if (*p == '\t') {
      const int column = static_cast<int>(column_);
      column_ = column_ - static_cast<std::uint32_t>(column % 8) + 9u;
    } else {
      column_ += 1u;
    }
  }
  countedTo_ = position;
}

// A token starts at the line and column the counters show once its first byte is read, less
// one column; at the end of the body, after its last byte.
int LoadLexer::TokenLine() const {
  CountTo(tokenStart_ < end_ ? tokenStart_ + 1 : end_);
  return static_cast<int>(line_);
}

int LoadLexer::TokenColumn() const {
  CountTo(tokenStart_ < end_ ? tokenStart_ + 1 : end_);
  return static_cast<int>(column_ - 1u);
}

// Each token fills its value where it is read: identifiers and strings a text, numbers their
// value, code blocks their object, every other token kind 3 with value 0.
int LoadLexer::NextToken(YYSTYPE& value) {
  ClearText();
  int token = TOK_END_OF_INPUT;
  for (;;) {
    SkipWhitespace();
    tokenStart_ = p_;
    const int c = CurrentChar();
    // The most frequent tokens are tested first: tags, then command tags.
    if (Is(c, kIdentifierStart)) {
      ReadIdentifier();
      tokenKind_ = TOK_IDENTIFIER;
      value.SetText(IdentifierText());
      return TOK_IDENTIFIER;
    } else if (c == '@') {
      token = ReadCommandTag();
      if (token == TOK_CODE || token == TOK_CODE_ITEM) {
        tokenKind_ = token;
        FillCodeValue(token, value);
        return token;
      }
    } else if (c == ';') {
      ++p_;
      token = TOK_SEMICOLON;
    } else if (c == -1) {
      token = TOK_END_OF_INPUT;
    } else if (c == '"') {
      token = ReadString();
      if (token == TOK_STRING) {
        tokenKind_ = token;
        value.SetText(TextValue());
        return token;
      }
    } else if (c == '+' || c == '-' || Is(c, kDigit)) {
      tokenKind_ = TOK_NUMBER;
      value.SetNumber(ReadNumber());
      return TOK_NUMBER;
    } else if (c == ',') {
      ++p_;
      token = TOK_COMMA;
    } else if (c == '/') {
      // "//" starts a comment up to and including the line end; a lone "/" is a token.
      ++p_;
      if (CurrentChar() != '/') {
        token = TOK_SLASH;
      } else {
        const void* lineEnd = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        p_ = lineEnd != nullptr ? static_cast<const char*>(lineEnd) + 1 : end_;
        continue;
      }
    } else {
      token = UnknownCharacter();
    }
    break;
  }
  tokenKind_ = token;
  value.SetNumber(0);
  return token;
}

inline void LoadLexer::SkipWhitespace() {
  p_ = SkipWhitespaceFrom(p_, end_);
}

// number: a sign or a digit, then digits.
inline std::int32_t LoadLexer::ReadNumber() {
  const char* start = p_;
  const std::int32_t value = ScanNumber(p_, end_);
  SetTextView(start, p_);
  return value;
}

bool LoadLexer::ReadItemRest(LexedItem& item) {
  if (tokenKind_ != TOK_IDENTIFIER)
    return false;
  const char* const tagEnd = p_;
  const char* p = SkipWhitespaceFrom(p_, end_);
  int tokens = 0;
  bool read = p < end_;
  if (!read) {
  } else if (*p == ';') {
    item.value = LexedItem::Value::None;
  } else if (IsNumberStart(*p)) {
    // One number, or two or four joined by commas.
    int count = 0;
    for (;;) {
      item.numbers[count++] = ScanNumber(p, end_);
      p = SkipWhitespaceFrom(p, end_);
      if (p == end_ || *p != ',' || count == 4)
        break;
      p = SkipWhitespaceFrom(p + 1, end_);
      if (p == end_ || !IsNumberStart(*p)) {
        read = false;
        break;
      }
    }
    item.value = count == 1   ? LexedItem::Value::Number
                 : count == 2 ? LexedItem::Value::Pair
                              : LexedItem::Value::Rect;
    read = read && count != 3;
    tokens = 2 * count - 1;
  } else if (*p == '"') {
    // A failing string is read again by NextToken, which reports it.
    const int errorCode = errorCode_;
    ClearText();
    p_ = p;
    if (ReadString() == TOK_STRING) {
      item.value = LexedItem::Value::String;
      item.text = TextValue();
      tokens = 1;
      p = SkipWhitespaceFrom(p_, end_);
    } else {
      errorCode_ = errorCode;
      read = false;
    }
  } else if (ByteIs(*p, kIdentifierStart)) {
    ClearText();
    p_ = p;
    ReadIdentifier();
    item.value = LexedItem::Value::Identifier;
    item.text = IdentifierText();
    tokens = 1;
    p = SkipWhitespaceFrom(p_, end_);
  } else {
    read = false;
  }
  if (!read || p == end_ || *p != ';') {
    // Back to the end of the identifier, its text as it was.
    ClearText();
    SetTextView(tokenStart_, tagEnd);
    p_ = tagEnd;
    return false;
  }
  // The lexer stands as after the ";" token.
  ClearText();
  tokenStart_ = p;
  p_ = p + 1;
  tokenKind_ = TOK_SEMICOLON;
  item.tokens = tokens + 1;
  return true;
}

bool LoadLexer::ReadBlockHeader(LexedItem& header, WString& value) {
  if (tokenKind_ != TOK_BEGIN)
    return false;
  const char* const beginStart = tokenStart_;
  const char* const beginEnd = p_;
  const auto fail = [&] {
    ClearText();
    SetTextView(beginStart, beginEnd);
    tokenStart_ = beginStart;
    tokenKind_ = TOK_BEGIN;
    p_ = beginEnd;
    return false;
  };
  const char* p = SkipWhitespaceFrom(p_, end_);
  if (p == end_ || !ByteIs(*p, kIdentifierStart))
    return fail();
  ClearText();
  p_ = p;
  tokenStart_ = p;
  ReadIdentifier();
  header.text = IdentifierText();
  tokenKind_ = TOK_IDENTIFIER;
  const char* next = SkipWhitespaceFrom(p_, end_);
  if (next == end_ || (*next != '"' && *next != '/')) {
    header.value = LexedItem::Value::None;
    header.tokens = 1;
    return true;
  }
  if (*next == '/')
    return fail();  // a string may follow the comment
  const int errorCode = errorCode_;
  ClearText();
  p_ = next;
  if (ReadString() != TOK_STRING) {
    errorCode_ = errorCode;
    return fail();
  }
  tokenStart_ = next;
  tokenKind_ = TOK_STRING;
  value = TextValue();
  header.value = LexedItem::Value::String;
  header.tokens = 2;
  return true;
}

bool LoadLexer::ReadEndRest() {
  if (tokenKind_ != TOK_END)
    return false;
  const char* p = SkipWhitespaceFrom(p_, end_);
  if (p == end_ || *p != ';')
    return false;
  ClearText();
  tokenStart_ = p;
  p_ = p + 1;
  tokenKind_ = TOK_SEMICOLON;
  return true;
}

bool LoadLexer::ReadItem(WString& tag, LexedItem& item, bool& hasTag) {
  hasTag = false;
  SkipWhitespace();
  if (p_ == end_ || !ByteIs(*p_, kIdentifierStart))
    return false;
  ClearText();
  tokenStart_ = p_;
  ReadIdentifier();
  tokenKind_ = TOK_IDENTIFIER;
  tag = IdentifierText();
  hasTag = true;
  if (!ReadItemRest(item))
    return false;
  hasTag = false;
  return true;
}

inline WString LoadLexer::SharedText(RecentText* table, std::size_t slots, const char* text,
                                     std::size_t length) {
  // The first and last eight bytes of the text, by two loads where the body has room for
  // them; the bytes past a short text are masked off.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (length <= 16 && end_ - text >= 8 && std::endian::native == std::endian::little) {
    std::memcpy(&head, text, 8);
    if (length < 8) {
      head &= (std::uint64_t{1} << (8 * length)) - 1;
    } else {
      std::memcpy(&tail, text + length - 8, 8);
    }
  } else {
    std::memcpy(&head, text, length < 8 ? length : 8);
    if (length >= 8)
      std::memcpy(&tail, text + length - 8, 8);
  }
  const std::uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15u) ^ length) * 0xC2B2AE3D27D4EB4Fu;
  RecentText& slot = table[(hash >> 40) & (slots - 1)];
  if (slot.head != head || slot.tail != tail || slot.length != length ||
      (length > 16 && std::memcmp(slot.text.CStr(), text, length) != 0)) {
    slot.head = head;
    slot.tail = tail;
    slot.length = length;
    slot.text = WString::FromBytes(text, static_cast<int>(length));
  }
  return slot.text;
}

WString LoadLexer::IdentifierText() {
  // A small table of recent identifiers: a tag that repeats costs no new text. An identifier is
  // never empty, so an unused slot matches none.
  if (identifiers_ == nullptr)
    identifiers_ = std::make_unique<RecentText[]>(kIdentifierSlots);
  return SharedText(identifiers_.get(), kIdentifierSlots, TextData(), TextSize());
}

inline WString LoadLexer::CodeLineText(const char* line, std::size_t length) {
  if (length == 0 || length > kShareableLine)
    return WString::FromBytes(line, static_cast<int>(length));
  if (recentLines_ == nullptr)
    recentLines_ = std::make_unique<RecentText[]>(kLineSlots);
  return SharedText(recentLines_.get(), kLineSlots, line, length);
}

void LoadLexer::FillCodeValue(int token, YYSTYPE& value) {
  if (token == TOK_CODE) {
    value.SetCode(std::move(pendingCode_));
    return;
  }
  auto item = std::make_unique<SaveItem>(TokenText());
  item->SetLines(codeLines_.TakeNonBlank());
  value.SetItem(std::move(item));
}

int LoadLexer::LexError(int code) {
  errorCode_ = code;
  return TOK_LEX_ERROR;
}

int LoadLexer::UnknownCharacter() {
  // The end of the input is no character: the token text stays empty.
  if (p_ < end_) {
    AppendText(p_, p_ + 1);
    ++p_;
  }
  return LexError(kLexUnknownToken);
}

// identifier: a letter or "_", then letters, digits and "_". The token text is empty before.
void LoadLexer::ReadIdentifier() {
  const char* start = p_++;
  p_ = FindIdentifierEnd(p_, end_);
  SetTextView(start, p_);
}

// string: '"' bytes and escapes '"', continued by '+' whitespace '"' ... Current is the
// opening quote. On an error the failing character stays current.
int LoadLexer::ReadString() {
  ++p_;
  for (;;) {
    // A run of plain bytes at once.
    const char* run = p_;
    p_ = FindStringStop(p_, end_);
    if (run != p_)
      AppendText(run, p_);
    const int c = CurrentChar();
    if (c == -1)
      return LexError(kLexUnterminatedString);
    if (c == '\n') {
      // The carriage return of a stored line end is not part of the text.
      if (run != p_ && p_[-1] == '\r')
        DropLastTextByte();
      return LexError(kLexUnterminatedString);
    }
    if (c == '"') {
      ++p_;
      if (CurrentChar() != '+')
        return TOK_STRING;
      do {
        ++p_;
      } while (p_ < end_ && ByteIs(*p_, kWhitespace));
      if (CurrentChar() != '"')
        return LexError(kLexMissingContinuation);
      ++p_;
      continue;
    }
    // A backslash.
    ++p_;
    const int escaped = EscapedByte(CurrentChar());
    if (escaped >= 0) {
      PushText(static_cast<char>(escaped));
      ++p_;
      continue;
    }
    // Exactly three octal digits; the value is taken modulo 256. What the leading octal digits
    // converted to is appended even when the escape fails, so the error's token text ends with
    // it.
    char digits[3];
    int collected = 0;
    while (collected < 3 && p_ < end_ && ByteIs(*p_, kDigit))
      digits[collected++] = *p_++;
    int used = 0;
    unsigned octal = 0;
    while (used < collected && digits[used] <= '7')
      octal = octal * 8u + static_cast<unsigned>(digits[used++] - '0');
    PushText(static_cast<char>(octal & 0xFFu));
    if (used != 3)
      return LexError(kLexUnterminatedString);
  }
}

// command tag: "@" and the visible characters up to a ";"; "@begin", "@end" or "@begin-code"
// in any letter case.
int LoadLexer::ReadCommandTag() {
  const char* start = p_++;
  p_ = FindTagEnd(p_, end_);
  SetTextView(start, p_);
  const auto length = static_cast<std::size_t>(p_ - start);
  if (kBeginTag.Matches(start, length))
    return TOK_BEGIN;
  if (kEndTag.Matches(start, length))
    return TOK_END;
  if (kBeginCodeTag.Matches(start, length))
    return ReadCodeBlock();
  return LexError(kLexInvalidCommandTag);
}

// code block: "@begin-code" tag [string] rest-of-line, code lines, "@end-code". Current is the
// character after "@begin-code".
int LoadLexer::ReadCodeBlock() {
  codeLines_.Clear();
  while (IsBlankOrTab(CurrentChar()))
    ++p_;
  ClearText();
  if (!Is(CurrentChar(), kIdentifierStart)) {
    // The line end of "@begin-code" alone is the unknown character, without its carriage return.
    if (end_ - p_ >= 2 && p_[0] == '\r' && p_[1] == '\n')
      ++p_;
    return UnknownCharacter();
  }
  // The tag stays a view of the body: it is the token text again of a Lines item.
  const char* tagBegin = p_;
  ReadIdentifier();
  const char* tagEnd = p_;
  ClearText();

  while (IsBlankOrTab(CurrentChar()))
    ++p_;
  WString name("");
  if (CurrentChar() == '"') {
    const int token = ReadString();
    if (token != TOK_STRING)
      return token;
    name = TextValue();
  }
  ClearText();
  const void* headerEnd = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
  if (headerEnd == nullptr) {
    p_ = end_;
    return LexError(kLexIncompleteCode);
  }
  p_ = static_cast<const char*>(headerEnd) + 1;

  // One code line per pass, verbatim. A line whose first character past blanks and tabs is
  // "@" is special: "@@" stands for "@", anything else must be "@end-code".
  for (;;) {
    const char* lineStart = p_;
    while (IsBlankOrTab(CurrentChar()))
      ++p_;
    const char* dropped = nullptr;  // the first "@" of a leading "@@", left out of the line
    if (CurrentChar() == '@') {
      dropped = p_++;
      if (CurrentChar() != '@') {
        const char* word = dropped;
        while (p_ < end_ && ByteIs(*p_, kTagPart))
          ++p_;
        ClearText();
        AppendText(word, p_);
        if (!kEndCodeTag.Matches(word, static_cast<std::size_t>(p_ - word)))
          return LexError(kLexInvalidCommandTag);
        break;
      }
    }
    const char* textEnd = nullptr;
    const char* lineEnd = FindLineEnd(p_, end_, textEnd);
    const char* stop = end_;
    if (lineEnd != nullptr) {
      // The carriage return of a stored line end is not part of the line.
      stop = lineEnd > lineStart && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
      if (textEnd > stop)
        textEnd = stop;
    }
    if (lineEnd == nullptr || dropped != nullptr) {
      ClearText();
      AppendText(lineStart, dropped != nullptr ? dropped : stop);
      if (dropped != nullptr)
        AppendText(dropped + 1, stop);
    }
    if (lineEnd == nullptr) {
      p_ = end_;
      return LexError(kLexIncompleteCode);
    }
    p_ = lineEnd + 1;
    // A line ends at its first zero byte.
    if (dropped != nullptr) {
      codeLines_.Append(TextValue());
      ClearText();
    } else {
      codeLines_.Append(CodeLineText(lineStart, static_cast<std::size_t>(textEnd - lineStart)));
    }
  }

  // Blank lines at the start and the end are dropped as the lines are handed over. The tag is
  // an identifier, so it names the Code tag exactly when it spells "code" in any letter case.
  if (kCodeItemTag.Matches(tagBegin, static_cast<std::size_t>(tagEnd - tagBegin))) {
    auto code = std::make_unique<SaveCode>();
    code->SetName(std::make_unique<WString>(std::move(name)));
    // The lines are moved into a list of their own exact size; the scratch list keeps its
    // room for the next code block.
    code->SetLines(codeLines_.TakeNonBlank());
    pendingCode_ = std::move(code);
    return TOK_CODE;
  }
  ClearText();
  AppendText(tagBegin, tagEnd);  // FillCodeValue makes the Lines item from it
  return TOK_CODE_ITEM;
}
