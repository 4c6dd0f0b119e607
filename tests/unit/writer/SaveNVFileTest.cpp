// SaveNVFile on real files: the buffered primitives, line ends, and the rule that a file stands
// under its name only when it was written completely.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/TextFile.h"
#include "support/Bytes.h"
#include "support/PlatformErrors.h"
#include "support/TempDir.h"
#include "support/TinyFileSystem.h"
#include "unit/writer/WriterTestSupport.h"
#include "writer/SaveNVFile.h"

namespace writer_test {
namespace {

namespace fs = std::filesystem;

std::string TemporaryOf(const std::string& target) {
  return platform::TextOutput::TemporaryName(target.c_str());
}

// The same pseudo-random mix of the three primitives on the file writer and in memory: the file
// must hold the same bytes, in order, across every buffer boundary.
TEST(SaveNVFile, PrimitivesKeepTheirOrderAcrossTheBuffer) {
  TempDir dir;
  const std::string path = dir / "mix.wxf";
  SaveNVFile file;
  RecordingWriter memory;
  ASSERT_TRUE(file.Open(path.c_str()));
  unsigned state = 12345;
  auto next = [&state](unsigned range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  for (int op = 0; op < 3000; ++op) {
    char ch = static_cast<char>("ab\n c"[next(5)]);
    switch (next(3)) {
      case 0:
        for (unsigned n = next(300); n > 0; --n) {
          file.WriteChar(ch);
          memory.WriteChar(ch);
        }
        break;
      case 1: {
        std::string run(next(600), ch);
        file.WriteBytes(run.data(), run.size());
        memory.WriteBytes(run.data(), run.size());
        break;
      }
      default: {
        int count = static_cast<int>(next(700));
        file.WriteRepeated(ch, count);
        memory.WriteRepeated(ch, count);
      }
    }
  }
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(TempDir::Read(path), WithCrLf("Save Format v1.3\n" + memory.text));
}

// Each primitive at the buffer's edges: filling it exactly, a run that just fits or just does
// not, a run as long as the buffer, and repeats that span it several times.
TEST(SaveNVFile, BufferBoundaries) {
  constexpr int kSize = SaveNVFile::kBufferSize;
  TempDir dir;
  const std::string path = dir / "edge.wxf";
  SaveNVFile file;
  RecordingWriter memory;
  ASSERT_TRUE(file.Open(path.c_str()));
  auto both = [&](auto write) {
    write(static_cast<SaveWriter&>(file));
    write(static_cast<SaveWriter&>(memory));
  };
  const auto run = [](std::size_t length, char ch) { return std::string(length, ch); };
  const auto size = static_cast<std::size_t>(kSize);
  both([&](SaveWriter& w) {
    for (int i = 0; i < kSize - 1; ++i)
      w.WriteChar(static_cast<char>('a' + i % 26));
    w.WriteRepeated('b', 1);  // fills the buffer exactly
    w.WriteRepeated('d', 0);
    w.WriteBytes("", 0);
    w.WriteBytes(run(size, 'c').data(), size);  // as long as the empty buffer
    w.WriteChar('\n');
    w.WriteBytes(run(size - 1, 'f').data(), size - 1);  // exactly the room left
    w.WriteBytes(run(size / 2, 'g').data(), size / 2);
    w.WriteBytes(run(size / 2 + 1, 'h').data(), size / 2 + 1);  // one more than the room
    w.WriteBytes(run(size + 5, 'i').data(), size + 5);          // longer than the buffer
    w.WriteChar('x');
    w.WriteRepeated('e', 2 * kSize + 3);
    w.WriteBytes("x\ny", 3);
  });
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(TempDir::Read(path), WithCrLf("Save Format v1.3\n" + memory.text));
}

TEST(SaveNVFile, FileAppearsOnlyOnClose) {
  TempDir dir;
  const std::string path = dir / "form.wxf";
  dir.Write("form.wxf", "old");
  SaveNVFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  file.WriteString("Name", "x", true);
  EXPECT_EQ(TempDir::Read(path), "old");
  EXPECT_TRUE(fs::exists(TemporaryOf(path)));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(TempDir::Read(path), "Save Format v1.3\r\nName \"x\";\r\n");
  EXPECT_FALSE(fs::exists(TemporaryOf(path)));
  EXPECT_TRUE(file.Close());  // still true: the file stands complete
  EXPECT_EQ(file.ErrorNumber(), 0);
}

TEST(SaveNVFile, WriterDestroyedWithoutCloseLeavesNothing) {
  TempDir dir;
  const std::string fresh = dir / "fresh.wxf";
  const std::string existing = dir.Write("existing.wxf", "old");
  {
    SaveNVFile a;
    SaveNVFile b;
    ASSERT_TRUE(a.Open(fresh.c_str()));
    ASSERT_TRUE(b.Open(existing.c_str()));
    a.WriteRepeated(' ', 1000);
    b.WriteChar('x');
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(TempDir::Read(existing), "old");
  EXPECT_FALSE(fs::exists(TemporaryOf(fresh)));
  EXPECT_FALSE(fs::exists(TemporaryOf(existing)));
}

TEST(SaveNVFile, OpenFailureIsReported) {
  TempDir dir;
  const std::string path = dir / "missing/form.wxf";
  SaveNVFile file;
  EXPECT_FALSE(file.Open(path.c_str()));
  EXPECT_EQ(file.ErrorNumber(), expected::kMissingDirectory);
  file.WriteString("Name", "x", true);  // ignored
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(fs::exists(path));
}

// ---- a real full file system ----

bool WriteItems(const std::string& path, int itemCount, int& errorNumber) {
  auto root = MakeBlock("Form");
  for (int i = 0; i < itemCount; ++i)
    root->AppendItem(MakeQuoted("Caption", "0123456789"));
  SaveNVFile writer;
  if (!writer.Open(path.c_str())) {
    errorNumber = writer.ErrorNumber();
    return false;
  }
  WriteRootBlock(*root, writer);
  bool closed = writer.Close();
  errorNumber = writer.ErrorNumber();
  return closed;
}

TEST(SaveNVFile, FullFileSystemMakesCloseFail) {
  RUN_ON_TINY_FILE_SYSTEM(dir);
  int errorNumber = 0;
  // The file system holds 16384 bytes; each item line takes 24, the rest of a file 38.
  const std::string small = dir + "/small.wxf";
  ASSERT_TRUE(WriteItems(small, 10, errorNumber));
  EXPECT_TRUE(fs::exists(small));
  fs::remove(small);

  // Fails in the middle of the writes.
  const std::string big = dir + "/big.wxf";
  EXPECT_FALSE(WriteItems(big, 2000, errorNumber));
  EXPECT_EQ(errorNumber, ENOSPC);
  EXPECT_FALSE(fs::exists(big));
  EXPECT_FALSE(fs::exists(TemporaryOf(big)));

  // Fills the file system but for 266 bytes; the next file stays in the stream's buffer until
  // the final flush, which finds no room.
  const std::string filler = dir + "/filler.wxf";
  ASSERT_TRUE(WriteItems(filler, 670, errorNumber));
  const std::string late = dir + "/late.wxf";
  EXPECT_FALSE(WriteItems(late, 100, errorNumber));
  EXPECT_EQ(errorNumber, ENOSPC);
  EXPECT_FALSE(fs::exists(late));
  EXPECT_FALSE(fs::exists(TemporaryOf(late)));
  EXPECT_EQ(fs::file_size(filler), 18u + 13u + 670u * 24u + 7u);
}

}  // namespace
}  // namespace writer_test
