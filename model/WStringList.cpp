#include "model/WStringList.h"

#include <new>

namespace {
bool IsWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
}  // namespace

void* WStringList::operator new(std::size_t bytes) {
  return NewSmallBlockObject(bytes);
}

void WStringList::operator delete(void* list, std::size_t bytes) {
  FreeSmallBlock(list, bytes);
}

bool IsBlankLine(const WString& line) {
  for (const char* p = line.CStr(); *p != '\0'; ++p) {
    if (!IsWhiteSpace(*p))
      return false;
  }
  return true;
}

void WStringList::Insert(int index, std::unique_ptr<WString> line) {
  lines_.insert(lines_.begin() + index, std::move(*line));
}

std::unique_ptr<WString> WStringList::RemoveAt(int index) {
  auto removed = std::make_unique<WString>(std::move(lines_[static_cast<std::size_t>(index)]));
  lines_.erase(lines_.begin() + index);
  return removed;
}

std::unique_ptr<WStringList> WStringList::Copy() const {
  auto copy = std::make_unique<WStringList>();
  copy->lines_.reserve(lines_.size());
  for (const WString& line : lines_)
    copy->lines_.push_back(line);
  return copy;
}

void WStringList::NonBlankRange(int& first, int& last) const {
  first = 0;
  last = Count();
  while (first < last && IsBlankLine(At(first)))
    ++first;
  while (last > first && IsBlankLine(At(last - 1)))
    --last;
}

void WStringList::TrimBlankLines() {
  int first = 0;
  int last = 0;
  NonBlankRange(first, last);
  lines_.erase(lines_.begin() + last, lines_.end());
  lines_.erase(lines_.begin(), lines_.begin() + first);
}

std::unique_ptr<WStringList> WStringList::TakeNonBlank() {
  int first = 0;
  int last = 0;
  NonBlankRange(first, last);
  auto taken = std::make_unique<WStringList>();
  taken->lines_.reserve(static_cast<std::size_t>(last - first));
  for (int i = first; i < last; ++i)
    taken->lines_.push_back(std::move(lines_[static_cast<std::size_t>(i)]));
  lines_.clear();
  return taken;
}

std::unique_ptr<WStringList> WStringList::TakeExact() {
  auto taken = std::make_unique<WStringList>();
  taken->lines_.reserve(lines_.size());
  for (WString& line : lines_)
    taken->lines_.push_back(std::move(line));
  lines_.clear();
  return taken;
}
