#include <gtest/gtest.h>

#include "driver/Backups.h"
#include "driver/Steps.h"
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

// The name of the save file a backup belongs to: the mark becomes the letter it replaced, in the
// letter case of the letter after it; the inverse of BackupName for every save-file extension.
TEST(BackupName, SaveFileNameOfABackup) {
  struct Case {
    const char* backup;
    const char* saveFile;  // null: no backup's name
  };
  const Case cases[] = {
      {"form.$vf", "form.nvf"},
      {"form.#vf", "form.nvf"},
      {"MAIN.#XP", "MAIN.WXP"},
      {"a.b.#Xr", "a.b.WXr"},
      {"a.#xU", "a.wxU"},
      {".#vc", ".nvc"},
      {"form.nvf", nullptr},
      {"form.#vx", nullptr},
      {"form.#xv", nullptr},
      {"form.~vf", nullptr},
      {"form.#vff", nullptr},
      {"form.#v", nullptr},
      {"#vf", nullptr},
      {"form.$\xD6"
       "f",
       nullptr},
  };
  for (const Case& c : cases) {
    std::string saveFile = "unchanged";
    EXPECT_EQ(SaveFileNameOf(c.backup, saveFile), c.saveFile != nullptr) << c.backup;
    EXPECT_EQ(saveFile, c.saveFile != nullptr ? c.saveFile : "unchanged") << c.backup;
  }
  for (const char* extension : kSaveExtensions) {
    for (const char mark : {kBetaTextBackupMark, kTreeBackupMark}) {
      const WString file = WString("dir.x/f") + extension;
      WString backup;
      WString errorText;
      ASSERT_TRUE(BackupName(file, mark, backup, errorText));
      std::string saveFile;
      EXPECT_TRUE(SaveFileNameOf(backup.CStr(), saveFile)) << backup.CStr();
      EXPECT_EQ(saveFile, file.CStr());
    }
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

// Two files whose steps may be left for later in either order only when no name one of them
// touches (itself, its backups, its temporary file, its compound files: all its path without the
// extension, then more) can be a name the other touches.
TEST(MayShareNames, OnlyFilesWhosePathsWithoutExtensionOverlap) {
  struct Row {
    const char* file;
    const char* other;
    bool mayShare;
  };
  const Row rows[] = {
      {"./d/a.nvf", "./d/a.Nvf", true},   // one backup name, "./d/a.#vf"
      {"./d/a.nvf", "./d/a.wxf", true},   // a form may name the other file as its compound file
      {"./d/ab.nvf", "./d/a.wxf", true},  // "a" + ".b..." could be a name of either
      {"./d/A.nvf", "./d/a.wxf", true},   // letter case aside
      {"./d/a.nvf", "./d/b.nvf", false},
      {"./d1/a.nvf", "./d2/a.nvf", false},  // other directories
      {"./d.x/a.nvf", "./d.x/b.nvf", false},
      {"./d/a.b.nvf", "./d/a.c.nvf", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MayShareNames(WString(row.file), WString(row.other)), row.mayShare)
        << row.file << " / " << row.other;
    EXPECT_EQ(MayShareNames(WString(row.other), WString(row.file)), row.mayShare)
        << row.other << " / " << row.file;
  }
}

}  // namespace
