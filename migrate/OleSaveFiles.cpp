#include "migrate/OleSaveFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "foundation/Messages.h"
#include "model/TagVocabulary.h"
#include "platform/FileSystem.h"
#include "platform/compound/CompoundFile.h"

namespace {

// {F08593F0-0011-00CD-978E-00805F789515} as the file stores it: the first three fields
// little-endian, the last eight bytes in order.
constexpr platform::ClassId kOleSaveFileClass = {{0xF0, 0x93, 0x85, 0xF0, 0x11, 0x00, 0xCD, 0x00,
                                                  0x97, 0x8E, 0x00, 0x80, 0x5F, 0x78, 0x95, 0x15}};

constexpr const char* kObjectListStream = "WOleObjectList";

constexpr std::uint64_t kOldHeaderSize = 8;
constexpr std::uint64_t kOldRecordSize = 48;
constexpr std::uint32_t kNewHeaderSize = 12;
constexpr std::uint32_t kNewRecordSize = 56;

std::uint32_t ReadWord(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// The words of each reason, in the order of OleListFailure. A failed read or commit is told in
// the system's words instead.
struct FailureText {
  OleListFailure failure;
  const char* text;
};
constexpr FailureText kFailureTexts[] = {
    {OleListFailure::None, ""},
    {OleListFailure::NoSuchFile, "no such file"},
    {OleListFailure::NotACompoundFile, "not a compound file"},
    {OleListFailure::AnotherClass, "another class"},
    {OleListFailure::NoObjectList, "no object list"},
    {OleListFailure::UnexpectedSize, "object list of an unexpected size"},
    {OleListFailure::HeldElsewhere, "held by another program"},
    {OleListFailure::SymbolicLink, "a symbolic link"},
    {OleListFailure::NameLeavesDirectory, "the name leaves the form's directory"},
    {OleListFailure::SystemError, nullptr},
};

constexpr bool InFailureOrder() {
  int index = 0;
  for (const FailureText& entry : kFailureTexts) {
    if (static_cast<int>(entry.failure) != index++)
      return false;
  }
  return index == static_cast<int>(OleListFailure::SystemError) + 1;
}
static_assert(InFailureOrder(), "kFailureTexts must hold every OleListFailure, in order");

OleListResult Failed(OleListFailure failure, int errorNumber = 0) {
  return OleListResult{failure, errorNumber};
}

// The reason a compound file could not be opened or committed.
OleListResult FailureOf(const platform::CompoundFile& file) {
  switch (file.Failure()) {
    case platform::CompoundFailure::NotFound:
      return Failed(OleListFailure::NoSuchFile);
    case platform::CompoundFailure::Malformed:
      return Failed(OleListFailure::NotACompoundFile);
    case platform::CompoundFailure::HeldElsewhere:
      return Failed(OleListFailure::HeldElsewhere);
    case platform::CompoundFailure::SymbolicLink:
      return Failed(OleListFailure::SymbolicLink);
    case platform::CompoundFailure::None:  // a failure always has its reason; never the case
    case platform::CompoundFailure::SystemError:
      break;
  }
  const int error = file.ErrorNumber();
  return Failed(OleListFailure::SystemError,
                error != 0 ? error : platform::ErrorOf(platform::ErrorKind::InputOutput));
}

// Reads exactly size bytes from the stream's position.
bool ReadExactly(platform::CompoundStream& stream, void* buffer, std::size_t size) {
  std::size_t count = 0;
  return stream.Read(buffer, size, count) && count == size;
}

// The text a pass takes from an item: a value that is no text counts as the empty text.
WString TextOf(const SaveItem& item) {
  WString text("");
  item.CopyString(text);
  return text;
}

bool HoldsPathSeparator(const WString& value) {
  const char* bytes = value.CStr();
  const auto size = static_cast<std::size_t>(value.ByteCount());
  return std::memchr(bytes, '/', size) != nullptr || std::memchr(bytes, '\\', size) != nullptr;
}

// The children of a block that are blocks themselves, from the last to the first, whose tag has
// the given vocabulary id.
template <typename Visit>
bool ForEachBlockTagged(const SaveBlock& parent, std::int32_t tagId, Visit visit) {
  for (int index = parent.ItemCount() - 1; index >= 0; --index) {
    const SaveBlock* child = parent.ItemAt(index)->AsBlock();
    if (child == nullptr || TagIdOf(child->GetTag().CStr()) != tagId)
      continue;
    if (!visit(*child))
      return false;
  }
  return true;
}

// The value of every "OleSaveFile" item under the root's "Object" blocks and their
// "ComponentData" blocks, every level walked from its last child to its first, until visit
// returns false. False when it did.
template <typename Visit>
bool ForEachOleSaveFileValue(const SaveBlock& root, Visit visit) {
  return ForEachBlockTagged(root, kTagObject, [&](const SaveBlock& object) {
    return ForEachBlockTagged(object, kTagComponentData, [&](const SaveBlock& data) {
      for (int index = data.ItemCount() - 1; index >= 0; --index) {
        const SaveItem& item = *data.ItemAt(index);
        if (TagIdOf(item.GetTag().CStr()) != kTagOleSaveFile)
          continue;
        if (!visit(TextOf(item)))
          return false;
      }
      return true;
    });
  });
}

// The path of the compound file that value names beside loadedPath. False for a value that holds
// a path separator: it names no file of the form's directory.
bool CompoundFilePathOf(const WString& loadedPath, const WString& value, WString& path) {
  if (HoldsPathSeparator(value))
    return false;
  WFilePath compoundPath(loadedPath.CStr());
  compoundPath.ReplaceExtension(value.CStr());
  path = compoundPath;
  return true;
}

// A path with the letters A to Z folded to lower case: on a file system that ignores their case,
// paths that fold alike are one path.
std::string Folded(const WString& path) {
  std::string folded = path.CStr();
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

bool ConvertOleSaveFiles(const platform::Directory& directory, const WString& loadedPath,
                         const SaveBlock& root) {
  // A compound file's backup takes its name followed by "~": where the form names a compound
  // file of that name too, the backup would replace it, and one of the two files would be lost.
  std::set<std::string> named;
  for (const WString& path : CompoundFilePaths(loadedPath, root))
    named.insert(Folded(path));
  return ForEachOleSaveFileValue(root, [&](const WString& value) {
    WString path;
    const bool backupNamed = CompoundFilePathOf(loadedPath, value, path) &&
                             named.count(Folded(path) + kCompoundBackupMark) > 0;
    return ConvertOleSaveFile(directory, loadedPath, value, backupNamed);
  });
}

std::vector<WString> CompoundFilePaths(const WString& loadedPath, const SaveBlock& root) {
  std::vector<WString> paths;
  ForEachOleSaveFileValue(root, [&](const WString& value) {
    WString path;
    if (CompoundFilePathOf(loadedPath, value, path))
      paths.push_back(path);
    return true;
  });
  return paths;
}

WString OleListFailureText(const OleListResult& result) {
  if (result.failure == OleListFailure::SystemError)
    return SystemErrorText(result.errorNumber);
  return WString(kFailureTexts[static_cast<int>(result.failure)].text);
}

bool ConvertOleSaveFile(const platform::Directory& directory, const WString& loadedPath,
                        const WString& value, bool backupNamed) {
  // Refused before a path is made, the value itself names what was refused.
  WString compound = value;
  OleListResult result = Failed(OleListFailure::NameLeavesDirectory);
  if (CompoundFilePathOf(loadedPath, value, compound))
    result = backupNamed ? Failed(OleListFailure::SystemError,
                                  platform::ErrorOf(platform::ErrorKind::AlreadyExists))
                         : ConvertOleObjectList(directory, directory.NameOf(compound.CStr()));
  if (result.failure == OleListFailure::None) {
    PrintText("O converted ");
    PrintLine(ShownText(compound.CStr()).c_str());
    return true;
  }
  WString line;
  ComposeDiagnostic(line, compound.CStr(), MessageCode::E12);
  line.Append(OleListFailureText(result));
  PrintLine(line);
  return false;
}

OleListResult ConvertOleObjectList(const char* compoundPath) {
  return ConvertOleObjectList(platform::Directory::Working(), compoundPath);
}

OleListResult ConvertOleObjectList(const platform::Directory& directory, const char* name) {
  platform::CompoundFile file;  // released without a commit on every early return
  if (!file.Open(directory, name))
    return FailureOf(file);
  if (file.RootClassId() != kOleSaveFileClass)
    return Failed(OleListFailure::AnotherClass);
  platform::CompoundStream* stream = file.OpenStream(kObjectListStream);
  if (stream == nullptr)
    return Failed(OleListFailure::NoObjectList);

  // The stream is held in memory: a read fails only where the stream ends early.
  std::uint8_t header[kOldHeaderSize];
  if (!ReadExactly(*stream, header, sizeof header))
    return Failed(OleListFailure::UnexpectedSize);
  const std::uint32_t count = ReadWord(header);
  const std::uint32_t secondWord = ReadWord(header + 4);
  // The old layout carries no mark of its own; its length is the only check. A list in the new
  // layout (its header size 12 read as a count) and a truncated list fail it.
  const std::uint64_t recordBytes = kOldRecordSize * count;  // cannot overflow 64 bits
  if (stream->Size() != kOldHeaderSize + recordBytes)
    return Failed(OleListFailure::UnexpectedSize);
  const std::uint64_t newSize = kNewHeaderSize + std::uint64_t{kNewRecordSize} * count;
  if (newSize > std::numeric_limits<std::size_t>::max())
    return Failed(OleListFailure::UnexpectedSize);

  std::vector<std::uint8_t> records(static_cast<std::size_t>(recordBytes));
  if (!records.empty() && !ReadExactly(*stream, records.data(), records.size()))
    return Failed(OleListFailure::UnexpectedSize);

  std::vector<std::uint8_t> rewritten;
  rewritten.reserve(static_cast<std::size_t>(newSize));
  AppendWord(rewritten, kNewHeaderSize);
  AppendWord(rewritten, count);
  AppendWord(rewritten, secondWord);
  for (std::size_t offset = 0; offset < records.size(); offset += kOldRecordSize) {
    AppendWord(rewritten, kNewRecordSize);
    rewritten.insert(rewritten.end(), records.begin() + static_cast<std::ptrdiff_t>(offset),
                     records.begin() + static_cast<std::ptrdiff_t>(offset + kOldRecordSize));
    AppendWord(rewritten, 0);
  }

  // The new list is longer than the old one, so writing it from offset 0 leaves nothing of the
  // old bytes. A stream cannot grow past the size the layer holds in memory.
  if (!stream->Seek(0) || !stream->Write(rewritten.data(), rewritten.size()))
    return Failed(OleListFailure::SystemError,
                  platform::ErrorOf(platform::ErrorKind::FileTooLarge));
  // "O converted" is only reported over a file that really was rewritten. The old file is kept
  // beside it under its name followed by "~" (replacing an older one), as every file a run
  // rewrites keeps a backup.
  if (!file.Commit((std::string(name) + kCompoundBackupMark).c_str()))
    return FailureOf(file);
  return OleListResult{};
}
