// The compound file's on-disk structures, as the reader and the writer of this folder share
// them. Nothing outside platform/compound uses this header.
//
// A file is a 512-byte header followed by sectors of 512 bytes (version 3) or 4096 bytes
// (version 4; the header then fills a whole first sector). Sector n starts at (n + 1) × sector
// size. The FAT holds, for every sector, the next sector of its chain; the DIFAT lists the FAT's
// own sectors (109 in the header, the rest in a chain of DIFAT sectors). Streams shorter than
// 4096 bytes live in 64-byte mini sectors of the mini stream (the root entry's chain), chained by
// the mini FAT. The directory is an array of 128-byte entries; the children of a storage form a
// red-black tree through the entries' left, right and child links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::compound {

inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::size_t kHeaderDifatCount = 109;
inline constexpr std::size_t kEntrySize = 128;
inline constexpr std::size_t kMiniSectorSize = 64;
inline constexpr std::uint64_t kMiniStreamCutoff = 4096;

// Every stream is held in memory while the file is open, so a stream may not grow past this,
// and a file larger than this is not read. It is also the largest stream of a version 3 file.
inline constexpr std::uint64_t kMaxStreamSize = 0x80000000;
inline constexpr std::uint64_t kMaxFileSize = 0x80000000;

// Header fields (byte offsets).
inline constexpr std::size_t kHeaderClassId = 8;
inline constexpr std::size_t kMinorVersion = 24;
inline constexpr std::size_t kMajorVersion = 26;
inline constexpr std::size_t kByteOrder = 28;
inline constexpr std::size_t kSectorShift = 30;
inline constexpr std::size_t kMiniSectorShift = 32;
inline constexpr std::size_t kDirectorySectorCount = 40;
inline constexpr std::size_t kFatSectorCount = 44;
inline constexpr std::size_t kFirstDirectorySector = 48;
inline constexpr std::size_t kTransactionSignature = 52;
inline constexpr std::size_t kMiniStreamCutoffSize = 56;
inline constexpr std::size_t kFirstMiniFatSector = 60;
inline constexpr std::size_t kMiniFatSectorCount = 64;
inline constexpr std::size_t kFirstDifatSector = 68;
inline constexpr std::size_t kDifatSectorCount = 72;
inline constexpr std::size_t kHeaderDifat = 76;

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Directory entry fields (byte offsets within the entry).
inline constexpr std::size_t kEntryName = 0;
inline constexpr std::size_t kEntryNameLength = 64;  // in bytes, with the terminating zero
inline constexpr std::size_t kEntryType = 66;
inline constexpr std::size_t kEntryLeft = 68;
inline constexpr std::size_t kEntryRight = 72;
inline constexpr std::size_t kEntryChild = 76;
inline constexpr std::size_t kEntryClassId = 80;
inline constexpr std::size_t kEntryStart = 116;
inline constexpr std::size_t kEntrySizeField = 120;
inline constexpr std::size_t kMaxNameBytes = 64;

enum EntryType : std::uint8_t {
  kUnallocated = 0,
  kStorage = 1,
  kStream = 2,
  kRootStorage = 5,
};

inline std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Get64(const std::uint8_t* p) {
  return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

struct DirectoryEntry {
  // The entry as read; the writer keeps every byte but the start sector and the size of the
  // entries whose data it lays out anew.
  std::array<std::uint8_t, kEntrySize> raw{};
  // Reached from the root through the tree: the root itself, and every storage and stream
  // below it. Only these are looked up, and only the streams among them carry data.
  bool reachable = false;
  // The stream's bytes (for the root: unused; the writer builds the mini stream anew).
  std::vector<std::uint8_t> content;

  EntryType Type() const { return static_cast<EntryType>(raw[kEntryType]); }
  bool HoldsData() const { return reachable && Type() == kStream; }
};

struct Document {
  int majorVersion = 3;
  // The header as read: the writer keeps its class ID, minor version and transaction number.
  std::array<std::uint8_t, kHeaderSize> header{};
  std::vector<DirectoryEntry> entries;  // entries[0] is the root

  std::size_t SectorSize() const { return majorVersion == 4 ? 4096 : 512; }
};

// Parses the whole file's bytes into document. False for a malformed file; every loop is
// bounded by the number of sectors in the file, and nothing is allocated beyond what the
// file's size holds.
bool ParseDocument(const std::vector<std::uint8_t>& image, Document& document);

// Lays document out anew and hands the file's bytes to sink in order (sink returns false to
// stop). False when the sink failed.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* data, std::size_t size) = 0;
};
bool WriteDocument(const Document& document, ByteSink& sink);

}  // namespace platform::compound
