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

// True when every byte of text is plain in a quoted text.
bool AllPlainQuoted(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (!AllPlainQuoted(word))
      return false;
  }
  for (; p < end; ++p) {
    if (!kPlainQuoted.plain[static_cast<unsigned char>(*p)])
      return false;
  }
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
char* AppendIndentation(char* out, std::int32_t depth) {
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
char* AppendIndentedTag(char* out, std::int32_t depth, std::string_view tag,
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

SaveWriter::SaveWriter(LineEnds stored)
    : lineEnd_(stored == LineEnds::CrLf ? "\r\n" : "\n"),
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
  const bool valueInLine = value != nullptr && text.size() < kFirstChunkLimit &&
                           FitsInLine(depth_, tag, kBegin.size() + text.size() + 3) &&
                           AllPlainQuoted(text);
  bool whole = false;
  if (FitsInLine(depth_, tag, kBegin.size())) {
    std::uint64_t lineFeeds = 0;
    end = AppendIndentedTag(end, depth_, kBegin);
    end = AppendNoting(end, tag, lineFeeds);
    whole = !(LineEndsAreCrLf() && lineFeeds != 0);
  }
  if (whole && valueInLine) {
    *end++ = ' ';
    *end++ = '"';
    end = AppendText(end, text);
    *end++ = '"';
    Emit(line, AppendText(end, lineEnd_));
    ++depth_;
    return;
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
  const bool plainQuoted = quoted && text.size() < kFirstChunkLimit && AllPlainQuoted(text);
  if ((!quoted || plainQuoted) && FitsInLine(depth_, tag, text.size() + (quoted ? 3 : 1))) {
    char local[kLineRoom + kLineEndRoom];
    char* line = SpaceFor(sizeof local, local);
    std::uint64_t lineFeeds = 0;
    char* end = AppendIndentedTag(line, depth_, tag, lineFeeds);
    *end++ = ' ';
    if (quoted)
      *end++ = '"';
    end = AppendNoting(end, text, lineFeeds);
    if (quoted)
      *end++ = '"';
    WriteAssembled(line, static_cast<std::size_t>(end - line), ';', lineFeeds != 0);
    return;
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
  if (whole) {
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
  if (name != nullptr) {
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
      std::size_t length = 1;
      while (length + 8 <= room) {
        std::uint64_t word;
        std::memcpy(&word, p + length, 8);
        if (!AllPlainQuoted(word))
          break;
        length += 8;
      }
      while (length < room && kPlainQuoted.plain[static_cast<unsigned char>(p[length])])
        ++length;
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
