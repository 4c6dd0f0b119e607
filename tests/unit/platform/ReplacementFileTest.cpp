/*
 * Replaces files on the real file system and checks the content, mode, owner and attributes that
 * result. A target is prepared in a temporary directory, Open names it and settles whose
 * permissions count, Write fills a temporary file beside it, and Commit puts that file in place or
 * Abandon drops it. The permissions may come from the target itself, from a second named file or
 * from an input that is already open. Changing owners needs root and attributes need support from
 * the file system, so the tests that depend on these skip themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "platform/Directory.h"
#include "platform/InputFile.h"
#include "platform/ReplacementFile.h"
#include "support/TempDir.h"

namespace {

// The mask 07777 drops the file type that stat reports along with the mode, so a regular file
// stored as 0100640 compares as 0640.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(ReplacementFile, TakesThePermissionsOfTheFileItReplacesAndIsPrivateUntilThen) {
  // With 0444 an ordinary user cannot open the target for writing, so the replacement has to work
  // without writing into the old file.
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
  // Nothing stands at the target name now, so 0640 can only come from the second argument.
  ASSERT_TRUE(file.Open(target.c_str(), backup.c_str()));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ModeOf(target), 0640u);

  const mode_t mask = ::umask(022);
  const std::string fresh = dir / "fresh.wxf";
  // The object is opened again after its commit, and a permissions file that does not exist is no
  // error.
  ASSERT_TRUE(file.Open(fresh.c_str(), (dir / "missing").c_str()));
  ASSERT_TRUE(file.Commit());
  ::umask(mask);
  EXPECT_EQ(ModeOf(fresh), 0666u & ~mask);
}

TEST(ReplacementFile, ALeftoverTemporaryFileIsReplacedByAPrivateOne) {
  TempDir dir;
  const std::string target = dir.Write("form.wxf", "old");
  const std::string leftover = dir.Write("form.wxf.cvnvf-tmp", "half a file from a killed run");
  ASSERT_EQ(::chmod(leftover.c_str(), 0666), 0);
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  // The leftover was 0666, so 0600 shows that its mode is not carried over along with its name.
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
  const std::string longest(251, 'n');  // with ".wxf": 255 bytes, the most a name may have
  const std::string target = dir.Write(longest + ".wxf", "old");
  const std::string other = dir / (longest + ".wxp");
  const std::string temporary = platform::ReplacementFile::TemporaryName(target.c_str());
  EXPECT_EQ(platform::ReplacementFile::TemporaryName((dir / "form.wxf").c_str()),
            dir / "form.wxf.cvnvf-tmp");
  EXPECT_TRUE(temporary.ends_with(".cvnvf-tmp")) << temporary;
  // The suffix takes 10 bytes, so 245 are left for the part that stands for the target; the full
  // name would need 265.
  EXPECT_EQ(std::filesystem::path(temporary).filename().string().size(), 255u);
  EXPECT_EQ(temporary.substr(0, dir.Path().size() + 1), dir.Path() + "/");
  // The two targets differ only in their last byte, so merely cutting both names to 245 bytes
  // would give them one temporary file.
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
  // The owner must differ from the user running the test, or a newly created file would pass
  // without any change of owner.
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit());
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The permissions come from the open file the content was read from, never from what stands
// under its name by the commit: a file put there meanwhile (another user's, readable by all)
// gives nothing away.
TEST(ReplacementFile, TakesThePermissionsOfTheOpenFileNotOfItsName) {
  TempDir dir;
  const std::string original = dir.Write("form.wxf", "a private form");
  ASSERT_EQ(::chmod(original.c_str(), 0600), 0);
  platform::Directory directory;
  ASSERT_TRUE(directory.Open(dir.Path(), dir.Path().size()));
  platform::InputFile read;
  ASSERT_TRUE(read.Open(directory, "form.wxf"));
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(directory, "form.wxf", &read));
  // Closed before the commit: what is needed from the input has to be taken during Open.
  read.Close();
  // The name now leads to another file, open to everyone and owned by someone else.
  ASSERT_EQ(::unlink(original.c_str()), 0);
  dir.Write("form.wxf", "planted");
  ASSERT_EQ(::chmod(original.c_str(), 0666), 0);
  // Without root the planted file differs in its mode and content only, and the owner check below
  // cannot tell the two files apart.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(original.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(file.Write("converted", 9));
  ASSERT_TRUE(file.Commit());
  struct stat status;
  ASSERT_EQ(::stat(original.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_EQ(TempDir::Read(original), "converted");
}

// The access control list and the other extended attributes are kept, as `cp -a` keeps them.
TEST(ReplacementFile, KeepsTheAccessControlListAndExtendedAttributes) {
  TempDir dir;
  const std::string target = dir.Write("form.wxf", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string acl = "setfacl -m u:65534:--- '" + target + "' 2>/dev/null";
  // A missing setfacl or a file system without lists gives a nonzero status, and only the list
  // checks are then left out.
  const bool withAcl = std::system(acl.c_str()) == 0;
  const bool withNote = ::setxattr(target.c_str(), "user.note", "kept", 4, 0) == 0;
  if (!withAcl && !withNote)
    GTEST_SKIP() << "the file system keeps no extended attributes here";
  const auto attribute = [](const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    // A failed read becomes a text of its own, so a lost attribute differs from an empty one.
    return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
  };
  const std::string aclBefore = attribute(target, "system.posix_acl_access");
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(TempDir::Read(target), "new");
  if (withAcl) {
    // Without this, two failed reads would compare equal below and pass as a list that was kept.
    EXPECT_NE(aclBefore, "(none)");
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), aclBefore);
  }
  if (withNote) {
    EXPECT_EQ(attribute(target, "user.note"), "kept");
  }
  // With a list, the group bits of the mode show its mask: group r-- and the named user's --- join
  // to r--, so the mode stays 0640.
  EXPECT_EQ(ModeOf(target), 0640u);
}

}  // namespace
