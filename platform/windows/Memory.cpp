#include "platform/Memory.h"

#include <cstdlib>

namespace platform {

// The heap maps large blocks from the system itself.
void* AllocateLarge(std::size_t& bytes) {
  if (bytes == 0)
    bytes = 1;
  return std::malloc(bytes);
}

void* ResizeLarge(void* room, std::size_t& bytes, std::size_t newBytes, std::size_t /*kept*/) {
  void* grown = std::realloc(room, newBytes);
  if (grown != nullptr)
    bytes = newBytes;
  return grown;
}

void FreeLarge(void* room, std::size_t /*bytes*/) {
  std::free(room);
}

void GiveBackSpareRoom() {
  // Every room goes back to the system as soon as it is freed.
}

void PrepareForWriting(void* /*room*/, std::size_t /*bytes*/) {}

}  // namespace platform
