#include <gtest/gtest.h>

#include "driver/Backups.h"
#include "driver/Walk.h"

namespace {

TEST(BackupName, MarksTheFirstCharacterOfTheExtension) {
  struct Case {
    const char* path;
    char mark;
    const char* backup;
  };
  const Case cases[] = {
      {"form.nvf", '$', "form.$vf"},
      {"form.nvf", '#', "form.#vf"},
      {"./main.wxp", '$', "./main.$xp"},
      {"./proj.d/a.b.WXF", '#', "./proj.d/a.b.#XF"},  // the last dot of the name only
      {"./sub/.nvf", '#', "./sub/.#vf"},
      {"dir//f.wxc", '#', "dir//f.#xc"},
  };
  for (const Case& c : cases) {
    WString backup;
    WString errorText("earlier text");
    EXPECT_TRUE(BackupName(WString(c.path), c.mark, backup, errorText)) << c.path;
    EXPECT_EQ(backup, c.backup);
    EXPECT_EQ(errorText, "earlier text");
  }
}

TEST(BackupName, NameWithoutAnExtensionIsE06) {
  for (const char* path : {"form", "./proj.d/form", "form."}) {
    WString backup("unchanged");
    WString errorText;
    EXPECT_FALSE(BackupName(WString(path), '#', backup, errorText)) << path;
    EXPECT_EQ(backup, "unchanged");
    EXPECT_EQ(errorText, WString(path) + " -- E06: Invalid input filename");
  }
}

TEST(SaveExtensions, ComparisonFoldsOnlyAsciiLetters) {
  struct Case {
    const char* path;
    bool selected;
  };
  const Case cases[] = {
      {"a.nvf", true},
      {"a.NVF", true},
      {"a.nVf", true},
      {"a.wxr", true},
      {"x.y/a.wxu", true},
      {"a.nvf/b", false},
      {"a.nvf.", false},
      {"a.nvf ", false},
      {"a.nv", false},
      {"nvf", false},
      {"a.$vf", false},
      {"a.#vf", false},
      {"a.n\xD6"
       "f",
       false},  // no byte outside A to Z is folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasExtensionOf(WString(c.path), kSaveExtensionCount, kSaveExtensions), c.selected)
        << c.path;
  }
}

}  // namespace
