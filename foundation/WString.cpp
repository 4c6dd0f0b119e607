#include "foundation/WString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/SmallBlocks.h"
#include "platform/CodePage.h"

namespace {

using Rep = WStringRep;

// The library's empty value: one representation that every thread shares. It is immortal: its
// count is never changed (copies and releases pass it by), so sharing it across threads costs
// nothing and races on nothing; its high count makes every change take a private copy first.
struct EmptyRep {
  Rep header;
  char text[8];
};
constinit EmptyRep gEmpty{.header = {.refs = 1 << 30, .capacity = 8}, .text = {}};
Rep& gEmptyRep = gEmpty.header;

// The representations of all other values belong to the thread that holds the values (copies
// that share a representation never cross threads), so their counts are plain integers.
bool IsShared(const Rep* rep) {
  return rep == &gEmptyRep;
}

bool& MultiByte() {
  static bool on = platform::LargestCharSize() > 1;
  return on;
}

std::size_t BlockBytes(int capacity) {
  return sizeof(Rep) + static_cast<std::size_t>(capacity);
}

// A private representation with room for at least `bytes` bytes (the terminator included),
// holding the empty text; null when memory cannot be had. A representation that fits a small
// block takes the block's whole room, so that a text that grows a little stays where it is.
Rep* NewRep(int bytes) {
  std::size_t block = BlockBytes(bytes);
  if (block <= kLargestSmallBlock)
    block = (block + 7) / 8 * 8;
  void* memory = AllocateSmallBlock(block);
  if (memory == nullptr)
    return nullptr;
  Rep* rep = new (memory) Rep;
  rep->capacity = static_cast<int>(block - sizeof(Rep));
  rep->Text()[0] = '\0';
  return rep;
}

void FreeRep(Rep* rep) {
  const std::size_t block = BlockBytes(rep->capacity);
  rep->~Rep();
  FreeSmallBlock(rep, block);
}

// Makes room for `bytes` bytes including the terminator in a representation private to one value,
// keeping the text; the representation may move. False when memory cannot be had; the
// representation is then unchanged.
bool Reserve(Rep*& rep, int bytes) {
  if (bytes <= rep->capacity)
    return true;
  Rep* grown = NewRep(bytes);
  if (grown == nullptr)
    return false;
  std::memcpy(grown->Text(), rep->Text(), static_cast<std::size_t>(rep->byteLength) + 1);
  grown->byteLength = rep->byteLength;
  grown->charLength = rep->charLength;
  FreeRep(rep);
  rep = grown;
  return true;
}

// Size of the character that starts at text[0]: 2 for a lead byte followed by a trail byte in
// multi-byte mode, else 1.
int CharSize(const char* text, const char* end) {
  if (MultiByte() && text + 1 < end && platform::IsLeadByte(static_cast<unsigned char>(*text))) {
    return 2;
  }
  return 1;
}

int CountChars(const char* text, int bytes) {
  if (!MultiByte())
    return bytes;
  int chars = 0;
  for (const char* p = text; p < text + bytes; p += CharSize(p, text + bytes))
    ++chars;
  return chars;
}

// Byte offset of the character with the given index; the byte length when it is past the end.
int ByteOffset(const char* text, int bytes, int charIndex) {
  if (!MultiByte())
    return charIndex < bytes ? charIndex : bytes;
  const char* p = text;
  for (int i = 0; i < charIndex && p < text + bytes; ++i)
    p += CharSize(p, text + bytes);
  return static_cast<int>(p - text);
}

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameBytes(const char* a, const char* b, int n, bool ignoreCase) {
  if (!ignoreCase)
    return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
  for (int i = 0; i < n; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i]))
      return false;
  }
  return true;
}

}  // namespace

bool WString::MultiByteMode() {
  return MultiByte();
}

WString::WString(const char* text, int count) {
  Assign(text, count);
}

WString::WString(const WString& other, bool makePrivate) {
  if (makePrivate) {
    if (!other.IsNull())
      Assign(other.CStr(), other.CharCount());
    return;
  }
  rep_ = other.rep_;
  if (rep_ != nullptr && !IsShared(rep_))
    ++rep_->refs;
}

void WString::Release() {
  if (rep_ != nullptr && !IsShared(rep_) && --rep_->refs == 0)
    FreeRep(rep_);
  rep_ = nullptr;
}

bool WString::Assign(const char* text, int count) {
  int bytes = 0;
  int chars = 0;
  if (text != nullptr) {
    if (count < 0) {
      bytes = static_cast<int>(std::strlen(text));
      chars = CountChars(text, bytes);
    } else if (!MultiByte()) {
      // The count is a limit: a text that ends sooner gives fewer characters.
      bytes = chars = static_cast<int>(::strnlen(text, static_cast<std::size_t>(count)));
    } else {
      const int limit = static_cast<int>(
          ::strnlen(text, static_cast<std::size_t>(count) * platform::LargestCharSize()));
      bytes = ByteOffset(text, limit, count);
      chars = CountChars(text, bytes);
    }
  }
  // The source may lie inside this value's own text (a value assigned a part of itself).
  std::vector<char> saved;
  if (rep_ != nullptr && text != nullptr && text >= rep_->Text() &&
      text < rep_->Text() + rep_->capacity) {
    saved.assign(text, text + bytes);
    saved.push_back('\0');
    text = saved.data();
  }
  if (rep_ == nullptr && chars == 0) {
    if (text != nullptr)
      rep_ = &gEmptyRep;
    return true;
  }
  if (rep_ == nullptr || rep_->refs > 1) {
    Rep* fresh = NewRep(bytes + 1);
    if (fresh == nullptr)
      return false;
    Release();
    rep_ = fresh;
  } else if (!Reserve(rep_, bytes + 1)) {
    return false;
  }
  std::memcpy(rep_->Text(), text, static_cast<std::size_t>(bytes));
  rep_->Text()[bytes] = '\0';
  rep_->byteLength = bytes;
  rep_->charLength = chars;
  return true;
}

bool WString::Assign(const WString& other) {
  if (&other == this)
    return false;
  if (other.rep_ == rep_)
    return true;
  Release();
  rep_ = other.rep_;
  if (rep_ != nullptr && !IsShared(rep_))
    ++rep_->refs;
  return true;
}

WString& WString::operator=(const WString& other) {
  Assign(other);
  return *this;
}

WString& WString::operator=(WString&& other) noexcept {
  if (&other != this) {
    Release();
    rep_ = other.rep_;
    other.rep_ = nullptr;
  }
  return *this;
}

WString& WString::operator=(const char* text) {
  Assign(text, -1);
  return *this;
}

void* WString::operator new(std::size_t bytes) {
  return NewSmallBlockObject(bytes);
}

void WString::operator delete(void* string, std::size_t bytes) {
  FreeSmallBlock(string, bytes);
}

WString WString::FromBytes(const char* text, int bytes) {
  WString out;
  if (bytes <= 0) {
    out.rep_ = &gEmptyRep;
    return out;
  }
  Rep* rep = NewRep(bytes + 1);
  if (rep == nullptr)
    return out;
  std::memcpy(rep->Text(), text, static_cast<std::size_t>(bytes));
  rep->Text()[bytes] = '\0';
  rep->byteLength = bytes;
  rep->charLength = MultiByte() ? CountChars(text, bytes) : bytes;
  out.rep_ = rep;
  return out;
}

unsigned short WString::CharAt(int index) const {
  if (index < 0 || index >= CharCount())
    return 0;
  const char* text = rep_->Text();
  int offset = ByteOffset(text, rep_->byteLength, index);
  const char* end = text + rep_->byteLength;
  auto lead = static_cast<unsigned char>(text[offset]);
  if (CharSize(text + offset, end) == 2) {
    return static_cast<unsigned short>(lead * 256 + static_cast<unsigned char>(text[offset + 1]));
  }
  return lead;
}

int WString::Find(const char* text, int start, bool ignoreCase) const {
  if (text == nullptr || IsBlank())
    return -1;
  if (start < 0)
    start = 0;
  if (start >= CharCount())
    return -1;
  const char* hay = rep_->Text();
  const char* end = hay + rep_->byteLength;
  const int needle = static_cast<int>(std::strlen(text));
  const char* p = hay + ByteOffset(hay, rep_->byteLength, start);
  for (int index = start; end - p >= needle; ++index) {
    if (SameBytes(p, text, needle, ignoreCase))
      return index;
    if (p == end)
      break;
    p += CharSize(p, end);
  }
  return -1;
}

int WString::Find(const WString& text, int start, bool ignoreCase) const {
  if (text.IsBlank())
    return -1;
  return Find(text.CStr(), start, ignoreCase);
}

WString WString::Head(int count) const {
  if (count >= CharCount())
    return *this;
  return WString(CStr(), count < 0 ? 0 : count);
}

WString WString::Tail(int count) const {
  const int length = CharCount();
  if (count >= length)
    return *this;
  if (count <= 0)
    return WString("", 0);
  const int offset = ByteOffset(rep_->Text(), rep_->byteLength, length - count);
  return WString(rep_->Text() + offset, count);
}

WString WString::Slice(int start, int count) const {
  const int length = CharCount();
  if (start < 0)
    start = 0;
  if (start >= length)
    return WString();
  if (count < 0)
    count = 0;
  if (count > length - start)
    count = length - start;
  const int offset = ByteOffset(rep_->Text(), rep_->byteLength, start);
  return WString(rep_->Text() + offset, count);
}

int WString::CompareWith(const WString& other, bool caseSensitive, int maxCount) const {
  if (rep_ == other.rep_)
    return 0;
  const bool blank = IsBlank();
  const bool otherBlank = other.IsBlank();
  if (blank || otherBlank)
    return blank == otherBlank ? 0 : (blank ? -1 : 1);
  const auto* a = reinterpret_cast<const unsigned char*>(rep_->Text());
  const auto* b = reinterpret_cast<const unsigned char*>(other.rep_->Text());
  int limit = maxCount > 0 ? ByteOffset(rep_->Text(), rep_->byteLength, maxCount) : -1;
  for (int i = 0; limit < 0 || i < limit; ++i) {
    unsigned char ca = a[i];
    unsigned char cb = b[i];
    if (!caseSensitive) {
      ca = static_cast<unsigned char>(FoldAscii(static_cast<char>(ca)));
      cb = static_cast<unsigned char>(FoldAscii(static_cast<char>(cb)));
    }
    if (ca != cb)
      return ca < cb ? -1 : 1;
    if (ca == 0)
      return 0;
  }
  return 0;
}

bool WString::MakePrivate(int bytes) {
  if (rep_ != nullptr && rep_->refs == 1) {
    if (bytes + 1 <= rep_->capacity)
      return true;
    int grown = bytes + 1 + 32;
    if (grown < 2 * rep_->capacity)
      grown = 2 * rep_->capacity;
    return Reserve(rep_, grown);
  }
  Rep* fresh = NewRep(bytes + 1 + 32);
  if (fresh == nullptr)
    return false;
  if (rep_ != nullptr) {
    std::memcpy(fresh->Text(), rep_->Text(), static_cast<std::size_t>(rep_->byteLength) + 1);
    fresh->byteLength = rep_->byteLength;
    fresh->charLength = rep_->charLength;
  }
  Release();
  rep_ = fresh;
  return true;
}

bool WString::Append(const WString& other) {
  if (other.IsBlank())
    return true;
  if (IsBlank()) {
    WString copy(other, true);
    *this = std::move(copy);
    return true;
  }
  if (&other == this || other.rep_ == rep_) {
    WString copy(other);  // keeps the appended text alive while this value grows
    return Append(copy.CStr());
  }
  return Append(other.CStr());
}

bool WString::Append(const char* text) {
  if (text == nullptr)
    return true;
  if (IsBlank())
    return Assign(text, -1);
  const int added = static_cast<int>(std::strlen(text));
  if (added == 0)
    return true;
  // The text may lie inside this value's own buffer, which MakePrivate may move.
  std::vector<char> saved;
  if (text >= rep_->Text() && text < rep_->Text() + rep_->capacity) {
    saved.assign(text, text + added);
    text = saved.data();
  }
  if (!MakePrivate(rep_->byteLength + added))
    return false;
  std::memcpy(rep_->Text() + rep_->byteLength, text, static_cast<std::size_t>(added));
  rep_->byteLength += added;
  rep_->charLength = CountChars(rep_->Text(), rep_->byteLength);
  rep_->Text()[rep_->byteLength] = '\0';
  return true;
}

int WString::Format(const char* format, ...) {
  if (format == nullptr || *format == '\0') {
    Assign("", -1);
    return 0;
  }
  std::vector<char> scratch(std::max<std::size_t>(2 * std::strlen(format), 256));
  for (;;) {
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(scratch.data(), scratch.size(), format, args);
    va_end(args);
    if (written >= 0 && static_cast<std::size_t>(written) < scratch.size() - 1)
      break;
    if (written < 0 && scratch.size() > (1u << 30))
      return 0;
    scratch.resize(scratch.size() * 2);
  }
  if (!Assign(scratch.data(), -1))
    return 0;
  return CharCount();
}

bool WString::MakeUpper() {
  if (IsBlank())
    return true;
  if (!MakePrivate(rep_->byteLength))
    return false;
  for (char* p = rep_->Text(); *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z')
      *p = static_cast<char>(*p - 'a' + 'A');
  }
  return true;
}

bool operator==(const WString& a, const WString& b) {
  if (a.IsBlank() || b.IsBlank())
    return a.IsBlank() && b.IsBlank();
  return a.ByteCount() == b.ByteCount() &&
         std::memcmp(a.CStr(), b.CStr(), static_cast<std::size_t>(a.ByteCount())) == 0;
}

bool operator==(const WString& a, const char* b) {
  if (b == nullptr || *b == '\0')
    return a.IsBlank();
  return std::strcmp(a.CStr(), b) == 0;
}

WString operator+(const WString& a, const WString& b) {
  WString result(a);
  result.Append(b);
  return result;
}

WString operator+(const WString& a, const char* b) {
  WString result(a);
  result.Append(b);
  return result;
}

WString operator+(const char* a, const WString& b) {
  WString result(a);
  result.Append(b);
  return result;
}

// ---- WFilePath ----

namespace {
bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}
}  // namespace

WFilePath::WFilePath(const char* text, int count) : WString(text, count) {
  RecordParts();
}

void WFilePath::RecordParts() {
  const char* text = CStr();
  const int length = ByteCount();
  int drive = 0;
  if (length >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
      text[1] == ':') {
    drive = 2;
  } else if (length >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
    // Server and share: up to the separator that ends the share name.
    int p = 2;
    while (p < length && !IsSeparator(text[p]))
      ++p;  // server
    if (p < length)
      ++p;
    while (p < length && !IsSeparator(text[p]))
      ++p;  // share
    drive = p;
  }
  int directory = drive;
  for (int p = drive; p < length; ++p) {
    if (IsSeparator(text[p]))
      directory = p + 1;
  }
  int name = length;
  for (int p = length - 2; p >= directory; --p) {
    if (text[p] == '.' && text[p + 1] != '.' && !IsSeparator(text[p + 1])) {
      name = p;
      break;
    }
  }
  // Parts are recorded as character indices.
  driveEnd_ = CountChars(text, drive);
  directoryEnd_ = CountChars(text, directory);
  nameEnd_ = CountChars(text, name);
}

void WFilePath::ReplaceExtension(const char* extension) {
  WString rebuilt = Slice(0, nameEnd_);
  if (rebuilt.IsNull())
    rebuilt = WString("", 0);
  if (extension != nullptr && *extension != '\0') {
    if (*extension != '.')
      rebuilt.Append(".");
    rebuilt.Append(extension);
  }
  Assign(rebuilt);
  RecordParts();
}

void ReleaseThreadStringPool() {
  ReleaseThreadSmallBlocks();
}
