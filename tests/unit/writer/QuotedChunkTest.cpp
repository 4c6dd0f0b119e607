// Long quoted values are cut into chunks of at most 252 (first) and 508 (later) bytes counted
// from the opening quote; a chunk is closed only when another byte follows, and an escape is
// never cut.
#include <gtest/gtest.h>

#include "support/Bytes.h"
#include "unit/writer/WriterTestSupport.h"
#include "writer/SaveMemoryWriter.h"

namespace writer_test {
namespace {

struct ChunkCase {
  const char* name;
  std::string text;
  std::vector<std::string> chunks;  // the content of each chunk, without quotes
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> ChunksOf(const std::string& written) {
  // Each chunk but the last ends in quote, "+", line feed; the next begins with a quote.
  std::vector<std::string> chunks;
  std::size_t start = 0;
  while (true) {
    EXPECT_EQ(written[start], '"');
    std::size_t end = written.find("\"+\n", start);
    if (end == std::string::npos) {
      EXPECT_EQ(written.back(), '"');
      chunks.push_back(written.substr(start + 1, written.size() - start - 2));
      return chunks;
    }
    chunks.push_back(written.substr(start + 1, end - start - 1));
    start = end + 3;
  }
}

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += piece;
  return text;
}

const ChunkCase kChunkCases[] = {
    {"Plain251OneChunk", std::string(251, 'x'), {std::string(251, 'x')}},
    {"Plain252", std::string(252, 'x'), {std::string(251, 'x'), "x"}},
    {"Plain253", std::string(253, 'x'), {std::string(251, 'x'), "xx"}},
    {"EscapeFillsTheFirstChunk",
     std::string(249, 'x') + "\t" + "y",
     {std::string(249, 'x') + "\\t", "y"}},
    {"EscapeStartedBelowTheLimitStaysWhole",
     std::string(250, 'x') + "\x01" + "y",
     {std::string(250, 'x') + "\\001", "y"}},
    {"EscapeAfterTheLimitStartsTheNextChunk",
     std::string(251, 'x') + "\"",
     {std::string(251, 'x'), "\\\""}},
    {"OctalEscapesOnly", std::string(64, '\x02'), {Repeat("\\002", 63), "\\002"}},
    {"Plain2000",
     std::string(2000, 'x'),
     {std::string(251, 'x'), std::string(507, 'x'), std::string(507, 'x'), std::string(507, 'x'),
      std::string(228, 'x')}},
    {"Tabs2000",
     std::string(2000, '\t'),
     {Repeat("\\t", 126), Repeat("\\t", 254), Repeat("\\t", 254), Repeat("\\t", 254),
      Repeat("\\t", 254), Repeat("\\t", 254), Repeat("\\t", 254), Repeat("\\t", 254),
      Repeat("\\t", 96)}},
};

class QuotedChunkTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(QuotedChunkTest, CutsAtTheLimits) {
  const ChunkCase& c = GetParam();
  RecordingWriter writer;
  writer.WriteQuoted(c.text.c_str());
  EXPECT_EQ(ChunksOf(writer.text), c.chunks);
  EXPECT_EQ(writer.byteRuns.size(), c.chunks.size());  // one output call per chunk
  // The same text as an item's value, also where the writer lends its room to the layout; the
  // tag is short enough that a line of one chunk is assembled at once.
  RecordingWriter item;
  item.WriteString("T", c.text, true);
  EXPECT_EQ(item.text, "T " + writer.text + ";\n");
  SaveMemoryWriter memory;
  memory.WriteString("T", c.text, true);
  EXPECT_EQ(memory.Bytes(), WithCrLf("Save Format v1.3\n" + item.text));
  // And as a block's value.
  RecordingWriter block;
  block.BeginBlock("B", c.text.c_str());
  EXPECT_EQ(block.text, "@begin B " + writer.text + "\n");
  SaveMemoryWriter memoryBlock;
  memoryBlock.BeginBlock("B", c.text.c_str());
  EXPECT_EQ(memoryBlock.Bytes(), WithCrLf("Save Format v1.3\n" + block.text));
}

INSTANTIATE_TEST_SUITE_P(Values, QuotedChunkTest, ::testing::ValuesIn(kChunkCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Continuation lines start at column 0 whatever the depth of the item.
TEST(QuotedChunks, ContinuationIsNotIndented) {
  RecordingWriter writer;
  writer.BeginBlock("Form", nullptr);
  writer.BeginBlock("Object", nullptr);
  writer.WriteString("Caption", std::string(300, 'c').c_str(), true);
  EXPECT_EQ(writer.text, "@begin Form\n\n @begin Object\n  Caption \"" + std::string(251, 'c') +
                             "\"+\n\"" + std::string(49, 'c') + "\";\n");
}

// Runs of plain bytes are taken several at a time, and a short value is copied into its line
// and tested at once: every byte value, at the start, in the middle and at the end of texts of
// the lengths around those pieces (4, 8 and 16 bytes) and near the first chunk's limit, is still
// written as its own escape says, as a value of its own, of an item, of a block and as a code
// block's name, also where the writer lends its room.
TEST(QuotedChunks, EveryByteAtEveryPositionOfAPlainRun) {
  const auto escaped = [](unsigned char byte) -> std::string {
    if (byte >= 7 && byte <= 13)
      return std::string("\\") + "abtnvfr"[byte - 7];
    if (byte == '"' || byte == '\\')
      return std::string("\\") + static_cast<char>(byte);
    if (byte >= 32 && byte <= 126)
      return std::string(1, static_cast<char>(byte));
    return {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
            static_cast<char>('0' + (byte & 7))};
  };
  for (const std::size_t length : {1, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 100, 240}) {
    for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
      for (int byte = 1; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        const std::string expected = "\"" + std::string(at, 'a') +
                                     escaped(static_cast<unsigned char>(byte)) +
                                     std::string(length - 1 - at, 'a') + "\"";
        SCOPED_TRACE(testing::Message()
                     << "length " << length << ", byte " << byte << " at " << at);
        RecordingWriter writer;
        writer.WriteQuoted(text.c_str());
        ASSERT_EQ(writer.text, expected);
        RecordingWriter item;
        item.WriteString("T", text, true);
        ASSERT_EQ(item.text, "T " + expected + ";\n");
        SaveMemoryWriter memory;
        memory.WriteString("T", text, true);
        memory.BeginBlock("B", text.c_str());
        memory.WriteCode("Code", text.c_str(), WStringList());
        ASSERT_EQ(memory.Bytes(),
                  WithCrLf("Save Format v1.3\nT " + expected + ";\n@begin B " + expected +
                           "\n\n@begin-code Code " + expected + "\n\n\n@end-code;\n"));
      }
    }
  }
}

}  // namespace
}  // namespace writer_test
