#include "driver/ChangeDiff.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "foundation/UnifiedDiff.h"
#include "platform/FileSystem.h"

namespace {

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

bool WriteFileDiff(const WString& path, std::string_view before, const std::string* after,
                   int& errorNumber) {
  // The comparison takes texts below 4 GiB.
  constexpr std::size_t kLargest = (std::size_t{1} << 32) - 2;
  if (before.size() > kLargest || (after != nullptr && after->size() > kLargest)) {
    errorNumber = platform::ErrorOf(platform::ErrorKind::FileTooLarge);
    return false;
  }
  const std::string name = DiffPathOf(path);
  const std::string beforeName = "a/" + name;
  const std::string afterName = after != nullptr ? "b/" + name : "/dev/null";
  const std::string_view afterBytes = after != nullptr ? std::string_view(*after) : "";
  if (!WriteUnifiedDiff({before, beforeName}, {afterBytes, afterName}, WriteOut)) {
    errorNumber = platform::ErrorOf(platform::ErrorKind::OutOfMemory);
    return false;
  }
  return true;
}

void WriteBinaryFileDiffers(const WString& path) {
  const std::string name = DiffPathOf(path);
  WriteOut("Binary files " + DiffName("a/" + name) + " and " + DiffName("b/" + name) + " differ\n");
}
