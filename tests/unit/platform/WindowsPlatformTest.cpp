// What the Windows layer adds to the common platform contracts: the lock that every spelling of
// a path shares, renames and removals that a read-only file does not stop, the attributes a
// replacing file keeps, and the shape of the system's error texts.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/ReplacementFile.h"
#include "platform/Signals.h"
#include "support/TempDir.h"

namespace {

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void MakeReadOnly(const std::string& path) {
  ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(WindowsFileLock, EverySpellingOfADirectoryIsOneLock) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Sub");
  std::string backslashed = dir / "Sub";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::string upper = backslashed;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string spellings[] = {dir / "Sub", backslashed, upper, dir / "Sub/.",
                                   dir / "Sub/../Sub"};
  platform::FileLock holder;
  ASSERT_TRUE(holder.Acquire((dir / "Sub").c_str(), false));
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    platform::FileLock second;
    EXPECT_FALSE(second.Acquire(spelling.c_str(), false));
    EXPECT_EQ(platform::LastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(second.IsHeld());
  }
  platform::FileLock other;
  EXPECT_TRUE(other.Acquire(dir.Path().c_str(), false)) << "another directory is another lock";
  holder.Release();
  platform::FileLock after;
  EXPECT_TRUE(after.Acquire(upper.c_str(), false));

  platform::FileLock missing;
  EXPECT_FALSE(missing.Acquire((dir / "none").c_str(), true));
  EXPECT_TRUE(platform::IsNotFound(platform::LastError()));
}

// Ctrl-C asks the run to stop: a wait for a lock then ends with an interruption.
TEST(WindowsFileLock, CtrlCInterruptsAWait) {
  ASSERT_TRUE(platform::InstallStopSignals());
  TempDir dir;
  platform::FileLock holder;
  ASSERT_TRUE(holder.Acquire(dir.Path().c_str(), false));
  bool acquired = true;
  int error = 0;
  std::thread waiter([&] {
    platform::FileLock second;
    acquired = second.Acquire(dir.Path().c_str(), true);
    error = platform::LastError();
  });
  ::Sleep(200);
  const bool sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ||
                    (::AllocConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  if (!sent)
    holder.Release();  // lets the waiter go before the test is given up
  waiter.join();
  if (!sent)
    GTEST_SKIP() << "no console to send Ctrl-C through: " << ::GetLastError();
  EXPECT_TRUE(platform::StopRequested());
  EXPECT_FALSE(acquired);
  EXPECT_TRUE(platform::IsInterruption(error));
  platform::InstallStopSignals();  // forgets the request for the tests after this one
}

// A file keeps its lock when another takes its name by a rename, as on POSIX, where the lock
// belongs to the file and not to the name.
TEST(WindowsFileLock, TheLockFollowsTheFileAcrossARename) {
  TempDir dir;
  const std::string a = dir.Write("a", "a");
  const std::string b = dir.Write("b", "b");
  platform::FileLock holder;
  ASSERT_TRUE(holder.Acquire(b.c_str(), false));
  ASSERT_TRUE(platform::RenameFile(b.c_str(), a.c_str()));
  platform::FileLock second;
  EXPECT_FALSE(second.Acquire(a.c_str(), false));
}

TEST(WindowsFileSystem, ReadOnlyFilesAreReplacedAndRemovedAsOnPosix) {
  TempDir dir;
  const std::string from = dir.Write("from", "new");
  const std::string to = dir.Write("to", "old");
  MakeReadOnly(to);
  EXPECT_TRUE(platform::RenameFile(from.c_str(), to.c_str()));
  EXPECT_EQ(TempDir::Read(to), "new");

  const std::string locked = dir.Write("locked", "x");
  MakeReadOnly(locked);
  EXPECT_TRUE(platform::RemoveFile(locked.c_str()));
  EXPECT_FALSE(platform::Exists(locked.c_str()));

  // A rename onto a directory still fails, whatever the attributes.
  std::filesystem::create_directory(dir / "d");
  EXPECT_FALSE(platform::RenameFile(to.c_str(), (dir / "d").c_str()));
  EXPECT_EQ(TempDir::Read(to), "new");
}

TEST(WindowsReplacementFile, KeepsTheReadOnlyAttributeOfTheReplacedFile) {
  TempDir dir;
  const std::string target = dir.Write("form.wxf", "old");
  MakeReadOnly(target);
  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str()));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit()) << platform::ErrorText(file.ErrorNumber());
  EXPECT_EQ(TempDir::Read(target), "new");
  EXPECT_TRUE(IsReadOnly(target));

  const std::string fresh = dir / "fresh.wxf";
  platform::ReplacementFile second;
  ASSERT_TRUE(second.Open(fresh.c_str()));
  ASSERT_TRUE(second.Commit());
  EXPECT_FALSE(IsReadOnly(fresh));
  EXPECT_FALSE(std::filesystem::exists(platform::ReplacementFile::TemporaryName(fresh.c_str())));
}

// The access list of a file, in the system's string form; empty when there is none to read.
std::string AccessListOf(const std::string& path) {
  DWORD size = 0;
  ::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  char* text = nullptr;
  if (size == 0 ||
      !::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size,
                          &size) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return "";
  std::string result = text;
  ::LocalFree(text);
  return result;
}

TEST(WindowsReplacementFile, KeepsTheAccessListOfTheReplacedFile) {
  TempDir dir;
  const std::string target = dir.Write("form.wxf", "old");
  const std::string backup = dir.Write("form.#xf", "old");
  PSECURITY_DESCRIPTOR narrow = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;FA;;;BA)(A;;FR;;;WD)", SDDL_REVISION_1, &narrow, nullptr));
  ASSERT_TRUE(::SetFileSecurityA(backup.c_str(), DACL_SECURITY_INFORMATION, narrow));
  ::LocalFree(narrow);
  const std::string expected = AccessListOf(backup);
  if (expected == AccessListOf(target))  // wine derives them from the file's mode
    GTEST_SKIP() << "the system keeps no access lists of their own here";

  platform::ReplacementFile file;
  ASSERT_TRUE(file.Open(target.c_str(), backup.c_str()));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Commit()) << platform::ErrorText(file.ErrorNumber());
  EXPECT_EQ(TempDir::Read(target), "new");
  EXPECT_EQ(AccessListOf(target), expected);
}

TEST(WindowsFileSystem, ErrorTextsAreSingleLinesWithoutAFullStop) {
  // (wine has no text for ERROR_FILE_TOO_LARGE, so it is left out here)
  for (const int error :
       {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_DATA}) {
    SCOPED_TRACE(error);
    const std::string text = platform::ErrorText(error);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "unknown error");
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
  }
  EXPECT_EQ(platform::ErrorText(0x3FFFFFFF), "unknown error");
}

}  // namespace
