#include "reader/LoadNVFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/PartsOnThreads.h"
#include "platform/FileSystem.h"
#include "reader/DataLoad.h"

namespace {

constexpr char kVersionPrefix[] = "Save Format v";
constexpr std::size_t kVersionPrefixLength = sizeof kVersionPrefix - 1;  // 13

bool IsScanSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// "%u": whitespace, an optional sign, then at least one decimal digit. The value is taken
// modulo 2^32 and negated for "-", as the C library's conversion stores it.
bool ScanUnsigned(const char*& p, std::uint32_t& out) {
  while (IsScanSpace(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  if (*p < '0' || *p > '9')
    return false;
  std::uint32_t value = 0;
  while (*p >= '0' && *p <= '9')
    value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
  out = negative ? 0u - value : value;
  return true;
}

// Reads the parts at once, each on a thread of its own where the run's pool has one free (see
// RunPartsOnThreads).
void ReadPartsAtOnce(std::size_t parts, const platform::TextInput::PartReader& readPart) {
  RunPartsOnThreads(parts, static_cast<unsigned>(parts), readPart);
}

}  // namespace

bool ParseVersionLine(const char* line, SaveVersion& version) {
  if (std::strncmp(line, kVersionPrefix, kVersionPrefixLength) != 0)
    return false;
  const char* p = line + kVersionPrefixLength;
  SaveVersion scanned;
  if (!ScanUnsigned(p, scanned.major))
    return false;
  if (*p++ != '.')
    return false;
  if (!ScanUnsigned(p, scanned.minor))
    return false;
  version = scanned;
  return true;
}

LoadNVFile::LoadNVFile() = default;

LoadNVFile::~LoadNVFile() = default;  // the text input closes the file

bool LoadNVFile::Open(const char* path) {
  SetInput(nullptr, nullptr);
  errorNumber_ = 0;
  return file_.Open(path) && ReadOpenFile();
}

bool LoadNVFile::Open(const platform::Directory& directory, const char* name) {
  SetInput(nullptr, nullptr);
  errorNumber_ = 0;
  return file_.Open(directory, name) && ReadOpenFile();
}

bool LoadNVFile::ReadOpenFile() {
  char header[kHeaderLimit + 1];
  if (file_.ReadLine(header, sizeof header) == 0 || file_.Failed()) {
    file_.Close();
    return false;
  }
  SaveVersion version;
  if (!ParseVersionLine(header, version))
    return false;
  majorVersion_ = version.major;
  minorVersion_ = version.minor;

  if (!ReadBody()) {
    file_.Close();
    body_.Reset();
    bodySize_ = 0;
    errorNumber_ = platform::ErrorOf(platform::ErrorKind::FileTooLarge);
    return false;
  }
  SetInput(body_.Data(), body_.Data() + bodySize_);
  return true;
}

platform::LargeRoom LoadNVFile::TakeBody() {
  SetInput(nullptr, nullptr);
  return std::move(body_);
}

bool LoadNVFile::ReadBody() {
  // The file's size is a good guess; one byte more shows the end without a second read. The
  // room never grows beyond one byte more than the largest file that is read, so that a file
  // that grows while it is read (or is made sparse and huge) cannot make the read go on.
  constexpr auto kMostRoom = static_cast<std::size_t>(platform::kLargestTextFile + 1);
  std::size_t capacity = std::min(file_.RemainingSizeHint(), kMostRoom - 1) + 1;
  if (capacity < 4096)
    capacity = 4096;
  bodySize_ = 0;
  if (!body_.Reserve(capacity, 0))
    throw std::bad_alloc();
  for (;;) {
    const std::size_t room = body_.Size() - bodySize_;
    // A large body is read by as many threads as parse it: copying it from the system's cache
    // and taking the fresh pages for it costs about as much as parsing a quarter of it on one
    // thread.
    const std::size_t got = room >= DataLoad::kPiecesFromBytes
                                ? file_.ReadStoredInParts(body_.Data() + bodySize_, room,
                                                          DataLoad::PieceThreads(), ReadPartsAtOnce)
                                : file_.ReadStored(body_.Data() + bodySize_, room);
    bodySize_ += got;
    if (bodySize_ > platform::kLargestTextFile)
      return false;
    if (got < room)
      return true;  // the end of the input, or a read error
    // The file grew meanwhile: read on into a larger buffer.
    const std::size_t grown = body_.Size() > kMostRoom / 2 ? kMostRoom : 2 * body_.Size();
    if (!body_.Reserve(grown, bodySize_))
      throw std::bad_alloc();
  }
}
