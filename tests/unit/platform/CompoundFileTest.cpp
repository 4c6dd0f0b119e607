/*
 * Checks that a compound file can be opened, have a root stream changed and be committed without
 * harm to the rest, and that a commit which fails leaves the old file alone. Inputs are built from
 * JSON designs or by a second library, and most results are read back by the witness helpers, so
 * the code under test is not its own judge. The usual path is Open, OpenStream, WriteAt and
 * Commit, then a comparison with what was read before. Changes stay in memory until Commit. An
 * open file is held exclusively, so it must be released before the same name can be opened again.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/ReplacementFile.h"
#include "platform/UnfollowedRead.h"
#include "platform/compound/CompoundFile.h"
#include "support/TempDir.h"
#include "unit/platform/CompoundWitness.h"

namespace {

using compound_witness::DumpCompound;
using compound_witness::MakeCompound;
using compound_witness::Pattern;

// Asks for ten bytes more than Size() reports, so that a stream which gives more than its stated
// size shows up in the result. The position is left where the read stopped.
std::string ReadStream(platform::CompoundStream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size()) + 10, '\0');
  std::size_t count = 0;
  EXPECT_TRUE(stream.Seek(0));
  EXPECT_TRUE(stream.Read(bytes.data(), bytes.size(), count));
  bytes.resize(count);
  return bytes;
}

// A failed Seek ends it before anything is written.
bool WriteAt(platform::CompoundStream& stream, std::uint64_t position, const std::string& bytes) {
  return stream.Seek(position) && stream.Write(bytes.data(), bytes.size());
}

// Takes 32 hex digits in the order the bytes are stored: "f09385f0..." gives bytes[0] = 0xF0 and
// bytes[1] = 0x93. A shorter string makes substr or stoi throw.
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
  // Goes from the highest byte down, so the lowest ends up in the low bits: the bytes 03 00 give
  // 0, then 0 << 8 | 3 = 3. Bytes past the end of the file count as 0. The cast to unsigned char
  // keeps a byte such as 0xFE from being sign-extended over the whole value.
  for (std::size_t i = width; i-- > 0;)
    value = value << 8 |
            (offset + i < bytes.size() ? static_cast<unsigned char>(bytes[offset + i]) : 0u);
  return value;
}
// Major version 3 goes with sectors of 512 bytes, 4 with sectors of 4096.
int MajorVersion(const std::string& path) {
  return static_cast<int>(HeaderField(path, 26, 2));
}
// The field counts the DIFAT sectors. The header itself has room for 109 FAT sectors, so the count
// rises above 0 when a file needs more than that.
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

// Both streams are shorter than 4096 bytes and so start in the mini stream. The list's eight bytes
// are spelled out again in the test of reads and writes past the end.
const char* kPlainV3 = R"({"version": 3, "clsid": "f09385f01100cd00978e00805f789515",
  "entries": [
  {"name": "WOleObjectList", "stream": {"hex": "0100000009000000"}},
  {"name": "Other", "stream": {"size": 700, "seed": 6}}]})";

// One input and the size its list grows to. The label names the case in a failure message.
struct GrowCase {
  const char* label;
  // Builds the input at the given path, with the directory for its working files; false when that
  // failed.
  std::function<bool(const TempDir&, const std::string&)> make;
  std::size_t newSize;  // the stream "WOleObjectList" is rewritten with this many bytes
  bool difat;           // the result has more than 109 FAT sectors
};

// An input from another writer than the designs use. The list bytes need their explicit length,
// since they contain zeros. The class ID is put in afterwards, in the finished file, because the
// test expects it on the root.
bool MakeWithGsf(const TempDir& dir, const std::string& path) {
  return compound_witness::GsfCreate(dir, path,
                                     {{"WOleObjectList", std::string("\1\0\0\0\7\0\0\0", 8)},
                                      {"Pictures", Pattern(6000, 7)},
                                      {"Tiny", "abc"}}) &&
         compound_witness::SetClassId(path, compound_witness::kOleListClassIdHex);
}

// The returned function keeps the pointer and not the text, so the design must outlive it; the
// string literals above do.
std::function<bool(const TempDir&, const std::string&)> FromDesign(const char* design) {
  return [design](const TempDir& dir, const std::string& path) {
    return MakeCompound(dir, design, path);
  };
}

// Every input is rewritten and checked by olefile: the class ID, the stream's new bytes, every
// other stream's bytes, and every entry's name, class ID, state bits, times and tree links.
TEST(CompoundFile, GrownStreamKeepsEverythingElse) {
  // Streams below 4096 bytes live in the mini stream, hence the sizes 4095, 4096 and 4097. With
  // 512-byte sectors a FAT sector covers 128 sectors, so 109 of them cover 109 * 128 * 512 =
  // 7143424 bytes: 7400000 needs a DIFAT, 300000 does not. In the last case the list grows to just
  // 180 bytes and the DIFAT comes from the filler stream.
  const GrowCase cases[] = {
      {"gsf v3, mini to regular", MakeWithGsf, 5000, false},
      {"gsf v3, exactly the cut-off", MakeWithGsf, 4096, false},
      {"gsf v3, just below the cut-off", MakeWithGsf, 4095, false},
      {"v4 nested, mini to regular", FromDesign(kNestedV4), 4097, false},
      {"v4 nested, many regular sectors", FromDesign(kNestedV4), 300000, false},
      {"v3, many regular sectors", FromDesign(kPlainV3), 300000, false},
      {"v3, grows into a DIFAT", FromDesign(kPlainV3), 7400000, true},
      {"v3 with a DIFAT", FromDesign(kDifatV3), 12 + 56 * 3, true},
  };
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "objects.ole";
    ASSERT_TRUE(c.make(dir, path));
    // Noted before the rewrite, because a commit must keep the version and not settle on one of
    // its own.
    const int version = MajorVersion(path);
    const compound_witness::Dump before = DumpCompound(path);
    ASSERT_TRUE(before.ok);

    const std::string bytes = Pattern(c.newSize, 9);
    {
      // Lives to the end of this block, so that the lock is gone when the file is opened again
      // below.
      platform::CompoundFile file;
      ASSERT_TRUE(file.Open(path.c_str()));
      EXPECT_EQ(file.RootClassId(), ClassIdFromHex(compound_witness::kOleListClassIdHex));
      platform::CompoundStream* stream = file.OpenStream("WOleObjectList");
      ASSERT_NE(stream, nullptr);
      // Each input starts with a list of eight bytes, so every size in the table is a growth.
      EXPECT_EQ(ReadStream(*stream).size(), 8u);
      ASSERT_TRUE(WriteAt(*stream, 0, bytes));
      ASSERT_TRUE(file.Commit());
    }

    const compound_witness::Dump after = DumpCompound(path);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.directory, before.directory);
    EXPECT_EQ(MajorVersion(path), version);
    EXPECT_EQ(HasDifat(path), c.difat);
    // Must hold before going on: the loop below looks streams up by their index, and at() would
    // throw for one that is absent.
    ASSERT_EQ(after.indexOf, before.indexOf);
    const int rewritten = before.indexOf.at("WOleObjectList");
    // The rewritten entry is expected to hold the new bytes, the others what they held before.
    for (const auto& [index, content] : before.streams)
      EXPECT_EQ(after.streams.at(index), index == rewritten ? bytes : content) << index;
    EXPECT_TRUE(compound_witness::GsfOpens(path));

    // Last, the class reads back its own output, after the two outside readers have accepted it.
    platform::CompoundFile again;
    ASSERT_TRUE(again.Open(path.c_str()));
    platform::CompoundStream* stream = again.OpenStream("WOleObjectList");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadStream(*stream), bytes);
  }
}

TEST(CompoundFile, FindsRootStreamsByTheFormatsNameComparison) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  ASSERT_TRUE(MakeCompound(dir, kNestedV4, path));
  platform::CompoundFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  const struct {
    const char* name;
    bool found;
  } cases[] = {
      {"WOleObjectList", true},
      {"wOLEobjectLIST", true},
      {"REGULAR", true},
      {"empty", true},
      {"WOleObjectLis", false},
      {"WOleObjectList ", false},
      {"Sub", false},    // a storage, not a stream
      {"Inner", false},  // a stream, but not directly under the root
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file.OpenStream(c.name) != nullptr, c.found) << c.name;
  // Two spellings of one name give the same stream object, not two copies whose changes could
  // diverge.
  EXPECT_EQ(file.OpenStream("wolEOBJECTlist"), file.OpenStream("WOleObjectList"));
  EXPECT_EQ(ReadStream(*file.OpenStream("Regular")), Pattern(20000, 3));
  // An empty stream is still found: it has size 0 and is not reported as absent.
  EXPECT_EQ(file.OpenStream("Empty")->Size(), 0u);
}

TEST(CompoundFile, ReadsStopAtTheEndAndWritesPastItFillWithZeros) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  ASSERT_TRUE(MakeCompound(dir, kPlainV3, path));
  platform::CompoundFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  platform::CompoundStream* stream = file.OpenStream("WOleObjectList");
  ASSERT_NE(stream, nullptr);
  char buffer[16];
  // Starts at a value no read here can give, so a count left unset would be noticed.
  std::size_t count = 99;
  // Two of the eight bytes remain after position 6, though sixteen are asked for.
  ASSERT_TRUE(stream->Seek(6));
  ASSERT_TRUE(stream->Read(buffer, sizeof buffer, count));
  EXPECT_EQ(count, 2u);
  // At the end a read still succeeds and gives 0 bytes: the end is no error.
  ASSERT_TRUE(stream->Read(buffer, sizeof buffer, count));
  EXPECT_EQ(count, 0u);
  // The stream ends at 8, so bytes 8 and 9 are filled with zeros and the size becomes 12.
  ASSERT_TRUE(WriteAt(*stream, 10, "xy"));
  EXPECT_EQ(ReadStream(*stream), std::string("\1\0\0\0\x09\0\0\0\0\0xy", 12));
  EXPECT_FALSE(stream->Seek(std::uint64_t{1} << 40));  // streams are held in memory
}

TEST(CompoundFile, SecondCommitWritesTheLaterChanges) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  ASSERT_TRUE(MakeCompound(dir, kNestedV4, path));
  const compound_witness::Dump before = DumpCompound(path);
  {
    platform::CompoundFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    // The same stream pointer is used on both sides of the first commit, so a commit must leave it
    // valid.
    platform::CompoundStream* stream = file.OpenStream("WOleObjectList");
    ASSERT_TRUE(WriteAt(*stream, 0, Pattern(3000, 1)));
    ASSERT_TRUE(file.Commit());
    // Takes the list from 3000 to 6000 bytes and so past the 4096 cut-off: the second commit has
    // to move it from the mini stream to regular sectors.
    ASSERT_TRUE(WriteAt(*stream, 3000, Pattern(3000, 2)));
    ASSERT_TRUE(file.Commit());
  }
  const compound_witness::Dump after = DumpCompound(path);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.directory, before.directory);
  EXPECT_EQ(after.streams.at(after.indexOf.at("WOleObjectList")),
            Pattern(3000, 1) + Pattern(3000, 2));
  EXPECT_EQ(after.streams.at(after.indexOf.at("Regular")), Pattern(20000, 3));
}

TEST(CompoundFile, ReleaseWithoutCommitLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  ASSERT_TRUE(MakeCompound(dir, kPlainV3, path));
  const std::string original = TempDir::Read(path);
  {
    platform::CompoundFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    ASSERT_TRUE(WriteAt(*file.OpenStream("WOleObjectList"), 0, Pattern(9000, 1)));
    // Drops the change and closes the file. After it, OpenStream gives null and Commit fails, but
    // the same object can be opened again.
    file.Release();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenStream("WOleObjectList"), nullptr);
    EXPECT_FALSE(file.Commit());
    ASSERT_TRUE(file.Open(path.c_str()));  // released means unlocked, too
    ASSERT_TRUE(WriteAt(*file.OpenStream("Other"), 0, Pattern(100, 1)));
  }  // destroyed without a commit
  EXPECT_EQ(TempDir::Read(path), original);
  EXPECT_FALSE(std::filesystem::exists(platform::ReplacementFile::TemporaryName(path.c_str())));
}

// Runs body in a child process and gives its exit status (body's result: 0 for true).
int InChild(const std::function<bool()>& body) {
  // Empties the buffers first, so that the child inherits no unwritten output which it could print
  // a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  // _exit leaves without running the parent's exit handlers or the rest of the test run in the
  // child.
  if (child == 0)
    _exit(body() ? 0 : 1);
  int status = -1;
  waitpid(child, &status, 0);
  // A child ended by a signal gives 128 plus its number, 139 for a segmentation fault, which
  // cannot be taken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CompoundFile, IsHeldExclusivelyAlsoAgainstOtherProcesses) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  ASSERT_TRUE(MakeCompound(dir, kPlainV3, path));
  // The file object is a temporary inside the child, so a successful try gives the lock back at
  // once.
  const auto opensInChild = [&path] {
    return InChild([&path] { return platform::CompoundFile().Open(path.c_str()); }) == 0;
  };
  {
    platform::CompoundFile holder;
    ASSERT_TRUE(holder.Open(path.c_str()));
    platform::CompoundFile second;
    EXPECT_FALSE(second.Open(path.c_str()));
    EXPECT_EQ(second.Failure(), platform::CompoundFailure::HeldElsewhere);
    EXPECT_NE(second.ErrorNumber(), 0);
    EXPECT_FALSE(opensInChild());
    // The committed file takes the old one's place still held.
    ASSERT_TRUE(WriteAt(*holder.OpenStream("WOleObjectList"), 0, Pattern(5000, 1)));
    // The commit puts a new file under the name, so a lock on the old one would no longer keep
    // others out. The next two checks try that from this process and from a child.
    ASSERT_TRUE(holder.Commit());
    EXPECT_FALSE(second.Open(path.c_str()));
    EXPECT_FALSE(opensInChild());
  }
  EXPECT_TRUE(opensInChild());

  // Another program's advisory lock on the file keeps it out as well.
  const std::string go = dir / "go";
  // The script takes the lock, says "held" and waits until the file "go" exists, for at most about
  // 300 * 0.1 = 30 seconds, so it ends even if the test stops early. It stands in single quotes
  // for the shell and therefore uses double quotes inside.
  const std::string command = std::string(compound_witness::Python()) +
                              " -c 'import fcntl, os, sys, time\n"
                              "f = open(sys.argv[1], \"rb\"); fcntl.flock(f, fcntl.LOCK_EX)\n"
                              "print(\"held\", flush=True)\n"
                              "for _ in range(300):\n"
                              "    if os.path.exists(sys.argv[2]): break\n"
                              "    time.sleep(0.1)\n' " +
                              compound_witness::Quoted(path) + " " + compound_witness::Quoted(go);
  std::FILE* holder = popen(command.c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[16] = {};
  // Blocks until the script has printed its line, so that Open is tried while the lock is surely
  // held.
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  EXPECT_STREQ(line, "held\n");
  platform::CompoundFile file;
  EXPECT_FALSE(file.Open(path.c_str()));
  EXPECT_EQ(file.Failure(), platform::CompoundFailure::HeldElsewhere);
  std::ofstream(go).put('x');
  // Waits for the script to end, which releases its lock; without this the Open below could come
  // too early.
  EXPECT_EQ(pclose(holder), 0);
  EXPECT_TRUE(file.Open(path.c_str()));
}

// The file is read from the name itself: a link there is refused by the open, so that one put
// under the name after Open looked at it is not read through either.
TEST(CompoundFile, ReadsNoLinkUnderTheName) {
  TempDir dir;
  const std::string target = dir.Write("target.ole", "bytes");
  const std::string link = dir / "objects.ole";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::vector<std::uint8_t> bytes;
  int error = 0;
  EXPECT_EQ(platform::ReadFileUnfollowed(link.c_str(), 100, bytes, error),
            platform::UnfollowedRead::SymbolicLink);
  EXPECT_EQ(error, ELOOP);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(platform::ReadFileUnfollowed(target.c_str(), 100, bytes, error),
            platform::UnfollowedRead::Read);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bytes");
  // The target holds five bytes, one more than the limit.
  EXPECT_EQ(platform::ReadFileUnfollowed(target.c_str(), 4, bytes, error),
            platform::UnfollowedRead::TooLarge);
}

// A link that takes the file's name while it is open is not replaced by the commit: the link,
// and the file it leads to, stay as they were, and nothing is left beside them.
TEST(CompoundFile, CommitLeavesALinkThatTookTheName) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  const std::string target = dir / "elsewhere.ole";
  ASSERT_TRUE(MakeCompound(dir, kPlainV3, path));
  // The target is a valid compound file too, so the link is the one reason to refuse it.
  std::filesystem::copy_file(path, target);
  const std::string targetBytes = TempDir::Read(target);
  platform::CompoundFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  ASSERT_TRUE(WriteAt(*file.OpenStream("WOleObjectList"), 0, Pattern(5000, 1)));
  // The link is made beside the file and renamed over it, because symlink() does not replace a
  // name that exists.
  const std::string swapped = dir / "swapped";
  ASSERT_EQ(symlink(target.c_str(), swapped.c_str()), 0);
  ASSERT_EQ(std::rename(swapped.c_str(), path.c_str()), 0);

  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.Failure(), platform::CompoundFailure::SymbolicLink);
  file.Release();
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(std::filesystem::read_symlink(path), target);
  EXPECT_EQ(TempDir::Read(target), targetBytes);
  EXPECT_FALSE(std::filesystem::exists(platform::ReplacementFile::TemporaryName(path.c_str())));
}

// The new file takes the permissions of the file read, whatever stands under its name by the
// commit: its mode and its extended attributes (an access control list among them), also at a
// second commit.
TEST(CompoundFile, CommitKeepsThePermissionsOfTheFileRead) {
  TempDir dir;
  const std::string path = dir / "objects.ole";
  ASSERT_TRUE(MakeCompound(dir, kPlainV3, path));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  if (::setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "the file system keeps no extended attributes here";
  const auto note = [&] {
    char value[16];
    const ssize_t size = ::getxattr(path.c_str(), "user.note", value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
  };
  platform::CompoundFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // The file read loses its name, and another with mode 0666 and no attribute takes its place.
  // Permissions copied from the name at commit time would then fail the checks below.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  dir.Write("objects.ole", "planted");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  for (int commit = 1; commit <= 2; ++commit) {
    SCOPED_TRACE(commit);
    ASSERT_TRUE(WriteAt(*file.OpenStream("WOleObjectList"), 0, Pattern(100, commit)));
    ASSERT_TRUE(file.Commit());
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
    // file type.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(note(), "kept");
  }
}

// On a small tmpfs that the file nearly fills, the new file cannot be written: the commit
// fails with the system's error, and the old file is left as it was, with no temporary file.
TEST(CompoundFile, CommitOnAFullDiskFailsAndLeavesTheOldFile) {
  TempDir dir;
  const std::string source = dir / "source.ole";
  ASSERT_TRUE(MakeCompound(dir, kPlainV3, source));
  const std::string original = TempDir::Read(source);
  const std::string mountPoint = dir / "disk";
  std::filesystem::create_directory(mountPoint);
  // Done in a child because unshare changes the whole process; the namespaces and the mount end
  // with it.
  const int status = InChild([&] {
    // A user and mount namespace of its own lets the child mount without privileges.
    const uid_t uid = getuid();
    // Both IDs are read before unshare, since inside the new namespace they have no mapping until
    // the maps are written.
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return false;
    // Without privileges, the kernel accepts a gid_map only after setgroups has been denied.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    // Made private first, so that the new mount does not spread to other namespaces.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
      return false;
    const std::string path = mountPoint + "/objects.ole";
    std::ofstream(path, std::ios::binary) << original;
    {
      std::ofstream filler(mountPoint + "/filler", std::ios::binary);
      // 1000 blocks of 512 bytes are far more than the 64 KiB there are. The flush after each
      // block makes a full disk show at once and end the loop.
      const std::string block(512, 'f');
      for (int i = 0; i < 1000 && filler; ++i)
        filler.write(block.data(), block.size()).flush();
    }
    platform::CompoundFile file;
    if (!file.Open(path.c_str()) ||
        !WriteAt(*file.OpenStream("WOleObjectList"), 0, Pattern(100000, 1)))
      return false;
    // The outcome is noted before Release; the checks after it see what a closed file leaves on
    // the disk.
    const bool committed = file.Commit();
    const int error = file.ErrorNumber();
    const bool systemError = file.Failure() == platform::CompoundFailure::SystemError;
    file.Release();
    return !committed && systemError && error == ENOSPC && TempDir::Read(path) == original &&
           !std::filesystem::exists(platform::ReplacementFile::TemporaryName(path.c_str()));
  });
  // The child's findings come back as its exit status, as a failed expectation recorded there
  // would not reach this process.
  EXPECT_EQ(status, 0);
}

}  // namespace
