// SaveMemoryWriter: the bytes of a file in memory, and the comparison with a file on disk that
// decides whether a conversion would change the file.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "support/Bytes.h"
#include "support/TempDir.h"
#include "writer/SaveMemoryWriter.h"

namespace {

TEST(SaveMemoryWriter, StartsWithTheHeaderAndStoresLineFeedsAsCrLf) {
  SaveMemoryWriter writer;
  EXPECT_EQ(writer.Text(), "Save Format v1.3\n");
  writer.BeginBlock("Form", nullptr);
  writer.WriteString("Caption", "a\rb", false);  // a lone carriage return stays one byte
  writer.EndBlock();
  EXPECT_EQ(writer.Text(), "Save Format v1.3\n@begin Form\n Caption a\rb;\n@end;\n");
  EXPECT_EQ(writer.Bytes(), "Save Format v1.3\r\n@begin Form\r\n Caption a\rb;\r\n@end;\r\n");
}

// Only a file holding exactly the bytes is the same; the text is long enough that the file is
// read in more than one piece.
TEST(SaveMemoryWriter, SameAsFileOnlyForExactlyTheBytes) {
  SaveMemoryWriter writer;
  writer.BeginBlock("Form", "F");
  for (int i = 0; i < 4000; ++i)
    writer.WriteString("Caption", "0123456789012345678901234567890123456789", true);
  writer.EndBlock();
  const std::string bytes = writer.Bytes();
  ASSERT_GT(bytes.size(), 150000u);

  std::string changedLate = bytes;
  changedLate[bytes.size() - 10] = 'x';
  std::string bareLineFeedLate = bytes;
  bareLineFeedLate.erase(bytes.size() - 9, 1);  // the carriage return before "@end;"
  const struct {
    const char* what;
    std::string content;
    bool same;
  } cases[] = {
      {"the same bytes", bytes, true},
      {"one byte changed near the end", changedLate, false},
      {"the last byte missing", bytes.substr(0, bytes.size() - 1), false},
      {"the final line end missing", bytes.substr(0, bytes.size() - 2), false},
      {"a carriage return too few", bareLineFeedLate, false},
      {"one byte more", bytes + "\n", false},
      {"bare line feeds throughout", std::string(writer.Text()), false},
      {"empty", "", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(writer.SameAsFile(dir.Write("f.wxf", c.content).c_str()), c.same);
  }
  EXPECT_FALSE(writer.SameAsFile((dir / "missing.wxf").c_str()));
  EXPECT_FALSE(writer.SameAsFile(dir.Path().c_str()));  // a directory cannot be read
}

// The file is read in pieces of 64 KiB: a line end whose two bytes fall into two pieces, and a
// file that ends where a piece ends, are compared as any other.
TEST(SaveMemoryWriter, SameAsFileAcrossPieces) {
  constexpr std::size_t kPiece = 64 * 1024;
  const std::size_t header = std::string("Save Format v1.3\r\n").size();
  const struct {
    const char* what;
    std::size_t lineEndAt;  // the file offset of the carriage return of the first line end
  } layouts[] = {
      {"line end split between pieces", kPiece - 1},
      {"line end at the start of a piece", kPiece},
      {"file ends with a piece", kPiece - 2},
  };
  TempDir dir;
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    SaveMemoryWriter writer;
    const std::string line(layout.lineEndAt - header, 'a');
    writer.WriteBytes(line.data(), line.size());
    writer.WriteChar('\n');
    const std::string bytes = writer.Bytes();
    std::string bare = bytes;
    bare.erase(layout.lineEndAt, 1);
    std::string swapped = bytes;
    std::swap(swapped[layout.lineEndAt], swapped[layout.lineEndAt + 1]);
    EXPECT_TRUE(writer.SameAsFile(dir.Write("f.wxf", bytes).c_str()));
    EXPECT_FALSE(writer.SameAsFile(dir.Write("f.wxf", bare).c_str()));
    EXPECT_FALSE(writer.SameAsFile(dir.Write("f.wxf", swapped).c_str()));
    EXPECT_FALSE(writer.SameAsFile(dir.Write("f.wxf", bytes + "x").c_str()));
  }
}

}  // namespace

// A room handed over for the text (the bytes of the file it was converted from) takes the text
// written so far and then all that follows, also beyond its size; a room smaller than the
// writer's own is not taken.
TEST(SaveMemoryWriter, TextWrittenIntoAHandedOverRoom) {
  auto write = [](SaveMemoryWriter& writer) {
    writer.BeginBlock("Form", "F");
    for (int i = 0; i < 60000; ++i)
      writer.WriteString("Caption", "0123456789012345678901234567890123456789", true);
    writer.EndBlock();
  };
  SaveMemoryWriter plain;
  write(plain);
  for (std::size_t roomSize : {std::size_t{16}, std::size_t{100000}, std::size_t{2} << 20}) {
    SCOPED_TRACE(roomSize);
    platform::LargeRoom room;
    ASSERT_TRUE(room.Reserve(roomSize, 0));
    for (std::size_t i = 0; i < room.Size(); ++i)
      room.Data()[i] = 'x';
    SaveMemoryWriter writer;
    writer.Reserve(4096, std::move(room));
    write(writer);
    EXPECT_EQ(writer.Text(), plain.Text());
  }
}
