#include "platform/ReplacementFile.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace platform {

std::string ReplacementFile::TemporaryName(const char* target) {
  constexpr std::string_view kSuffix = ".cvnvf-tmp";
  constexpr std::size_t kLongestName = 255;  // the longest name of a directory entry
  const std::string path = target;
  const std::size_t separator = PathSeparator() == '/' ? path.rfind('/') : path.find_last_of("/\\");
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  if (path.size() - nameStart + kSuffix.size() <= kLongestName)
    return path + std::string(kSuffix);
  // The target's name with the suffix would be longer than a name may be, and the file could
  // never be written: the name is cut, and a hash of the whole name keeps different long names
  // apart (FNV-1a, 64 bits).
  std::uint64_t hash = 14695981039346656037u;
  for (std::size_t i = nameStart; i < path.size(); ++i) {
    hash ^= static_cast<unsigned char>(path[i]);
    hash *= 1099511628211u;
  }
  char mark[18];
  std::snprintf(mark, sizeof mark, "~%016llx", static_cast<unsigned long long>(hash));
  const std::size_t kept = kLongestName - kSuffix.size() - (sizeof mark - 1);
  return path.substr(0, nameStart + kept) + mark + std::string(kSuffix);
}

bool ReplacementFile::Open(const char* target, const char* permissionsFrom) {
  InputFile model;
  const bool hasModel = model.Open(permissionsFrom != nullptr ? permissionsFrom : target);
  return Open(Directory::Working(), target, hasModel ? &model : nullptr);
}

bool ReplacementFile::Commit() {
  return StartCommit() && FinishData() && Install();
}

}  // namespace platform
