// A converted file keeps the permissions of the file it replaces: its mode bits, and its owner
// and group where the run may set them. Every name a file's content stands under afterwards
// (the converted file and its backups) has the original's permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

struct stat StatusOf(const Project& project, const std::string& relative) {
  struct stat status {};
  EXPECT_EQ(::stat(project.Path(relative).c_str(), &status), 0) << relative;
  return status;
}

const std::string kV11Form =
    WithCrLf(e2e::kV11Header + "@begin Form \"F\"\n Caption \"c\";\n@end;\n");
const std::string kBetaForm = WithCrLf(e2e::kBetaHeader +
                                       "begin Form \"F\"\n Caption \"Beta\";\n"
                                       " begin Object \"WDialog\"\n  TabIndex 1;\n end;\nend;\n");

TEST(Permissions, EveryStepKeepsTheModeOfTheFileItReplaces) {
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    Project project;
    project.Write("a.wxf", kV11Form);
    project.Write("b.nvf", kBetaForm);
    ASSERT_EQ(::chmod(project.Path("a.wxf").c_str(), mode), 0);
    ASSERT_EQ(::chmod(project.Path("b.nvf").c_str(), mode), 0);
    const auto run = project.Run({});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(project.Files(), (Lines{"a.#xf", "a.wxf", "b.#vf", "b.$vf", "b.nvf"}));
    for (const std::string& name : project.Files())
      EXPECT_EQ(StatusOf(project, name).st_mode & 07777, mode) << name << " " << std::oct << mode;
  }
}

TEST(Permissions, ARunAsRootLeavesAUsersFileTheUsers) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only a run as root can meet another user's file";
  Project project;
  project.Write("a.wxf", kV11Form);
  project.Write("b.nvf", kBetaForm);
  for (const char* name : {"a.wxf", "b.nvf"}) {
    ASSERT_EQ(::chown(project.Path(name).c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(project.Path(name).c_str(), 0640), 0);
  }
  const auto run = project.Run({});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& name : project.Files()) {
    const struct stat status = StatusOf(project, name);
    EXPECT_EQ(status.st_uid, 65534u) << name;
    EXPECT_EQ(status.st_gid, 65534u) << name;
    EXPECT_EQ(status.st_mode & 07777, 0640u) << name;
  }
}

// The access control list goes with the permissions: a list that keeps one user out of a file
// that the file's group may read still keeps that user out of every name the content takes.
TEST(Permissions, EveryStepKeepsTheAccessControlListOfTheFileItReplaces) {
  Project project;
  project.Write("a.wxf", kV11Form);
  project.Write("b.nvf", kBetaForm);
  const auto accessList = [&](const std::string& name) {
    char value[512];
    const ssize_t size =
        ::getxattr(project.Path(name).c_str(), "system.posix_acl_access", value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
  };
  for (const char* name : {"a.wxf", "b.nvf"}) {
    ASSERT_EQ(::chmod(project.Path(name).c_str(), 0640), 0);
    const std::string command =
        "setfacl -m u:65534:--- '" + project.Path(name) + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
      GTEST_SKIP() << "setfacl is not installed, or the file system keeps no access lists";
  }
  const std::string original = accessList("a.wxf");
  ASSERT_FALSE(original.empty());
  ASSERT_EQ(accessList("b.nvf"), original);
  const auto run = project.Run({});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(project.Files(), (Lines{"a.#xf", "a.wxf", "b.#vf", "b.$vf", "b.nvf"}));
  for (const std::string& name : project.Files()) {
    EXPECT_EQ(accessList(name), original) << name;
    EXPECT_EQ(StatusOf(project, name).st_mode & 07777, 0640u) << name;
  }
}

}  // namespace
