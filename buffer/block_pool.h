// BlockPool hands out the fixed blocks that hold a ChunkBuffer's built
// chunks, and takes them back.
//
// Blocks are kBlockBytes long and aligned to their size, so the block of any
// byte inside one is found by rounding its address down. They are carved in
// address order from slabs of 64 blocks obtained from the system as they are
// needed, so a slab's pages are first touched when its blocks are; a dropped
// block goes on a free list and is reused first. The pool owns its slabs and
// frees them when it is destroyed; a block belongs to whoever took it until
// it is given back. The pool counts nothing: the ChunkStore reports every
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

// Twice the merge limit: a built chunk holds at most kMaxChunkBytes bytes,
// and the headroom lets a join or a cut reuse the block of the chunk it
// replaces.
inline constexpr std::int32_t kBlockBytes = 2 * kMaxChunkBytes;

class BlockPool {
 public:
  BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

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
  std::int64_t slabBytes() const;
  // Blocks taken and not given back, found by walking the free list: for
  // checks, not for the hot path.
  std::int64_t CountBlocksInUse() const;

 private:
  void AddSlab();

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

}  // namespace replay

#endif  // REPLAY_BUFFER_BLOCK_POOL_H_
