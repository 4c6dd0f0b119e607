#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/ReplacementFile.h"
#include "platform/compound/CompoundFile.h"
#include "support/TempDir.h"
#include "unit/platform/CompoundWitness.h"

namespace {

using compound_witness::DumpCompound;
using compound_witness::MakeCompound;
using compound_witness::Pattern;

std::string ReadStream(platform::CompoundStream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size()) + 10, '\0');
  std::size_t count = 0;
  EXPECT_TRUE(stream.Seek(0));
  EXPECT_TRUE(stream.Read(bytes.data(), bytes.size(), count));
  bytes.resize(count);
  return bytes;
}

bool WriteAt(platform::CompoundStream& stream, std::uint64_t position, const std::string& bytes) {
  return stream.Seek(position) && stream.Write(bytes.data(), bytes.size());
}

platform::ClassId ClassIdFromHex(const std::string& hex) {
  platform::ClassId id;
  for (int i = 0; i < 16; ++i)
    id.bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return id;
}

// A little-endian header field of the file at path.
std::uint32_t HeaderField(const std::string& path, std::size_t offset, std::size_t width) {
  const std::string bytes = TempDir::Read(path);
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;)
    value = value << 8 |
            (offset + i < bytes.size() ? static_cast<unsigned char>(bytes[offset + i]) : 0u);
  return value;
}
int MajorVersion(const std::string& path) {
  return static_cast<int>(HeaderField(path, 26, 2));
}
bool HasDifat(const std::string& path) {
  return HeaderField(path, 72, 4) > 0;
}

// A v4 file with a nested storage, chosen class IDs, state bits and times on every entry.
const char* kNestedV4 = R"({"version": 4, "clsid": "f09385f01100cd00978e00805f789515",
  "state": 7, "ctime": 1000, "mtime": 2000, "entries": [
  {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}, "state": 3,
   "ctime": 131000000000000000, "mtime": 132000000000000000},
  {"name": "Sub", "clsid": "00112233445566778899aabbccddeeff", "state": 1, "ctime": 5,
   "mtime": 6, "storage": [
     {"name": "Inner", "stream": {"size": 5000, "seed": 1}},
     {"name": "Small", "stream": {"size": 100, "seed": 2}, "clsid": "0f0e0d0c0b0a09080706050403020100"}]},
  {"name": "Regular", "stream": {"size": 20000, "seed": 3}},
  {"name": "Empty", "stream": {"hex": ""}}]})";

// A v3 file of more than 109 FAT sectors: its FAT is listed partly in DIFAT sectors.
const char* kDifatV3 = R"({"version": 3, "clsid": "f09385f01100cd00978e00805f789515",
  "entries": [
  {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}},
  {"name": "Filler", "stream": {"size": 7500000, "seed": 4}},
  {"name": "Note", "stream": {"size": 300, "seed": 5}}]})";

const char* kPlainV3 = R"({"version": 3, "clsid": "f09385f01100cd00978e00805f789515",
  "entries": [
  {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}},
  {"name": "Other", "stream": {"size": 700, "seed": 6}}]})";

struct GrowCase {
  const char* label;
  std::function<bool(const TempDir&, const std::string&)> make;
  std::size_t newSize;  // the stream "WOleObjectList" is rewritten with this many bytes
  bool difat;           // the result has more than 109 FAT sectors
};

bool MakeWithGsf(const TempDir& dir, const std::string& path) {
  return compound_witness::GsfCreate(dir, path,
                                     {{"WOleObjectList", std::string("\1\0\0\0\7\0\0\0", 8)},
                                      {"Pictures", Pattern(6000, 7)},
                                      {"Tiny", "abc"}}) &&
         compound_witness::SetClassId(path, compound_witness::kOleListClassIdHex);
}

std::function<bool(const TempDir&, const std::string&)> FromSpec(const char* spec) {
  return
      [spec](const TempDir& dir, const std::string& path) { return MakeCompound(dir, spec, path); };
}

// Every input is rewritten and checked by olefile: the class ID, the stream's new bytes, every
// other stream's bytes, and every entry's name, class ID, state bits, times and tree links.
TEST(CompoundFile, GrownStreamKeepsEverythingElse) {
  const GrowCase cases[] = {
      {"gsf v3, mini to regular", MakeWithGsf, 5000, false},
      {"gsf v3, exactly the cut-off", MakeWithGsf, 4096, false},
      {"gsf v3, just below the cut-off", MakeWithGsf, 4095, false},
      {"v4 nested, mini to regular", FromSpec(kNestedV4), 4097, false},
      {"v4 nested, many regular sectors", FromSpec(kNestedV4), 300000, false},
      {"v3, many regular sectors", FromSpec(kPlainV3), 300000, false},
      {"v3, grows into a DIFAT", FromSpec(kPlainV3), 7400000, true},
      {"v3 with a DIFAT", FromSpec(kDifatV3), 12 + 56 * 3, true},
  };
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "objects.ole";
    ASSERT_TRUE(c.make(dir, path));
    const int version = MajorVersion(path);
    const compound_witness::Dump before = DumpCompound(path);
    ASSERT_TRUE(before.ok);

    const std::string bytes = Pattern(c.newSize, 9);
    {
      platform::CompoundFile file;
      ASSERT_TRUE(file.Open(path.c_str()));
      EXPECT_EQ(file.RootClassId(), ClassIdFromHex(compound_witness::kOleListClassIdHex));
      platform::CompoundStream* stream = file.OpenStream("WOleObjectList");
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(ReadStream(*stream).size(), 8u);
      ASSERT_TRUE(WriteAt(*stream, 0, bytes));
      ASSERT_TRUE(file.Commit());
    }

    const compound_witness::Dump after = DumpCompound(path);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.directory, before.directory);
    EXPECT_EQ(MajorVersion(path), version);
    EXPECT_EQ(HasDifat(path), c.difat);
    ASSERT_EQ(after.indexOf, before.indexOf);
    const int rewritten = before.indexOf.at("WOleObjectList");
    for (const auto& [index, content] : before.streams)
      EXPECT_EQ(after.streams.at(index), index == rewritten ? bytes : content) << index;
    EXPECT_TRUE(compound_witness::GsfOpens(path));

    platform::CompoundFile again;
    ASSERT_TRUE(again.Open(path.c_str()));
    platform::CompoundStream* stream = again.OpenStream("WOleObjectList");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadStream(*stream), bytes);
  }
}

}  // namespace
