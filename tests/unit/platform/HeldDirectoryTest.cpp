// A directory held open: every operation on its entries reaches that directory and no other,
// whatever is renamed or linked in its place, and a symbolic link planted at a name is never
// followed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"
#include "platform/TextFile.h"
#include "platform/compound/CompoundFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

platform::FileIdentity IdentityOfPath(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A directory of the tree, "inside", and a victim's directory beside it that no operation on
// inside may reach: every name of inside below is a link into the victim's directory.
class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    victim_ = dir_.Write("victim/secret.wxf", "the victim's file");
    dir_.Write("victim/secret.wxf.cvnvf-tmp", "the victim's other file");
    fs::create_directories(dir_ / "inside");
    for (const char* name : {"f.wxf", "t.wxf", "c.ole"})
      fs::create_symlink(victim_, dir_ / ("inside/" + std::string(name)));
    fs::create_symlink(dir_ / "victim/secret.wxf.cvnvf-tmp", dir_ / "inside/t.wxf.cvnvf-tmp");
    fs::create_directory_symlink(dir_ / "victim", dir_ / "inside/sub");
    ASSERT_TRUE(inside_.Open(dir_ / "inside", (dir_ / "inside").size()));
  }

  // The victim's directory holds exactly what it held.
  void ExpectVictimUntouched() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "victim"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"secret.wxf", "secret.wxf.cvnvf-tmp"}));
    EXPECT_EQ(TempDir::Read(victim_), "the victim's file");
    EXPECT_EQ(TempDir::Read(dir_ / "victim/secret.wxf.cvnvf-tmp"), "the victim's other file");
  }

  TempDir dir_;
  std::string victim_;
  platform::Directory inside_;
};

TEST_F(PlantedLinks, NoOperationFollowsALinkAtTheName) {
  platform::EntryStatus status;
  ASSERT_TRUE(inside_.StatusOf("f.wxf", status));
  EXPECT_EQ(status.kind, platform::EntryKind::Link);

  platform::InputFile input;
  errno = 0;
  EXPECT_FALSE(input.Open(inside_, "f.wxf"));
  EXPECT_EQ(errno, ELOOP);
  platform::TextInput text;
  EXPECT_FALSE(text.Open(inside_, "f.wxf"));
  platform::FileLock lock;
  EXPECT_FALSE(lock.Acquire(inside_, "f.wxf", false));
  platform::CompoundFile compound;
  EXPECT_FALSE(compound.Open(inside_, "c.ole"));
  EXPECT_EQ(compound.Failure(), platform::CompoundFailure::SymbolicLink);

  // A leftover at the temporary name is removed as itself, and the new file is created afresh;
  // the target's link is replaced by the file, not written through.
  platform::ReplacementFile output;
  ASSERT_TRUE(output.Open(inside_, "t.wxf", nullptr));
  ASSERT_TRUE(output.Write("converted", 9));
  ASSERT_TRUE(output.Commit());
  EXPECT_EQ(fs::symlink_status(dir_ / "inside/t.wxf").type(), fs::file_type::regular);
  EXPECT_EQ(TempDir::Read(dir_ / "inside/t.wxf"), "converted");

  // A rename moves the link itself, a removal removes it.
  ASSERT_TRUE(inside_.Rename("f.wxf", "f.#xf"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "inside/f.#xf"));
  ASSERT_TRUE(inside_.Remove("f.#xf"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "inside/f.#xf")));
  ExpectVictimUntouched();
}

TEST_F(PlantedLinks, NamesThatWouldLeadThroughOtherDirectoriesAreRefused) {
  for (const std::string name : {"sub/secret.wxf", "../victim/secret.wxf", ""}) {
    SCOPED_TRACE(name);
    platform::EntryStatus status;
    EXPECT_FALSE(inside_.StatusOf(name.c_str(), status));
    errno = 0;
    EXPECT_FALSE(inside_.Remove(name.c_str()));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(inside_.Rename(name.c_str(), "x.wxf"));
    EXPECT_FALSE(inside_.Rename("c.ole", name.c_str()));
    platform::InputFile input;
    EXPECT_FALSE(input.Open(inside_, name.c_str()));
    platform::ReplacementFile output;
    EXPECT_FALSE(output.Open(inside_, name.c_str(), nullptr));
  }
  // A directory below is opened without following a link either.
  platform::Directory below;
  EXPECT_FALSE(below.OpenBelow(inside_, "sub", dir_ / "inside/sub"));
  EXPECT_EQ(errno, ENOTDIR);
  ExpectVictimUntouched();
}

// What a user named is followed; every directory below it is opened without following a link,
// and checked against the identity it had.
TEST(HeldDirectory, OnlyTheNamedPartOfAPathIsFollowed) {
  TempDir dir;
  dir.Write("tree/a/b/f.wxf", "in the tree");
  dir.Write("elsewhere/b/f.wxf", "elsewhere");
  fs::create_directory_symlink(dir / "tree", dir / "named");
  const std::string path = dir / "named/a/b";
  const std::size_t named = (dir / "named").size();
  const platform::FileIdentity walked = IdentityOfPath(path);

  platform::Directory directory;
  ASSERT_TRUE(directory.OpenAs(path, named, walked));
  EXPECT_EQ(directory.Identity(), walked);
  EXPECT_EQ(directory.Path(), path);
  directory.Close();

  // a swapped for a link: refused below the named part, followed within it.
  fs::rename(dir / "tree/a", dir / "tree/a.real");
  fs::create_directory_symlink(dir / "elsewhere", dir / "tree/a");
  errno = 0;
  EXPECT_FALSE(directory.Open(path, named));
  EXPECT_EQ(errno, ENOTDIR);  // what the no-follow open of a directory answers a link with
  ASSERT_TRUE(directory.Open(path, path.size()));
  EXPECT_NE(directory.Identity(), walked);

  // Another directory in its place, no link on the way: not the one the walk saw.
  fs::remove(dir / "tree/a");
  dir.Write("tree/a/b/f.wxf", "a new directory");
  EXPECT_FALSE(directory.OpenAs(path, named, walked));
  EXPECT_FALSE(directory.IsOpen());
  EXPECT_TRUE(directory.OpenAs(dir / "named/a.real/b", named, walked));
}

// Once open, the directory is the one it was, whatever takes its path.
TEST(HeldDirectory, AnOpenDirectoryStaysTheOneOpened) {
  TempDir dir;
  dir.Write("sub/f.wxf", "the file");
  dir.Write("victim/f.wxf", "the victim's file");
  platform::Directory sub;
  ASSERT_TRUE(sub.Open(dir / "sub", (dir / "sub").size()));
  fs::rename(dir / "sub", dir / "sub.real");
  fs::create_directory_symlink(dir / "victim", dir / "sub");

  ASSERT_TRUE(sub.Rename("f.wxf", "f.#xf"));
  platform::ReplacementFile output;
  ASSERT_TRUE(output.Open(sub, "f.wxf", nullptr));
  ASSERT_TRUE(output.Write("new", 3));
  ASSERT_TRUE(output.Commit());
  EXPECT_EQ(TempDir::Read(dir / "sub.real/f.#xf"), "the file");
  EXPECT_EQ(TempDir::Read(dir / "sub.real/f.wxf"), "new");
  EXPECT_EQ(TempDir::Read(dir / "victim/f.wxf"), "the victim's file");
  EXPECT_FALSE(fs::exists(dir / "victim/f.#xf"));

  platform::DirectoryListing listing;
  ASSERT_TRUE(listing.Open(sub));
  std::vector<std::string> names;
  platform::DirectoryEntry entry;
  while (listing.Next(entry)) {
    if (entry.name != "." && entry.name != "..")
      names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f.#xf", "f.wxf"}));
}

// The lock is the directory's own: another holder, in this process or another, is kept out
// until it is closed.
TEST(HeldDirectory, TheLockIsTheDirectorysOwn) {
  TempDir dir;
  platform::Directory first;
  platform::Directory second;
  ASSERT_TRUE(first.Open(dir.Path(), dir.Path().size()));
  ASSERT_TRUE(second.Open(dir.Path(), dir.Path().size()));
  ASSERT_TRUE(first.Lock());
  EXPECT_TRUE(first.IsLocked());
  EXPECT_FALSE(second.Lock());
  EXPECT_TRUE(platform::IsLockBusy(platform::LastError()));
  const int other = ::open(dir.Path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  first.Close();
  EXPECT_FALSE(first.IsLocked());
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(second.Lock());
  ::close(other);
  EXPECT_TRUE(second.Lock());
}

}  // namespace
