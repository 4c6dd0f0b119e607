#include "driver/ChangeDiff.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string_view>

#include "foundation/UnifiedDiff.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace {

// Reads the whole file into bytes. False, with the system's error value, when it cannot.
bool ReadWholeFile(const char* path, std::string& bytes, int& errorNumber) {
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
  try {
    // One byte more than the size shows the end without a second read.
    bytes.resize(static_cast<std::size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    errorNumber = platform::ErrorOf(platform::ErrorKind::OutOfMemory);
    return false;
  }
  std::size_t have = 0;
  for (;;) {
    std::size_t count = 0;
    if (!file.Read(bytes.data() + have, bytes.size() - have, count)) {
      errorNumber = platform::LastError();
      return false;
    }
    if (count == 0)
      break;
    have += count;
    if (have == bytes.size()) {  // the file grew since it was measured
      errorNumber = platform::ErrorOf(platform::ErrorKind::InputOutput);
      return false;
    }
  }
  bytes.resize(have);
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
  std::string before;
  std::string after;
  if (!ReadWholeFile(beforePath, before, errorNumber) ||
      (afterPath != nullptr && !ReadWholeFile(afterPath, after, errorNumber)))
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
  WriteOut("Binary files a/" + name + " and b/" + name + " differ\n");
}
