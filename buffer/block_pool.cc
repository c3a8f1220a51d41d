#include "buffer/block_pool.h"

#include <cstdlib>
#include <new>

namespace replay {
namespace {

constexpr std::size_t kBlocksPerSlab = 64;
constexpr std::size_t kSlabBytes = kBlocksPerSlab * kBlockBytes;

// Room for the slab list of every recorded trace (at most 3 slabs), so that
// it does not grow during a replay.
constexpr std::size_t kInitialSlabCapacity = 16;

}  // namespace

BlockPool::BlockPool() { slabs_.reserve(kInitialSlabCapacity); }

BlockPool::~BlockPool() {
  for (char* slab : slabs_) {
    Unpoison(slab, kSlabBytes);
    std::free(slab);
  }
}

std::int64_t BlockPool::slabBytes() const {
  return static_cast<std::int64_t>(slabs_.size() * kSlabBytes);
}

std::int64_t BlockPool::CountBlocksInUse() const {
  if (slabs_.empty()) return 0;
  // Every slab but the newest is carved whole.
  std::int64_t carved =
      static_cast<std::int64_t>((slabs_.size() - 1) * kBlocksPerSlab) +
      (fresh_ - slabs_.back()) / kBlockBytes;
  for (const char* block = freeList_; block != nullptr;) {
    --carved;
    char* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    block = next;
  }
  return carved;
}

void BlockPool::AddSlab() {
  slabs_.reserve(slabs_.size() + 1);
  // No memory is handled as operator new handles it: the new-handler, when
  // there is one, may make room or end the process; without one the pool
  // raises std::bad_alloc.
  void* memory = nullptr;
  while ((memory = std::aligned_alloc(kBlockBytes, kSlabBytes)) == nullptr) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  char* slab = static_cast<char*>(memory);
  slabs_.push_back(slab);
  // Its blocks are handed out in address order as they are needed.
  Poison(slab, kSlabBytes);
  fresh_ = slab;
  freshEnd_ = slab + kSlabBytes;
}

}  // namespace replay
