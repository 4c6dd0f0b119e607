#include "foundation/SmallBlocks.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The shares of a freed tree and what the threads of its reading left, with room to spare: a set
// beyond them goes to the shared store, where the first thread to run short of a size takes all
// of that size.
constexpr std::size_t kAsideSets = 256;

struct AsideStore {
  std::mutex lock;
  std::vector<std::unique_ptr<HandedSmallBlocks>> sets;
};

// How many sets put aside hold blocks of each size: a thread whose list of a size is empty
// looks at the sets only when one does, without the guard.
std::atomic<int> gAsideHolding[HandedSmallBlocks::SizeClasses()] = {};

void CountAside(const HandedSmallBlocks& set, int change) {
  for (std::size_t c = 0; c < HandedSmallBlocks::SizeClasses(); ++c) {
    if (set.HoldsSize(c))
      gAsideHolding[c].fetch_add(change, std::memory_order_relaxed);
  }
}

AsideStore& Aside() {
  static AsideStore* store = new AsideStore;  // lives until the run ends, like the slabs
  return *store;
}

}  // namespace

void PutAsideSmallBlocks(std::unique_ptr<HandedSmallBlocks> blocks) {
  AsideStore& store = Aside();
  const std::lock_guard<std::mutex> guard(store.lock);
  if (store.sets.size() < kAsideSets) {
    CountAside(*blocks, 1);
    store.sets.push_back(std::move(blocks));
  }
}  // a set beyond them is destroyed here: its blocks go to the shared store

std::unique_ptr<HandedSmallBlocks> TakeAsideSmallBlocks() {
  AsideStore& store = Aside();
  const std::lock_guard<std::mutex> guard(store.lock);
  if (store.sets.empty())
    return nullptr;
  std::unique_ptr<HandedSmallBlocks> blocks = std::move(store.sets.back());
  store.sets.pop_back();
  CountAside(*blocks, -1);
  return blocks;
}

#if defined(CVNVF_SMALL_BLOCKS_FROM_HEAP)

void* AllocateSmallBlock(std::size_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void FreeSmallBlock(void* block, std::size_t /*bytes*/) {
  std::free(block);
}

void ReleaseThreadSmallBlocks() {}

HandedSmallBlocks::~HandedSmallBlocks() = default;

void HandedSmallBlocks::TakeFromThisThread() {}

bool HandedSmallBlocks::Empty() const {
  return true;
}

bool HandedSmallBlocks::GiveSizeToThisThread(std::size_t /*sizeClass*/) {
  return false;
}

void HandedSmallBlocks::GiveToThisThread() {}

#else

namespace {

constexpr std::size_t kGranule = 8;
constexpr std::size_t kClasses = kLargestSmallBlock / kGranule;
constexpr std::size_t kSlabBytes = 256 * 1024;

// A free block holds the link to the next free block of its size.
struct FreeBlock {
  FreeBlock* next;
};

std::size_t ClassOf(std::size_t bytes) {
  return bytes == 0 ? 0 : (bytes - 1) / kGranule;
}

// The unused rest of a slab that a thread left: its first bytes say where it ends and link it
// to the rest left before it.
struct SlabRest {
  SlabRest* next;
  char* limit;
};

// What the threads share: the slabs (kept reachable until the run ends), the rests of slabs and
// the free blocks of threads that have ended. A thread looks at the shared lists only when its
// own list of a size is empty and the count says there is something to take.

struct SharedStore {
  std::mutex lock;
  void* slabs = nullptr;      // each slab begins with the link to the slab made before it
  SlabRest* rests = nullptr;  // rests of slabs left by threads that ended, taken before new slabs
  FreeBlock* free[kClasses] = {};
  FreeBlock* last[kClasses] = {};  // the last block of each list, valid while it holds blocks
};

// How many of the shared free lists hold blocks. A request whose own list is empty reads it
// before it goes to the shared store: on a fresh slab that is every request, so it is a plain
// global, read without a call or a guard.
constinit std::atomic<int> gSharedListsInUse{0};

SharedStore& Shared() {
  static SharedStore* store = new SharedStore;  // lives until the run ends, like the slabs
  return *store;
}

// Trivially destructible, so that no thread-exit destructor is needed.
struct ThreadBlocks {
  FreeBlock* free[kClasses];
  // The last block of each list, valid while it holds blocks: a thread that hands over the
  // millions of blocks of a freed tree links its lists to the shared ones without walking them.
  FreeBlock* last[kClasses];
  char* cursor;  // the unused rest of this thread's current slab
  char* limit;
};

constinit thread_local ThreadBlocks tBlocks{};

// Gives the calling thread the blocks of one size from a set put aside; false when no set holds
// any. A set emptied so goes.
bool TakeAsideSize(std::size_t sizeClass) {
  if (gAsideHolding[sizeClass].load(std::memory_order_relaxed) == 0)
    return false;
  AsideStore& store = Aside();
  const std::lock_guard<std::mutex> guard(store.lock);
  for (std::size_t i = store.sets.size(); i-- > 0;) {
    if (!store.sets[i]->GiveSizeToThisThread(sizeClass))
      continue;
    gAsideHolding[sizeClass].fetch_sub(1, std::memory_order_relaxed);
    if (store.sets[i]->Empty())
      store.sets.erase(store.sets.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

FreeBlock* TakeShared(std::size_t sizeClass) {
  SharedStore& store = Shared();
  const std::lock_guard<std::mutex> guard(store.lock);
  FreeBlock* list = store.free[sizeClass];
  if (list != nullptr) {
    store.free[sizeClass] = nullptr;
    tBlocks.last[sizeClass] = store.last[sizeClass];
    gSharedListsInUse.fetch_sub(1, std::memory_order_relaxed);
  }
  return list;
}

// Worth keeping when a thread leaves it: larger than any block, and than what its link takes.
constexpr std::size_t kLeastRest = 4096;

bool NewSlab() {
  SharedStore& store = Shared();
  {
    const std::lock_guard<std::mutex> guard(store.lock);
    if (SlabRest* rest = store.rests; rest != nullptr) {
      store.rests = rest->next;
      tBlocks.cursor = reinterpret_cast<char*>(rest);
      tBlocks.limit = rest->limit;
      return true;
    }
  }
  void* slab = std::malloc(kSlabBytes);
  if (slab == nullptr)
    return false;
  {
    const std::lock_guard<std::mutex> guard(store.lock);
    *static_cast<void**>(slab) = store.slabs;
    store.slabs = slab;
  }
  tBlocks.cursor = static_cast<char*>(slab) + kGranule;
  tBlocks.limit = static_cast<char*>(slab) + kSlabBytes;
  return true;
}

}  // namespace

void* AllocateSmallBlock(std::size_t bytes) {
  if (bytes > kLargestSmallBlock)
    return std::malloc(bytes);
  const std::size_t sizeClass = ClassOf(bytes);
  FreeBlock*& list = tBlocks.free[sizeClass];
  if (list == nullptr && gSharedListsInUse.load(std::memory_order_relaxed) != 0)
    list = TakeShared(sizeClass);
  // Blocks put aside by the freeing of a tree read in pieces come before the slab: the threads
  // that read the next such tree each run short at their own time, and one that cut fresh slabs
  // while the blocks lay aside would grow the memory with every file.
  if (list == nullptr)
    TakeAsideSize(sizeClass);
  if (list != nullptr) {
    FreeBlock* block = list;
    list = block->next;
    // The next block of this size is asked for soon, and after a whole tree has gone the list
    // runs through memory in no useful order: its link and first bytes are fetched meanwhile,
    // instead of stalling that request.
    if (list != nullptr)
      __builtin_prefetch(list, 1);
    return block;
  }
  const std::size_t rounded = (sizeClass + 1) * kGranule;
  if (static_cast<std::size_t>(tBlocks.limit - tBlocks.cursor) < rounded && !NewSlab())
    return nullptr;
  void* block = tBlocks.cursor;
  tBlocks.cursor += rounded;
  return block;
}

void FreeSmallBlock(void* block, std::size_t bytes) {
  if (block == nullptr)
    return;
  if (bytes > kLargestSmallBlock) {
    std::free(block);
    return;
  }
  const std::size_t sizeClass = ClassOf(bytes);
  FreeBlock*& list = tBlocks.free[sizeClass];
  auto* freed = static_cast<FreeBlock*>(block);
  if (list == nullptr)
    tBlocks.last[sizeClass] = freed;
  freed->next = list;
  list = freed;
}

void ReleaseThreadSmallBlocks() {
  SharedStore& store = Shared();
  const std::lock_guard<std::mutex> guard(store.lock);
  for (std::size_t c = 0; c < kClasses; ++c) {
    FreeBlock* list = tBlocks.free[c];
    if (list == nullptr)
      continue;
    tBlocks.free[c] = nullptr;
    if (store.free[c] == nullptr) {
      gSharedListsInUse.fetch_add(1, std::memory_order_relaxed);
      store.last[c] = tBlocks.last[c];
    }
    tBlocks.last[c]->next = store.free[c];
    store.free[c] = list;
  }
  // The rest of the current slab goes to the next thread that needs a slab: threads that each
  // read a piece of a large file end after every file, and would otherwise leave up to a slab
  // each time.
  if (static_cast<std::size_t>(tBlocks.limit - tBlocks.cursor) >= kLeastRest) {
    auto* rest = reinterpret_cast<SlabRest*>(tBlocks.cursor);
    rest->limit = tBlocks.limit;
    rest->next = store.rests;
    store.rests = rest;
  }
  tBlocks.cursor = tBlocks.limit = nullptr;
}

HandedSmallBlocks::~HandedSmallBlocks() {
  bool any = false;
  for (void* first : first_)
    any = any || first != nullptr;
  if (!any)
    return;
  SharedStore& store = Shared();
  const std::lock_guard<std::mutex> guard(store.lock);
  for (std::size_t c = 0; c < kClasses; ++c) {
    auto* first = static_cast<FreeBlock*>(first_[c]);
    if (first == nullptr)
      continue;
    if (store.free[c] == nullptr) {
      gSharedListsInUse.fetch_add(1, std::memory_order_relaxed);
      store.last[c] = static_cast<FreeBlock*>(last_[c]);
    }
    static_cast<FreeBlock*>(last_[c])->next = store.free[c];
    store.free[c] = first;
  }
}

void HandedSmallBlocks::TakeFromThisThread() {
  static_assert(kClasses == ::kClasses);
  for (std::size_t c = 0; c < kClasses; ++c) {
    FreeBlock* list = tBlocks.free[c];
    if (list == nullptr)
      continue;
    tBlocks.free[c] = nullptr;
    auto* last = static_cast<FreeBlock*>(last_[c]);
    if (first_[c] == nullptr)
      last = tBlocks.last[c];
    else
      tBlocks.last[c]->next = static_cast<FreeBlock*>(first_[c]);
    first_[c] = list;
    last_[c] = last;
  }
}

bool HandedSmallBlocks::Empty() const {
  for (void* first : first_) {
    if (first != nullptr)
      return false;
  }
  return true;
}

bool HandedSmallBlocks::GiveSizeToThisThread(std::size_t sizeClass) {
  auto* first = static_cast<FreeBlock*>(first_[sizeClass]);
  if (first == nullptr)
    return false;
  auto* last = static_cast<FreeBlock*>(last_[sizeClass]);
  first_[sizeClass] = last_[sizeClass] = nullptr;
  FreeBlock*& list = tBlocks.free[sizeClass];
  if (list == nullptr)
    tBlocks.last[sizeClass] = last;
  last->next = list;
  list = first;
  return true;
}

void HandedSmallBlocks::GiveToThisThread() {
  for (std::size_t c = 0; c < kClasses; ++c)
    GiveSizeToThisThread(c);
}

#endif
