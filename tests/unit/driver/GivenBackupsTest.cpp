// The record of the backup names a run has given: a name is known by its directory and the name
// in it, as the file system compares names, so a directory listed under two paths is one
// directory and the same file listed twice is never another file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "driver/Backups.h"
#include "platform/Directory.h"
#include "platform/FileIdentity.h"
#include "support/TempDir.h"

namespace {

// The directory at path, held open as a run holds the directories of its files.
std::unique_ptr<platform::Directory> Opened(const std::string& path) {
  auto directory = std::make_unique<platform::Directory>();
  EXPECT_TRUE(directory->Open(path, path.size())) << path;
  return directory;
}

// Whether the file system finds one file under both names.
bool OneFile(const std::string& first, const std::string& second) {
  platform::FileIdentity a;
  platform::FileIdentity b;
  return platform::IdentityOf(first.c_str(), a) && platform::IdentityOf(second.c_str(), b) &&
         a == b;
}

TEST(GivenBackups, AnotherFileOfTheDirectoryUnderWhateverPathIsRefused) {
  TempDir dir;
  dir.Write("d/form.wxf", "converted\n");
  dir.Write("d/form.#xf", "the original of form.wxf\n");
  dir.Write("e/form.wxf", "another directory\n");
  const std::string d = dir / "d";
  const std::string again = dir.Path() + "/./d";  // the same directory under another path
  const auto held = Opened(d);
  const auto heldAgain = Opened(again);
  GivenBackups given;
  WString other("untouched");
  EXPECT_FALSE(given.TakenByOther(*held, WString((d + "/form.wxf").c_str()),
                                  WString((d + "/form.#xf").c_str()), other))
      << "nothing given yet: a backup of an earlier run counts for nothing";
  given.Give(*held, WString((d + "/form.wxf").c_str()), WString((d + "/form.#xf").c_str()));

  // The same file, listed again under either path, may use its backup name again.
  for (const auto& [prefix, directory] : {std::pair{d, held.get()}, {again, heldAgain.get()}}) {
    EXPECT_FALSE(given.TakenByOther(*directory, WString((prefix + "/form.wxf").c_str()),
                                    WString((prefix + "/form.#xf").c_str()), other))
        << prefix;
  }
  EXPECT_EQ(other, "untouched");
  // Another file whose backup name is the same is refused, and learns whose backup it is, as
  // that file was listed.
  dir.Write("d/form.Wxf", "another file\n");
  const bool caseIgnored = OneFile(d + "/form.wxf", d + "/form.Wxf");
  for (const auto& [prefix, directory] : {std::pair{d, held.get()}, {again, heldAgain.get()}}) {
    other = WString("untouched");
    EXPECT_EQ(given.TakenByOther(*directory, WString((prefix + "/form.Wxf").c_str()),
                                 WString((prefix + "/form.#xf").c_str()), other),
              !caseIgnored)
        << prefix;
    EXPECT_EQ(other, caseIgnored ? "untouched" : (d + "/form.wxf").c_str());
  }
  // A file of another directory, and a file whose backup name differs, are never refused.
  EXPECT_FALSE(given.TakenByOther(*Opened(dir / "e"), WString((dir / "e/form.wxf").c_str()),
                                  WString((dir / "e/form.#xf").c_str()), other));
  EXPECT_FALSE(given.TakenByOther(*held, WString((d + "/other.wxf").c_str()),
                                  WString((d + "/other.#xf").c_str()), other));
}

// Names that differ in the letter case of A to Z are one name where the file system finds one
// file under both, and two names where it does not.
TEST(GivenBackups, LetterCaseCountsAsTheFileSystemCountsIt) {
  TempDir dir;
  dir.Write("form.wXf", "converted\n");
  dir.Write("form.#Xf", "the original of form.wXf\n");
  const auto held = Opened(dir.Path());
  GivenBackups given;
  given.Give(*held, WString(dir.Path("form.wXf").c_str()), WString(dir.Path("form.#Xf").c_str()));
  dir.Write("form.wxf", "a file of this name\n");
  const bool caseIgnored = OneFile(dir / "form.#Xf", dir / "form.#xf");
  WString other;
  // form.wxf backs up to form.#xf: on a system that ignores letter case that is the backup
  // given, and form.wxf the file that has it; elsewhere both are other names.
  EXPECT_FALSE(given.TakenByOther(*held, WString(dir.Path("form.wxf").c_str()),
                                  WString(dir.Path("form.#xf").c_str()), other));
  if (!caseIgnored) {
    dir.Write("form.#xf", "an older backup of form.wxf\n");
    EXPECT_FALSE(given.TakenByOther(*held, WString(dir.Path("form.wxf").c_str()),
                                    WString(dir.Path("form.#xf").c_str()), other));
    // ... and a third file that backs up to the given name exactly is refused.
    dir.Write("form.WXf", "a third file\n");
    EXPECT_TRUE(given.TakenByOther(*held, WString(dir.Path("form.WXf").c_str()),
                                   WString(dir.Path("form.#Xf").c_str()), other));
    EXPECT_EQ(other, dir.Path("form.wXf").c_str());
  }
}

// A check converts copies: the file that took a name is then named as the tree lists it.
TEST(GivenBackups, TheFileThatTookANameCanBeShownUnderAnotherPath) {
  TempDir dir;
  dir.Write("copy/form.wxf", "converted\n");
  dir.Write("copy/form.#xf", "original\n");
  dir.Write("copy/form.Wxf", "another file\n");
  if (OneFile(dir / "copy/form.wxf", dir / "copy/form.Wxf"))
    GTEST_SKIP() << "the file system ignores letter case: no two files share a backup name";
  const auto held = Opened(dir / "copy");
  GivenBackups given;
  const WString backup(dir.Path("copy/form.#xf").c_str());
  given.Give(*held, WString(dir.Path("copy/form.wxf").c_str()), backup);
  given.ShowAs(*held, WString(dir.Path("copy/form.wxf").c_str()), backup,
               WString("./tree/form.wxf"));
  WString other;
  EXPECT_TRUE(given.TakenByOther(*held, WString(dir.Path("copy/form.Wxf").c_str()), backup, other));
  EXPECT_EQ(other, "./tree/form.wxf");
}

}  // namespace
