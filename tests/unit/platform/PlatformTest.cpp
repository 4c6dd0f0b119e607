#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "support/PlatformErrors.h"
#include "support/ReadText.h"
#include "support/TempDir.h"
#include "support/TinyFileSystem.h"

namespace {

TEST(TextInput, TranslatesLineEndsAndStopsAtCtrlZ) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\rb\r"},    // a lone carriage return stays
      {"a\r\r\nb", "a\r\nb"},  // only the one directly before the line feed goes
      {"ab\x1a"
       "cd",
       "ab"},  // Ctrl-Z ends the input
      {"\x1a", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {std::string(8191, 'x') + "\r\n", std::string(8191, 'x') + "\n"},  // across a refill
      {std::string(8191, 'x') + "\r", std::string(8191, 'x') + "\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(dir.Write("f", c.bytes)), c.text);
  }
}

// Whatever the sizes of the reads, and after a line read first, the input is the same text:
// a carriage return before a line feed dropped, even when a read ends between the two.
TEST(TextInput, ReadsOfAnySizeGiveTheSameText) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    bytes += (i % 7 == 0) ? "\r\n" : (i % 11 == 0) ? "\r" : (i % 13 == 0) ? "\r\r\n" : "ab";
  }
  std::string text;  // the bytes as text mode gives them
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
      text.push_back(bytes[i]);
  }
  const struct {
    std::string bytes;
    std::string text;
  } inputs[] = {
      {bytes, text},
      {bytes + "\r", text + "\r"},
      {bytes + "\r\x1a\n", text + "\r"},  // Ctrl-Z is no line feed
      {"head\r\n" + bytes + "\x1a" + bytes, "head\n" + text},
  };
  for (const auto& input : inputs) {
    const std::string path = dir.Write("f", input.bytes);
    for (std::size_t size : {1, 2, 3, 5, 100, 8191, 8192, 8193, 1 << 20}) {
      SCOPED_TRACE(size);
      platform::TextInput file;
      ASSERT_TRUE(file.Open(path.c_str()));
      std::string read(16, '\0');
      read.resize(file.ReadLine(read.data(), read.size()));
      std::vector<char> buffer(size);
      while (std::size_t n = file.Read(buffer.data(), size))
        read.append(buffer.data(), n);
      EXPECT_EQ(read, input.text);
      EXPECT_FALSE(file.Failed());
    }
  }
}

// Runs of every length between carriage returns, with and without a line feed after them, at
// every distance of the translated text behind its bytes: the bulk translation moves whole
// chunks of bytes and must neither lose nor overwrite one.
TEST(TextInput, RunsOfEveryLengthBetweenCarriageReturns) {
  TempDir dir;
  std::string bytes;
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string run(length, static_cast<char>('a' + length % 26));
      const bool lineFeed = round != 1 || length % 3 != 0;
      bytes += run + (lineFeed ? "\r\n" : "\r");
      text += run + (lineFeed ? "\n" : "\r");
    }
  }
  EXPECT_EQ(ReadAll(dir.Write("f", bytes)), text);
  EXPECT_EQ(ReadAll(dir.Write("f", std::string(17, 'x') + "\r\n" + bytes)),
            std::string(17, 'x') + "\n" + text);
}

// A read in parts gives what one read of the stored bytes gives, and leaves the input where that
// read leaves it: whatever the number of parts, the order they are read in, the size asked for,
// and where a Ctrl-Z lies (in the bytes the line reader held, inside a part, first in a part).
TEST(TextInput, ReadsInPartsAsOneRead) {
  TempDir dir;
  std::string body;
  for (int i = 0; i < 5000; ++i)
    body += (i % 9 == 0) ? "\r\n" : (i % 5 == 0) ? "\r" : "abc";
  const std::string head = "head\r\n";
  const std::vector<std::string> files = {
      head + body,
      head,
      head + "\r",
      head + "x\x1a" + body,                        // held by the line reader
      head + body.substr(0, 7000) + "\x1a" + body,  // in the middle
      head + std::string(8186, 'x') + "\x1a" + body,
  };
  const platform::TextInput::PartRunner inOrder = [](std::size_t parts, const auto& readPart) {
    for (std::size_t i = 0; i < parts; ++i)
      readPart(i);
  };
  const platform::TextInput::PartRunner backwards = [](std::size_t parts, const auto& readPart) {
    for (std::size_t i = parts; i-- > 0;)
      readPart(i);
  };
  const platform::TextInput::PartRunner onThreads = [](std::size_t parts, const auto& readPart) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < parts; ++i)
      threads.emplace_back(readPart, i);
    for (std::thread& thread : threads)
      thread.join();
  };
  // What is left to read after the first read, in reads of 4096 bytes.
  const auto rest = [](platform::TextInput& file) {
    std::string left;
    std::vector<char> buffer(4096);
    while (std::size_t n = file.ReadStored(buffer.data(), buffer.size()))
      left.append(buffer.data(), n);
    return left;
  };
  for (const std::string& bytes : files) {
    const std::string path = dir.Write("f", bytes);
    for (std::size_t size : {std::size_t{1}, std::size_t{3000}, bytes.size(), bytes.size() + 50}) {
      platform::TextInput whole;
      ASSERT_TRUE(whole.Open(path.c_str()));
      char line[16];
      whole.ReadLine(line, sizeof line);
      std::string expected(size, '\0');
      expected.resize(whole.ReadStored(expected.data(), size));
      const std::string expectedRest = rest(whole);
      for (std::size_t parts : {1, 2, 3, 8}) {
        for (const auto* runner : {&inOrder, &backwards, &onThreads}) {
          SCOPED_TRACE(testing::Message()
                       << bytes.size() << " bytes, " << size << " asked, " << parts << " parts");
          platform::TextInput file;
          ASSERT_TRUE(file.Open(path.c_str()));
          file.ReadLine(line, sizeof line);
          std::string got(size, '\0');
          got.resize(file.ReadStoredInParts(got.data(), size, parts, *runner));
          EXPECT_EQ(got, expected);
          EXPECT_EQ(rest(file), expectedRest);
          EXPECT_FALSE(file.Failed());
        }
      }
    }
  }
}

TEST(TextInput, ReadLineStopsAfterTheLineEndOrTheLimit) {
  TempDir dir;
  platform::TextInput input;
  ASSERT_TRUE(input.Open(dir.Write("f", "first\r\nsecond line\nend").c_str()));
  char buffer[8];
  EXPECT_EQ(input.ReadLine(buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "first\n");
  EXPECT_EQ(input.ReadLine(buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "second ");
  EXPECT_EQ(input.ReadLine(buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "line\n");
  EXPECT_EQ(input.ReadLine(buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "end");
  EXPECT_EQ(input.ReadLine(buffer, sizeof buffer), 0u);
  EXPECT_FALSE(input.Failed());
  platform::TextInput missing;
  EXPECT_FALSE(missing.Open((dir / "none").c_str()));
  EXPECT_EQ(platform::LastError(), expected::kMissingFile);
}

TEST(TextOutput, TargetAppearsOnlyOnCommitWithCrLf) {
  TempDir dir;
  const std::string target = dir / "out.wxf";
  {
    platform::TextOutput output;
    ASSERT_TRUE(output.Open(target.c_str()));
    EXPECT_TRUE(output.Write("a\nb\n"));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(platform::TextOutput::TemporaryName(target.c_str())));
    EXPECT_TRUE(output.Commit());
  }
  EXPECT_EQ(TempDir::Read(target), "a\r\nb\r\n");
  EXPECT_FALSE(std::filesystem::exists(platform::TextOutput::TemporaryName(target.c_str())));

  {  // an output that is never committed leaves the old target and no temporary file
    platform::TextOutput output;
    ASSERT_TRUE(output.Open(target.c_str()));
    output.Write("partial");
  }
  EXPECT_EQ(TempDir::Read(target), "a\r\nb\r\n");
  EXPECT_FALSE(std::filesystem::exists(platform::TextOutput::TemporaryName(target.c_str())));

  platform::TextOutput nowhere;
  EXPECT_FALSE(nowhere.Open((dir / "no/such/dir/x").c_str()));
}

// Every line feed becomes CR LF and nothing else changes, wherever the pieces fall against the
// output's internal buffer (64 KB): runs longer than it, line feeds at its edges, texts written
// in several calls.
TEST(TextOutput, TranslatesLineFeedsAcrossBufferEdges) {
  const std::size_t kBuffer = 64 * 1024;
  const std::string longRun(3 * kBuffer + 7, 'x');
  const std::vector<std::vector<std::string>> cases = {
      {""},
      {"\n\n\r\r\n"},
      {std::string(kBuffer - 1, 'a') + "\nb"},
      {std::string(kBuffer - 2, 'a') + "\n\n"},
      {std::string(kBuffer, 'a'), "\n", std::string(kBuffer + 1, 'b')},
      {longRun + "\n" + longRun, "tail\n"},
      {std::string(kBuffer / 2, '\n'), std::string(kBuffer / 2 + 3, '\n')},
  };
  TempDir dir;
  const std::string target = dir / "out.wxf";
  for (const auto& pieces : cases) {
    platform::TextOutput output;
    ASSERT_TRUE(output.Open(target.c_str()));
    std::string expected;
    for (const std::string& piece : pieces) {
      EXPECT_TRUE(output.Write(piece.data(), piece.size()));
      for (const char ch : piece) {
        if (ch == '\n')
          expected += '\r';
        expected += ch;
      }
    }
    ASSERT_TRUE(output.Commit());
    EXPECT_EQ(TempDir::Read(target), expected) << "pieces: " << pieces.size();
  }
}

// Bytes already in the file's form go to the file as they are, after what was gathered before
// them and before what follows, also when they are longer than the buffer.
TEST(TextOutput, StoredBytesGoOutAsTheyAreInOrder) {
  const std::size_t kBuffer = 64 * 1024;
  std::string stored;
  while (stored.size() < 3 * kBuffer + 5)
    stored += "line\r\nlone\n\r";
  TempDir dir;
  const std::string target = dir / "out.wxf";
  for (const std::string& bytes : {std::string(), std::string("x\n"), stored}) {
    platform::TextOutput output;
    ASSERT_TRUE(output.Open(target.c_str()));
    EXPECT_TRUE(output.Write("a\n"));
    EXPECT_TRUE(output.WriteStored(bytes.data(), bytes.size()));
    EXPECT_TRUE(output.Write("b\n"));
    ASSERT_TRUE(output.Commit());
    EXPECT_EQ(TempDir::Read(target), "a\r\n" + bytes + "b\r\n") << bytes.size();
  }
  platform::TextOutput closed;
  EXPECT_FALSE(closed.WriteStored("x", 1));
}

TEST(TextOutput, AFullFileSystemFailsTheCommitAndLeavesNothing) {
  RUN_ON_TINY_FILE_SYSTEM(dir);
  const std::string target = dir + "/big.wxf";
  platform::TextOutput output;
  ASSERT_TRUE(output.Open(target.c_str()));
  const std::string line(1000, 'x');
  for (int i = 0; i < 40; ++i)
    output.Write((line + "\n").c_str());
  EXPECT_FALSE(output.Commit());
  EXPECT_EQ(output.ErrorNumber(), ENOSPC);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(platform::TextOutput::TemporaryName(target.c_str())));
}

TEST(FileSystem, RemoveNeverRemovesADirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  EXPECT_FALSE(platform::RemoveFile((dir / "d").c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir / "d"));
  dir.Write("f", "x");
  EXPECT_TRUE(platform::Exists((dir / "f").c_str()));
  EXPECT_TRUE(platform::RemoveFile((dir / "f").c_str()));
  EXPECT_FALSE(platform::Exists((dir / "f").c_str()));
  EXPECT_EQ(platform::ErrorText(99999), "unknown error");
}

}  // namespace
