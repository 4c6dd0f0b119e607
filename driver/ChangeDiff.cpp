#include "driver/ChangeDiff.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "foundation/UnifiedDiff.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"
#include "platform/Memory.h"

namespace {

// The whole file, read into room (which takes the room the last conversion gave back, where it
// has one). False, with the system's error value, when it cannot be read.
bool ReadWholeFile(const char* path, platform::LargeRoom& room, std::string_view& bytes,
                   int& errorNumber) {
  platform::InputFile file;
  platform::ClearLastError();
  std::uint64_t size = 0;
  if (!file.Open(path) || !file.Remaining(size)) {
    errorNumber = platform::LastError();
    return false;
  }
  // The comparison takes texts below 4 GiB.
  if (size >= (std::uint64_t{1} << 32) - 1) {
    errorNumber = platform::ErrorOf(platform::ErrorKind::FileTooLarge);
    return false;
  }
  // One byte more than the size shows the end without a second read.
  if (!room.Reserve(static_cast<std::size_t>(size) + 1, 0)) {
    errorNumber = platform::ErrorOf(platform::ErrorKind::OutOfMemory);
    return false;
  }
  std::size_t have = 0;
  for (;;) {
    std::size_t count = 0;
    if (!file.Read(room.Data() + have, room.Size() - have, count)) {
      errorNumber = platform::LastError();
      return false;
    }
    if (count == 0)
      break;
    have += count;
    if (have == room.Size()) {  // the file grew since it was measured
      errorNumber = platform::ErrorOf(platform::ErrorKind::InputOutput);
      return false;
    }
  }
  bytes = std::string_view(room.Data(), have);
  return true;
}

void WriteOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

std::string DiffPathOf(const WString& path) {
  std::string name = path.CStr();
  const char separator = platform::PathSeparator();
  if (name.size() > 2 && name[0] == '.' && (name[1] == '/' || name[1] == separator))
    name.erase(0, 2);
  for (char& c : name) {
    if (c == separator)
      c = '/';
  }
  return name;
}

bool WriteFileDiff(const WString& path, const char* beforePath, const char* afterPath,
                   int& errorNumber) {
  platform::LargeRoom beforeRoom;
  platform::LargeRoom afterRoom;
  std::string_view before;
  std::string_view after;
  if (!ReadWholeFile(beforePath, beforeRoom, before, errorNumber) ||
      (afterPath != nullptr && !ReadWholeFile(afterPath, afterRoom, after, errorNumber)))
    return false;
  const std::string name = DiffPathOf(path);
  const std::string beforeName = "a/" + name;
  const std::string afterName = afterPath != nullptr ? "b/" + name : "/dev/null";
  if (!WriteUnifiedDiff({before, beforeName}, {after, afterName}, WriteOut)) {
    errorNumber = platform::ErrorOf(platform::ErrorKind::OutOfMemory);
    return false;
  }
  return true;
}

void WriteBinaryFileDiffers(const WString& path) {
  const std::string name = DiffPathOf(path);
  WriteOut("Binary files " + DiffName("a/" + name) + " and " + DiffName("b/" + name) + " differ\n");
}
