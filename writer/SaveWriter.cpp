#include "writer/SaveWriter.h"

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

void SaveWriter::WriteText(const char* text) {
  WriteBytes(text, std::strlen(text));
}

void SaveWriter::BeginBlock(const char* tag, const char* value) {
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

void SaveWriter::WriteString(const char* tag, const char* text, bool quoted) {
  WriteRepeated(' ', depth_);
  WriteText(tag);
  if (text != nullptr) {
    WriteChar(' ');
    if (quoted) {
      WriteQuoted(text);
    } else {
      WriteText(text);
    }
  }
  WriteChar(';');
  WriteChar('\n');
}

void SaveWriter::WriteInt(const char* tag, std::int32_t n) {
  char digits[16];
  *AppendDecimal(digits, n) = '\0';
  WriteString(tag, digits, false);
}

void SaveWriter::WriteIntList(const char* tag, const std::int32_t* values, int count) {
  WriteRepeated(' ', depth_);
  WriteText(tag);
  WriteChar(' ');
  // Each value takes at most 11 characters and its separator one more; the usual lists (a
  // rectangle, a pair) are assembled on the stack.
  const std::size_t capacity = static_cast<std::size_t>(count > 0 ? count : 0) * 12 + 2;
  char local[64];
  std::unique_ptr<char[]> large;
  char* list = local;
  if (capacity > sizeof local) {
    large = std::make_unique<char[]>(capacity);
    list = large.get();
  }
  char* end = list;
  for (int i = 0; i < count; ++i) {
    end = AppendDecimal(end, values[i]);
    *end++ = i + 1 < count ? ',' : ';';
  }
  if (count > 0)
    *end++ = '\n';
  WriteBytes(list, static_cast<std::size_t>(end - list));
}

void SaveWriter::WriteRect(const char* tag, const SaveRect& rect) {
  WriteIntList(tag, rect.values, 4);
}

void SaveWriter::WritePair(const char* tag, const SavePair& pair) {
  WriteIntList(tag, pair.values, 2);
}

void SaveWriter::WriteLines(const char* tag, const WStringList& lines) {
  WriteCode(tag, nullptr, lines);
}

void SaveWriter::WriteCode(const char* tag, const char* name, const WStringList& lines) {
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
  WriteChar('\n');
  WriteChar('\n');
  for (int i = first; i < last; ++i) {
    const char* line = lines.At(i).CStr();
    int at = CommandAtPosition(line);
    if (at >= 0) {
      WriteBytes(line, static_cast<std::size_t>(at));
      WriteChar('@');
      WriteText(line + at);
    } else {
      WriteText(line);
    }
    WriteChar('\n');
  }
  WriteChar('\n');
  WriteText("@end-code;\n");
}

void SaveWriter::WriteQuoted(const char* text) {
  char chunk[kChunkCapacity];
  std::size_t used = 0;
  std::size_t limit = kFirstChunkLimit;
  chunk[used++] = '"';
  for (const char* p = text; *p != '\0'; ++p) {
    // A run of bytes that stand as they are is copied at once, up to the chunk's limit.
    if (used < limit && kPlainQuoted.plain[static_cast<unsigned char>(*p)]) {
      const std::size_t room = limit - used;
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
