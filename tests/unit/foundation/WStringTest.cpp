/*
 * Pins down the value rules of WString and the path splitting of WFilePath by checking results on
 * literal texts. The tests start with the two kinds of blank text and go on through clipping,
 * searching, changes to shared characters, growth, formatting, case handling and comparison. Each
 * test builds its own values, so none depends on another having run. Many checks read the text
 * through CStr(), which gives "" for a null value too, so IsNull() is asked separately wherever
 * the difference matters.
 */
#include "foundation/WString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WString, NullAndEmptyAreEqualBlankTexts) {
  WString null;
  WString empty("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(empty.IsNull());
  for (const WString* value : {&null, &empty}) {
    EXPECT_TRUE(value->IsBlank());
    EXPECT_EQ(value->CharCount(), 0);
    EXPECT_STREQ(value->CStr(), "");
  }
  EXPECT_TRUE(null == empty);
  EXPECT_TRUE(null == "");
  // Equality with nullptr holds for a text that is empty but not null, so only IsNull() tells the
  // two apart.
  EXPECT_TRUE(empty == nullptr);
  EXPECT_EQ(null.CompareWith(empty), 0);
}

// A negative start moves to 0 and the count stays whole: Slice(-3, 2) gives "ab", not an empty
// text. A start at or past the end gives null, while Head(0) gives an empty text that is not null.
TEST(WString, HeadTailSliceClipTheirArguments) {
  const WString text("abcdef");
  struct Case {
    WString got;
    const char* want;
    bool null;
  } cases[] = {
      {text.Head(0), "", false},        {text.Head(2), "ab", false},
      {text.Head(99), "abcdef", false}, {text.Tail(2), "ef", false},
      {text.Tail(6), "abcdef", false},  {text.Tail(99), "abcdef", false},
      {text.Slice(1, 3), "bcd", false}, {text.Slice(4, 99), "ef", false},
      {text.Slice(-3, 2), "ab", false}, {text.Slice(6, 1), "", true},
      {text.Slice(99, 1), "", true},    {WString().Slice(0, 1), "", true},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.got.CStr(), c.want);
    EXPECT_EQ(c.got.IsNull(), c.null) << c.want;
  }
}

TEST(WString, FindHonoursStartAndCaseFlag) {
  const WString text("x @begin @BEGIN");
  // Offsets in the text: "begin" starts at 3, "BEGIN" at 10, and the length is 15. A third
  // argument of true ignores case, the reverse of the flag of CompareWith.
  EXPECT_EQ(text.Find("begin"), 3);
  EXPECT_EQ(text.Find("begin", 4), -1);
  EXPECT_EQ(text.Find("BEGIN", 0, false), 10);
  EXPECT_EQ(text.Find("BEGIN", 0, true), 3);
  EXPECT_EQ(text.Find("", 5), 5);
  EXPECT_EQ(text.Find("", 15), -1);   // start at the end
  EXPECT_EQ(text.Find("x", 99), -1);  // start past the end
  EXPECT_EQ(text.Find(static_cast<const char*>(nullptr)), -1);
  // An empty WString is never found, unlike the empty C string above, which matches at a start
  // inside the text.
  EXPECT_EQ(text.Find(WString("")), -1);
  EXPECT_EQ(text.Find("GIN", 12, true), 12);
  EXPECT_EQ(text.Find("GINX", 12, true), -1);  // runs past the end
  EXPECT_EQ(WString().Find("a"), -1);
  EXPECT_EQ(WString("Code").Find("code"), -1);
}

TEST(WString, ChangesOfACopyLeaveTheOtherSharersUnchanged) {
  WString original("shared text");
  WString copy(original);
  // Stops the test if nothing is shared, since the checks below would then prove nothing about
  // separating sharers.
  ASSERT_EQ(copy.CStr(), original.CStr());  // shared, no characters copied

  WString appended(original);
  appended.Append(" more");
  WString upper(original);
  upper.MakeUpper();
  WString assigned(original);
  // A count of -1 takes the text up to its terminating zero.
  assigned.Assign("other", -1);
  WString formatted(original);
  formatted.Format("%d", 42);

  EXPECT_STREQ(original.CStr(), "shared text");
  EXPECT_STREQ(copy.CStr(), "shared text");
  EXPECT_STREQ(appended.CStr(), "shared text more");
  EXPECT_STREQ(upper.CStr(), "SHARED TEXT");
  EXPECT_STREQ(assigned.CStr(), "other");
  EXPECT_STREQ(formatted.CStr(), "42");

  WString privateCopy(original, true);
  EXPECT_NE(privateCopy.CStr(), original.CStr());
  EXPECT_EQ(privateCopy, original);
}

TEST(WString, AssignAndAppendEdgeCases) {
  WString value("abc");
  EXPECT_FALSE(value.Assign(value));  // self-assignment changes nothing
  EXPECT_STREQ(value.CStr(), "abc");
  value.Assign("abcdef", 2);
  EXPECT_STREQ(value.CStr(), "ab");
  WString shortText;
  shortText.Assign("ab\0cd", 4);  // a count past the text's end is clipped to the text
  EXPECT_EQ(shortText.CharCount(), 2);
  EXPECT_EQ(shortText.ByteCount(), 2);
  value.Append(value);  // appending itself
  EXPECT_STREQ(value.CStr(), "abab");
  // The source lies inside the value's own characters: "bab" from offset 1 goes behind "abab". It
  // has to be read before growth or overwriting can destroy it.
  value.Append(value.CStr() + 1);  // a part of its own text
  EXPECT_STREQ(value.CStr(), "ababbab");
  value.Assign(value.CStr() + 2, -1);
  EXPECT_STREQ(value.CStr(), "abbab");
  value.Append(static_cast<const char*>(nullptr));
  value.Append(WString());
  EXPECT_STREQ(value.CStr(), "abbab");
  WString null;
  null.Assign(static_cast<const char*>(nullptr), -1);
  EXPECT_TRUE(null.IsNull());
  WString fromNull;
  fromNull.Append("x");
  EXPECT_STREQ(fromNull.CStr(), "x");
  WString assigned("y");
  // Assigning a null value gives null, not an empty text.
  assigned = WString();
  EXPECT_TRUE(assigned.IsNull());
}

TEST(WString, GrowsPastTheBuiltInAreaByRepeatedAppends) {
  WString text;
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    text.Append("0123456789");
    expected += "0123456789";
  }
  EXPECT_EQ(text.CharCount(), 5000);
  EXPECT_EQ(std::string(text.CStr()), expected);
}

TEST(WString, FormatRetriesPastTwiceTheFormatLength) {
  const std::string longArgument(100, 'x');
  WString text;
  // A format of 2 characters yields 100, so the room needed cannot be judged from the format
  // alone. The return value is the length of the result.
  EXPECT_EQ(text.Format("%s", longArgument.c_str()), 100);
  EXPECT_EQ(std::string(text.CStr()), longArgument);
  const std::string huge(100000, 'y');
  EXPECT_EQ(text.Format("[%s]", huge.c_str()), 100002);
  EXPECT_EQ(text.Format("%s(%d)", "", 12), 4);
  EXPECT_STREQ(text.CStr(), "(12)");
}

// An empty format is passed on purpose.
#pragma GCC diagnostic ignored "-Wformat-security"
TEST(WString, FormatWithAnEmptyFormatGivesTheEmptyText) {
  WString text("before");
  EXPECT_EQ(text.Format("%s", ""), 0);
  const char* emptyFormat = "";
  EXPECT_EQ(text.Format(emptyFormat), 0);
  EXPECT_STREQ(text.CStr(), "");
}

TEST(WString, MakeUpperTouchesOnlyAsciiLetters) {
  WString text("aZ\x80\xe9\xff-z");
  text.MakeUpper();
  EXPECT_STREQ(text.CStr(), "AZ\x80\xe9\xff-Z");
  WString blank;
  // A null value counts as success and stays null.
  EXPECT_TRUE(blank.MakeUpper());
  EXPECT_TRUE(blank.IsNull());
}

TEST(WString, ComparisonsAreCaseSensitiveUnlessAsked) {
  EXPECT_FALSE(WString("Code") == WString("code"));
  EXPECT_TRUE(WString("Code") != "code");
  EXPECT_EQ(WString("Code").CompareWith(WString("code"), false), 0);
  // With true, case counts: 'C' (0x43) sorts before 'c' (0x63).
  EXPECT_LT(WString("Code").CompareWith(WString("code"), true), 0);
  EXPECT_LT(WString("").CompareWith(WString("a")), 0);
  EXPECT_GT(WString("a").CompareWith(WString()), 0);
  // The limit of 3 leaves the differing fourth character out.
  EXPECT_EQ(WString("abcX").CompareWith(WString("abcY"), true, 3), 0);
  EXPECT_GT(WString("\xe9").CompareWith(WString("a")), 0);  // bytes compare unsigned
  EXPECT_EQ(WString("ab").CharAt(1), 'b');
  // The byte comes back as 255, not as a negative char; the index just past the end gives 0.
  EXPECT_EQ(WString("\xff").CharAt(0), 0xff);
  EXPECT_EQ(WString("ab").CharAt(2), 0);
  EXPECT_FALSE(WString::MultiByteMode());
}

TEST(WString, ConcatenationOperators) {
  const WString left("ab");
  EXPECT_STREQ((left + WString("cd")).CStr(), "abcd");
  EXPECT_STREQ((left + "cd").CStr(), "abcd");
  EXPECT_STREQ(("xy" + left).CStr(), "xyab");
  EXPECT_STREQ(left.CStr(), "ab");
}

// Only a dot in the last path component starts an extension, and the last such dot counts:
// "dir.d/name" gains ".x", "a.b.nvf" becomes "a.b.x". The new extension may come with or without
// its dot, and an empty one removes the old dot too. In ".hidden" the whole name is the extension,
// so it is replaced entirely.
TEST(WFilePath, RecordsPartsAndReplacesTheExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* want;
  } cases[] = {
      {"./dir/form.#xf", "ole", "./dir/form.ole"},
      {"./dir/form.#xf", ".ole", "./dir/form.ole"},
      {"./dir/form.#xf", "", "./dir/form"},
      {"dir/a.b.nvf", "x", "dir/a.b.x"},
      {"dir.d/name", "x", "dir.d/name.x"},
      {"C:\\p\\form.nvf", "ole", "C:\\p\\form.ole"},
      {"/abs/.hidden", "x", "/abs/.x"},
  };
  for (const Case& c : cases) {
    WFilePath path(c.path);
    path.ReplaceExtension(c.extension);
    EXPECT_STREQ(path.CStr(), c.want) << c.path << " + " << c.extension;
  }
  WFilePath parts("//server/share/dir/file.txt");
  // The separators stay with the directory and the dot with the extension, so the four parts
  // joined in order give the path again.
  EXPECT_STREQ(parts.Drive().CStr(), "//server/share");
  EXPECT_STREQ(parts.Directory().CStr(), "/dir/");
  EXPECT_STREQ(parts.BaseName().CStr(), "file");
  EXPECT_STREQ(parts.Extension().CStr(), ".txt");
}

}  // namespace
