#include "foundation/UnifiedDiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kContextLines = 3;
// The writer is handed the text in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// Offsets into a text, line numbers and line classes: 32 bits each, so texts stay below 4 GiB.
using Index = std::uint32_t;
constexpr std::size_t kMaxIndex = std::numeric_limits<Index>::max();

// The lines of a text: line i is text[starts[i], starts[i + 1]).
class LineTable {
 public:
  // False when the text is too long for 32-bit offsets.
  bool Split(std::string_view text) {
    if (text.size() > kMaxIndex)
      return false;
    text_ = text;
    starts_.assign(1, 0);
    if (text.empty())
      return true;  // no line (and a view of nothing may have no bytes to search)
    const auto lineFeeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const bool unended = text.back() != '\n';
    starts_.reserve(lineFeeds + (unended ? 2 : 1));
    for (const char* p = text.data(); (p = Find(p)) != nullptr; ++p)
      starts_.push_back(static_cast<Index>(p + 1 - text.data()));
    if (unended)
      starts_.push_back(static_cast<Index>(text.size()));
    return true;
  }

  std::size_t Count() const { return starts_.size() - 1; }
  std::string_view Line(std::size_t i) const {
    return text_.substr(starts_[i], starts_[i + 1] - starts_[i]);
  }

 private:
  // The next line feed from p on, or null.
  const char* Find(const char* p) const {
    const char* end = text_.data() + text_.size();
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  }

  std::string_view text_;
  std::vector<Index> starts_;
};

// A 64-bit hash of a line's bytes, eight at a time. Lines of one hash are taken as equal while
// the search runs; every pair it leaves unchanged is compared byte for byte afterwards.
std::uint64_t HashOf(std::string_view line) {
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ line.size();
  const char* p = line.data();
  std::size_t left = line.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 32;
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    hash = (hash ^ word) * 0xC4CEB9FE1A85EC53u;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 33);
}

// Numbers the lines of both texts by class: the lines of one hash share a class, the first line
// of a new hash makes the next one. Notes which texts hold each class.
class LineClasses {
 public:
  static constexpr std::uint8_t kInBefore = 1;
  static constexpr std::uint8_t kInAfter = 2;

  // Numbers lines [first, end) of the table, and marks the side in their classes.
  void Number(const LineTable& table, std::uint8_t side, std::size_t first, std::size_t end,
              std::vector<Index>& classes) {
    classes.reserve(end - first);
    // The hashes of the next lines are had before their turn, and their slots are fetched
    // meanwhile: a table of millions of lines is read at random.
    constexpr std::size_t kAhead = 8;
    std::uint64_t ahead[kAhead];
    for (std::size_t i = first; i < end && i < first + kAhead; ++i)
      ahead[i % kAhead] = Fetch(table.Line(i));
    for (std::size_t i = first; i < end; ++i) {
      const std::uint64_t hash = ahead[i % kAhead];
      if (i + kAhead < end)
        ahead[i % kAhead] = Fetch(table.Line(i + kAhead));
      const Index number = Find(hash);
      classes.push_back(number);
      sides_[number] |= side;
    }
  }

  bool InBoth(Index number) const { return sides_[number] == (kInBefore | kInAfter); }
  std::size_t Count() const { return sides_.size(); }

 private:
  // The line's hash, its slot asked of the memory.
  std::uint64_t Fetch(std::string_view line) {
    const std::uint64_t hash = HashOf(line);
    if (!slots_.empty())
      __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    return hash;
  }

  // The class of the lines of this hash, made for the first of them.
  Index Find(std::uint64_t hash) {
    if (2 * (hashes_.size() + 1) > slots_.size())
      Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Index held = slots_[slot];
      if (held == 0) {
        slots_[slot] = static_cast<Index>(hashes_.size() + 1);
        hashes_.push_back(hash);
        sides_.push_back(0);
        return static_cast<Index>(hashes_.size() - 1);
      }
      if (hashes_[held - 1] == hash)
        return held - 1;
    }
  }

  // Doubles the table (slots hold a class number + 1; 0 is free) and places every class again.
  void Grow() {
    std::vector<Index> slots(slots_.empty() ? 4096 : 2 * slots_.size(), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t number = 0; number < hashes_.size(); ++number) {
      std::size_t slot = hashes_[number] & mask;
      while (slots[slot] != 0)
        slot = (slot + 1) & mask;
      slots[slot] = static_cast<Index>(number + 1);
    }
    slots_.swap(slots);
  }

  std::vector<Index> slots_;
  std::vector<std::uint64_t> hashes_;  // by class
  std::vector<std::uint8_t> sides_;    // by class: kInBefore, kInAfter
};

// The lines of one text that the edit search compares, in order: the class of each, and whether
// the search found it changed.
struct SearchedLines {
  std::vector<Index> classes;
  std::vector<std::uint8_t> changed;
};

// Myers' difference algorithm in linear space: the middle snake of a box of the edit graph
// splits it in two, until every box has one side empty; the lines of a box's other side are then
// changed. Boxes are kept on a stack, not in the call stack, however deep the splits go.
//
// Where the middle snake of a box costs more than the cost bound, the box is split at the lines
// that occur once on each of its sides (the longest run of them in the same order on both, as a
// patience sort finds it), which then stand unchanged; a box without such lines is split at the
// point its searches got furthest. Once the whole search has done a work of a fixed multiple of
// the lines, the boxes left are taken as changed throughout, so that no input takes long.
class EditSearch {
 public:
  EditSearch(SearchedLines& before, SearchedLines& after, std::size_t classCount)
      : a_(before), b_(after), classCount_(classCount) {
    const std::int64_t n = Size(a_);
    const std::int64_t m = Size(b_);
    forward_.resize(static_cast<std::size_t>(n + m + 3));
    backward_.resize(static_cast<std::size_t>(n + m + 3));
    offset_ = m + 1;
    // About the square root of the lines compared, and never below 4096.
    costBound_ = 4096;
    while (costBound_ * costBound_ < n + m)
      costBound_ *= 2;
    workLeft_ = 16 * (n + m) + (std::int64_t{1} << 26);
  }

  void Run() {
    boxes_.push_back({0, Size(a_), 0, Size(b_)});
    while (!boxes_.empty()) {
      Box box = boxes_.back();
      boxes_.pop_back();
      // The equal lines at either end are the edit graph's diagonals: no change.
      while (box.x0 < box.x1 && box.y0 < box.y1 && A(box.x0) == B(box.y0)) {
        ++box.x0;
        ++box.y0;
      }
      while (box.x0 < box.x1 && box.y0 < box.y1 && A(box.x1 - 1) == B(box.y1 - 1)) {
        --box.x1;
        --box.y1;
      }
      if (box.x0 == box.x1 || box.y0 == box.y1 || workLeft_ <= 0) {
        MarkChanged(box);
        continue;
      }
      Point split;
      if (!MiddleSnake(box, split) && SplitAtUniqueLines(box))
        continue;
      const bool inside = split.x >= box.x0 && split.x <= box.x1 && split.y >= box.y0 &&
                          split.y <= box.y1 && !(split.x == box.x0 && split.y == box.y0) &&
                          !(split.x == box.x1 && split.y == box.y1);
      if (!inside) {  // never met; the box stays correct as changed throughout
        MarkChanged(box);
        continue;
      }
      boxes_.push_back({box.x0, split.x, box.y0, split.y});
      boxes_.push_back({split.x, box.x1, split.y, box.y1});
    }
  }

 private:
  // The lines [x0, x1) of before against [y0, y1) of after.
  struct Box {
    std::int64_t x0, x1, y0, y1;
  };
  struct Point {
    std::int64_t x = 0, y = 0;
  };

  static std::int64_t Size(const SearchedLines& lines) {
    return static_cast<std::int64_t>(lines.classes.size());
  }
  Index A(std::int64_t x) const { return a_.classes[static_cast<std::size_t>(x)]; }
  Index B(std::int64_t y) const { return b_.classes[static_cast<std::size_t>(y)]; }
  // The furthest x reached on diagonal d (x - y = d) from the box's start, and from its end.
  std::uint32_t& Forward(std::int64_t d) { return forward_[static_cast<std::size_t>(d + offset_)]; }
  std::uint32_t& Backward(std::int64_t d) {
    return backward_[static_cast<std::size_t>(d + offset_)];
  }

  void MarkChanged(const Box& box) {
    for (std::int64_t x = box.x0; x < box.x1; ++x)
      a_.changed[static_cast<std::size_t>(x)] = 1;
    for (std::int64_t y = box.y0; y < box.y1; ++y)
      b_.changed[static_cast<std::size_t>(y)] = 1;
  }

  // Searches from both corners of the box at once until the two searches meet: true, with a
  // point of a shortest path through the box in split. False, with the point that got furthest
  // in split, once the cost bound is passed. The box's first lines differ, and so do its last.
  bool MiddleSnake(const Box& box, Point& split) {
    const std::int64_t lowest = box.x0 - box.y1;  // the diagonals inside the box
    const std::int64_t highest = box.x1 - box.y0;
    const std::int64_t start = box.x0 - box.y0;
    const std::int64_t end = box.x1 - box.y1;
    const bool odd = ((end - start) & 1) != 0;
    // Each search's diagonals so far; they step by two, and shrink back from the box's edges.
    std::int64_t fLow = start, fHigh = start, bLow = end, bHigh = end;
    Forward(start) = static_cast<std::uint32_t>(box.x0);
    Backward(end) = static_cast<std::uint32_t>(box.x1);
    const std::int64_t boxCost = (box.x1 - box.x0) + (box.y1 - box.y0);
    for (std::int64_t cost = 1;; ++cost) {
      std::int64_t low = fLow > lowest ? fLow - 1 : fLow + 1;
      std::int64_t high = fHigh < highest ? fHigh + 1 : fHigh - 1;
      for (std::int64_t d = high; d >= low; d -= 2) {
        // One line of before more (from diagonal d - 1) or of after (from d + 1).
        const bool fromBelow = d - 1 >= fLow;
        const bool fromAbove = d + 1 <= fHigh;
        std::int64_t x = fromBelow && (!fromAbove || Forward(d - 1) >= Forward(d + 1))
                             ? std::int64_t{Forward(d - 1)} + 1
                             : std::int64_t{Forward(d + 1)};
        x = std::clamp(x, std::max(box.x0, d + box.y0), std::min(box.x1, d + box.y1));
        std::int64_t y = x - d;
        const std::int64_t from = x;
        while (x < box.x1 && y < box.y1 && A(x) == B(y)) {
          ++x;
          ++y;
        }
        workLeft_ -= 1 + (x - from);
        Forward(d) = static_cast<std::uint32_t>(x);
        if (odd && d >= bLow && d <= bHigh && Backward(d) <= x) {
          split = {x, y};
          return true;
        }
      }
      fLow = low;
      fHigh = high;

      low = bLow > lowest ? bLow - 1 : bLow + 1;
      high = bHigh < highest ? bHigh + 1 : bHigh - 1;
      for (std::int64_t d = high; d >= low; d -= 2) {
        // One line of before less (from diagonal d + 1) or of after (from d - 1).
        const bool fromBelow = d - 1 >= bLow;
        const bool fromAbove = d + 1 <= bHigh;
        std::int64_t x = fromAbove && (!fromBelow || Backward(d + 1) - 1 <= Backward(d - 1))
                             ? std::int64_t{Backward(d + 1)} - 1
                             : std::int64_t{Backward(d - 1)};
        x = std::clamp(x, std::max(box.x0, d + box.y0), std::min(box.x1, d + box.y1));
        std::int64_t y = x - d;
        const std::int64_t from = x;
        while (x > box.x0 && y > box.y0 && A(x - 1) == B(y - 1)) {
          --x;
          --y;
        }
        workLeft_ -= 1 + (from - x);
        Backward(d) = static_cast<std::uint32_t>(x);
        if (!odd && d >= fLow && d <= fHigh && x <= Forward(d)) {
          split = {x, y};
          return true;
        }
      }
      bLow = low;
      bHigh = high;

      if (cost >= costBound_ || cost > boxCost) {
        split = FurthestPoint(box, fLow, fHigh, bLow, bHigh);
        return false;
      }
    }
  }

  // Of the points the two searches reached, the one that left its corner furthest behind.
  Point FurthestPoint(const Box& box, std::int64_t fLow, std::int64_t fHigh, std::int64_t bLow,
                      std::int64_t bHigh) {
    Point forward{box.x0, box.y0};
    for (std::int64_t d = fLow; d <= fHigh; d += 2) {
      const std::int64_t x = Forward(d);
      if (2 * x - d > forward.x + forward.y)
        forward = {x, x - d};
    }
    Point backward{box.x1, box.y1};
    for (std::int64_t d = bLow; d <= bHigh; d += 2) {
      const std::int64_t x = Backward(d);
      if (2 * x - d < backward.x + backward.y)
        backward = {x, x - d};
    }
    const std::int64_t forwardGain = forward.x + forward.y - box.x0 - box.y0;
    const std::int64_t backwardGain = box.x1 + box.y1 - backward.x - backward.y;
    return forwardGain >= backwardGain ? forward : backward;
  }

  // Splits the box at the lines whose class occurs once on each of its sides, those of them
  // that stand in the same order on both; they stay unchanged, and the boxes between them go on
  // the stack. False when the box holds no such line.
  bool SplitAtUniqueLines(const Box& box) {
    if (counts_.empty()) {
      counts_.assign(classCount_, 0);
      placeInAfter_.resize(classCount_);
    }
    workLeft_ -= 2 * ((box.x1 - box.x0) + (box.y1 - box.y0));
    // The low half of a count is the number in before, the high half the number in after; both
    // stop at 2.
    for (std::int64_t x = box.x0; x < box.x1; ++x) {
      std::uint8_t& count = counts_[A(x)];
      if ((count & 0x0F) < 2)
        ++count;
    }
    for (std::int64_t y = box.y0; y < box.y1; ++y) {
      std::uint8_t& count = counts_[B(y)];
      if ((count >> 4) < 2)
        count = static_cast<std::uint8_t>(count + 0x10);
      placeInAfter_[B(y)] = static_cast<Index>(y);
    }
    std::vector<Point> unique;
    for (std::int64_t x = box.x0; x < box.x1; ++x) {
      if (counts_[A(x)] == 0x11)
        unique.push_back({x, placeInAfter_[A(x)]});
    }
    for (std::int64_t x = box.x0; x < box.x1; ++x)
      counts_[A(x)] = 0;
    for (std::int64_t y = box.y0; y < box.y1; ++y)
      counts_[B(y)] = 0;
    if (unique.empty())
      return false;

    // The longest run of the unique lines that rises in after as it rises in before: each line
    // goes on the first pile whose top stands later in after, and remembers the top of the pile
    // before it.
    std::vector<Index> tops;
    std::vector<Index> below(unique.size());
    for (std::size_t i = 0; i < unique.size(); ++i) {
      const auto pile =
          std::lower_bound(tops.begin(), tops.end(), unique[i].y,
                           [&](Index top, std::int64_t y) { return unique[top].y < y; });
      below[i] = pile == tops.begin() ? kNone : *(pile - 1);
      if (pile == tops.end())
        tops.push_back(static_cast<Index>(i));
      else
        *pile = static_cast<Index>(i);
    }
    std::int64_t x1 = box.x1;
    std::int64_t y1 = box.y1;
    for (Index i = tops.back(); i != kNone; i = below[i]) {
      boxes_.push_back({unique[i].x + 1, x1, unique[i].y + 1, y1});
      x1 = unique[i].x;
      y1 = unique[i].y;
    }
    boxes_.push_back({box.x0, x1, box.y0, y1});
    return true;
  }

  static constexpr Index kNone = std::numeric_limits<Index>::max();

  SearchedLines& a_;
  SearchedLines& b_;
  const std::size_t classCount_;
  std::vector<Box> boxes_;
  std::vector<std::uint32_t> forward_;
  std::vector<std::uint32_t> backward_;
  std::int64_t offset_ = 0;
  std::int64_t costBound_ = 0;
  std::int64_t workLeft_ = 0;  // the steps the search may still take
  // For SplitAtUniqueLines, by class: how often it occurs in a box, and where in after.
  std::vector<std::uint8_t> counts_;
  std::vector<Index> placeInAfter_;
};

// Which lines of each text are changed: every line is changed or unchanged, and the unchanged
// lines of before are, in order, those of after.
struct LineChanges {
  LineTable before;
  LineTable after;
  std::vector<std::uint8_t> beforeChanged;
  std::vector<std::uint8_t> afterChanged;
};

// Fills changes; false when a text is too long. Throws std::bad_alloc.
bool Compare(std::string_view beforeText, std::string_view afterText, LineChanges& changes) {
  if (!changes.before.Split(beforeText) || !changes.after.Split(afterText))
    return false;
  const std::size_t n = changes.before.Count();
  const std::size_t m = changes.after.Count();
  if (n + m > kMaxIndex)
    return false;
  changes.beforeChanged.assign(n, 0);
  changes.afterChanged.assign(m, 0);
  // Equal first and last lines are unchanged, and need no class.
  std::size_t first = 0;
  while (first < n && first < m && changes.before.Line(first) == changes.after.Line(first))
    ++first;
  std::size_t beforeEnd = n;
  std::size_t afterEnd = m;
  while (beforeEnd > first && afterEnd > first &&
         changes.before.Line(beforeEnd - 1) == changes.after.Line(afterEnd - 1)) {
    --beforeEnd;
    --afterEnd;
  }

  SearchedLines before;
  SearchedLines after;
  std::size_t classCount = 0;
  {
    LineClasses classes;
    classes.Number(changes.before, LineClasses::kInBefore, first, beforeEnd, before.classes);
    classes.Number(changes.after, LineClasses::kInAfter, first, afterEnd, after.classes);
    classCount = classes.Count();
    // A line whose like the other text does not hold is changed, whatever the rest: only the
    // others are searched.
    const auto keep = [&](SearchedLines& searched, std::vector<std::uint8_t>& changed) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < searched.classes.size(); ++i) {
        const Index number = searched.classes[i];
        if (classes.InBoth(number))
          searched.classes[kept++] = number;
        else
          changed[first + i] = 1;
      }
      searched.classes.resize(kept);
      searched.changed.assign(kept, 0);
    };
    keep(before, changes.beforeChanged);
    keep(after, changes.afterChanged);
  }
  EditSearch(before, after, classCount).Run();

  // The searched lines are, in order, those between the common ends that were not set aside.
  const auto takeOver = [&](const SearchedLines& searched, std::vector<std::uint8_t>& changed) {
    std::size_t line = first;
    for (const std::uint8_t mark : searched.changed) {
      while (changed[line] != 0)
        ++line;
      changed[line++] = mark;
    }
  };
  takeOver(before, changes.beforeChanged);
  takeOver(after, changes.afterChanged);
  // Two lines of one hash that differ (which is next to never) become a changed pair.
  std::size_t i = first;
  std::size_t j = first;
  for (;;) {
    while (i < beforeEnd && changes.beforeChanged[i] != 0)
      ++i;
    while (j < afterEnd && changes.afterChanged[j] != 0)
      ++j;
    if (i == beforeEnd || j == afterEnd)
      break;
    if (changes.before.Line(i) != changes.after.Line(j))
      changes.beforeChanged[i] = changes.afterChanged[j] = 1;
    ++i;
    ++j;
  }
  return true;
}

// Hands the text to the writer in pieces.
class PieceWriter {
 public:
  explicit PieceWriter(const DiffWriter& write) : write_(write) { piece_.reserve(kPieceBytes); }
  ~PieceWriter() { Flush(); }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  void Append(std::string_view text) {
    if (piece_.size() + text.size() > kPieceBytes)
      Flush();
    if (text.size() >= kPieceBytes)
      write_(text);  // a long line goes out as it stands, not copied
    else
      piece_.append(text);
  }
  void Append(char c) {
    if (piece_.size() + 1 > kPieceBytes)
      Flush();
    piece_.push_back(c);
  }
  void AppendNumber(std::size_t number) { Append(std::to_string(number)); }

  void Flush() {
    if (!piece_.empty())
      write_(piece_);
    piece_.clear();
  }

 private:
  const DiffWriter& write_;
  std::string piece_;
};

// A hunk's line range on one side: "start,count", where a count of one is left out and an empty
// range names the line before it.
void AppendRange(PieceWriter& out, std::size_t start, std::size_t count) {
  out.AppendNumber(count == 0 ? start : start + 1);
  if (count != 1) {
    out.Append(',');
    out.AppendNumber(count);
  }
}

void AppendLine(PieceWriter& out, char mark, std::string_view line) {
  out.Append(mark);
  out.Append(line);
  if (line.empty() || line.back() != '\n')
    out.Append("\n\\ No newline at end of file\n");
}

// One run of changed lines: [i0, i1) of before and [j0, j1) of after; unchanged lines come
// before it and after it.
struct Change {
  std::size_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

class HunkWriter {
 public:
  HunkWriter(const LineChanges& changes, PieceWriter& out) : c_(changes), out_(out) {}

  // The first change from line i of before and line j of after on (an unchanged pair), if any.
  bool NextChange(std::size_t i, std::size_t j, Change& change) const {
    const std::size_t n = c_.before.Count();
    const std::size_t m = c_.after.Count();
    while (i < n && j < m && c_.beforeChanged[i] == 0 && c_.afterChanged[j] == 0) {
      ++i;
      ++j;
    }
    if (i == n && j == m)
      return false;
    change.i0 = change.i1 = i;
    change.j0 = change.j1 = j;
    while (change.i1 < n && c_.beforeChanged[change.i1] != 0)
      ++change.i1;
    while (change.j1 < m && c_.afterChanged[change.j1] != 0)
      ++change.j1;
    return true;
  }

  // Writes every hunk from the first change on.
  void WriteAll(Change change) {
    for (;;) {
      // Context before the hunk: the unchanged pairs before its first change, up to three.
      const std::size_t lead = std::min(kContextLines, change.i0 - hunkEndBefore_);
      const std::size_t i0 = change.i0 - lead;
      const std::size_t j0 = change.j0 - lead;
      Change last = change;
      Change next;
      bool more = NextChange(last.i1, last.j1, next);
      while (more && next.i0 - last.i1 <= 2 * kContextLines) {
        last = next;
        more = NextChange(last.i1, last.j1, next);
      }
      const std::size_t unchangedAfter = more ? next.i0 - last.i1 : c_.before.Count() - last.i1;
      const std::size_t trail = std::min(kContextLines, unchangedAfter);
      WriteHunk(i0, last.i1 + trail, j0, last.j1 + trail);
      if (!more)
        return;
      hunkEndBefore_ = last.i1 + trail;
      change = next;
    }
  }

 private:
  void WriteHunk(std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) {
    out_.Append("@@ -");
    AppendRange(out_, i0, i1 - i0);
    out_.Append(" +");
    AppendRange(out_, j0, j1 - j0);
    out_.Append(" @@\n");
    std::size_t i = i0;
    std::size_t j = j0;
    while (i < i1 || j < j1) {
      if (i < i1 && j < j1 && c_.beforeChanged[i] == 0 && c_.afterChanged[j] == 0) {
        AppendLine(out_, ' ', c_.before.Line(i));
        ++i;
        ++j;
        continue;
      }
      for (; i < i1 && c_.beforeChanged[i] != 0; ++i)
        AppendLine(out_, '-', c_.before.Line(i));
      for (; j < j1 && c_.afterChanged[j] != 0; ++j)
        AppendLine(out_, '+', c_.after.Line(j));
    }
  }

  const LineChanges& c_;
  PieceWriter& out_;
  std::size_t hunkEndBefore_ = 0;  // where the last hunk written ended, in before
};

}  // namespace

std::string DiffName(std::string_view name) {
  const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '\\'; };
  if (std::all_of(name.begin(), name.end(), plain))
    return std::string(name);
  static constexpr char kEscaped[] = "\a\b\t\n\v\f\r\"\\";
  static constexpr char kLetters[] = "abtnvfr\"\\";
  std::string quoted = "\"";
  for (const char byte : name) {
    const unsigned char c = static_cast<unsigned char>(byte);
    const char* escaped = c != 0 ? std::strchr(kEscaped, byte) : nullptr;
    if (escaped != nullptr) {
      quoted += '\\';
      quoted += kLetters[escaped - kEscaped];
    } else if (c == ' ' || plain(c)) {
      quoted += byte;
    } else {
      quoted += '\\';
      quoted += static_cast<char>('0' + (c >> 6));
      quoted += static_cast<char>('0' + ((c >> 3) & 7));
      quoted += static_cast<char>('0' + (c & 7));
    }
  }
  return quoted + "\"";
}

bool WriteUnifiedDiff(const DiffSide& before, const DiffSide& after, const DiffWriter& write) {
  // Everything that takes memory in proportion to the texts is had before anything is written.
  LineChanges changes;
  std::unique_ptr<PieceWriter> out;
  try {
    if (!Compare(before.text, after.text, changes))
      return false;
    out = std::make_unique<PieceWriter>(write);
  } catch (const std::bad_alloc&) {
    return false;
  }
  HunkWriter hunks(changes, *out);
  Change first;
  if (!hunks.NextChange(0, 0, first))
    return true;
  out->Append("--- " + DiffName(before.name) + "\n+++ " + DiffName(after.name) + "\n");
  hunks.WriteAll(first);
  out->Flush();
  return true;
}

std::string UnifiedDiff(const DiffSide& before, const DiffSide& after) {
  std::string text;
  if (!WriteUnifiedDiff(before, after, [&](std::string_view piece) { text.append(piece); }))
    text.clear();
  return text;
}
