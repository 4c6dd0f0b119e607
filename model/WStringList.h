// WStringList: an ordered, indexable list of owned strings: deleting the list deletes every
// string still in it. Lines of code blocks and of line-list items are kept in one.
#pragma once

#include <memory>
#include <vector>

#include "foundation/SmallBlocks.h"
#include "foundation/WString.h"

class WStringList {
 public:
  WStringList() = default;
  WStringList(const WStringList&) = delete;
  WStringList& operator=(const WStringList&) = delete;
  WStringList(WStringList&&) = default;
  WStringList& operator=(WStringList&&) = default;

  // Every code block and line-list item owns a list: it lives in a small block, as they do.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* list, std::size_t bytes);

  int Count() const { return static_cast<int>(lines_.size()); }
  WString& At(int index) { return lines_[static_cast<std::size_t>(index)]; }
  const WString& At(int index) const { return lines_[static_cast<std::size_t>(index)]; }

  void Insert(int index, std::unique_ptr<WString> line);
  void Append(std::unique_ptr<WString> line) { lines_.push_back(std::move(*line)); }
  void Append(const WString& line) { lines_.push_back(line); }
  void Append(WString&& line) { lines_.push_back(std::move(line)); }
  // Hands the removed string to the caller.
  std::unique_ptr<WString> RemoveAt(int index);
  // Deletes every string; the room for them stays, for a list that is filled again.
  void Clear() { lines_.clear(); }
  // Makes room for count strings in all, so that appending up to that many allocates nothing.
  void Reserve(int count) { lines_.reserve(static_cast<std::size_t>(count > 0 ? count : 0)); }
  // A list of exactly this list's strings, moved there; this list is left empty with its room.
  std::unique_ptr<WStringList> TakeExact();
  // The same for the strings that TrimBlankLines would keep; the blank ones are deleted.
  std::unique_ptr<WStringList> TakeNonBlank();

  // A list whose strings share the representations of this list's strings (no text is
  // copied); changing one list's strings leaves the other's as they were.
  std::unique_ptr<WStringList> Copy() const;

  // Removes (and deletes) blank lines at the start, then at the end. A line is blank when it is
  // empty or holds only white space (blank, tab, line feed, vertical tab, form feed, carriage
  // return). Blank lines between other lines stay.
  void TrimBlankLines();

  // The index range [first, last) that TrimBlankLines would keep, without changing the list.
  void NonBlankRange(int& first, int& last) const;

 private:
  // The strings are held in the list itself: a line costs no allocation beyond its text.
  std::vector<WString, SmallBlockAllocator<WString>> lines_;
};

// True when the text is empty or white space only.
bool IsBlankLine(const WString& line);
