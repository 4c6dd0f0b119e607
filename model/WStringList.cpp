/*
 * Holds the lines in one of two forms, separate strings in lines_ or one packed small block, and
 * converts between them. TakeNonBlank builds the pack, and At turns single packed lines into
 * strings while the pack stays. Operations that change the list as a whole unpack first, because
 * beside a pack lines_ may be empty or hold slots with no text yet. Whoever drops a pack goes
 * through FreePack, which needs the size stored in the pack itself.
 */
#include "model/WStringList.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

bool IsWhiteSpace(char c) {
  // Bytes from 0x80 up fail both tests whether char is signed or not, so a multi-byte character
  // never counts as blank.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view ViewOf(const WString& line) {
  return {line.CStr(), static_cast<std::size_t>(line.ByteCount())};
}

// Packs no more than this many bytes of text in one room, so that every offset and the room's
// size fit their fields.
constexpr std::size_t kLargestPack = std::size_t{1} << 28;

// Copies the lines' texts, each with its terminator, one after the other and notes where each
// begins.
template <typename Start>
void FillPack(const WString* lines, int count, Start* starts, char* text) {
  std::uint32_t offset = 0;
  for (int i = 0; i < count; ++i) {
    // The lines "ab", "" and "c" take 3, 1 and 2 bytes: the starts are 0, 3, 4 and the closing
    // entry is 6. A length is the next start less this one less 1, so the empty line gives 4 - 3 -
    // 1 = 0.
    const auto bytes = static_cast<std::size_t>(lines[i].ByteCount()) + 1;
    starts[i] = static_cast<Start>(offset);
    std::memcpy(text + offset, lines[i].CStr(), bytes);
    offset += static_cast<std::uint32_t>(bytes);
  }
  starts[count] = static_cast<Start>(offset);
}

}  // namespace

void* WStringList::operator new(std::size_t bytes) {
  return NewSmallBlockObject(bytes);
}

void WStringList::operator delete(void* list, std::size_t bytes) {
  FreeSmallBlock(list, bytes);
}

WStringList::WStringList(WStringList&& other) noexcept
    : lines_(std::move(other.lines_)), pack_(std::exchange(other.pack_, nullptr)) {}

WStringList& WStringList::operator=(WStringList&& other) noexcept {
  // Without this test, assigning a list to itself would free the pack that holds its lines.
  if (&other != this) {
    FreePack();
    lines_ = std::move(other.lines_);
    pack_ = std::exchange(other.pack_, nullptr);
  }
  return *this;
}

WStringList::~WStringList() {
  FreePack();
}

void WStringList::FreePack() {
  if (pack_ != nullptr)
    FreeSmallBlock(pack_, pack_->roomBytes);
  pack_ = nullptr;
}

// Needs a pack. A line already marked as its own string is skipped: its slot may hold changed
// text, which the packed bytes would overwrite. The pack goes last, since the views read from it.
void WStringList::UnpackLines() {
  const int count = Count();
  if (lines_.empty())
    lines_.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!pack_->OwnString(i)) {
      const std::string_view line = pack_->Line(i);
      lines_[static_cast<std::size_t>(i)] =
          WString::FromBytes(line.data(), static_cast<int>(line.size()));
    }
  }
  FreePack();
}

bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (!IsWhiteSpace(c))
      return false;
  }
  return true;
}

bool IsBlankLine(const WString& line) {
  return IsBlankLine(ViewOf(line));
}

WString& WStringList::At(int index) {
  const auto slot = static_cast<std::size_t>(index);
  if (pack_ != nullptr && !pack_->OwnString(index)) {
    // All slots are made at once and only the first time, so references handed out earlier stay
    // valid while other lines are asked for.
    if (lines_.empty())
      lines_.resize(pack_->count);
    const std::string_view line = pack_->Line(index);
    lines_[slot] = WString::FromBytes(line.data(), static_cast<int>(line.size()));
    // Marked only once the slot is filled; if making the string throws, the line is still read
    // from the pack.
    pack_->MarkOwnString(index);
  }
  return lines_[slot];
}

WString WStringList::At(int index) const {
  if (pack_ != nullptr && !pack_->OwnString(index)) {
    const std::string_view line = pack_->Line(index);
    return WString::FromBytes(line.data(), static_cast<int>(line.size()));
  }
  return lines_[static_cast<std::size_t>(index)];
}

void WStringList::Insert(int index, std::unique_ptr<WString> line) {
  Unpack();
  lines_.insert(lines_.begin() + index, std::move(*line));
}

std::unique_ptr<WString> WStringList::RemoveAt(int index) {
  Unpack();
  auto removed = std::make_unique<WString>(std::move(lines_[static_cast<std::size_t>(index)]));
  lines_.erase(lines_.begin() + index);
  return removed;
}

void WStringList::Clear() {
  FreePack();
  lines_.clear();
}

void WStringList::Reserve(int count) {
  Unpack();
  lines_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
}

// The copy is never packed, and this list keeps its form: the const At is used here, which marks
// nothing.
std::unique_ptr<WStringList> WStringList::Copy() const {
  auto copy = std::make_unique<WStringList>();
  const int count = Count();
  copy->lines_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    copy->lines_.push_back(At(i));
  return copy;
}

void WStringList::NonBlankRange(int& first, int& last) const {
  first = 0;
  last = Count();
  // In a list of blank lines only, first runs up to last and the second loop does not start,
  // leaving an empty range. The lines "", "x", " " give [1, 2).
  while (first < last && IsBlankLine(View(first)))
    ++first;
  while (last > first && IsBlankLine(View(last - 1)))
    --last;
}

void WStringList::TrimBlankLines() {
  Unpack();
  int first = 0;
  int last = 0;
  NonBlankRange(first, last);
  // The tail goes first; erasing the head would shift the lines and make last wrong.
  lines_.erase(lines_.begin() + last, lines_.end());
  lines_.erase(lines_.begin(), lines_.begin() + first);
}

std::unique_ptr<WStringList> WStringList::TakeNonBlank() {
  int first = 0;
  int last = 0;
  NonBlankRange(first, last);
  auto taken = std::make_unique<WStringList>();
  const int count = last - first;
  // The reader hands over its scratch list, never packed: its strings are read directly.
  Unpack();
  std::size_t textBytes = 0;
  // The sum may stop early once it passes the limit; it then serves only to rule out packing.
  for (int i = first; i < last && textBytes <= kLargestPack; ++i)
    textBytes += static_cast<std::size_t>(lines_[static_cast<std::size_t>(i)].ByteCount()) + 1;
  // A text of 32767 bytes still has narrow starts; at 32768 the closing offset would need the bit
  // that marks own strings.
  const bool wide = textBytes > Pack::kLargestNarrowText;
  const std::size_t roomBytes =
      sizeof(Pack) + Pack::StartsBytes(static_cast<std::size_t>(count), wide) + textBytes;
  void* room = count > 0 && textBytes <= kLargestPack ? AllocateSmallBlock(roomBytes) : nullptr;
  if (room != nullptr) {
    // The header is written before the starts and text, because Text() finds its place from count
    // and wide.
    Pack* pack = ::new (room) Pack{static_cast<std::uint32_t>(count),
                                   static_cast<std::uint32_t>(roomBytes), wide ? 1u : 0u};
    if (wide)
      FillPack(&lines_[static_cast<std::size_t>(first)], count, pack->WideStarts(), pack->Text());
    else
      FillPack(&lines_[static_cast<std::size_t>(first)], count, pack->NarrowStarts(), pack->Text());
    taken->pack_ = pack;
  } else {
    // No lines, too many bytes for one room, or no memory for it: the strings are moved.
    taken->lines_.reserve(static_cast<std::size_t>(count));
    for (int i = first; i < last; ++i)
      taken->lines_.push_back(std::move(lines_[static_cast<std::size_t>(i)]));
  }
  Clear();
  return taken;
}

std::unique_ptr<WStringList> WStringList::TakeExact() {
  Unpack();
  auto taken = std::make_unique<WStringList>();
  // The strings are moved one by one, not the vector as a whole, so this list keeps its room for
  // refilling.
  taken->lines_.reserve(lines_.size());
  for (WString& line : lines_)
    taken->lines_.push_back(std::move(line));
  lines_.clear();
  return taken;
}
