// Reading a compound file: the header, the DIFAT and FAT, the directory and its tree, the mini
// FAT and every stream, each checked before it is used.
//
// Every sector of a well-formed file belongs to at most one structure (a FAT or DIFAT sector,
// the directory, the mini FAT, the mini stream or one stream), and every mini sector to at most
// one stream. The reader keeps a mark for each sector and refuses a chain that comes back to a
// marked one: this catches every loop, every chain that runs into another, and it bounds all
// the chain walks together by the number of sectors in the file.
#include <cstring>

#include "platform/compound/CompoundFormat.h"

namespace platform::compound {
namespace {

class Reader {
 public:
  Reader(const std::vector<std::uint8_t>& image, Document& document)
      : image_(image), document_(document) {}

  bool Parse() {
    return ReadHeader() && ReadFat() && ReadDirectory() && ReadTree() && ReadMiniStream() &&
           ReadStreams();
  }

 private:
  // One table of next links (the FAT or the mini FAT) with the marks of its units.
  struct Table {
    std::vector<std::uint32_t> next;
    std::vector<bool> used;
    std::uint32_t unitCount = 0;  // units that exist: sectors of the file, mini sectors
  };

  bool ReadHeader() {
    if (image_.size() < kHeaderSize || image_.size() > kMaxFileSize)
      return false;
    const std::uint8_t* h = image_.data();
    if (std::memcmp(h, kSignature, sizeof kSignature) != 0 || Get16(h + kByteOrder) != 0xFFFE)
      return false;
    const std::uint16_t major = Get16(h + kMajorVersion);
    const std::uint16_t shift = Get16(h + kSectorShift);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
      return false;
    if (Get16(h + kMiniSectorShift) != 6 || Get32(h + kMiniStreamCutoffSize) != kMiniStreamCutoff)
      return false;
    document_.majorVersion = major;
    std::memcpy(document_.header.data(), h, kHeaderSize);
    sectorSize_ = document_.SectorSize();
    // The header fills the first sector; a last sector cut short reads as if padded with zeros.
    const std::size_t body = image_.size() > sectorSize_ ? image_.size() - sectorSize_ : 0;
    fat_.unitCount = static_cast<std::uint32_t>((body + sectorSize_ - 1) / sectorSize_);
    fat_.used.assign(fat_.unitCount, false);
    return true;
  }

  // Copies sector s (known to exist) to out, zero-padded where the file ends early.
  void CopySector(std::uint32_t s, std::uint8_t* out) const {
    const std::size_t offset = (static_cast<std::size_t>(s) + 1) * sectorSize_;
    const std::size_t available = std::min(sectorSize_, image_.size() - offset);
    std::memcpy(out, image_.data() + offset, available);
    std::memset(out + available, 0, sectorSize_ - available);
  }

  // Marks sector s as taken by one structure; false when it does not exist or is taken.
  static bool Claim(Table& table, std::uint32_t s) {
    if (s >= table.unitCount || table.used[s])
      return false;
    table.used[s] = true;
    return true;
  }

  // Follows a chain from start through table. With a count, exactly that many units are
  // taken (what follows them is not looked at); without one, the chain runs to its end mark.
  bool FollowChain(Table& table, std::uint32_t start, const std::uint64_t* count,
                   std::vector<std::uint32_t>& chain) {
    chain.clear();
    if (count != nullptr && *count > table.unitCount)
      return false;  // more units than the file has
    std::uint32_t s = start;
    while (count != nullptr ? chain.size() < *count : s != kEndOfChain) {
      if (!Claim(table, s) || s >= table.next.size())
        return false;
      chain.push_back(s);
      s = table.next[s];
    }
    return true;
  }

  bool ReadFat() {
    const std::uint8_t* h = image_.data();
    const std::uint32_t fatCount = Get32(h + kFatSectorCount);
    if (fatCount > fat_.unitCount)
      return false;
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(fatCount);
    for (std::size_t i = 0; i < kHeaderDifatCount && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(Get32(h + kHeaderDifat + 4 * i));
    // The rest are listed in the DIFAT chain: each of its sectors ends with the next one's number.
    const std::size_t perSector = sectorSize_ / 4;
    std::vector<std::uint8_t> sector(sectorSize_);
    std::uint32_t difat = Get32(h + kFirstDifatSector);
    while (fatSectors.size() < fatCount) {
      if (!Claim(fat_, difat))
        return false;
      CopySector(difat, sector.data());
      for (std::size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(Get32(sector.data() + 4 * i));
      difat = Get32(sector.data() + 4 * (perSector - 1));
    }
    fat_.next.resize(static_cast<std::size_t>(fatCount) * perSector);
    for (std::size_t i = 0; i < fatSectors.size(); ++i) {
      if (!Claim(fat_, fatSectors[i]))
        return false;
      CopySector(fatSectors[i], sector.data());
      for (std::size_t j = 0; j < perSector; ++j)
        fat_.next[i * perSector + j] = Get32(sector.data() + 4 * j);
    }
    return true;
  }

  bool ReadDirectory() {
    std::vector<std::uint32_t> chain;
    if (!FollowChain(fat_, Get32(image_.data() + kFirstDirectorySector), nullptr, chain) ||
        chain.empty())
      return false;
    const std::size_t perSector = sectorSize_ / kEntrySize;
    document_.entries.resize(chain.size() * perSector);
    std::vector<std::uint8_t> sector(sectorSize_);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      CopySector(chain[i], sector.data());
      for (std::size_t j = 0; j < perSector; ++j)
        std::memcpy(document_.entries[i * perSector + j].raw.data(), sector.data() + j * kEntrySize,
                    kEntrySize);
    }
    return document_.entries[0].Type() == kRootStorage;
  }

  // Walks the tree from the root with a stack of its own (a deep tree must not exhaust the
  // call stack); every link must point at an existing storage or stream not met before.
  bool ReadTree() {
    std::vector<DirectoryEntry>& entries = document_.entries;
    entries[0].reachable = true;
    std::vector<std::uint32_t> pending{Get32(entries[0].raw.data() + kEntryChild)};
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoEntry)
        continue;
      if (id >= entries.size() || entries[id].reachable)
        return false;
      DirectoryEntry& entry = entries[id];
      if (entry.Type() != kStorage && entry.Type() != kStream)
        return false;
      if (Get16(entry.raw.data() + kEntryNameLength) > kMaxNameBytes)
        return false;
      entry.reachable = true;
      pending.push_back(Get32(entry.raw.data() + kEntryLeft));
      pending.push_back(Get32(entry.raw.data() + kEntryRight));
      if (entry.Type() == kStorage)
        pending.push_back(Get32(entry.raw.data() + kEntryChild));
    }
    return true;
  }

  // A version 3 file keeps sizes below 2 GB; some writers left garbage in the upper half of
  // the field, which the format says to ignore.
  std::uint64_t StreamSize(const DirectoryEntry& entry) const {
    const std::uint8_t* field = entry.raw.data() + kEntrySizeField;
    return document_.majorVersion == 3 ? Get32(field) : Get64(field);
  }

  // Reads size bytes from the chain of whole units (each unitSize bytes) of source.
  template <typename CopyUnit>
  static void Gather(const std::vector<std::uint32_t>& chain, std::size_t unitSize,
                     std::uint64_t size, CopyUnit copyUnit, std::vector<std::uint8_t>& out) {
    out.resize(chain.size() * unitSize);
    for (std::size_t i = 0; i < chain.size(); ++i)
      copyUnit(chain[i], out.data() + i * unitSize);
    out.resize(static_cast<std::size_t>(size));
  }

  bool ReadRegularStream(std::uint32_t start, std::uint64_t size, std::vector<std::uint8_t>& out) {
    const std::uint64_t count = (size + sectorSize_ - 1) / sectorSize_;
    std::vector<std::uint32_t> chain;
    if (!FollowChain(fat_, start, &count, chain))
      return false;
    Gather(
        chain, sectorSize_, size,
        [this](std::uint32_t s, std::uint8_t* unit) { CopySector(s, unit); }, out);
    return true;
  }

  // The mini stream (held by the root entry) and the mini FAT; both only when a stream needs
  // them, so that a file without small streams is not refused for a stale mini FAT.
  bool ReadMiniStream() {
    bool needed = false;
    for (const DirectoryEntry& entry : document_.entries)
      needed = needed || (entry.HoldsData() && StreamSize(entry) > 0 &&
                          StreamSize(entry) < kMiniStreamCutoff);
    if (!needed)
      return true;
    const DirectoryEntry& root = document_.entries[0];
    const std::uint64_t size = StreamSize(root);
    if (size > kMaxStreamSize)
      return false;
    // Whole sectors are kept, so that a mini sector at the mini stream's end reads in full.
    const std::uint64_t wholeSectors = (size + sectorSize_ - 1) / sectorSize_ * sectorSize_;
    if (!ReadRegularStream(Get32(root.raw.data() + kEntryStart), wholeSectors, miniStream_))
      return false;
    std::vector<std::uint32_t> chain;
    if (!FollowChain(fat_, Get32(image_.data() + kFirstMiniFatSector), nullptr, chain))
      return false;
    const std::size_t perSector = sectorSize_ / 4;
    mini_.next.resize(chain.size() * perSector);
    std::vector<std::uint8_t> sector(sectorSize_);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      CopySector(chain[i], sector.data());
      for (std::size_t j = 0; j < perSector; ++j)
        mini_.next[i * perSector + j] = Get32(sector.data() + 4 * j);
    }
    mini_.unitCount = static_cast<std::uint32_t>((size + kMiniSectorSize - 1) / kMiniSectorSize);
    mini_.used.assign(mini_.unitCount, false);
    return true;
  }

  bool ReadStreams() {
    for (DirectoryEntry& entry : document_.entries) {
      if (!entry.HoldsData())
        continue;
      const std::uint64_t size = StreamSize(entry);
      const std::uint32_t start = Get32(entry.raw.data() + kEntryStart);
      if (size == 0)
        continue;  // an empty stream has no chain, whatever its start says
      if (size > kMaxStreamSize)
        return false;
      if (size >= kMiniStreamCutoff) {
        if (!ReadRegularStream(start, size, entry.content))
          return false;
        continue;
      }
      const std::uint64_t count = (size + kMiniSectorSize - 1) / kMiniSectorSize;
      std::vector<std::uint32_t> chain;
      if (!FollowChain(mini_, start, &count, chain))
        return false;
      Gather(
          chain, kMiniSectorSize, size,
          [this](std::uint32_t s, std::uint8_t* unit) {
            std::memcpy(unit, miniStream_.data() + static_cast<std::size_t>(s) * kMiniSectorSize,
                        kMiniSectorSize);
          },
          entry.content);
    }
    return true;
  }

  const std::vector<std::uint8_t>& image_;
  Document& document_;
  std::size_t sectorSize_ = 512;
  Table fat_;
  Table mini_;
  std::vector<std::uint8_t> miniStream_;
};

}  // namespace

bool ParseDocument(const std::vector<std::uint8_t>& image, Document& document) {
  document = Document();
  Reader reader(image, document);
  if (reader.Parse())
    return true;
  document = Document();
  return false;
}

}  // namespace platform::compound
