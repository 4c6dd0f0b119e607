/*
 * Checks the tag table and the two lookups over it, TagIdOf from name to id and TagNameOf from id
 * to name. The first test shows that a row's index is its id, which the second relies on when it
 * looks up each row's name again. The last two fix chosen answers, including the input that gives
 * -1 or a null pointer.
 */
#include "model/TagVocabulary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TagVocabulary, TableIsInIdOrderAndEndsWithTheEndEntry) {
  const StringIdPair* table = TagTable();
  for (int id = 0; id < kTagCount; ++id) {
    ASSERT_EQ(table[id].id, id);
    ASSERT_NE(table[id].name, nullptr);
  }
  EXPECT_EQ(table[kTagCount].name, nullptr);
  EXPECT_EQ(table[kTagCount].id, -1);
  EXPECT_STREQ(table[0].name, "AcceleratorKeyState");
  EXPECT_STREQ(table[136].name, "Resources");
  EXPECT_STREQ(table[283].name, "ComponentData");
}

TEST(TagVocabulary, EveryNameIsFoundByNameInAnyCase) {
  for (int id = 0; id < kTagCount; ++id) {
    const char* name = TagTable()[id].name;
    // Zero-filled, so the copy stays terminated as long as a name has at most 63 characters.
    char upper[64] = {};
    char lower[64] = {};
    for (std::size_t i = 0; i < std::strlen(name); ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    const int want = id == 144 ? 140 : id;  // the second "Res_String" is never found by name
    EXPECT_EQ(TagIdOf(name), want) << name;
    EXPECT_EQ(TagIdOf(upper), want) << upper;
    EXPECT_EQ(TagIdOf(lower), want) << lower;
  }
}

TEST(TagVocabulary, LookupsByName) {
  struct Case {
    const char* name;
    // The literal with \xf6 is split because "de" would otherwise be read as more hex digits of
    // the escape.
    int id;
  } cases[] = {
      {"Code", 7},
      {"CODE", 7},
      {"cOdE", 7},
      {"OLESAVEFILE", 284},
      {"Object", 29},
      {"res_string", 140},
      {"ZZZZZZZZ", 288},
      {"zzzzzzzz", 288},
      {"NorvaFilesWindow", 229},
      {"norvablock", 225},
      {"", -1},
      {"Cod", -1},
      {"Codes", -1},
      {" Code", -1},
      {"Code ", -1},
      {"C\xf6"
       "de",
       -1},
      {"Unknown", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TagIdOf(c.name), c.id) << '"' << c.name << '"';
  EXPECT_EQ(TagIdOf(nullptr), -1);
}

TEST(TagVocabulary, LookupsById) {
  EXPECT_STREQ(TagNameOf(7), "Code");
  EXPECT_STREQ(TagNameOf(140), "Res_String");
  EXPECT_STREQ(TagNameOf(144), "Res_String");
  EXPECT_STREQ(TagNameOf(287), "FormName");
  // Id 288 is what "ZZZZZZZZ" gives by name, yet it has no name by id: the two lookups are not
  // exact inverses.
  EXPECT_EQ(TagNameOf(288), nullptr);
  EXPECT_EQ(TagNameOf(289), nullptr);
  EXPECT_EQ(TagNameOf(-1), nullptr);
  EXPECT_EQ(TagNameOf(100000), nullptr);
}

}  // namespace
