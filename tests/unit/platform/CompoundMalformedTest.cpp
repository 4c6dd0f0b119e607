/*
 * Exercises platform::CompoundFile on damaged, odd or wrongly placed files, and checks that a
 * refused one stays as it stood. The table rows hold either a JSON design, which MakeCompound
 * turns into a file, or a function that plants something under a name. Each loop pass works in a
 * fresh TempDir, so no case sees the leftovers of another. Disk state is recorded before Open and
 * compared after Release, which brings whatever either call does under the check. Where Open
 * succeeds, the file is committed and then read back through DumpCompound instead of CompoundFile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ReplacementFile.h"
#include "platform/compound/CompoundFile.h"
#include "support/TempDir.h"
#include "unit/platform/CompoundWitness.h"

namespace {

using compound_witness::MakeCompound;
using compound_witness::Pattern;

// Mini streams (one of several mini sectors), regular streams and a storage, so that every
// structure of the format is there to be damaged. Six entries: the directory has two sectors.
std::string Design(int version, const std::string& patches) {
  // patches is pasted between the brackets of a JSON array, so it is zero or more objects
  // separated by commas; an empty string gives an undamaged file. Streams under 4096 bytes go to
  // 64-byte mini sectors: Other's 700 bytes take 11, Small's 100 take 2. With the root, entries 0
  // to 6 are in use, and two 512-byte directory sectors hold eight of 128 bytes each, which leaves
  // entry 7 unused for the case that links to it.
  return R"({"version": )" + std::to_string(version) + R"(, "entries": [
    {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}},
    {"name": "Other", "stream": {"size": 700, "seed": 1}},
    {"name": "Regular", "stream": {"size": 9000, "seed": 2}},
    {"name": "Sub", "storage": [
      {"name": "Inner", "stream": {"size": 5000, "seed": 3}},
      {"name": "Small", "stream": {"size": 100, "seed": 4}}]}],
    "patches": [)" +
         patches + "]}";
}

// A file of more than 236 sectors, enough for a FAT count that needs two DIFAT sectors.
std::string BigDesign(const std::string& patches) {
  // The header lists 109 FAT sectors and a 512-byte DIFAT sector 127 more, which is where 236
  // comes from: a count of 200 needs one DIFAT sector, 240 needs two. Filler's 130000 bytes fill
  // 254 sectors, so such counts are not refused merely for exceeding the file's sectors.
  return R"({"version": 3, "entries": [
    {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}},
    {"name": "Filler", "stream": {"size": 130000, "seed": 5}}],
    "patches": [)" +
         patches + "]}";
}

struct Case {
  const char* label;
  // The whole JSON text with its patches already in place, not just the patch.
  std::string design;
};

TEST(CompoundFile, RefusesMalformedFilesAndLeavesThemUnchanged) {
  // Several values sit right at a limit. A FAT count of 1073741824 times 4 bytes is 2^32, which is
  // 0 in 32 bits. Regular's 9000 bytes occupy 18 sectors, or 9216 bytes, so a size of 9728 asks
  // for exactly one sector more than its chain has. In the DIFAT loop, offset 508 is the last four
  // bytes of a sector, where the number of the next DIFAT sector is kept, and it is made to name
  // its own sector.
  const Case cases[] = {
      {"empty file", Design(3, R"({"truncate": 0})")},
      {"shorter than the header", Design(3, R"({"truncate": 100})")},
      {"cut in the middle", Design(3, R"({"truncate": 6000})")},
      {"signature", Design(3, R"({"header": 0, "u32": 0})")},
      {"byte order", Design(3, R"({"header": 28, "u16": 65279})")},
      {"major version 5", Design(3, R"({"header": 26, "u16": 5})")},
      {"v3 with 4096-byte sectors", Design(3, R"({"header": 30, "u16": 12})")},
      {"v4 with 512-byte sectors", Design(4, R"({"header": 30, "u16": 9})")},
      {"mini sector shift 7", Design(3, R"({"header": 32, "u16": 7})")},
      {"mini stream cut-off 8192", Design(3, R"({"header": 56, "u32": 8192})")},
      {"FAT count 0xFFFFFFFF", Design(3, R"({"header": 44, "u32": 4294967295})")},
      {"FAT count whose byte size wraps", Design(3, R"({"header": 44, "u32": 1073741824})")},
      {"FAT sector past the file", Design(3, R"({"header": 76, "u32": 2147483647})")},
      {"FAT sector free", Design(3, R"({"header": 76, "u32": 4294967295})")},
      {"FAT sector listed twice",
       Design(3, R"({"header": 44, "u32": 2}, {"header": 80, "u32": "fat:0"})")},
      {"DIFAT sector past the file",
       BigDesign(R"({"header": 44, "u32": 200}, {"header": 68, "u32": 16777215})")},
      {"DIFAT chain loops",
       BigDesign(R"({"header": 44, "u32": 240}, {"header": 68, "u32": "stream:Filler:0"},
                  {"header": 72, "u32": 2},
                  {"sector": "stream:Filler:0", "offset": 508, "u32": "stream:Filler:0"})")},
      {"directory start past the file", Design(3, R"({"header": 48, "u32": 16777215})")},
      {"directory chain loops", Design(3, R"({"fat": "dir:1", "u32": "dir:0"})")},
      {"directory chain runs into the FAT", Design(3, R"({"fat": "dir:1", "u32": "fat:0"})")},
      {"first entry not the root", Design(3, R"({"entry": 0, "field": "type", "u8": 1})")},
      {"tree: storage is its own child",
       Design(3, R"({"entry": "Sub", "field": "child", "u32": "entry:Sub"})")},
      {"tree: link back to the root",
       Design(3, R"({"entry": "Inner", "field": "left", "u32": 0})")},
      {"tree: link past the directory",
       Design(3, R"({"entry": "Other", "field": "right", "u32": 1000})")},
      {"tree: link to an unused entry",
       Design(3, R"({"entry": "Other", "field": "right", "u32": 7})")},
      {"tree: two parents for one entry",
       Design(3, R"({"entry": "Other", "field": "right", "u32": "entry:Inner"})")},
      {"name longer than its field",
       Design(3, R"({"entry": "Other", "field": "name_length", "u16": 66})")},
      {"stream chain loops",
       Design(3, R"({"fat": "stream:Regular:1", "u32": "stream:Regular:0"})")},
      {"stream chain past the file", Design(3, R"({"fat": "stream:Regular:0", "u32": 16777215})")},
      {"stream chain into the directory",
       Design(3, R"({"fat": "stream:Regular:0", "u32": "dir:0"})")},
      {"two streams share sectors",
       Design(3, R"({"entry": "Inner", "field": "start", "u32": "stream:Regular:0"})")},
      {"stream size beyond its chain",
       Design(3, R"({"entry": "Regular", "field": "size", "u32": 9728})")},
      {"v4 stream size of 2^48",
       Design(4, R"({"entry": "Regular", "field": "size", "u64": 281474976710656})")},
      {"mini FAT chain loops",
       Design(3, R"({"minifat": "stream:Other:1", "u32": "stream:Other:0"})")},
      {"mini sector past the mini stream",
       Design(3, R"({"entry": "Other", "field": "start", "u32": 100000})")},
      {"mini FAT start past the file", Design(3, R"({"header": 60, "u32": 16777215})")},
      {"mini FAT sector chain loops", Design(3, R"({"fat": "minifat:0", "u32": "minifat:0"})")},
      {"mini stream size beyond its chain",
       Design(3, R"({"entry": 0, "field": "size", "u32": 2147483647})")},
      {"mini stream chain loops", Design(3, R"({"fat": "ministream:0", "u32": "ministream:0"})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "objects.ole";
    // A failed ASSERT leaves the whole test, so the remaining cases do not run if the tool cannot
    // build this one.
    ASSERT_TRUE(MakeCompound(dir, c.design, path));
    const std::string original = TempDir::Read(path);
    platform::CompoundFile file;
    EXPECT_FALSE(file.Open(path.c_str()));
    EXPECT_EQ(file.Failure(), platform::CompoundFailure::Malformed);
    // Malformed is a verdict on the contents, not a failed system call, so no errno value goes
    // with it.
    EXPECT_EQ(file.ErrorNumber(), 0);
    EXPECT_FALSE(file.IsOpen());
    // A refused file must still answer further calls: no stream is handed out and Commit reports
    // failure instead of writing.
    EXPECT_EQ(file.OpenStream("WOleObjectList"), nullptr);
    EXPECT_FALSE(file.Commit());
    file.Release();
    EXPECT_EQ(TempDir::Read(path), original);
    // Neither the refused Open nor the failed Commit may leave a temporary file beside the
    // original.
    EXPECT_FALSE(std::filesystem::exists(platform::ReplacementFile::TemporaryName(path.c_str())));
  }
}

// What the format tolerates is read as it says, and written back in its proper form.
TEST(CompoundFile, ReadsWhatTheFormatTolerates) {
  // The first size is 4294967996, which is 2^32 + 700: a version 3 reader has to keep only the low
  // 32 bits and arrive at 700. The last case gives an empty stream a start sector of 12345, which
  // must be ignored since there is nothing to read.
  const Case cases[] = {
      {"v3 size with garbage in its upper half",
       Design(3, R"({"entry": "Other", "field": "size", "u64": 4294967996})")},
      {"last sector cut short", Design(3, R"({"truncate": -100})")},
      {"empty stream with a stray start",
       Design(3, R"({"entry": "Other", "field": "size", "u64": 0},
                  {"entry": "Other", "field": "start", "u32": 12345})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "objects.ole";
    ASSERT_TRUE(MakeCompound(dir, c.design, path));
    platform::CompoundFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    platform::CompoundStream* other = file.OpenStream("Other");
    ASSERT_NE(other, nullptr);
    // 700 and 1 repeat the size and seed of Other in Design, and must change together with it.
    const std::string expected = other->Size() == 0 ? "" : Pattern(700, 1);
    EXPECT_EQ(other->Size(), expected.size());
    ASSERT_TRUE(file.Commit());
    file.Release();
    // A second implementation reads the result, so an error that CompoundFile makes alike in
    // reading and writing would still show.
    const compound_witness::Dump dump = compound_witness::DumpCompound(path);
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(dump.streams.at(dump.indexOf.at("Other")), expected);
    // Regular is not patched in these cases; it must come through the rewrite with its 9000 bytes
    // intact.
    EXPECT_EQ(dump.streams.at(dump.indexOf.at("Regular")), Pattern(9000, 2));
  }
}

// Open tells why it failed, and leaves whatever stands under the name as it was: a link is
// neither followed nor replaced, and what it leads to is not read.
TEST(CompoundFile, OpenTellsWhyItFailed) {
  using platform::CompoundFailure;
  struct OpenCase {
    const char* label;
    // Puts something under the name dir/objects.ole; target is a good compound file beside it.
    std::function<void(const TempDir& dir, const std::string& name, const std::string& target)>
        make;
    CompoundFailure failure;
    // The errno value expected with the failure, or 0 where the refusal is not reported as a
    // system error.
    int errorNumber;
  };
  // Returns a maker that plants a symbolic link to the given name inside the case's own directory;
  // "." therefore leads back to that directory, and "missing.ole" to a name nothing creates.
  const auto link = [](const char* to) {
    return [to](const TempDir& dir, const std::string& name, const std::string&) {
      // ASSERT needs a function returning void and leaves only this lambda: the failure is
      // recorded, but the loop goes on.
      ASSERT_EQ(::symlink((dir / to).c_str(), name.c_str()), 0);
    };
  };
  const OpenCase cases[] = {
      {"nothing there", [](const TempDir&, const std::string&, const std::string&) {},
       CompoundFailure::NotFound, ENOENT},
      {"a text file",
       [](const TempDir& dir, const std::string&, const std::string&) {
         dir.Write("objects.ole", "not a compound file\n");
       },
       CompoundFailure::Malformed, 0},
      {"a directory",
       [](const TempDir&, const std::string& name, const std::string&) {
         std::filesystem::create_directory(name);
       },
       CompoundFailure::Malformed, 0},
      {"a FIFO (read, it would block the run)",
       [](const TempDir&, const std::string& name, const std::string&) {
         ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
       },
       CompoundFailure::Malformed, 0},
      {"a link to a good compound file", link("target.ole"), CompoundFailure::SymbolicLink, 0},
      {"a link to nothing", link("missing.ole"), CompoundFailure::SymbolicLink, 0},
      {"a link to a directory", link("."), CompoundFailure::SymbolicLink, 0},
      // Checked before anything is read: the sparse file takes no room.
      {"larger than 2 GiB",
       [](const TempDir&, const std::string& name, const std::string& target) {
         // Starting from a good file leaves the size as the only reason to refuse it: 2^31 + 1
         // bytes, one more than 2 GiB.
         std::filesystem::copy_file(target, name);
         std::filesystem::resize_file(name, (std::uintmax_t{1} << 31) + 1);
       },
       CompoundFailure::SystemError, EFBIG},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string target = dir / "target.ole";
    ASSERT_TRUE(MakeCompound(dir, Design(3, ""), target));
    const std::string targetBytes = TempDir::Read(target);
    const std::string name = dir / "objects.ole";
    c.make(dir, name, target);
    // What stands under the name, to be found again afterwards (a large file by its size).
    std::error_code ignored;
    // symlink_status describes the link itself, where status would describe its target. With
    // nothing under the name it yields the type not_found, which the comparison after Open can use
    // like any other.
    const auto status = std::filesystem::symlink_status(name, ignored);
    const bool regular = std::filesystem::is_regular_file(status);
    const std::uintmax_t size = regular ? std::filesystem::file_size(name) : 0;
    // Below 1 MiB the contents are compared too; the sparse file would otherwise be read into
    // memory at over 2 GiB.
    const bool small = size < (1u << 20);
    const std::string bytes = regular && small ? TempDir::Read(name) : "";
    const std::string linkTo =
        std::filesystem::is_symlink(status) ? std::filesystem::read_symlink(name).string() : "";

    platform::CompoundFile file;
    EXPECT_FALSE(file.Open(name.c_str()));
    EXPECT_EQ(file.Failure(), c.failure);
    EXPECT_EQ(file.ErrorNumber(), c.errorNumber);
    EXPECT_FALSE(file.IsOpen());
    file.Release();

    const auto after = std::filesystem::symlink_status(name, ignored);
    // Catches a link replaced by a regular file, and also a file created where nothing stood.
    EXPECT_EQ(after.type(), status.type());
    // read_symlink throws on anything but a link, hence the test first.
    if (std::filesystem::is_symlink(after)) {
      EXPECT_EQ(std::filesystem::read_symlink(name).string(), linkTo);
    }
    if (regular) {
      EXPECT_EQ(std::filesystem::file_size(name), size);
      if (small) {
        EXPECT_EQ(TempDir::Read(name), bytes);
      }
    }
    // The link case is the one that could reach the target through the name, but the target must
    // stay the same in every case.
    EXPECT_EQ(TempDir::Read(target), targetBytes);
    EXPECT_FALSE(std::filesystem::exists(platform::ReplacementFile::TemporaryName(name.c_str())));
  }

  // A directory on the way that is missing.
  TempDir dir;
  platform::CompoundFile file;
  // A missing parent directory has to give the same answer as a missing file, NotFound with
  // ENOENT.
  EXPECT_FALSE(file.Open((dir / "missing/objects.ole").c_str()));
  EXPECT_EQ(file.Failure(), CompoundFailure::NotFound);
  EXPECT_EQ(file.ErrorNumber(), ENOENT);
}

}  // namespace
