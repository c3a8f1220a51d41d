#include "buffer/chunk_store.h"

#include <cstdlib>
#include <new>

namespace replay {
namespace {

// Blocks are carved from slabs aligned to the block size, so the block of a
// chunk is found by rounding its address down.
constexpr std::size_t kBlocksPerSlab = 64;
constexpr std::size_t kSlabBytes = kBlocksPerSlab * ChunkStore::kBlockBytes;

}  // namespace

ChunkStore::~ChunkStore() {
  for (char* slab : slabs_) {
    Unpoison(slab, kSlabBytes);
    std::free(slab);
  }
}

std::int64_t ChunkStore::slabBytes() const {
  return static_cast<std::int64_t>(slabs_.size() * kSlabBytes);
}

void ChunkStore::AddSlab() {
  slabs_.reserve(slabs_.size() + 1);
  void* memory = std::aligned_alloc(kBlockBytes, kSlabBytes);
  if (memory == nullptr) throw std::bad_alloc();
  char* slab = static_cast<char*>(memory);
  slabs_.push_back(slab);
  // Thread the new blocks onto the free list, first block first.
  for (std::size_t i = kBlocksPerSlab; i-- > 0;) {
    char* block = slab + i * kBlockBytes;
    std::memcpy(block, &freeList_, sizeof freeList_);
    Poison(block + sizeof freeList_, kBlockBytes - sizeof freeList_);
    freeList_ = block;
  }
}

}  // namespace replay
