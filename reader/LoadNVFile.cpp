#include "reader/LoadNVFile.h"

#include <cstring>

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

LoadNVFile::LoadNVFile() : buffer_(std::make_unique<char[]>(kChunkSize)) {}

LoadNVFile::~LoadNVFile() = default;  // the text input closes the file

bool LoadNVFile::Open(const char* path) {
  line_ = 2;
  column_ = 1;
  current_ = ' ';
  if (!file_.Open(path))
    return false;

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

  position_ = kChunkSize;
  NextChar();
  return true;
}

int LoadNVFile::NextChar() {
  if (position_ == kChunkSize) {
    bytesInBuffer_ = static_cast<int>(file_.Read(buffer_.get(), kChunkSize));
    position_ = 0;
  }
  if (position_ < bytesInBuffer_) {
    AdvancePosition(static_cast<unsigned char>(buffer_[static_cast<std::size_t>(position_++)]));
  } else {
    AdvancePosition(-1);
  }
  return current_;
}
