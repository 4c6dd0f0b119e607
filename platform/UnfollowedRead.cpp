#include "platform/UnfollowedRead.h"

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/InputFile.h"

namespace platform {

namespace {

UnfollowedRead Failure(UnfollowedRead outcome, int cause, int& error) {
  error = cause != 0 ? cause : ErrorOf(ErrorKind::InputOutput);
  return outcome;
}

// Why the name could not be opened: the open's error and what stands under the name tell.
UnfollowedRead RefusalOf(const Directory& directory, const char* name, int cause, int& error) {
  if (IsSharingRefused(cause))
    return Failure(UnfollowedRead::InUse, cause, error);
  EntryStatus status;
  const bool found = directory.StatusOf(name, status);
  // The no-follow open answers a link under the name as it answers a loop of links on the way;
  // the name's own status tells them apart.
  if (found && status.kind == EntryKind::Link)
    return Failure(UnfollowedRead::SymbolicLink, cause, error);
  if (IsNotFound(cause))
    return Failure(UnfollowedRead::NotFound, cause, error);
  if (found && status.kind != EntryKind::File)
    return UnfollowedRead::NotRegular;
  return Failure(UnfollowedRead::Failed, cause, error);
}

}  // namespace

UnfollowedRead ReadFileUnfollowed(const Directory& directory, const char* name,
                                  std::uint64_t maxSize, std::vector<std::uint8_t>& bytes,
                                  int& error, InputFile& file) {
  error = 0;
  bytes.clear();
  ClearLastError();
  if (!file.Open(directory, name, InputSharing::NoWriters))
    return RefusalOf(directory, name, LastError(), error);
  std::uint64_t size = 0;
  if (!file.Remaining(size))
    return Failure(UnfollowedRead::Failed, LastError(), error);
  if (size > maxSize)
    return UnfollowedRead::TooLarge;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    std::size_t count = 0;
    if (!file.Read(bytes.data() + filled, bytes.size() - filled, count))
      return Failure(UnfollowedRead::Failed, LastError(), error);
    if (count == 0)
      break;
    filled += count;
  }
  bytes.resize(filled);
  return UnfollowedRead::Read;
}

UnfollowedRead ReadFileUnfollowed(const char* path, std::uint64_t maxSize,
                                  std::vector<std::uint8_t>& bytes, int& error) {
  InputFile file;
  return ReadFileUnfollowed(Directory::Working(), path, maxSize, bytes, error, file);
}

}  // namespace platform
