#include "writer/SaveWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "writer/FormatVersion.h"

namespace {

// A quoted text is cut into chunks: the first may grow to 252 bytes, every later one to 508
// (opening quote and escapes counted) before the next byte starts a new chunk. The longest
// escape is 4 bytes, and a chunk ends with a quote, "+" and a line feed.
constexpr std::size_t kFirstChunkLimit = 252;
constexpr std::size_t kLaterChunkLimit = 508;
constexpr std::size_t kChunkCapacity = kLaterChunkLimit + 4 + 3;

// An item line is assembled on the stack and written at once when its indentation, tag and
// text fit in this many bytes; a longer one goes out in parts.
constexpr std::size_t kLineRoom = 256;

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

// Copies the depth's indentation and the tag to out; returns the end.
char* AppendIndentedTag(char* out, std::int32_t depth, std::string_view tag) {
  if (depth > 0) {
    std::memset(out, ' ', static_cast<std::size_t>(depth));
    out += depth;
  }
  std::memcpy(out, tag.data(), tag.size());
  return out + tag.size();
}

// True when the indentation, the tag and extra more bytes fit in a line's room.
bool FitsInLine(std::int32_t depth, std::string_view tag, std::size_t extra) {
  return depth >= 0 && static_cast<std::size_t>(depth) < kLineRoom &&
         tag.size() < kLineRoom - static_cast<std::size_t>(depth) &&
         extra <= kLineRoom - static_cast<std::size_t>(depth) - tag.size();
}

}  // namespace

SaveWriter::SaveWriter()
    : major_(static_cast<std::int32_t>(kCurrentFormatVersion.major)),
      minor_(static_cast<std::int32_t>(kCurrentFormatVersion.minor)) {}

SaveWriter::~SaveWriter() = default;

WString SaveWriter::HeaderText() const {
  WString header;
  header.Format("%s%d.%d\n", "Save Format v", major_, minor_);
  return header;
}

void SaveWriter::WriteIndentedTag(std::string_view tag) {
  if (FitsInLine(depth_, tag, 0)) {
    char line[kLineRoom];
    WriteBytes(line, static_cast<std::size_t>(AppendIndentedTag(line, depth_, tag) - line));
    return;
  }
  WriteRepeated(' ', depth_);
  WriteText(tag);
}

void SaveWriter::BeginBlock(std::string_view tag, const char* value) {
  if (depth_ == 1)
    WriteChar('\n');
  WriteRepeated(' ', depth_);
  WriteText("@begin ");
  WriteText(tag);
  if (value != nullptr) {
    WriteChar(' ');
    WriteQuoted(value);
  }
  WriteChar('\n');
  ++depth_;
}

void SaveWriter::EndBlock() {
  --depth_;
  WriteRepeated(' ', depth_);
  WriteText("@end;\n");
}

void SaveWriter::WriteString(std::string_view tag, const char* text, bool quoted) {
  if (text != nullptr) {
    WriteString(tag, std::string_view(text), quoted);
    return;
  }
  WriteIndentedTag(tag);
  WriteText(";\n");
}

void SaveWriter::WriteString(std::string_view tag, std::string_view text, bool quoted) {
  // Most lines are short: they are assembled and written at once.
  if (!quoted && FitsInLine(depth_, tag, text.size() + 3)) {
    char line[kLineRoom];
    char* end = AppendIndentedTag(line, depth_, tag);
    *end++ = ' ';
    std::memcpy(end, text.data(), text.size());
    end += text.size();
    *end++ = ';';
    *end++ = '\n';
    WriteBytes(line, static_cast<std::size_t>(end - line));
    return;
  }
  WriteIndentedTag(tag);
  WriteChar(' ');
  if (quoted) {
    WriteQuoted(text);
  } else {
    WriteText(text);
  }
  WriteText(";\n");
}

void SaveWriter::WriteInt(std::string_view tag, std::int32_t n) {
  char digits[16];
  const char* end = AppendDecimal(digits, n);
  WriteString(tag, std::string_view(digits, static_cast<std::size_t>(end - digits)), false);
}

void SaveWriter::WriteIntList(std::string_view tag, const std::int32_t* values, int count) {
  // Each value takes at most 11 characters and its separator one more; the usual lists (a
  // rectangle, a pair) are assembled on the stack with the line's indentation and tag.
  const std::size_t listSize = static_cast<std::size_t>(count > 0 ? count : 0) * 12 + 2;
  const bool whole = FitsInLine(depth_, tag, listSize + 1);
  char local[kLineRoom];
  std::unique_ptr<char[]> large;
  char* list = local;
  char* end = list;
  if (whole) {
    end = AppendIndentedTag(list, depth_, tag);
    *end++ = ' ';
  } else {
    WriteIndentedTag(tag);
    WriteChar(' ');
    if (listSize > sizeof local) {
      large = std::make_unique<char[]>(listSize);
      list = large.get();
      end = list;
    }
  }
  for (int i = 0; i < count; ++i) {
    end = AppendDecimal(end, values[i]);
    *end++ = i + 1 < count ? ',' : ';';
  }
  if (count > 0)
    *end++ = '\n';
  WriteBytes(list, static_cast<std::size_t>(end - list));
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
  if (depth_ == 1)
    WriteChar('\n');
  // The blank lines at the ends are left out by index; the tree keeps them.
  int first = 0;
  int last = 0;
  lines.NonBlankRange(first, last);
  WriteText("@begin-code ");
  WriteText(tag);
  if (name != nullptr) {
    WriteChar(' ');
    WriteQuoted(name);
  }
  WriteText("\n\n");
  char shortLine[kLineRoom];
  for (int i = first; i < last; ++i) {
    const WString& text = lines.At(i);
    const char* line = text.CStr();
    const auto length = static_cast<std::size_t>(text.ByteCount());
    const int at = CommandAtPosition(line);
    if (at >= 0) {
      WriteBytes(line, static_cast<std::size_t>(at));
      WriteChar('@');
      WriteBytes(line + at, length - static_cast<std::size_t>(at));
      WriteChar('\n');
    } else if (length < sizeof shortLine) {
      // The line and its line feed in one write.
      std::memcpy(shortLine, line, length);
      shortLine[length] = '\n';
      WriteBytes(shortLine, length + 1);
    } else {
      WriteBytes(line, length);
      WriteChar('\n');
    }
  }
  WriteText("\n@end-code;\n");
}

void SaveWriter::WriteQuoted(std::string_view text) {
  char chunk[kChunkCapacity];
  std::size_t used = 0;
  std::size_t limit = kFirstChunkLimit;
  chunk[used++] = '"';
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    // A run of bytes that stand as they are is copied at once, up to the chunk's limit.
    if (used < limit && kPlainQuoted.plain[static_cast<unsigned char>(*p)]) {
      const std::size_t room = std::min(limit - used, static_cast<std::size_t>(end - p));
      std::size_t length = 1;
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
      chunk[used++] = '\n';
      WriteBytes(chunk, used);
      used = 0;
      limit = kLaterChunkLimit;
      chunk[used++] = '"';
    }
    used = AppendEscaped(chunk, used, static_cast<unsigned char>(*p));
  }
  chunk[used++] = '"';
  WriteBytes(chunk, used);
}
