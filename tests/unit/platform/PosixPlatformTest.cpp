// The kinds of entries that only POSIX trees hold: symbolic links and FIFOs.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "support/ReadText.h"
#include "support/TempDir.h"

namespace {

// A FIFO with no writer is refused at once instead of blocking the run; a link to a regular
// file reads as the file.
TEST(TextInput, OpensRegularFilesWithoutWaitingOnAFifo) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  platform::TextInput fifo;
  EXPECT_FALSE(fifo.Open((dir / "fifo").c_str()));
  // errno is read right after the failed Open, before any other file call can replace it.
  EXPECT_EQ(errno, EINVAL);
  // Write returns the path of the file it made, which becomes the link's target. The CR LF shows
  // that text translation applies through the link too: "text\r\n" reads as "text\n".
  std::filesystem::create_symlink(dir.Write("file", "text\r\n"), dir / "link");
  EXPECT_EQ(ReadAll(dir / "link"), "text\n");
}

// A file larger than the largest that is read is refused as soon as it is open, before anything
// of it is read; one of exactly that size opens. Sparse files: they take no room.
TEST(TextInput, RefusesAFileLargerThanTheLargestThatIsRead) {
  TempDir dir;
  const std::string at = dir.Write("at.wxf", "Save Format v1.2\r\n");
  std::filesystem::resize_file(at, platform::kLargestTextFile);
  const std::string beyond = dir.Write("beyond.wxf", "Save Format v1.2\r\n");
  std::filesystem::resize_file(beyond, platform::kLargestTextFile + 1);
  platform::TextInput input;
  EXPECT_TRUE(input.Open(at.c_str()));
  char line[80];
  EXPECT_EQ(input.ReadLine(line, sizeof line), 17u);  // the line feed alone ends it
  errno = 0;
  EXPECT_FALSE(input.Open(beyond.c_str()));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(input.IsOpen());
  // The same through a directory held open, as the steps open their files.
  platform::Directory held;
  ASSERT_TRUE(held.Open(dir.Path(), dir.Path().size()));
  EXPECT_TRUE(input.Open(held, "at.wxf"));
  errno = 0;
  EXPECT_FALSE(input.Open(held, "beyond.wxf"));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(input.IsOpen());
}

TEST(DirectoryListing, KindsOfEntries) {
  TempDir dir;
  dir.Write("file.nvf", "x");
  dir.Write(".hidden.nvf", "x");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "sub", dir / "linkdir");
  std::filesystem::create_symlink(dir / "file.nvf", dir / "linkfile.nvf");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling.nvf");
  ASSERT_EQ(::mkfifo((dir / "fifo.nvf").c_str(), 0600), 0);

  platform::DirectoryListing listing;
  ASSERT_TRUE(listing.Open(dir.Path().c_str()));
  std::map<std::string, platform::EntryKind> kinds;
  platform::DirectoryEntry entry;
  while (listing.Next(entry))
    kinds[entry.name] = entry.kind;
  using platform::EntryKind;
  EXPECT_EQ(kinds["file.nvf"], EntryKind::File);
  EXPECT_EQ(kinds[".hidden.nvf"], EntryKind::File);
  EXPECT_EQ(kinds["sub"], EntryKind::Directory);
  // A link is a link, whatever it leads to: the listing never looks through it.
  EXPECT_EQ(kinds["linkdir"], EntryKind::Link);
  EXPECT_EQ(kinds["linkfile.nvf"], EntryKind::Link);
  EXPECT_EQ(kinds["dangling.nvf"], EntryKind::Link);
  EXPECT_EQ(kinds["fifo.nvf"], EntryKind::Other);
  EXPECT_EQ(kinds.count("."), 1u);
  EXPECT_EQ(kinds.count(".."), 1u);

  platform::DirectoryListing missing;
  EXPECT_FALSE(missing.Open((dir / "nope").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystem, ErrorTextsAreTheCLibrarys) {
  EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
  // A number the library has no message for gives this fixed text, without the number in it.
  EXPECT_EQ(platform::ErrorText(99999), "unknown error");
}

}  // namespace
