// WStringList: an ordered, indexable list of owned strings: deleting the list deletes every
// string still in it. Lines of code blocks and of line-list items are kept in one.
//
// A list handed over by TakeNonBlank keeps its lines packed: their bytes one after the other in
// one room with a table of where each begins, instead of a string and its representation per
// line (a large file holds millions of code lines). Reading a line through View costs nothing; a
// line asked for as a string to change (the non-const At) is made a string of its own, which
// then takes that line's place; any change to the list as a whole (insert, remove, append,
// trim) unpacks it first. Either way the list shows the same lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/SmallBlocks.h"
#include "foundation/WString.h"

class WStringList {
 public:
  WStringList() = default;
  WStringList(const WStringList&) = delete;
  WStringList& operator=(const WStringList&) = delete;
  WStringList(WStringList&& other) noexcept;
  WStringList& operator=(WStringList&& other) noexcept;
  ~WStringList();

  // Every code block and line-list item owns a list: it lives in a small block, as they do.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* list, std::size_t bytes);

  int Count() const {
    return pack_ != nullptr ? static_cast<int>(pack_->count) : static_cast<int>(lines_.size());
  }
  // The line as a string to read or change; a packed line becomes a string of its own first.
  WString& At(int index);
  // A string of the line's text (sharing its representation unless the line is packed).
  WString At(int index) const;
  // The line's bytes; the byte after them is a terminator. Valid until the list changes.
  // Inline: the writer reads every line through it.
  std::string_view View(int index) const {
    if (pack_ != nullptr) {
      std::string_view line;
      if (pack_->Line(index, line))
        return line;
    }
    const WString& line = lines_[static_cast<std::size_t>(index)];
    return {line.CStr(), static_cast<std::size_t>(line.ByteCount())};
  }

  void Insert(int index, std::unique_ptr<WString> line);
  // Inline: the reader appends every code line to its scratch list.
  void Append(std::unique_ptr<WString> line) { Append(std::move(*line)); }
  void Append(const WString& line) {
    Unpack();
    lines_.push_back(line);
  }
  void Append(WString&& line) {
    Unpack();
    lines_.push_back(std::move(line));
  }
  // Hands the removed string to the caller.
  std::unique_ptr<WString> RemoveAt(int index);
  // Deletes every string; the room for them stays, for a list that is filled again.
  void Clear();
  // Makes room for count strings in all, so that appending up to that many allocates nothing.
  void Reserve(int count);
  // A list of exactly this list's strings, moved there; this list is left empty with its room.
  std::unique_ptr<WStringList> TakeExact();
  // A packed list of the lines that TrimBlankLines would keep; this list is left empty with its
  // room.
  std::unique_ptr<WStringList> TakeNonBlank();

  // A list whose strings share the representations of this list's strings (no text is
  // copied, except that of packed lines); changing one list's strings leaves the other's as
  // they were.
  std::unique_ptr<WStringList> Copy() const;

  // Removes (and deletes) blank lines at the start, then at the end. A line is blank when it is
  // empty or holds only white space (blank, tab, line feed, vertical tab, form feed, carriage
  // return). Blank lines between other lines stay.
  void TrimBlankLines();

  // The index range [first, last) that TrimBlankLines would keep, without changing the list.
  void NonBlankRange(int& first, int& last) const;

 private:
  // One room: this header, then count + 1 starts (the offset of each line's first byte in the
  // text, and the text's end), then the text, each line followed by a terminator. The starts
  // take two bytes each where the text is shorter than 32 KB (most code blocks), four bytes
  // otherwise. The high bit of a line's start marks a line that has been made a string of its
  // own in lines_.
  struct Pack {
    std::uint32_t count;
    std::uint32_t roomBytes : 31;
    std::uint32_t wide : 1;

    static constexpr std::uint32_t kOwnWide = 1u << 31;
    static constexpr std::uint16_t kOwnNarrow = 1u << 15;
    static constexpr std::size_t kLargestNarrowText = kOwnNarrow - 1;

    std::uint32_t* WideStarts() { return reinterpret_cast<std::uint32_t*>(this + 1); }
    const std::uint32_t* WideStarts() const {
      return reinterpret_cast<const std::uint32_t*>(this + 1);
    }
    std::uint16_t* NarrowStarts() { return reinterpret_cast<std::uint16_t*>(this + 1); }
    const std::uint16_t* NarrowStarts() const {
      return reinterpret_cast<const std::uint16_t*>(this + 1);
    }
    static std::size_t StartsBytes(std::size_t count, bool wideStarts) {
      return (count + 1) * (wideStarts ? sizeof(std::uint32_t) : sizeof(std::uint16_t));
    }
    char* Text() { return reinterpret_cast<char*>(this + 1) + StartsBytes(count, wide); }
    const char* Text() const {
      return reinterpret_cast<const char*>(this + 1) + StartsBytes(count, wide);
    }

    std::uint32_t Start(int index) const {
      return wide ? WideStarts()[index] & (kOwnWide - 1) : NarrowStarts()[index] & (kOwnNarrow - 1);
    }
    bool OwnString(int index) const {
      return wide ? (WideStarts()[index] & kOwnWide) != 0
                  : (NarrowStarts()[index] & kOwnNarrow) != 0;
    }
    void MarkOwnString(int index) {
      if (wide)
        WideStarts()[index] |= kOwnWide;
      else
        NarrowStarts()[index] |= kOwnNarrow;
    }
    std::string_view Line(int index) const {
      const std::uint32_t begin = Start(index);
      return {Text() + begin, Start(index + 1) - begin - 1};
    }
    // The packed line, read with one test of the starts' width; false for a line made a string
    // of its own.
    bool Line(int index, std::string_view& line) const {
      const auto* starts = reinterpret_cast<const char*>(this + 1);
      std::uint32_t begin = 0;
      std::uint32_t end = 0;
      if (wide) {
        const auto* wideStarts = reinterpret_cast<const std::uint32_t*>(starts);
        begin = wideStarts[index];
        end = wideStarts[index + 1] & (kOwnWide - 1);
        if ((begin & kOwnWide) != 0)
          return false;
        starts += (count + 1) * sizeof(std::uint32_t);
      } else {
        const auto* narrowStarts = reinterpret_cast<const std::uint16_t*>(starts);
        begin = narrowStarts[index];
        end = narrowStarts[index + 1] & (kOwnNarrow - 1);
        if ((begin & kOwnNarrow) != 0)
          return false;
        starts += (count + 1) * sizeof(std::uint16_t);
      }
      line = std::string_view(starts + begin, end - begin - 1);
      return true;
    }
  };

  // Makes every line a string of lines_ and frees the pack.
  void Unpack() {
    if (pack_ != nullptr)
      UnpackLines();
  }
  void UnpackLines();
  void FreePack();

  // Without a pack, the lines themselves. With one, either empty or a slot per line, where the
  // slot of a line made a string of its own holds it (the pack marks which).
  std::vector<WString, SmallBlockAllocator<WString>> lines_;
  Pack* pack_ = nullptr;
};

// True when the text is empty or white space only.
bool IsBlankLine(const WString& line);
bool IsBlankLine(std::string_view line);
