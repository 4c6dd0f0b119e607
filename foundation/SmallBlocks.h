// SmallBlocks: memory for the many small objects of a conversion (string representations, tree
// nodes). A block of up to kLargestSmallBlock bytes is cut from a large slab and, once freed,
// waits in a free list of the thread that freed it for the next request of its size, so that
// taking and returning one costs a few instructions and no lock. Slabs stay for the rest of the
// run: memory of freed blocks is reused, never handed back, so the run holds as much as its
// largest moment needed. A larger request is passed to the heap.
//
// A block may be freed on another thread than the one that took it. In builds with the address
// sanitizer every block comes from the heap, so that the sanitizer sees each one's use and leak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

inline constexpr std::size_t kLargestSmallBlock = 256;

#if defined(__SANITIZE_ADDRESS__)
#define CVNVF_SMALL_BLOCKS_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVNVF_SMALL_BLOCKS_FROM_HEAP 1
#endif
#endif

#if defined(CVNVF_SMALL_BLOCKS_FROM_HEAP)
inline constexpr bool kSmallBlocksFromHeap = true;
#else
inline constexpr bool kSmallBlocksFromHeap = false;
#endif

// Room for bytes bytes, aligned for any object of that size up to 8 bytes alignment; null when
// memory cannot be had.
void* AllocateSmallBlock(std::size_t bytes);
// Gives back a block taken with the same byte count.
void FreeSmallBlock(void* block, std::size_t bytes);

// A small block for an object of a class whose operator new takes its room from small blocks;
// throws std::bad_alloc, as an operator new must, when memory cannot be had.
inline void* NewSmallBlockObject(std::size_t bytes) {
  void* block = AllocateSmallBlock(bytes);
  if (block == nullptr)
    throw std::bad_alloc();
  return block;
}
// Hands the calling thread's free blocks to a store that every thread takes from. A thread that
// ends calls it first, so that its free blocks serve the threads that go on.
void ReleaseThreadSmallBlocks();

// Free blocks carried from one thread to another: a thread that frees a tree on behalf of another
// hands the blocks back to that one, whose next tree then takes them as if it had freed them
// itself (through the shared store, any thread might take them, and the owner would cut fresh
// slabs meanwhile). Whatever it holds when it is destroyed goes to the shared store.
class HandedSmallBlocks {
 public:
  HandedSmallBlocks() = default;
  HandedSmallBlocks(const HandedSmallBlocks&) = delete;
  HandedSmallBlocks& operator=(const HandedSmallBlocks&) = delete;
  ~HandedSmallBlocks();

  // Takes every free block of the calling thread.
  void TakeFromThisThread();
  // Adds what it holds to the calling thread's free blocks.
  void GiveToThisThread();
  // The same for the blocks of one size class (see AllocateSmallBlock) alone; false when it
  // holds none of that size. Empty tells whether anything is left.
  bool GiveSizeToThisThread(std::size_t sizeClass);
  bool Empty() const;
  bool HoldsSize(std::size_t sizeClass) const { return first_[sizeClass] != nullptr; }
  static constexpr std::size_t SizeClasses() { return kClasses; }

 private:
  static constexpr std::size_t kClasses = kLargestSmallBlock / 8;
  void* first_[kClasses] = {};
  [[maybe_unused]] void* last_[kClasses] = {};  // unused where small blocks come from the heap
};

// Free blocks put aside for threads that work beside the one that freed them: a tree read in
// pieces takes its blocks on several threads, and were the blocks freed with it all handed back
// to one thread, the others would cut fresh slabs for the next such tree. Up to 256 sets are
// kept; one put aside beyond them goes to the shared store.
void PutAsideSmallBlocks(std::unique_ptr<HandedSmallBlocks> blocks);
// A set put aside, or null.
std::unique_ptr<HandedSmallBlocks> TakeAsideSmallBlocks();

// An allocator for standard containers whose room is usually small (the item list of a block,
// the lines of a code block): their memory comes from small blocks too.
template <typename T>
struct SmallBlockAllocator {
  using value_type = T;

  SmallBlockAllocator() = default;
  template <typename U>
  SmallBlockAllocator(const SmallBlockAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    static_assert(alignof(T) <= 8, "small blocks are aligned for 8 bytes");
    if (count > SIZE_MAX / sizeof(T))
      throw std::bad_alloc();
    return static_cast<T*>(NewSmallBlockObject(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) { FreeSmallBlock(block, count * sizeof(T)); }

  template <typename U>
  bool operator==(const SmallBlockAllocator<U>&) const {
    return true;
  }
};
