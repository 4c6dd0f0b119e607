#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

// Under the address sanitizer all room comes from the heap, where the sanitizer sees its use.
#if defined(__SANITIZE_ADDRESS__)
#define CVNVF_LARGE_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVNVF_LARGE_FROM_HEAP 1
#endif
#endif

// Huge pages are not asked for (MADV_HUGEPAGE): on a virtual machine that hands freed 2 MB
// blocks back to its host, touching a fresh huge page was measured to cost several times what
// its 512 small pages cost, and varied by a factor of ten from run to run.

namespace platform {

namespace {

constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
#if defined(CVNVF_LARGE_FROM_HEAP)
constexpr bool kAllFromHeap = true;
#else
constexpr bool kAllFromHeap = false;
#endif

bool IsMapped(std::size_t bytes) {
  return !kAllFromHeap && bytes >= kMappedFrom;
}

// bytes rounded up to whole pages; 0 when that overflows.
std::size_t WholePages(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (bytes > SIZE_MAX - page)
    return 0;
  return (bytes + page - 1) / page * page;
}

void* Map(std::size_t& bytes) {
  const std::size_t size = WholePages(bytes);
  if (size == 0)
    return nullptr;
  void* region = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED)
    return nullptr;
  bytes = size;
  return region;
}

// The mapped room a thread gave back last, kept for its next request: the files of a run follow
// each other, and the next one's room then costs no page faults. It goes with its thread.
class SpareRoom {
 public:
  SpareRoom() = default;
  SpareRoom(const SpareRoom&) = delete;
  SpareRoom& operator=(const SpareRoom&) = delete;
  ~SpareRoom() { Release(); }

  // The spare room when it holds at least bytes (bytes becomes its size), or null.
  void* Take(std::size_t& bytes) {
    if (room_ == nullptr || bytes_ < bytes)
      return nullptr;
    bytes = bytes_;
    return std::exchange(room_, nullptr);
  }
  void Release() {
    if (room_ != nullptr)
      ::munmap(room_, bytes_);
    room_ = nullptr;
    bytes_ = 0;
  }
  // Keeps the larger of room and the spare one; the other is unmapped.
  void Give(void* room, std::size_t bytes) {
    if (room_ != nullptr && bytes_ >= bytes) {
      ::munmap(room, bytes);
      return;
    }
    if (room_ != nullptr)
      ::munmap(room_, bytes_);
    room_ = room;
    bytes_ = bytes;
  }

 private:
  void* room_ = nullptr;
  std::size_t bytes_ = 0;
};

thread_local SpareRoom tSpare;

}  // namespace

void* AllocateLarge(std::size_t& bytes) {
  if (bytes == 0)
    bytes = 1;
  if (!IsMapped(bytes))
    return std::malloc(bytes);
  if (void* spare = tSpare.Take(bytes))
    return spare;
  return Map(bytes);
}

void* ResizeLarge(void* room, std::size_t& bytes, std::size_t newBytes, std::size_t kept) {
  if (!IsMapped(bytes) && !IsMapped(newBytes)) {
    void* grown = std::realloc(room, newBytes);
    if (grown != nullptr)
      bytes = newBytes;
    return grown;
  }
#if defined(__linux__)
  if (IsMapped(bytes)) {
    // The pages move to the new place as they are, written ones included: nothing is copied.
    const std::size_t size = WholePages(newBytes);
    if (size == 0)
      return nullptr;
    void* moved = ::mremap(room, bytes, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
      return nullptr;
    bytes = size;
    return moved;
  }
#endif
  std::size_t given = newBytes;
  void* grown = AllocateLarge(given);
  if (grown == nullptr)
    return nullptr;
  if (kept > 0)
    std::memcpy(grown, room, kept);
  FreeLarge(room, bytes);
  bytes = given;
  return grown;
}

void FreeLarge(void* room, std::size_t bytes) {
  if (room == nullptr)
    return;
  if (IsMapped(bytes))
    tSpare.Give(room, bytes);
  else
    std::free(room);
}

void GiveBackSpareRoom() {
  tSpare.Release();
}

void PrepareForWriting(void* room, std::size_t bytes) {
  // One byte written in each page: a 200 MB file read by 15 threads took a quarter less time.
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  volatile char* const bytesAt = static_cast<char*>(room);
  for (std::size_t at = 0; at < bytes; at += page)
    bytesAt[at] = 0;
}

}  // namespace platform
