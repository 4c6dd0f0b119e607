// Runs a test body on a real, nearly full file system: the test re-runs its own binary, filtered
// to itself, inside a private mount namespace with a 16 KiB tmpfs mounted at a fresh directory.
//
//   TEST(Suite, Name) {
//     RUN_ON_TINY_FILE_SYSTEM(dir);   // in the child, dir is the tmpfs mount point
//     ... write more than 16 KiB under dir and check the failure ...
//   }
//
// The parent skips the test when namespaces or tmpfs mounts are not available here.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
// There is no private mount namespace on Windows: the tests that need a full disk are skipped.
#define RUN_ON_TINY_FILE_SYSTEM(dir) \
  const std::string dir;             \
  GTEST_SKIP() << "no small file system on this platform"
#else
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/TempDir.h"

inline std::string SelfExecutable() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Returns the mount point in the child; in the parent runs the child and returns "".
inline std::string TinyFileSystemOrRunChild(bool& isChild, bool& skipped) {
  isChild = false;
  skipped = false;
  if (const char* dir = std::getenv("CVNVF_TINY_FS")) {
    isChild = true;
    return dir;
  }
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) {
    skipped = true;
    return "";
  }
  TempDir mount;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  const std::string probe = "unshare -rm sh -c 'mount -t tmpfs -o size=16k none \"$0\"' " +
                            mount.Path() + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    skipped = true;
    return "";
  }
  const std::string command =
      "unshare -rm sh -c 'mount -t tmpfs -o size=16k none \"$0\" && CVNVF_TINY_FS=\"$0\" exec "
      "\"$1\" --gtest_filter=\"$2\"' " +
      mount.Path() + " " + SelfExecutable() + " " + filter + " >" + mount.Path() + ".log 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream log(mount.Path() + ".log");
  std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::remove((mount.Path() + ".log").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return "";
}

#define RUN_ON_TINY_FILE_SYSTEM(dir)                                          \
  bool tinyIsChild = false;                                                   \
  bool tinySkipped = false;                                                   \
  const std::string dir = TinyFileSystemOrRunChild(tinyIsChild, tinySkipped); \
  if (tinySkipped)                                                            \
    GTEST_SKIP() << "no private mount namespace here";                        \
  if (!tinyIsChild)                                                           \
  return
#endif
