/*
 * Checks that a file's new content is gathered under a temporary name and takes the target's place
 * only at Commit. Each test opens a platform::ReplacementFile on a path in its own TempDir, then
 * commits or abandons it and looks at the contents, mode or owner left on disk. Permissions come
 * from the target or from a second path given to Open, and until Commit the temporary file stays
 * at 0600.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ReplacementFile.h"
#include "support/TempDir.h"

namespace {

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
// 0100640 gives 0640.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(ReplacementFile, TakesThePermissionsOfTheFileItReplacesAndIsPrivateUntilThen) {
  // 0444 is among the modes because replacing a file needs write permission on its directory, not
  // on the file itself.
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    TempDir dir;
    const std::string target = dir.Write("form.wxf", "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    platform::ReplacementFile file;
    ASSERT_TRUE(file.Open(target.c_str()));
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(ModeOf(platform::ReplacementFile::TemporaryName(target.c_str())), 0600u);
    EXPECT_EQ(TempDir::Read(target), "old");  // nothing reaches the target before the commit
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(TempDir::Read(target), "new");
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
  }
}

TEST(ReplacementFile, TakesThePermissionsOfTheNamedFileOrThoseOfANewFile) {
  TempDir dir;
  const std::string backup = dir.Write("form.#xf", "original");
  ASSERT_EQ(::chmod(backup.c_str(), 0640), 0);
  const std::string target = dir / "form.wxf";  // the original has moved to its backup name
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str(), backup.c_str()));
  // A commit with nothing written is valid and still creates the target.
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ModeOf(target), 0640u);

  const mode_t mask = ::umask(022);
  const std::string fresh = dir / "fresh.wxf";
  ASSERT_TRUE(file.Open(fresh.c_str(), (dir / "missing").c_str()));
  ASSERT_TRUE(file.Commit());
  ::umask(mask);
  EXPECT_EQ(ModeOf(fresh), 0666u & ~mask);
}

TEST(ReplacementFile, ALeftoverTemporaryFileIsReplacedByAPrivateOne) {
  TempDir dir;
  const std::string target = dir.Write("form.wxf", "old");
  // The name must equal what TemporaryName gives for form.wxf, or Open would never meet this file.
  const std::string leftover = dir.Write("form.wxf.cvnvf-tmp", "half a file from a killed run");
  ASSERT_EQ(::chmod(leftover.c_str(), 0666), 0);
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  // A creation mode applies only to a new file, so reusing the leftover as it stood would have
  // kept its 0666.
  EXPECT_EQ(ModeOf(leftover), 0600u);
  EXPECT_EQ(TempDir::Read(leftover), "");
  file.Abandon();
  EXPECT_EQ(::access(leftover.c_str(), F_OK), -1);
  EXPECT_EQ(TempDir::Read(target), "old");
}

// A target whose name leaves no room for the suffix still gets a temporary name the system
// takes, one of its own for every such name, and is replaced through it.
TEST(ReplacementFile, ATargetWithTheLongestNameIsWrittenThroughAShortenedTemporaryName) {
  TempDir dir;
  // Appending the 10 characters of the suffix would make 265 bytes, so the name has to lose 10 to
  // stay at 255.
  const std::string longest(251, 'n');  // with ".wxf": 255 bytes, the most a name may have
  const std::string target = dir.Write(longest + ".wxf", "old");
  const std::string other = dir / (longest + ".wxp");
  const std::string temporary = platform::ReplacementFile::TemporaryName(target.c_str());
  EXPECT_EQ(platform::ReplacementFile::TemporaryName((dir / "form.wxf").c_str()),
            dir / "form.wxf.cvnvf-tmp");
  EXPECT_TRUE(temporary.ends_with(".cvnvf-tmp")) << temporary;
  EXPECT_EQ(std::filesystem::path(temporary).filename().string().size(), 255u);
  // The temporary file stays in the target's directory, since a rename cannot cross file systems.
  EXPECT_EQ(temporary.substr(0, dir.Path().size() + 1), dir.Path() + "/");
  // The two targets differ only in their last letter, which shortening cuts off. The temporary
  // name must still differ, or two outputs would share one file.
  EXPECT_NE(platform::ReplacementFile::TemporaryName(other.c_str()), temporary);
  EXPECT_EQ(platform::ReplacementFile::TemporaryName(target.c_str()), temporary);
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(TempDir::Read(target), "new");
  EXPECT_EQ(::access(temporary.c_str(), F_OK), -1);
}

TEST(ReplacementFile, KeepsTheOwnerAndGroupOfAnotherUsersFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only a run as root may give a file to another user";
  TempDir dir;
  const std::string target = dir.Write("form.wxf", "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit());
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  // A file created by root belongs to root, so these IDs show that the old owner and group were
  // carried over.
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

}  // namespace
