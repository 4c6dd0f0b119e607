// SaveMemoryWriter: the bytes of a file in memory, and the comparison with a file on disk that
// decides whether a conversion would change the file.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

#include "support/Bytes.h"
#include "support/TempDir.h"
#include "unit/writer/WriterTestSupport.h"
#include "writer/SaveMemoryWriter.h"

namespace {

TEST(SaveMemoryWriter, StartsWithTheHeaderAndStoresLineFeedsAsCrLf) {
  SaveMemoryWriter writer;
  EXPECT_EQ(writer.Bytes(), "Save Format v1.3\r\n");
  writer.BeginBlock("Form", nullptr);
  writer.WriteString("Caption", "a\rb", false);  // a lone carriage return stays one byte
  writer.EndBlock();
  EXPECT_EQ(writer.Bytes(), "Save Format v1.3\r\n@begin Form\r\n Caption a\rb;\r\n@end;\r\n");
}

// Every line feed reaches the bytes as carriage return + line feed, through whichever primitive
// it came, also when the room has to grow in the middle of a write.
TEST(SaveMemoryWriter, EveryLineFeedBecomesCrLf) {
  const std::string lineFeeds(10000, '\n');
  std::string mixed;
  for (int i = 0; i < 3000; ++i)
    mixed += "ab\n\r\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"one line feed", "\n"},
      {"line feeds at both ends", "\nx\n"},
      {"only line feeds, more than the first room", lineFeeds},
      {"text with line feeds and carriage returns, more than the first room", mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = "Save Format v1.3\r\n";
    for (const char ch : c.text) {
      if (ch == '\n')
        expected += '\r';
      expected += ch;
    }
    SaveMemoryWriter bytes;
    bytes.WriteBytes(c.text.data(), c.text.size());
    EXPECT_EQ(bytes.Bytes(), expected);
    SaveMemoryWriter chars;
    for (const char ch : c.text)
      chars.WriteChar(ch);
    EXPECT_EQ(chars.Bytes(), expected);
  }
  SaveMemoryWriter repeated;
  repeated.WriteRepeated('\n', 3);
  EXPECT_EQ(repeated.Bytes(), "Save Format v1.3\r\n\r\n\r\n\r\n");
}

// The memory writer lays the tree out with its line ends already stored as carriage return + line
// feed; its bytes are those of the plain layout with every line feed so stored, also where the
// tree's own texts hold line feeds (a value read from an escape, a tag, a code line), where a
// line is too long to be assembled at once, and in blocks nested deeper than a line's room.
TEST(SaveMemoryWriter, BytesAreTheLayoutWithCrLf) {
  using namespace writer_test;
  const std::string longText(300, 'x');
  const std::string longTag = "Tag" + std::string(300, 't');
  auto root = MakeBlock("Form", "Main\nForm");
  auto object = MakeBlock("Object", "a\"b");
  object->AppendItem(MakeIdent("Name", "one\ntwo"));
  object->AppendItem(MakeIdent("Lf\nTag", "x"));
  object->AppendItem(MakeIdent("Name", longText.c_str()));
  object->AppendItem(MakeIdent(longTag.c_str(), "y\n"));
  object->AppendItem(MakeQuoted("Caption", (longText + "\n" + longText).c_str()));
  object->AppendItem(MakeQuoted(longTag.c_str(), "q"));
  object->AppendItem(MakeQuoted("Quoted\nTag", "plain"));
  object->AppendItem(MakeInt("tabindex", -7));
  object->AppendItem(MakeInt(longTag.c_str(), 5));
  object->AppendItem(MakeBool("Visible", true));
  object->AppendItem(MakeRect("Rect\nTag", 1, 2, 3, 4));
  object->AppendItem(MakeRect(longTag.c_str(), 1, 2, 3, 4));
  object->AppendItem(MakePair("Size", -2147483647 - 1, 2147483647));
  object->AppendItem(MakeLinesItem("Text", {"", "first", "  @command", "in\nside", ""}));
  object->AppendItem(MakeLinesItem(longTag.c_str(), {longText.c_str()}));
  object->AppendItem(MakeLinesItem("Lines\nTag", {"l"}));
  object->AppendItem(std::make_unique<SaveItem>("NoValue"));
  std::unique_ptr<SaveBlock> deep = MakeBlock("Deep");
  for (int level = 0; level < 300; ++level) {
    auto outer = MakeBlock(level % 2 == 0 ? "Deep" : "Deep\nBlock");
    outer->AppendItem(MakeIdent("Name", "v"));
    outer->AppendItem(std::move(deep));
    deep = std::move(outer);
  }
  object->AppendItem(std::move(deep));
  root->AppendItem(std::move(object));
  root->AppendCode(
      MakeCode("Handler\nName", {"void f()", "@at", "\t @tab", "a\nb", longText.c_str()}));
  root->AppendCode(MakeCode(nullptr, {}));
  // Lines of about the length up to which a line is looked through eight bytes at a time, with a
  // line feed in their last or first byte.
  auto around = MakeCode("Around", {"x"});
  for (std::size_t length = 24; length <= 40; ++length) {
    std::string line(length, 'c');
    line.back() = '\n';
    around->GetLines()->Append(WString(line.c_str()));
    line.back() = 'c';
    line.front() = '\n';
    around->GetLines()->Append(WString(line.c_str()));
  }
  around->GetLines()->Append(WString("y"));
  root->AppendCode(std::move(around));

  RecordingWriter plain;
  ::testing::internal::CaptureStderr();  // the warning of the item without a value
  WriteRootBlock(*root, plain);
  SaveMemoryWriter memory;
  WriteRootBlock(*root, memory);
  ::testing::internal::GetCapturedStderr();
  std::string expected = "Save Format v1.3\r\n";
  for (const char ch : plain.text) {
    if (ch == '\n')
      expected += '\r';
    expected += ch;
  }
  EXPECT_EQ(memory.Bytes(), expected);
}

// A line feed at any place of a tree's text (a block's tag, an item's tag and value, a code
// line), of every length a line is copied in pieces of, is stored as carriage return + line feed.
TEST(SaveMemoryWriter, LineFeedAnywhereInATreeText) {
  using namespace writer_test;
  for (std::size_t length = 1; length <= 40; ++length) {
    for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", line feed at " << at);
      std::string text(length, 'k');
      text[at] = '\n';
      auto root = MakeBlock("Form");
      auto object = MakeBlock(text.c_str());
      object->AppendItem(MakeIdent(text.c_str(), "v"));
      object->AppendItem(MakeIdent("Name", text.c_str()));
      object->AppendItem(MakeInt(text.c_str(), -12));
      root->AppendItem(std::move(object));
      root->AppendCode(MakeCode("F", {text.c_str()}));
      RecordingWriter plain;
      WriteRootBlock(*root, plain);
      SaveMemoryWriter memory;
      WriteRootBlock(*root, memory);
      ASSERT_EQ(memory.Bytes(), WithCrLf("Save Format v1.3\n" + plain.text));
    }
  }
}

// Only a file holding exactly the bytes is the same; the text is long enough that the file is
// read in more than one piece.
TEST(SaveMemoryWriter, SameAsFileOnlyForExactlyTheBytes) {
  SaveMemoryWriter writer;
  writer.BeginBlock("Form", "F");
  for (int i = 0; i < 4000; ++i)
    writer.WriteString("Caption", "0123456789012345678901234567890123456789", true);
  writer.EndBlock();
  const std::string bytes(writer.Bytes());
  std::string bareLineFeeds;
  for (const char ch : bytes) {
    if (ch != '\r')
      bareLineFeeds += ch;
  }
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
      {"bare line feeds throughout", bareLineFeeds, false},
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
    const std::string bytes(writer.Bytes());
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
    EXPECT_EQ(writer.Bytes(), plain.Bytes());
  }
}
