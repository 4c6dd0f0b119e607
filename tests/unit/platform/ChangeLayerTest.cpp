// A directory whose changes stay in memory: every write, rename and removal made through it is
// seen through it and through nothing else, and the disk keeps exactly what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ChangeLayer.h"
#include "platform/Directory.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"
#include "platform/UnfollowedRead.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Through(const platform::Directory& directory, const char* name) {
  std::string bytes;
  return platform::ReadEntry(directory, name, bytes) ? bytes : "<none>";
}

bool WriteThrough(const platform::Directory& directory, const char* name, const std::string& text) {
  platform::ReplacementFile file;
  return file.Open(directory, name, nullptr) && file.Write(text.data(), text.size()) &&
         file.Commit();
}

class ChangeLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("form.wxf", "the form");
    dir_.Write("other.wxf", "the other form");
    dir_.Write("gone.wxf", "removed in memory");
    ASSERT_TRUE(layered_.Open(dir_.Path(), dir_.Path().size()));
    ASSERT_TRUE(disk_.Open(dir_.Path(), dir_.Path().size()));
    layered_.KeepChangesIn(platform::ChangeLayer::Over(layered_));
  }

  TempDir dir_;
  platform::Directory layered_;
  platform::Directory disk_;  // the same directory, without the layer
};

TEST_F(ChangeLayerTest, ChangesAreSeenThroughTheLayerAloneAndTheDiskKeepsItsBytes) {
  const std::vector<std::string> before = NamesIn(dir_.Path());
  platform::EntryStatus original;
  ASSERT_TRUE(disk_.StatusOf("form.wxf", original));

  ASSERT_TRUE(layered_.Rename("form.wxf", "form.#xf"));
  ASSERT_TRUE(WriteThrough(layered_, "form.wxf", "converted"));
  ASSERT_TRUE(layered_.Remove("gone.wxf"));
  ASSERT_TRUE(WriteThrough(layered_, "new.wxf", "made in memory"));
  ASSERT_TRUE(layered_.Rename("new.wxf", "other.wxf"));  // replaces, as on the disk

  EXPECT_EQ(Through(layered_, "form.wxf"), "converted");
  EXPECT_EQ(Through(layered_, "form.#xf"), "the form");
  EXPECT_EQ(Through(layered_, "other.wxf"), "made in memory");
  EXPECT_EQ(Through(layered_, "gone.wxf"), "<none>");
  EXPECT_EQ(Through(layered_, "new.wxf"), "<none>");
  platform::EntryStatus status;
  EXPECT_FALSE(layered_.StatusOf("gone.wxf", status));
  EXPECT_TRUE(platform::IsNotFound(platform::LastError()));
  EXPECT_FALSE(layered_.Remove("gone.wxf"));
  EXPECT_FALSE(layered_.Rename("gone.wxf", "x.wxf"));
  // A renamed file is the same file; a file written in memory is none of the disk's.
  ASSERT_TRUE(layered_.StatusOf("form.#xf", status));
  EXPECT_EQ(status.identity, original.identity);
  ASSERT_TRUE(layered_.StatusOf("form.wxf", status));
  EXPECT_EQ(status.kind, platform::EntryKind::File);
  EXPECT_NE(status.identity, original.identity);
  // A lock is had on a file in memory and on one renamed in memory; never on a removed one.
  platform::FileLock lock;
  EXPECT_TRUE(lock.Acquire(layered_, "form.wxf", false));
  EXPECT_TRUE(lock.Acquire(layered_, "form.#xf", false));
  EXPECT_FALSE(lock.Acquire(layered_, "gone.wxf", false));
  // The read that compound files take sees the layer too.
  std::vector<std::uint8_t> bytes;
  int error = 0;
  platform::InputFile held;
  EXPECT_EQ(platform::ReadFileUnfollowed(layered_, "form.wxf", 100, bytes, error, held),
            platform::UnfollowedRead::Read);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "converted");
  EXPECT_EQ(platform::ReadFileUnfollowed(layered_, "form.wxf", 3, bytes, error, held),
            platform::UnfollowedRead::TooLarge);

  EXPECT_EQ(NamesIn(dir_.Path()), before);
  EXPECT_EQ(TempDir::Read(dir_ / "form.wxf"), "the form");
  EXPECT_EQ(TempDir::Read(dir_ / "other.wxf"), "the other form");
  EXPECT_EQ(Through(disk_, "form.wxf"), "the form");
  EXPECT_EQ(Through(disk_, "gone.wxf"), "removed in memory");
}

// A disk file renamed in memory is locked under its new name, though its old one shows nothing
// (as a compound file put back from its backup in memory is locked to be converted).
TEST_F(ChangeLayerTest, AFileRenamedInMemoryIsLockedUnderItsNewName) {
  ASSERT_TRUE(layered_.Rename("other.wxf", "other.wxf~"));
  platform::FileLock lock;
  EXPECT_TRUE(lock.Acquire(layered_, "other.wxf~", false)) << platform::LastError();
  EXPECT_FALSE(lock.Acquire(layered_, "other.wxf", false));
}

TEST_F(ChangeLayerTest, AFileBeingWrittenStandsUnderItsTemporaryNameUntilInstalled) {
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(layered_, "form.wxf", nullptr));
  ASSERT_TRUE(file.Write("half", 4));
  const std::string temporary = platform::ReplacementFile::TemporaryName("form.wxf");
  platform::EntryStatus status;
  EXPECT_TRUE(layered_.StatusOf(temporary.c_str(), status));
  EXPECT_EQ(Through(layered_, "form.wxf"), "the form");
  file.Abandon();
  EXPECT_FALSE(layered_.StatusOf(temporary.c_str(), status));
  EXPECT_EQ(Through(layered_, "form.wxf"), "the form");
  // Once the layer is let go, the directory is the disk's again.
  ASSERT_TRUE(WriteThrough(layered_, "form.wxf", "converted"));
  layered_.KeepChangesIn(nullptr);
  EXPECT_EQ(Through(layered_, "form.wxf"), "the form");
  EXPECT_EQ(NamesIn(dir_.Path()), (std::vector<std::string>{"form.wxf", "gone.wxf", "other.wxf"}));
}

TEST_F(ChangeLayerTest, StandingsTellWhetherANameChanged) {
  platform::ChangeLayer& layer = *layered_.Changes();
  const auto first = layer.Find("form.wxf");
  EXPECT_TRUE(platform::ChangeLayer::Same(first, layer.Find("form.wxf")));
  ASSERT_TRUE(WriteThrough(layered_, "form.wxf", "converted"));
  const auto written = layer.Find("form.wxf");
  EXPECT_FALSE(platform::ChangeLayer::Same(first, written));
  EXPECT_TRUE(platform::ChangeLayer::Same(written, layer.Find("form.wxf")));
  ASSERT_TRUE(WriteThrough(layered_, "form.wxf", "converted"));
  EXPECT_FALSE(platform::ChangeLayer::Same(written, layer.Find("form.wxf")));
}

// What stood under a name is compared byte for byte, a disk file in parts: equal texts longer
// than a part, and texts that differ in their last byte or by one byte more.
TEST_F(ChangeLayerTest, StandingsAreComparedByTheirBytes) {
  std::string large(200 * 1024 + 7, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4099)
    large[i] = static_cast<char>('a' + i % 26);
  dir_.Write("large.wxf", large);
  platform::ChangeLayer& layer = *layered_.Changes();
  const auto disk = layer.Find("large.wxf");
  std::string lastByte = large;
  lastByte.back() = 'y';
  const struct {
    std::string written;
    bool same;
  } rows[] = {{large, true}, {lastByte, false}, {large + "x", false}, {large.substr(1), false}};
  for (const auto& row : rows) {
    ASSERT_TRUE(WriteThrough(layered_, "large.wxf", row.written));
    const auto written = layer.Find("large.wxf");
    EXPECT_EQ(platform::ChangeLayer::SameBytes(layered_, disk, written), row.same);
    EXPECT_EQ(platform::ChangeLayer::SameBytes(layered_, written, disk), row.same);
    EXPECT_EQ(*platform::ChangeLayer::Read(layered_, written), row.written);
  }
  EXPECT_EQ(*platform::ChangeLayer::Read(layered_, disk), large);
  ASSERT_TRUE(layered_.Remove("large.wxf"));
  const auto removed = layer.Find("large.wxf");
  EXPECT_FALSE(platform::ChangeLayer::Exists(layered_, removed));
  EXPECT_TRUE(platform::ChangeLayer::Exists(layered_, disk));
  EXPECT_EQ(platform::ChangeLayer::Read(layered_, removed), nullptr);
  EXPECT_FALSE(platform::ChangeLayer::SameBytes(layered_, disk, removed));
}

}  // namespace
