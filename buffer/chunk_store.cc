#include "buffer/chunk_store.h"

#include <cstdlib>
#include <new>

namespace replay {
namespace {

// Blocks are carved from slabs aligned to the block size, so the block of a
// chunk is found by rounding its address down.
constexpr std::size_t kBlocksPerSlab = 64;
constexpr std::size_t kSlabBytes = kBlocksPerSlab * ChunkStore::kBlockBytes;

// Room for the slab list of every recorded trace (at most 3 slabs), so that
// it does not grow during a replay.
constexpr std::size_t kInitialSlabCapacity = 16;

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

ChunkStore::ChunkStore() { slabs_.reserve(kInitialSlabCapacity); }

void ChunkStore::AddSlab() {
  slabs_.reserve(slabs_.size() + 1);
  void* memory = std::aligned_alloc(kBlockBytes, kSlabBytes);
  if (memory == nullptr) throw std::bad_alloc();
  char* slab = static_cast<char*>(memory);
  slabs_.push_back(slab);
  // Its blocks are handed out in address order as they are needed.
  Poison(slab, kSlabBytes);
  fresh_ = slab;
  freshEnd_ = slab + kSlabBytes;
}

}  // namespace replay
