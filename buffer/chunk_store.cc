#include "buffer/chunk_store.h"

#include <cassert>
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
  // No memory is handled as operator new handles it: the new-handler, when
  // there is one, may make room or end the process; without one the store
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

void ChunkStore::PlaceGap(Chunk& c, ChunkGap& gap, std::int32_t k,
                          std::int32_t n) {
  if (gap.open() && gap.bytes < n) c = CloseGap(c, gap);
  char* data = const_cast<char*>(c.data);
  if (gap.open()) {
    if (k < gap.at) {
      MoveBytes(data + k + gap.bytes, data + k, gap.at - k);
    } else {
      MoveBytes(data + gap.at, data + gap.at + gap.bytes, k - gap.at);
    }
    gap.at = k;
    return;
  }
  // Move the bytes after k to the end of the block, or the bytes before k
  // to its start, whichever are fewer. The block's free bytes number at
  // least kMaxChunkBytes + n, so one side has room for n.
  const std::int32_t suffix = c.size - k;
  const std::int32_t after = RoomAfter(c);
  const std::int32_t before = RoomBefore(c);
  assert(after >= n || before >= n);
  if (after >= n && (before < n || suffix <= k)) {
    MoveBytes(data + k + after, data + k, suffix);
    gap = ChunkGap{k, after};
  } else {
    MoveBytes(data - before, data, k);
    c.data = data - before;
    gap = ChunkGap{k, before};
  }
}

}  // namespace replay
