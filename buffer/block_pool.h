// BlockPool hands out the fixed blocks that hold a ChunkBuffer's built
// chunks, and takes them back.
//
// Blocks are BlockBytes long (a power of two) and aligned to their size, so
// the block of any byte inside one is found by rounding its address down. They
// are carved in address order from slabs of 64 blocks obtained from the system
// as they are needed, so a slab's pages are first touched when its blocks are;
// a dropped block goes on a free list and is reused first. The pool owns its
// slabs and frees them when it is destroyed; a block belongs to whoever took it
// until it is given back. The pool counts nothing: the ChunkStore reports every
// block taken and given back to its observer.
//
// Free blocks are poisoned in AddressSanitizer builds, except the link of
// the free list that the block's first bytes hold, so that a read through a
// dropped chunk is reported.
#ifndef REPLAY_BUFFER_BLOCK_POOL_H_
#define REPLAY_BUFFER_BLOCK_POOL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "buffer/chunk.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace replay {

// The block size of a buffer whose merge limit is mergeLimit: twice the
// limit, as a built chunk holds at most mergeLimit bytes and the headroom
// lets a join or a cut reuse the block of the chunk it replaces.
constexpr std::int32_t BlockBytesFor(std::int32_t mergeLimit) {
  return 2 * mergeLimit;
}

// The block size of the programs' buffers.
inline constexpr std::int32_t kBlockBytes = BlockBytesFor(kMaxChunkBytes);

// Slabs are obtained from the system through these two, which hold what the
// pools of every block size share: a slab of `bytes` aligned to `alignment`
// is obtained as operator new obtains memory (the new-handler, when there
// is one, may make room or end the process; without one std::bad_alloc is
// raised).
char* AllocateSlab(std::size_t alignment, std::size_t bytes);
void FreeSlab(char* slab);

template <std::int32_t BlockBytes = kBlockBytes>
class BlockPool {
 public:
  static_assert(BlockBytes >= 16 && (BlockBytes & (BlockBytes - 1)) == 0,
                "blocks are found by rounding down to a power of two");
  static constexpr std::int32_t kBlockBytes = BlockBytes;

  BlockPool() { slabs_.reserve(kInitialSlabCapacity); }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() {
    for (char* slab : slabs_) {
      Unpoison(slab, kSlabBytes);
      FreeSlab(slab);
    }
  }

  // A block of kBlockBytes, aligned to its size; its bytes are unspecified.
  char* Take() {
    char* block = freeList_;
    if (block != nullptr) {
      Unpoison(block, kBlockBytes);
      std::memcpy(&freeList_, block, sizeof freeList_);
      return block;
    }
    if (fresh_ == freshEnd_) [[unlikely]] {
      AddSlab();
    }
    block = fresh_;
    fresh_ += kBlockBytes;
    Unpoison(block, kBlockBytes);
    return block;
  }

  // REQUIRES: block came from Take() and is not used any more.
  void Give(char* block) {
    std::memcpy(block, &freeList_, sizeof freeList_);
    Poison(block + sizeof freeList_, kBlockBytes - sizeof freeList_);
    freeList_ = block;
  }

  // The block that holds the byte at p.
  static char* BlockOf(const char* p) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) &
                                   ~std::uintptr_t{kBlockBytes - 1});
  }

  // Bytes of the slabs obtained from the system.
  std::int64_t slabBytes() const {
    return static_cast<std::int64_t>(slabs_.size() * kSlabBytes);
  }
  // Blocks taken and not given back, found by walking the free list: for
  // checks, not for the hot path.
  std::int64_t CountBlocksInUse() const;

 private:
  static constexpr std::size_t kBlocksPerSlab = 64;
  static constexpr std::size_t kSlabBytes = kBlocksPerSlab * kBlockBytes;
  // Room for the slab list of every recorded trace at the programs' block
  // size (at most 3 slabs), so that it does not grow during a replay.
  static constexpr std::size_t kInitialSlabCapacity = 16;

  [[gnu::noinline]] void AddSlab();

  static void Poison(const char* p, std::size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
  }
  static void Unpoison(const char* p, std::size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
  }

  char* freeList_ = nullptr;
  // The never-used blocks of the newest slab.
  char* fresh_ = nullptr;
  char* freshEnd_ = nullptr;
  std::vector<char*> slabs_;
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <std::int32_t BlockBytes>
std::int64_t BlockPool<BlockBytes>::CountBlocksInUse() const {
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

template <std::int32_t BlockBytes>
void BlockPool<BlockBytes>::AddSlab() {
  slabs_.reserve(slabs_.size() + 1);
  char* slab = AllocateSlab(kBlockBytes, kSlabBytes);
  slabs_.push_back(slab);
  // Its blocks are handed out in address order as they are needed.
  Poison(slab, kSlabBytes);
  fresh_ = slab;
  freshEnd_ = slab + kSlabBytes;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_BLOCK_POOL_H_
