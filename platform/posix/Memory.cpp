#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

}  // namespace

void* AllocateLarge(std::size_t& bytes) {
  if (bytes == 0)
    bytes = 1;
  return IsMapped(bytes) ? Map(bytes) : std::malloc(bytes);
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
    ::munmap(room, bytes);
  else
    std::free(room);
}

}  // namespace platform
