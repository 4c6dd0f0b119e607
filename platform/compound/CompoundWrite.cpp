// Writing a compound file in a fresh layout. The directory keeps every entry at its index with
// its tree links, so no name is compared or moved; only the sectors are laid out anew, in this
// order: the FAT, the DIFAT, the directory, the mini FAT, the mini stream, then every stream of
// 4096 bytes or more in the order of its entry. Each chain is contiguous.
#include <algorithm>
#include <cstring>

#include "platform/compound/CompoundFormat.h"

namespace platform::compound {
namespace {

std::uint64_t UnitsFor(std::uint64_t size, std::uint64_t unit) {
  return (size + unit - 1) / unit;
}

bool InMiniStream(const DirectoryEntry& entry) {
  return entry.content.size() < kMiniStreamCutoff;
}

// Collects bytes into whole buffers before they go to the sink.
class BufferedSink {
 public:
  explicit BufferedSink(ByteSink& sink) : sink_(sink) { buffer_.reserve(kCapacity); }

  void Put(const void* data, std::size_t size) {
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0 && ok_) {
      const std::size_t n = std::min(size, kCapacity - buffer_.size());
      buffer_.insert(buffer_.end(), bytes, bytes + n);
      bytes += n;
      size -= n;
      if (buffer_.size() == kCapacity)
        Flush();
    }
  }
  void Put32(std::uint32_t value) {
    std::uint8_t bytes[4];
    compound::Put32(bytes, value);
    Put(bytes, 4);
  }
  void Zeros(std::size_t count) {
    static const std::uint8_t zeros[512] = {};
    while (count > 0) {
      const std::size_t n = std::min(count, sizeof zeros);
      Put(zeros, n);
      count -= n;
    }
  }
  // Pads with zeros up to the next multiple of unit bytes, counted from the file's start.
  void PadTo(std::size_t unit) {
    Zeros(static_cast<std::size_t>((unit - Written() % unit) % unit));
  }
  bool Finish() {
    Flush();
    return ok_;
  }
  std::uint64_t Written() const { return written_ + buffer_.size(); }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;

  void Flush() {
    if (ok_ && !buffer_.empty())
      ok_ = sink_.Write(buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
  }

  ByteSink& sink_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;  // bytes handed on (the buffer's are added by Written)
  bool ok_ = true;
};

// Where everything goes, in sectors (and mini sectors for the mini streams).
struct Layout {
  std::uint32_t fatSectors = 0;
  std::uint32_t difatSectors = 0;
  std::uint32_t directoryStart = 0, directorySectors = 0;
  std::uint32_t miniFatStart = 0, miniFatSectors = 0;
  std::uint32_t miniStreamStart = 0, miniStreamSectors = 0;
  std::uint64_t miniStreamSize = 0;
  std::uint32_t miniSectors = 0;
  std::vector<std::uint32_t> start;  // per entry: first sector or mini sector
  std::uint32_t totalSectors = 0;
};

bool Plan(const Document& document, Layout& layout) {
  const std::uint64_t sectorSize = document.SectorSize();
  const std::uint64_t perFat = sectorSize / 4;
  layout.start.assign(document.entries.size(), kEndOfChain);

  std::uint64_t miniSectors = 0;
  std::uint64_t streamSectors = 0;
  for (const DirectoryEntry& entry : document.entries) {
    if (!entry.HoldsData() || entry.content.empty())
      continue;
    if (InMiniStream(entry))
      miniSectors += UnitsFor(entry.content.size(), kMiniSectorSize);
    else
      streamSectors += UnitsFor(entry.content.size(), sectorSize);
  }
  const std::uint64_t miniStreamSize = miniSectors * kMiniSectorSize;
  const std::uint64_t directorySectors = UnitsFor(document.entries.size() * kEntrySize, sectorSize);
  const std::uint64_t miniFatSectors = UnitsFor(miniSectors * 4, sectorSize);
  const std::uint64_t miniStreamSectors = UnitsFor(miniStreamSize, sectorSize);
  const std::uint64_t dataSectors =
      directorySectors + miniFatSectors + miniStreamSectors + streamSectors;

  // The FAT must also cover its own sectors and the DIFAT's.
  std::uint64_t fat = UnitsFor(dataSectors, perFat);
  std::uint64_t difat = 0;
  for (;;) {
    difat = fat > kHeaderDifatCount ? UnitsFor(fat - kHeaderDifatCount, perFat - 1) : 0;
    if (fat * perFat >= dataSectors + fat + difat)
      break;
    ++fat;
  }
  const std::uint64_t total = fat + difat + dataSectors;
  if (total >= kMaxRegularSector || miniStreamSize > kMaxStreamSize)
    return false;

  layout.fatSectors = static_cast<std::uint32_t>(fat);
  layout.difatSectors = static_cast<std::uint32_t>(difat);
  layout.directoryStart = layout.fatSectors + layout.difatSectors;
  layout.directorySectors = static_cast<std::uint32_t>(directorySectors);
  layout.miniFatStart = layout.directoryStart + layout.directorySectors;
  layout.miniFatSectors = static_cast<std::uint32_t>(miniFatSectors);
  layout.miniStreamStart = layout.miniFatStart + layout.miniFatSectors;
  layout.miniStreamSectors = static_cast<std::uint32_t>(miniStreamSectors);
  layout.miniStreamSize = miniStreamSize;
  layout.miniSectors = static_cast<std::uint32_t>(miniSectors);
  layout.totalSectors = static_cast<std::uint32_t>(total);

  std::uint32_t nextMini = 0;
  std::uint32_t nextSector = layout.miniStreamStart + layout.miniStreamSectors;
  for (std::size_t i = 0; i < document.entries.size(); ++i) {
    const DirectoryEntry& entry = document.entries[i];
    if (!entry.HoldsData() || entry.content.empty())
      continue;
    if (InMiniStream(entry)) {
      layout.start[i] = nextMini;
      nextMini += static_cast<std::uint32_t>(UnitsFor(entry.content.size(), kMiniSectorSize));
    } else {
      layout.start[i] = nextSector;
      nextSector += static_cast<std::uint32_t>(UnitsFor(entry.content.size(), sectorSize));
    }
  }
  if (layout.miniStreamSectors > 0)
    layout.start[0] = layout.miniStreamStart;
  return true;
}

// Writes the links of a contiguous chain of count units from first.
void PutChain(BufferedSink& out, std::uint32_t first, std::uint64_t count) {
  for (std::uint64_t i = 1; i <= count; ++i)
    out.Put32(i == count ? kEndOfChain : static_cast<std::uint32_t>(first + i));
}

void PutHeader(const Document& document, const Layout& layout, BufferedSink& out) {
  std::array<std::uint8_t, kHeaderSize> h{};
  std::memcpy(h.data(), kSignature, sizeof kSignature);
  std::memcpy(h.data() + kHeaderClassId, document.header.data() + kHeaderClassId, 16);
  std::memcpy(h.data() + kMinorVersion, document.header.data() + kMinorVersion, 2);
  Put16(h.data() + kMajorVersion, static_cast<std::uint16_t>(document.majorVersion));
  Put16(h.data() + kByteOrder, 0xFFFE);
  Put16(h.data() + kSectorShift, document.majorVersion == 4 ? 12 : 9);
  Put16(h.data() + kMiniSectorShift, 6);
  // A version 3 file leaves the directory's sector count at zero.
  Put32(h.data() + kDirectorySectorCount, document.majorVersion == 4 ? layout.directorySectors : 0);
  Put32(h.data() + kFatSectorCount, layout.fatSectors);
  Put32(h.data() + kFirstDirectorySector, layout.directoryStart);
  std::memcpy(h.data() + kTransactionSignature, document.header.data() + kTransactionSignature, 4);
  Put32(h.data() + kMiniStreamCutoffSize, static_cast<std::uint32_t>(kMiniStreamCutoff));
  Put32(h.data() + kFirstMiniFatSector,
        layout.miniFatSectors > 0 ? layout.miniFatStart : kEndOfChain);
  Put32(h.data() + kMiniFatSectorCount, layout.miniFatSectors);
  Put32(h.data() + kFirstDifatSector, layout.difatSectors > 0 ? layout.fatSectors : kEndOfChain);
  Put32(h.data() + kDifatSectorCount, layout.difatSectors);
  for (std::size_t i = 0; i < kHeaderDifatCount; ++i)
    Put32(h.data() + kHeaderDifat + 4 * i,
          i < layout.fatSectors ? static_cast<std::uint32_t>(i) : kFreeSector);
  out.Put(h.data(), h.size());
  out.PadTo(document.SectorSize());  // a version 4 header fills a 4096-byte sector
}

void PutFat(const Document& document, const Layout& layout, BufferedSink& out) {
  const std::uint64_t sectorSize = document.SectorSize();
  for (std::uint32_t i = 0; i < layout.fatSectors; ++i)
    out.Put32(kFatSector);
  for (std::uint32_t i = 0; i < layout.difatSectors; ++i)
    out.Put32(kDifatSector);
  PutChain(out, layout.directoryStart, layout.directorySectors);
  PutChain(out, layout.miniFatStart, layout.miniFatSectors);
  PutChain(out, layout.miniStreamStart, layout.miniStreamSectors);
  for (std::size_t i = 0; i < document.entries.size(); ++i) {
    const DirectoryEntry& entry = document.entries[i];
    if (entry.HoldsData() && !InMiniStream(entry))
      PutChain(out, layout.start[i], UnitsFor(entry.content.size(), sectorSize));
  }
  const std::uint64_t unused =
      static_cast<std::uint64_t>(layout.fatSectors) * (sectorSize / 4) - layout.totalSectors;
  for (std::uint64_t i = 0; i < unused; ++i)
    out.Put32(kFreeSector);
}

// The FAT sectors past the header's 109, each DIFAT sector ending with the next one's number.
void PutDifat(const Document& document, const Layout& layout, BufferedSink& out) {
  const std::uint32_t perSector = static_cast<std::uint32_t>(document.SectorSize() / 4) - 1;
  std::uint32_t fatSector = kHeaderDifatCount;
  for (std::uint32_t d = 0; d < layout.difatSectors; ++d) {
    for (std::uint32_t i = 0; i < perSector; ++i, ++fatSector)
      out.Put32(fatSector < layout.fatSectors ? fatSector : kFreeSector);
    out.Put32(d + 1 < layout.difatSectors ? layout.fatSectors + d + 1 : kEndOfChain);
  }
}

void PutDirectory(const Document& document, const Layout& layout, BufferedSink& out) {
  for (std::size_t i = 0; i < document.entries.size(); ++i) {
    const DirectoryEntry& entry = document.entries[i];
    std::array<std::uint8_t, kEntrySize> raw = entry.raw;
    const bool isRoot = i == 0;
    if (isRoot || entry.Type() == kStream) {
      // A stream not reached from the root has no data any reader could find; it is kept
      // empty rather than pointing at sectors that no longer hold it.
      const std::uint64_t size =
          isRoot ? layout.miniStreamSize : (entry.HoldsData() ? entry.content.size() : 0);
      Put32(raw.data() + kEntryStart, size > 0 ? layout.start[i] : kEndOfChain);
      Put64(raw.data() + kEntrySizeField, size);
    }
    out.Put(raw.data(), raw.size());
  }
  out.PadTo(document.SectorSize());
}

void PutMiniFat(const Document& document, const Layout& layout, BufferedSink& out) {
  for (std::size_t i = 0; i < document.entries.size(); ++i) {
    const DirectoryEntry& entry = document.entries[i];
    if (entry.HoldsData() && !entry.content.empty() && InMiniStream(entry))
      PutChain(out, layout.start[i], UnitsFor(entry.content.size(), kMiniSectorSize));
  }
  const std::uint64_t perSector = document.SectorSize() / 4;
  for (std::uint64_t i = layout.miniSectors; i < layout.miniFatSectors * perSector; ++i)
    out.Put32(kFreeSector);
}

void PutStreams(const Document& document, bool mini, BufferedSink& out) {
  for (const DirectoryEntry& entry : document.entries) {
    if (!entry.HoldsData() || entry.content.empty() || InMiniStream(entry) != mini)
      continue;
    out.Put(entry.content.data(), entry.content.size());
    out.PadTo(mini ? kMiniSectorSize : document.SectorSize());
  }
  out.PadTo(document.SectorSize());
}

}  // namespace

bool WriteDocument(const Document& document, ByteSink& sink) {
  Layout layout;
  if (document.entries.empty() || !Plan(document, layout))
    return false;
  BufferedSink out(sink);
  PutHeader(document, layout, out);
  PutFat(document, layout, out);
  PutDifat(document, layout, out);
  PutDirectory(document, layout, out);
  PutMiniFat(document, layout, out);
  PutStreams(document, true, out);
  PutStreams(document, false, out);
  return out.Finish();
}

}  // namespace platform::compound
