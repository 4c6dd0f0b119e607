// The unified diff on exact bytes (the texts are those GNU diff -u writes for the same pair), and,
// for texts large enough to make the search give up its shortest path, a witness that applies
// the diff and must get the second text back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UnifiedDiff.h"

namespace {

std::string Diff(const std::string& before, const std::string& after,
                 std::string_view beforeName = "a/f", std::string_view afterName = "b/f") {
  return UnifiedDiff({before, beforeName}, {after, afterName});
}

// The numbers from first to last, one a line.
std::string Numbers(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i)
    text += std::to_string(i) + "\n";
  return text;
}

// The text with the line that holds number replaced.
std::string Replaced(std::string text, int number, const std::string& line) {
  const std::string old = std::to_string(number) + "\n";
  const std::size_t at = text.rfind("\n" + old);
  const std::size_t start = text.compare(0, old.size(), old) == 0 ? 0 : at + 1;
  return text.replace(start, old.size(), line);
}

TEST(UnifiedDiff, Hunks) {
  const std::string header = "--- a/f\n+++ b/f\n";
  const std::string noLineEnd = "\\ No newline at end of file\n";
  const std::string twenty = Numbers(1, 20);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string hunks;  // the diff after its header lines; empty for equal texts
  };
  const Case cases[] = {
      {"equal", "a\nb\n", "a\nb\n", ""},
      {"both empty", "", "", ""},
      {"empty before", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"empty after", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"one line each", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
      {"line end taken from the last line", "a\nb\n", "a\nb",
       "@@ -1,2 +1,2 @@\n a\n-b\n+b\n" + noLineEnd},
      {"line end given to the last line", "a", "a\n", "@@ -1 +1 @@\n-a\n" + noLineEnd + "+a\n"},
      {"no line end on either side, in the context", "a\nb\nc\nd", "x\nb\nc\nd",
       "@@ -1,4 +1,4 @@\n-a\n+x\n b\n c\n d\n" + noLineEnd},
      {"empty file from a line without end", "a", "", "@@ -1 +0,0 @@\n-a\n" + noLineEnd},
      {"change at the start", Numbers(1, 10), Replaced(Numbers(1, 10), 1, "x\n"),
       "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n"},
      {"change at the end", Numbers(1, 10), Replaced(Numbers(1, 10), 10, "x\n"),
       "@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+x\n"},
      {"six unchanged lines apart: one hunk", twenty,
       Replaced(Replaced(twenty, 4, "x\n"), 11, "y\n"),
       "@@ -1,14 +1,14 @@\n 1\n 2\n 3\n-4\n+x\n 5\n 6\n 7\n 8\n 9\n 10\n-11\n+y\n 12\n 13\n"
       " 14\n"},
      {"seven apart: two hunks", twenty, Replaced(Replaced(twenty, 4, "x\n"), 12, "y\n"),
       "@@ -1,7 +1,7 @@\n 1\n 2\n 3\n-4\n+x\n 5\n 6\n 7\n@@ -9,7 +9,7 @@\n 9\n 10\n 11\n-12\n+y\n"
       " 13\n 14\n 15\n"},
      {"removed lines before added ones", "a\nb\nc\n", "a\nx\ny\nc\n",
       "@@ -1,3 +1,4 @@\n a\n-b\n+x\n+y\n c\n"},
      {"inserted in the middle", Numbers(1, 10), Replaced(Numbers(1, 10), 5, "5\nnew\n"),
       "@@ -3,6 +3,7 @@\n 3\n 4\n 5\n+new\n 6\n 7\n 8\n"},
      {"carriage returns are kept", "a\r\nb\r\n", "a\r\nB\r\n",
       "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+B\r\n"},
      {"a line end alone changes a line", "a\nb\n", "a\r\nb\n", "@@ -1,2 +1,2 @@\n-a\n+a\r\n b\n"},
      {"a zero byte is a byte", std::string("a\0b\n", 4), std::string("a\0c\n", 4),
       std::string("@@ -1 +1 @@\n-a\0b\n+a\0c\n", 22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Diff(c.before, c.after), c.hunks.empty() ? "" : header + c.hunks);
  }
  // A side of no file at all: a view of nothing.
  EXPECT_EQ(UnifiedDiff({"a\n", "a/f"}, {std::string_view(), "/dev/null"}),
            "--- a/f\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n");
  EXPECT_EQ(UnifiedDiff({std::string_view(), "/dev/null"}, {"a\n", "b/f"}),
            "--- /dev/null\n+++ b/f\n@@ -0,0 +1 @@\n+a\n");
}

TEST(UnifiedDiff, HeaderNames) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"a/sub/form.wxf", "a/sub/form.wxf"},
      {"/dev/null", "/dev/null"},
      {"a/it's$x#1~", "a/it's$x#1~"},
      {"a/my form.wxf", "\"a/my form.wxf\""},
      {"a/t\tb\nc\rd", "\"a/t\\tb\\nc\\rd\""},
      {"a/q\"b\\c", "\"a/q\\\"b\\\\c\""},
      {"a/\x01\x7F\xC3\xA9", "\"a/\\001\\177\\303\\251\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Diff("x\n", "y\n", c.name, c.name),
              "--- " + c.shown + "\n+++ " + c.shown + "\n@@ -1 +1 @@\n-x\n+y\n");
  }
}

// Applies a unified diff to before, as patch does with hunks that must fit exactly; false when
// a hunk does not fit.
bool Apply(const std::string& before, const std::string& diff, std::string& after) {
  std::vector<std::string> lines;  // before's lines, each with its line end
  for (std::size_t start = 0; start < before.size();) {
    const std::size_t end = before.find('\n', start);
    const std::size_t next = end == std::string::npos ? before.size() : end + 1;
    lines.push_back(before.substr(start, next - start));
    start = next;
  }
  std::vector<std::string> result;
  std::size_t taken = 0;  // lines of before used so far
  std::size_t at = diff.find("\n@@ ");
  while (at != std::string::npos) {
    // "@@ -start[,count] ...": the line before the range when count is 0, else its first line,
    // counted from 1.
    char* rangeEnd = nullptr;
    std::size_t oldStart = std::strtoull(diff.c_str() + at + 5, &rangeEnd, 10);
    const bool empty = rangeEnd[0] == ',' && rangeEnd[1] == '0' && rangeEnd[2] == ' ';
    if (!empty)
      --oldStart;
    if (oldStart < taken || oldStart > lines.size())
      return false;
    result.insert(result.end(), lines.begin() + static_cast<std::ptrdiff_t>(taken),
                  lines.begin() + static_cast<std::ptrdiff_t>(oldStart));
    taken = oldStart;
    std::size_t line = diff.find('\n', at + 1) + 1;
    while (line < diff.size() && diff.compare(line, 3, "@@ ") != 0) {
      std::size_t end = diff.find('\n', line) + 1;
      std::string text = diff.substr(line + 1, end - line - 1);
      if (diff.compare(end, 2, "\\ ") == 0) {
        text.pop_back();
        end = diff.find('\n', end) + 1;
      }
      const char mark = diff[line];
      if (mark == ' ' || mark == '-') {
        if (taken >= lines.size() || lines[taken] != text)
          return false;
        ++taken;
      }
      if (mark == ' ' || mark == '+')
        result.push_back(text);
      line = end;
    }
    at = line < diff.size() ? line - 1 : std::string::npos;
  }
  result.insert(result.end(), lines.begin() + static_cast<std::ptrdiff_t>(taken), lines.end());
  after.clear();
  for (const std::string& text : result)
    after += text;
  return true;
}

// Lines drawn from a few kinds, so that many lines of either text match many of the other, with
// (when markers is not zero) a line of its own every markers lines.
std::string RandomText(std::mt19937& random, int lines, int kinds, int markers,
                       const char* markerName) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (markers != 0 && i % markers == 0)
      text += std::string(markerName) + std::to_string(i) + "\r\n";
    else
      text += "line " + std::to_string(random() % static_cast<unsigned>(kinds)) + "\r\n";
  }
  return text;
}

// Texts whose shortest edit script is too costly to find: the diff is still one that patch
// applies, and it keeps the lines that stand once in each text in the same order.
TEST(UnifiedDiff, CostlyTextsGiveADiffThatApplies) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"unrelated texts of few kinds of line", RandomText(random, 15000, 3, 0, ""),
       RandomText(random, 15000, 3, 0, "")},
      {"the same with a line of its own every 25 lines", RandomText(random, 15000, 3, 25, "m"),
       RandomText(random, 15000, 3, 25, "m")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string diff = Diff(c.before, c.after);
    std::string patched;
    ASSERT_TRUE(Apply(c.before, diff, patched));
    EXPECT_TRUE(patched == c.after);
  }
  // Every marker line stands unchanged in the second case: no "-m" or "+m" line.
  const std::string diff = Diff(cases[1].before, cases[1].after);
  EXPECT_EQ(diff.find("\n-m"), std::string::npos);
  EXPECT_EQ(diff.find("\n+m"), std::string::npos);
}

// Small random pairs, every one applied back: line ends of both kinds, last lines without one.
TEST(UnifiedDiff, RandomPairsApply) {
  std::mt19937 random(11);
  const char* const kLines[] = {"a\n", "b\n", "c\r\n", "a\r\n", "\n", "b"};
  for (int round = 0; round < 2000; ++round) {
    std::string texts[2];
    for (std::string& text : texts) {
      const unsigned count = random() % 24;
      for (unsigned i = 0; i < count; ++i) {
        const char* line = kLines[random() % 6];
        text += line;
        if (line[0] == 'b' && line[1] == '\0')
          break;  // a line without its end can only be the last
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::string diff = Diff(texts[0], texts[1]);
    EXPECT_EQ(diff.empty(), texts[0] == texts[1]);
    std::string patched;
    ASSERT_TRUE(Apply(texts[0], diff, patched)) << diff;
    ASSERT_EQ(patched, texts[1]) << diff;
  }
}

}  // namespace
