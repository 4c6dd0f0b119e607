#include "writer/SaveWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "writer/FormatVersion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A quoted text is cut into chunks: the first may grow to 252 bytes, every later one to 508
// (opening quote and escapes counted) before the next byte starts a new chunk. The longest
// escape is 4 bytes, and a chunk ends with a quote, "+" and a line feed.
constexpr std::size_t kFirstChunkLimit = 252;
constexpr std::size_t kLaterChunkLimit = 508;
constexpr std::size_t kChunkCapacity = kLaterChunkLimit + 4 + 4;

// An item line is assembled on the stack and written at once when its indentation, tag and
// text fit in this many bytes; a longer one goes out in parts. Behind them the room holds what
// the layout adds at the end of a line (";" and a line end, say).
constexpr std::size_t kLineRoom = 256;
constexpr std::size_t kLineEndRoom = 16;

bool HasLineFeed(const char* data, std::size_t length) {
  return length > 0 && std::memchr(data, '\n', length) != nullptr;
}

// Nonzero when a byte of word is a line feed.
constexpr std::uint64_t LineFeedsIn(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  word ^= kOnes * '\n';
  return (word - kOnes) & ~word & kHigh;
}

char* AppendText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Copies a text of the tree to out and makes lineFeeds nonzero when the text holds a line feed;
// returns the end. Copying and looking through go together, sixteen, eight or four bytes at a
// time (the last piece may overlap the one before; nothing beyond the text is read).
[[gnu::always_inline]] inline char* AppendNoting(char* out, std::string_view text,
                                                 std::uint64_t& lineFeeds) {
  const char* const p = text.data();
  const std::size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i lineFeed = _mm_set1_epi8('\n');
    __m128i found = _mm_setzero_si128();
    const auto copy = [&](std::size_t at) {
      const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), piece);
      found = _mm_or_si128(found, _mm_cmpeq_epi8(piece, lineFeed));
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
      copy(i);
    if (i < n)
      copy(n - 16);
    lineFeeds |= static_cast<std::uint64_t>(_mm_movemask_epi8(found));
    return out + n;
  }
#endif
  if (n >= 8) {
    const auto copy = [&](std::size_t at) {
      std::uint64_t word;
      std::memcpy(&word, p + at, 8);
      std::memcpy(out + at, &word, 8);
      lineFeeds |= LineFeedsIn(word);
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
      copy(i);
    if (i < n)
      copy(n - 8);
    return out + n;
  }
  if (n >= 4) {
    // Four bytes widened to eight: the four zero bytes above them are no line feeds.
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    std::memcpy(out, &first, 4);
    std::memcpy(out + n - 4, &last, 4);
    lineFeeds |= LineFeedsIn(first) | LineFeedsIn(last);
    return out + n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = p[i];
    lineFeeds |= static_cast<std::uint64_t>(p[i] == '\n');
  }
  return out + n;
}

// Appends the written form of one byte of a quoted text; returns the new length.
std::size_t AppendEscaped(char* out, std::size_t used, unsigned char byte) {
  static constexpr char kLetterEscapes[] = "abtnvfr";  // bytes 7 to 13
  if (byte >= 7 && byte <= 13) {
    out[used++] = '\\';
    out[used++] = kLetterEscapes[byte - 7];
  } else if (byte == '"' || byte == '\\') {
    out[used++] = '\\';
    out[used++] = static_cast<char>(byte);
  } else if (byte >= 32 && byte <= 126) {
    out[used++] = static_cast<char>(byte);
  } else {
    out[used++] = '\\';
    out[used++] = static_cast<char>('0' + ((byte >> 6) & 7));
    out[used++] = static_cast<char>('0' + ((byte >> 3) & 7));
    out[used++] = static_cast<char>('0' + (byte & 7));
  }
  return used;
}

// True for the bytes that a quoted text holds as they are: printable ASCII but the quote and the
// backslash.
constexpr bool IsPlainQuoted(unsigned char byte) {
  return byte >= 32 && byte <= 126 && byte != '"' && byte != '\\';
}

struct PlainQuotedTable {
  bool plain[256];
  constexpr PlainQuotedTable() : plain() {
    for (int b = 0; b < 256; ++b)
      plain[b] = IsPlainQuoted(static_cast<unsigned char>(b));
  }
};
constexpr PlainQuotedTable kPlainQuoted;

// True when all eight bytes of word (in any order) are plain in a quoted text. Each test is
// exact for the word as a whole: a byte with its top bit set, a byte below a blank, a quote, a
// backslash or the delete character makes it false.
constexpr bool AllPlainQuoted(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
  return ((word & kHigh) | below | hasZeroByte(word ^ (kOnes * '"')) |
          hasZeroByte(word ^ (kOnes * '\\')) | hasZeroByte(word ^ (kOnes * 0x7F))) == 0;
}

#if defined(__SSE2__)
// The bytes of piece that are not plain in a quoted text, one bit each.
inline unsigned NotPlainQuoted(__m128i piece) {
  // Compared as signed bytes, those from 128 up are negative: only 32 to 127 are above 31.
  const __m128i printable = _mm_cmpgt_epi8(piece, _mm_set1_epi8(31));
  const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(piece, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(piece, _mm_set1_epi8('\\'))),
                                       _mm_cmpeq_epi8(piece, _mm_set1_epi8(0x7F)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, printable))) ^ 0xFFFFu;
}
#endif

// How many bytes at the start of the n bytes at p are plain in a quoted text; nothing beyond
// them is read.
inline std::size_t PlainQuotedRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned notPlain =
        NotPlainQuoted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (notPlain != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(notPlain));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (!AllPlainQuoted(word))
      break;
  }
  while (i < n && kPlainQuoted.plain[static_cast<unsigned char>(p[i])])
    ++i;
  return i;
}

// Copies text to out when every byte of it is plain in a quoted text, and returns true; out
// then points behind the copy. Otherwise returns false, with bytes of text copied to out, which
// is left where it was. Copying and testing go together, sixteen bytes at a time where there are
// as many (the last piece may overlap the one before; nothing beyond the text is read).
[[gnu::always_inline]] inline bool AppendPlainQuoted(char*& out, std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
#if defined(__SSE2__)
  if (n >= 16) {
    unsigned notPlain = 0;
    const auto copy = [&](std::size_t at) {
      const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), piece);
      notPlain |= NotPlainQuoted(piece);
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
      copy(i);
    if (i < n)
      copy(n - 16);
    if (notPlain != 0)
      return false;
    out += n;
    return true;
  }
#endif
  if (n >= 8) {
    std::uint64_t first;
    std::uint64_t last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + n - 8, 8);
    std::memcpy(out, &first, 8);
    std::memcpy(out + n - 8, &last, 8);
    if (!AllPlainQuoted(first) || !AllPlainQuoted(last))
      return false;
    out += n;
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!kPlainQuoted.plain[static_cast<unsigned char>(p[i])])
      return false;
    out[i] = p[i];
  }
  out += n;
  return true;
}

// The decimal digits of n, at most 11 characters; returns the end.
char* AppendDecimal(char* out, std::int32_t n) {
  return std::to_chars(out, out + 11, n).ptr;
}

// Where a code line needs its "@" doubled: the position of an "@" that follows nothing but
// blanks and tabs, or -1. The reader looks past exactly these two for a command tag, so doubling
// after any other white space (a form feed, say) would add an "@" on every round trip.
int CommandAtPosition(const char* line) {
  int pos = 0;
  while (line[pos] == ' ' || line[pos] == '\t')
    ++pos;
  return line[pos] == '@' ? pos : -1;
}

// Copies the depth's indentation to out; returns the end.
// out has room for 16 bytes at least: the usual indentation is stored as 16 blanks at once.
[[gnu::always_inline]] inline char* AppendIndentation(char* out, std::int32_t depth) {
  if (depth > 0) {
    if (depth <= 16) {
      std::memcpy(out, "                ", 16);
    } else {
      std::memset(out, ' ', static_cast<std::size_t>(depth));
    }
    out += depth;
  }
  return out;
}

// The indentation and a text of the layout.
char* AppendIndentedTag(char* out, std::int32_t depth, std::string_view tag) {
  return AppendText(AppendIndentation(out, depth), tag);
}

// The indentation and a tag of the tree, noted as AppendNoting does.
[[gnu::always_inline]] inline char* AppendIndentedTag(char* out, std::int32_t depth,
                                                      std::string_view tag,
                                                      std::uint64_t& lineFeeds) {
  return AppendNoting(AppendIndentation(out, depth), tag, lineFeeds);
}

// True when the indentation, the tag and extra more bytes fit in a line's room.
bool FitsInLine(std::int32_t depth, std::string_view tag, std::size_t extra) {
  return depth >= 0 && static_cast<std::size_t>(depth) < kLineRoom &&
         tag.size() < kLineRoom - static_cast<std::size_t>(depth) &&
         extra <= kLineRoom - static_cast<std::size_t>(depth) - tag.size();
}

}  // namespace

SaveWriter::SaveWriter() : SaveWriter(LineEnds::LineFeed) {}

SaveWriter::SaveWriter(LineEnds stored) : SaveWriter(stored, 0) {}

SaveWriter::SaveWriter(LineEnds stored, std::int32_t depth)
    : lineEnd_(stored == LineEnds::CrLf ? "\r\n" : "\n"),
      depth_(depth),
      major_(static_cast<std::int32_t>(kCurrentFormatVersion.major)),
      minor_(static_cast<std::int32_t>(kCurrentFormatVersion.minor)) {}

SaveWriter::~SaveWriter() = default;

bool SaveWriter::MakeRoom(std::size_t /*more*/) {
  return false;
}

inline char* SaveWriter::SpaceFor(std::size_t size, char* local) {
  if (static_cast<std::size_t>(roomEnd_ - roomNext_) >= size || MakeRoom(size))
    return roomNext_;
  return local;
}

inline void SaveWriter::Emit(char* start, char* end) {
  if (start == roomNext_) {
    roomNext_ = end;
  } else {
    WriteStored(start, static_cast<std::size_t>(end - start));
  }
}

inline void SaveWriter::Stored(const char* data, std::size_t length) {
  if (roomNext_ != nullptr && static_cast<std::size_t>(roomEnd_ - roomNext_) >= length) {
    std::memcpy(roomNext_, data, length);
    roomNext_ += length;
  } else {
    WriteStored(data, length);
  }
}

inline void SaveWriter::WritePlain(std::string_view text) {
  Stored(text.data(), text.size());
}

inline void SaveWriter::WriteLineEnd() {
  Stored(lineEnd_.data(), lineEnd_.size());
}

WString SaveWriter::HeaderText() const {
  WString header;
  header.Format("%s%d.%d\n", "Save Format v", major_, minor_);
  return header;
}

// Where line breaks are stored otherwise, a line feed of the tree's text goes through the
// primitive that stores it.
void SaveWriter::WriteText(std::string_view text) {
  if (LineEndsAreCrLf() && HasLineFeed(text.data(), text.size())) {
    WriteBytes(text.data(), text.size());
  } else {
    Stored(text.data(), text.size());
  }
}

void SaveWriter::WriteAssembledWithLineFeed(const char* line, std::size_t length, char after) {
  // The line may stand in the lent room, where the primitive stores its bytes.
  char copy[kLineRoom];
  std::memcpy(copy, line, length);
  WriteBytes(copy, length);
  if (after != '\0')
    WritePlain(std::string_view(&after, 1));
  WriteLineEnd();
}

[[gnu::always_inline]] inline void SaveWriter::WriteAssembled(char* line, std::size_t length,
                                                              char after, bool lineFeed) {
  if (LineEndsAreCrLf() && lineFeed) {
    WriteAssembledWithLineFeed(line, length, after);
    return;
  }
  char* end = line + length;
  if (after != '\0')
    *end++ = after;
  // Both line ends fit in two bytes; the second is overwritten or left behind the line.
  std::memcpy(end, lineEnd_.data(), 2);
  end += lineEnd_.size();
  Emit(line, end);
}

void SaveWriter::WriteIndentedTag(std::string_view tag) {
  if (FitsInLine(depth_, tag, 0)) {
    char local[kLineRoom];
    char* line = SpaceFor(sizeof local, local);
    std::uint64_t lineFeeds = 0;
    char* end = AppendIndentedTag(line, depth_, tag, lineFeeds);
    if (!(LineEndsAreCrLf() && lineFeeds != 0)) {
      Emit(line, end);
      return;
    }
  }
  WriteRepeated(' ', depth_);
  WriteText(tag);
}

void SaveWriter::BeginBlock(std::string_view tag, const char* value) {
  constexpr std::string_view kBegin = "@begin ";
  char local[kLineRoom + kLineEndRoom];
  char* line = SpaceFor(sizeof local, local);
  char* end = line;
  if (depth_ == 1)
    end = AppendText(end, lineEnd_);
  char* const lead = end;  // what goes first whether the line is assembled or not
  // A short value that needs no escape is one chunk: it goes into the line, between quotes.
  const std::string_view text = value != nullptr ? std::string_view(value) : std::string_view();
  bool whole = false;
  if (FitsInLine(depth_, tag, kBegin.size())) {
    std::uint64_t lineFeeds = 0;
    end = AppendIndentedTag(end, depth_, kBegin);
    end = AppendNoting(end, tag, lineFeeds);
    whole = !(LineEndsAreCrLf() && lineFeeds != 0);
  }
  if (whole && value != nullptr && text.size() < kFirstChunkLimit &&
      FitsInLine(depth_, tag, kBegin.size() + text.size() + 3)) {
    char* quoted = end + 2;
    if (AppendPlainQuoted(quoted, text)) {
      end[0] = ' ';
      end[1] = '"';
      *quoted++ = '"';
      Emit(line, AppendText(quoted, lineEnd_));
      ++depth_;
      return;
    }
  }
  if (whole) {
    end = AppendText(end, value != nullptr ? std::string_view(" ") : lineEnd_);
    Emit(line, end);
  } else {
    Emit(line, lead);
    WriteRepeated(' ', depth_);
    WritePlain(kBegin);
    WriteText(tag);
    if (value != nullptr) {
      WritePlain(" ");
    } else {
      WriteLineEnd();
    }
  }
  if (value != nullptr)
    WriteQuotedThen(text, "", true);
  ++depth_;
}

void SaveWriter::EndBlock() {
  --depth_;
  constexpr std::string_view kEnd = "@end;";
  if (FitsInLine(depth_, kEnd, 0)) {
    char local[kLineRoom + kLineEndRoom];
    char* line = SpaceFor(sizeof local, local);
    char* end = AppendIndentedTag(line, depth_, kEnd);
    end = AppendText(end, lineEnd_);
    Emit(line, end);
    return;
  }
  WriteRepeated(' ', depth_);
  WritePlain(kEnd);
  WriteLineEnd();
}

void SaveWriter::WriteString(std::string_view tag, const char* text, bool quoted) {
  if (text != nullptr) {
    WriteString(tag, std::string_view(text), quoted);
    return;
  }
  WriteIndentedTag(tag);
  WritePlain(";");
  WriteLineEnd();
}

void SaveWriter::WriteString(std::string_view tag, std::string_view text, bool quoted) {
  // Most lines are short: they are assembled and written at once. So is a short quoted text
  // that needs no escape: it is one chunk, copied as it stands between its quotes.
  if (quoted ? text.size() < kFirstChunkLimit && FitsInLine(depth_, tag, text.size() + 3)
             : FitsInLine(depth_, tag, text.size() + 1)) {
    char local[kLineRoom + kLineEndRoom];
    char* line = SpaceFor(sizeof local, local);
    std::uint64_t lineFeeds = 0;
    char* end = AppendIndentedTag(line, depth_, tag, lineFeeds);
    *end++ = ' ';
    bool assembled = true;
    if (quoted) {
      *end++ = '"';
      // A plain quoted text holds no line feed.
      assembled = AppendPlainQuoted(end, text);
      *end++ = '"';
    } else {
      end = AppendNoting(end, text, lineFeeds);
    }
    if (assembled) {
      WriteAssembled(line, static_cast<std::size_t>(end - line), ';', lineFeeds != 0);
      return;
    }
    // Nothing was written: the text needs escapes and goes out in chunks.
  }
  WriteIndentedTag(tag);
  WritePlain(" ");
  if (quoted) {
    WriteQuotedThen(text, ";", true);
    return;
  }
  WriteText(text);
  WritePlain(";");
  WriteLineEnd();
}

void SaveWriter::WriteInt(std::string_view tag, std::int32_t n) {
  // A blank and at most 11 characters.
  if (FitsInLine(depth_, tag, 12)) {
    char local[kLineRoom + kLineEndRoom];
    char* line = SpaceFor(sizeof local, local);
    std::uint64_t lineFeeds = 0;
    char* end = AppendIndentedTag(line, depth_, tag, lineFeeds);
    *end++ = ' ';
    end = AppendDecimal(end, n);
    WriteAssembled(line, static_cast<std::size_t>(end - line), ';', lineFeeds != 0);
    return;
  }
  char digits[16];
  const char* end = AppendDecimal(digits, n);
  WriteString(tag, std::string_view(digits, static_cast<std::size_t>(end - digits)), false);
}

void SaveWriter::WriteIntList(std::string_view tag, const std::int32_t* values, int count) {
  // Each value takes at most 11 characters and its separator one more; the usual lists (a
  // rectangle, a pair) are assembled on the stack with the line's indentation and tag.
  const std::size_t listSize = static_cast<std::size_t>(count > 0 ? count : 0) * 12;
  const bool whole = FitsInLine(depth_, tag, listSize + 1);
  char local[kLineRoom + kLineEndRoom];
  std::unique_ptr<char[]> large;
  // A list without values goes through the primitives, so it is not assembled in the room.
  char* list = whole && count > 0 ? SpaceFor(sizeof local, local) : local;
  char* end = list;
  std::uint64_t lineFeeds = 0;
  if (whole) {
    end = AppendIndentedTag(list, depth_, tag, lineFeeds);
    *end++ = ' ';
  } else {
    WriteIndentedTag(tag);
    WritePlain(" ");
    if (listSize + kLineEndRoom > sizeof local) {
      large = std::make_unique<char[]>(listSize + kLineEndRoom);
      list = large.get();
      end = list;
    }
  }
  for (int i = 0; i < count; ++i) {
    end = AppendDecimal(end, values[i]);
    *end++ = i + 1 < count ? ',' : ';';
  }
  const auto length = static_cast<std::size_t>(end - list);
  if (count <= 0) {
    WriteText(std::string_view(list, length));  // no value, no line end: the tag and a blank
  } else if (whole) {
    WriteAssembled(list, length, '\0', lineFeeds != 0);  // the tag may hold a line feed
  } else {
    end = AppendText(end, lineEnd_);
    Stored(list, static_cast<std::size_t>(end - list));
  }
}

void SaveWriter::WriteRect(std::string_view tag, const SaveRect& rect) {
  WriteIntList(tag, rect.values, 4);
}

void SaveWriter::WritePair(std::string_view tag, const SavePair& pair) {
  WriteIntList(tag, pair.values, 2);
}

void SaveWriter::WriteLines(std::string_view tag, const WStringList& lines) {
  WriteCode(tag, nullptr, lines);
}

void SaveWriter::WriteCode(std::string_view tag, const char* name, const WStringList& lines) {
  constexpr std::string_view kBeginCode = "@begin-code ";
  // The blank lines at the ends are left out by index; the tree keeps them.
  int first = 0;
  int last = 0;
  lines.NonBlankRange(first, last);
  char local[kLineRoom + kLineEndRoom];
  char* line = SpaceFor(sizeof local, local);
  char* end = line;
  if (depth_ == 1)
    end = AppendText(end, lineEnd_);
  char* const lead = end;  // what goes first whether the line is assembled or not
  bool whole = false;
  if (FitsInLine(0, tag, kBeginCode.size() + 1)) {
    std::uint64_t lineFeeds = 0;
    end = AppendText(end, kBeginCode);
    end = AppendNoting(end, tag, lineFeeds);
    whole = !(LineEndsAreCrLf() && lineFeeds != 0);
  }
  bool nameInLine = false;
  if (whole && name != nullptr) {
    // A short name that needs no escape goes into the line at once, between quotes.
    const std::string_view text(name);
    char* quoted = end + 2;
    if (text.size() < kFirstChunkLimit && FitsInLine(0, tag, kBeginCode.size() + text.size() + 3) &&
        AppendPlainQuoted(quoted, text)) {
      end[0] = ' ';
      end[1] = '"';
      *quoted++ = '"';
      end = AppendText(quoted, lineEnd_);
      end = AppendText(end, lineEnd_);
      Emit(line, end);
      nameInLine = true;
    }
  }
  if (nameInLine) {
    // The line is written.
  } else if (whole) {
    if (name != nullptr) {
      *end++ = ' ';
    } else {
      end = AppendText(end, lineEnd_);
      end = AppendText(end, lineEnd_);
    }
    Emit(line, end);
  } else {
    Emit(line, lead);
    WritePlain(kBeginCode);
    WriteText(tag);
    if (name != nullptr) {
      WritePlain(" ");
    } else {
      WriteLineEnd();
      WriteLineEnd();
    }
  }
  if (name != nullptr && !nameInLine) {
    WriteQuotedThen(name, "", true);
    WriteLineEnd();
  }
  for (int i = first; i < last; ++i) {
    const std::string_view text = lines.View(i);
    const char* codeLine = text.data();
    const std::size_t length = text.size();
    const int at = CommandAtPosition(codeLine);
    if (at >= 0) {
      WriteText(std::string_view(codeLine, static_cast<std::size_t>(at)));
      WritePlain("@");
      WriteText(std::string_view(codeLine + at, length - static_cast<std::size_t>(at)));
      WriteLineEnd();
    } else if (length <= kLineRoom) {
      // The line and its line end in one write. In the lent room with carriage return + line
      // feed, the usual case, the room's start is read once: the copy's bytes could otherwise
      // be the writer's own members to the compiler.
      char* const next = roomNext_;
      if (LineEndsAreCrLf() && static_cast<std::size_t>(roomEnd_ - next) >= sizeof local) {
        std::uint64_t lineFeeds = 0;
        char* const lineEnd = AppendNoting(next, std::string_view(codeLine, length), lineFeeds);
        if (lineFeeds == 0) {
          std::memcpy(lineEnd, "\r\n", 2);
          roomNext_ = lineEnd + 2;
          continue;
        }
      }
      line = SpaceFor(sizeof local, local);
      std::uint64_t lineFeeds = 0;
      AppendNoting(line, std::string_view(codeLine, length), lineFeeds);
      WriteAssembled(line, length, '\0', lineFeeds != 0);
    } else {
      WriteText(std::string_view(codeLine, length));
      WriteLineEnd();
    }
  }
  line = SpaceFor(sizeof local, local);
  end = AppendText(line, lineEnd_);
  end = AppendText(end, "@end-code;");
  end = AppendText(end, lineEnd_);
  Emit(line, end);
}

void SaveWriter::WriteQuoted(std::string_view text) {
  WriteQuotedThen(text, "", false);
}

void SaveWriter::WriteQuotedThen(std::string_view text, std::string_view after, bool endLine) {
  // Room for the longest chunk, a continuation or what follows the text, and a line end.
  char local[kChunkCapacity + kLineEndRoom];
  char* chunk = SpaceFor(sizeof local, local);
  std::size_t used = 0;
  std::size_t limit = kFirstChunkLimit;
  chunk[used++] = '"';
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    // A run of bytes that stand as they are is copied at once, up to the chunk's limit.
    if (used < limit && kPlainQuoted.plain[static_cast<unsigned char>(*p)]) {
      const std::size_t room = std::min(limit - used, static_cast<std::size_t>(end - p));
      const std::size_t length = 1 + PlainQuotedRun(p + 1, room - 1);
      std::memcpy(chunk + used, p, length);
      used += length;
      p += length - 1;
      continue;
    }
    if (used >= limit) {
      chunk[used++] = '"';
      chunk[used++] = '+';
      Emit(chunk, AppendText(chunk + used, lineEnd_));
      chunk = SpaceFor(sizeof local, local);
      used = 0;
      limit = kLaterChunkLimit;
      chunk[used++] = '"';
    }
    used = AppendEscaped(chunk, used, static_cast<unsigned char>(*p));
  }
  chunk[used++] = '"';
  char* tail = AppendText(chunk + used, after);
  if (endLine)
    tail = AppendText(tail, lineEnd_);
  Emit(chunk, tail);
}
