#include <gtest/gtest.h>

#include "driver/ExcludePattern.h"
#include "platform/FileSystem.h"

namespace {

TEST(MatchesPattern, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      // Bytes as they are, the whole text.
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"old_versions", "old_versions", true},
      {"old_versions", "old_versions2", false},
      {"old", "Old", false},  // letter case counts
      {"form.wxf", "form.wxf.old", false},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
      // '*': any run without '/'.
      {"*", "", true},
      {"*", "anything.wxf", true},
      {"*", "a/b", false},
      {"*.wxf", "form.wxf", true},
      {"*.wxf", ".wxf", true},
      {"*.wxf", "form.wxp", false},
      {"*.wxf", "sub/form.wxf", false},
      {"old_*", "old_versions", true},
      {"*_old", "form_old_old", true},
      {"*ab", "aab", true},  // the '*' takes one byte more after a false start
      {"a*b*c", "axxbyybc", true},
      {"a*bc", "abcbd", false},
      {"a*", "ba", false},
      {"**", "x", true},
      {"a**b", "ab", true},
      // '?': one byte but '/'.
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "/", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"??", "\xC3\xA9", true},  // one letter of two bytes is two bytes
      // '/' only matches '/', one for one.
      {"sub/old", "sub/old", true},
      {"sub/old", "sub/old/x", false},
      {"*/old", "x/old", true},
      {"*/old", "old", false},
      {"*/old", "x/y/old", false},
      {"*/*/old", "x/y/old", true},
      {"sub/*", "sub/a.wxf", true},
      {"sub/*", "sub", false},
      {"sub/*", "sub/", true},
      {"a//b", "a/b", false},
      {"a/", "a", false},
      // Sets: bytes, ranges, negation.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[a-cx-z]", "y", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "d", true},
      {"[^a-c]", "d", true},
      {"[^a-c]", "a", false},
      {"[a-z]", "A", false},  // no folding in ranges either
      {"[z-a]", "m", false},  // a range backwards holds nothing
      {"v[0-9][0-9]", "v12", true},
      {"[\x80-\xFF]", "\xC3", true},  // byte values, unsigned
      {"[a-z]", "\xE1", false},
      {"x[!a]y", "x/y", false},  // not even a negated set takes '/'
      // ']' first, '-' first or last, and '[' in a set stand for themselves.
      {"[]]", "]", true},
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[a-]", "b", false},
      {"[[]", "[", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"[?]", "?", true},
      {"[?]", "a", false},
      // A '[' without its ']' in its component is an ordinary byte.
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"[]", "[]", true},
      {"a[", "a[", true},
      {"[a/b]", "a", false},
      {"[a/b]", "[a/b]", true},
      // No escape character.
      {"a\\*", "a\\bc", true},
      {"a\\*", "a*", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
  }
}

// A pattern matches an entry by its name (at any depth) or by its path below the directory
// walked; a pattern that ends with '/' matches directories only.
TEST(ExcludePatterns, NameOrPathBelow) {
  ExcludePatterns patterns;
  EXPECT_TRUE(patterns.empty());
  EXPECT_FALSE(patterns.LeavesOut("old", "old", true));
  ASSERT_TRUE(patterns.Add("old_versions/"));
  ASSERT_TRUE(patterns.Add("*.bak.wxf"));
  ASSERT_TRUE(patterns.Add("sub/deep"));
  EXPECT_FALSE(patterns.empty());
  struct Case {
    const char* name;
    const char* pathBelow;
    bool isDirectory;
    bool leftOut;
  };
  const Case cases[] = {
      {"old_versions", "old_versions", true, true},
      {"old_versions", "a/b/old_versions", true, true},
      {"old_versions", "old_versions", false, false},  // a file of that name stays
      {"form.bak.wxf", "x/form.bak.wxf", false, true},
      {"form.bak.wxf", "form.bak.wxf", true, true},
      {"form.wxf", "form.wxf", false, false},
      {"deep", "sub/deep", true, true},
      {"deep", "sub/deep", false, true},
      {"deep", "other/sub/deep", true, false},  // the path below the walked directory only
      {"deep", "deep", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patterns.LeavesOut(c.name, c.pathBelow, c.isDirectory), c.leftOut)
        << c.pathBelow << (c.isDirectory ? " (directory)" : "");
  }
}

TEST(ExcludePatterns, RefusesPatternsThatMatchNothing) {
  ExcludePatterns patterns;
  for (const char* refused : {"", "/", "///"})
    EXPECT_FALSE(patterns.Add(refused)) << "\"" << refused << "\"";
  EXPECT_TRUE(patterns.empty());
  for (const char* taken : {"a", "a/", "*", "/a", "."})
    EXPECT_TRUE(patterns.Add(taken)) << taken;
}

// Where '\' separates the names of a path, a pattern may use it as '/'; elsewhere it is a byte of
// a name like any other.
TEST(ExcludePatterns, BackslashIsASeparatorWhereThePlatformSaysSo) {
  ExcludePatterns patterns;
  ASSERT_TRUE(patterns.Add("sub\\deep"));
  ASSERT_TRUE(patterns.Add("old\\"));
  const bool separator = platform::PathSeparator() == '\\';
  EXPECT_EQ(patterns.LeavesOut("deep", "sub/deep", true), separator);
  EXPECT_EQ(patterns.LeavesOut("old", "old", true), separator);
  EXPECT_EQ(patterns.LeavesOut("sub\\deep", "sub\\deep", false), !separator);
  EXPECT_EQ(patterns.LeavesOut("old\\", "old\\", false), !separator);
}

}  // namespace
