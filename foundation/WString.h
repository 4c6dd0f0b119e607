// WString: the text value of the converter. Copies share one reference-counted representation;
// a value that is about to change takes a private copy first. A null value (no representation)
// behaves as the empty text everywhere. Lengths and positions count characters; with the
// multi-byte mode off (always so on POSIX) a character is a byte.
//
// Threads: a value and every copy that shares its representation belong to one thread at a
// time (the counts are plain integers); hand a value to another thread only while no other copy
// of it is in use, or hand over a private copy. The empty value that all threads share is safe
// everywhere.
#pragma once

#include <cstddef>

// Hands the memory of the representations this thread released to the threads that go on (see
// SmallBlocks). A thread other than the main one calls it before it ends.
void ReleaseThreadStringPool();

// The shared, reference-counted text representation: one small block holding this header,
// then the text and its terminator. Only WString.cpp makes and changes them.
struct WStringRep {
  int refs = 1;
  int capacity = 0;  // bytes of room after the header, for the text and its terminator
  int charLength = 0;
  int byteLength = 0;

  char* Text() { return reinterpret_cast<char*>(this + 1); }
  const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

class WString {
 public:
  WString() = default;
  WString(const char* text, int count = -1);  // NOLINT(google-explicit-constructor)
  WString(const WString& other, bool makePrivate = false);
  // Moving and destroying are inline: the reader moves and drops values for every token, most
  // of them already empty.
  WString(WString&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  ~WString() {
    if (rep_ != nullptr)
      Release();
  }
  // A string of its own (a code object's name) lives in a small block, as its text does.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* string, std::size_t bytes);

  // Copies count characters of text (-1: up to the terminator). True on success.
  bool Assign(const char* text, int count = -1);
  // Shares the other's representation; assigning a value to itself changes nothing and gives
  // false. A null source makes this value null.
  bool Assign(const WString& other);
  WString& operator=(const WString& other);
  WString& operator=(WString&& other) noexcept;
  WString& operator=(const char* text);

  // A value of exactly these bytes, none of them zero, in a representation of their size: for
  // a text whose length is known, without measuring it again. A value that cannot get its
  // memory is null.
  static WString FromBytes(const char* text, int bytes);

  // Inline: the writer and the passes ask for them on every value.
  const char* CStr() const { return rep_ == nullptr ? "" : rep_->Text(); }
  int CharCount() const { return rep_ == nullptr ? 0 : rep_->charLength; }
  int ByteCount() const { return rep_ == nullptr ? 0 : rep_->byteLength; }
  bool IsBlank() const { return ByteCount() == 0; }
  bool IsNull() const { return rep_ == nullptr; }
  // The character at a character index as a 16-bit code; 0 at or past the end.
  unsigned short CharAt(int index) const;

  // Character index of the first occurrence at or after start, or -1.
  int Find(const char* text, int start = 0, bool ignoreCase = false) const;
  int Find(const WString& text, int start = 0, bool ignoreCase = false) const;
  WString Head(int count) const;
  WString Tail(int count) const;
  // Up to count characters from start; a null value when start is at or past the end.
  WString Slice(int start, int count) const;

  // 0 when equal, negative when this value sorts first. A blank value sorts before a non-blank
  // one. With caseSensitive off, A to Z compare as a to z. maxCount 0 compares whole texts.
  int CompareWith(const WString& other, bool caseSensitive = true, int maxCount = 0) const;

  bool Append(const WString& other);
  bool Append(const char* text);
  WString& operator+=(const WString& other) {
    Append(other);
    return *this;
  }
  WString& operator+=(const char* text) {
    Append(text);
    return *this;
  }

  // Replaces the text by printf-style formatting; returns the new length in characters. An
  // empty format gives the empty text and 0.
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool MakeUpper();

  // True when the multi-byte mode of the code page is on (never on POSIX).
  static bool MultiByteMode();

 private:
  void Release();
  // Makes the representation private to this value with room for at least `bytes` bytes of
  // text plus the terminator, keeping the current text. False when memory cannot be had.
  bool MakePrivate(int bytes);

  WStringRep* rep_ = nullptr;
};

bool operator==(const WString& a, const WString& b);
bool operator==(const WString& a, const char* b);
inline bool operator!=(const WString& a, const WString& b) {
  return !(a == b);
}
inline bool operator!=(const WString& a, const char* b) {
  return !(a == b);
}

WString operator+(const WString& a, const WString& b);
WString operator+(const WString& a, const char* b);
WString operator+(const char* a, const WString& b);

// A WString whose text is a file path, with the ends of its parts recorded: the drive part (a
// drive letter and colon, or the server and share of a name that begins with two separators),
// the directory part (up to and including the last separator), the file name and the
// extension (from the last dot of the file name that is followed by a character other than a
// dot or a separator).
class WFilePath : public WString {
 public:
  WFilePath() = default;
  explicit WFilePath(const char* text, int count = -1);

  WString Drive() const { return Slice(0, driveEnd_); }
  WString Directory() const { return Slice(driveEnd_, directoryEnd_ - driveEnd_); }
  WString BaseName() const { return Slice(directoryEnd_, nameEnd_ - directoryEnd_); }
  WString Extension() const { return Slice(nameEnd_, CharCount() - nameEnd_); }

  // Rebuilds the path from its drive, directory and file name, then appends a dot (unless the
  // extension begins with one) and the extension.
  void ReplaceExtension(const char* extension);

 private:
  void RecordParts();

  int driveEnd_ = 0;
  int directoryEnd_ = 0;
  int nameEnd_ = 0;
};
