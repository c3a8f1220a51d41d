// The allocation functions of replay-bench, which count while a count is
// open (heap_counter.h). They take their memory from the C library's
// allocator through its __libc_ entry points, which glibc exports for
// allocators that wrap it. This file is compiled with -fno-builtin, so that
// the compiler does not turn the calls below into calls of the functions
// being defined.
#include "bench/heap/heap_counter.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(std::size_t bytes) noexcept;
void* __libc_calloc(std::size_t count, std::size_t bytes) noexcept;
void* __libc_realloc(void* block, std::size_t bytes) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t bytes) noexcept;
void __libc_free(void* block) noexcept;
}

namespace replay::bench {
namespace {

// The blocks handed out while a count is open, by address: open addressing
// with linear probing, and deletion that moves the following entries back
// (no tombstones), so that a long count of short-lived blocks does not
// clog it. 2^20 entries of 16 bytes, untouched until a count uses them.
class BlockTable {
 public:
  // False when the table is too full to take another block.
  bool Insert(std::uintptr_t key, std::size_t bytes, std::size_t& replaced) {
    replaced = 0;
    std::size_t i = Home(key);
    while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & kMask;
    if (slots_[i].key == key) {
      // A block freed behind the counter's back (by the C library's own
      // calls of its allocator) and handed out again.
      replaced = slots_[i].bytes;
    } else {
      if (used_ == kMaxUsed) return false;
      ++used_;
    }
    slots_[i] = {key, bytes};
    return true;
  }

  // The size of the block at key, which is removed; 0 when it is not there.
  std::size_t Remove(std::uintptr_t key) {
    std::size_t i = Home(key);
    while (slots_[i].key != key) {
      if (slots_[i].key == 0) return 0;
      i = (i + 1) & kMask;
    }
    const std::size_t bytes = slots_[i].bytes;
    // Every entry after i up to the next empty slot that would no longer be
    // found past the hole moves into it.
    std::size_t j = i;
    for (;;) {
      j = (j + 1) & kMask;
      if (slots_[j].key == 0) break;
      const std::size_t home = Home(slots_[j].key);
      const bool reachable =
          i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (reachable) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = {};
    --used_;
    return bytes;
  }

  void Clear() {
    if (used_ == 0) return;
    std::memset(slots_, 0, sizeof slots_);
    used_ = 0;
  }

 private:
  static constexpr int kBits = 20;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  static constexpr std::size_t kMask = kSlots - 1;
  static constexpr std::size_t kMaxUsed = kSlots / 4 * 3;

  static std::size_t Home(std::uintptr_t key) {
    // Blocks are 16-byte aligned; Fibonacci hashing spreads the rest.
    return static_cast<std::size_t>(((key >> 4) * 0x9E3779B97F4A7C15u) >>
                                    (64 - kBits));
  }

  // No member initialisers: the table has a trivial constructor, so the one
  // below is zeroed before the program starts and never initialised again
  // (malloc may be called before any dynamic initialisation), with no
  // constant evaluation of 2^20 slots either.
  struct Slot {
    std::uintptr_t key;
    std::size_t bytes;
  };
  Slot slots_[kSlots];
  std::size_t used_;
};

constinit std::atomic<bool> counting{false};
BlockTable table;  // zeroed: static storage, trivial constructor
constinit std::int64_t held = 0;
constinit std::int64_t most = 0;
constinit bool overflowed = false;

void Record(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  std::size_t replaced = 0;
  if (!table.Insert(reinterpret_cast<std::uintptr_t>(block), bytes, replaced)) {
    overflowed = true;
    return;
  }
  held +=
      static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(replaced);
  if (held > most) most = held;
}

void Forget(void* block) {
  if (block == nullptr) return;
  held -= static_cast<std::int64_t>(
      table.Remove(reinterpret_cast<std::uintptr_t>(block)));
}

bool Counting() { return counting.load(std::memory_order_relaxed); }

std::size_t PageBytes() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void* Aligned(std::size_t alignment, std::size_t bytes) {
  void* block = __libc_memalign(alignment, bytes);
  if (Counting()) [[unlikely]] {
    Record(block, bytes);
  }
  return block;
}

}  // namespace

void OpenHeapCount() {
  table.Clear();
  held = 0;
  most = 0;
  overflowed = false;
  counting.store(true, std::memory_order_relaxed);
}

std::int64_t HeldHeapBytes() { return held; }

std::int64_t CloseHeapCount() {
  counting.store(false, std::memory_order_relaxed);
  return overflowed ? -1 : most;
}

}  // namespace replay::bench

using replay::bench::Aligned;
using replay::bench::Counting;
using replay::bench::Forget;
using replay::bench::PageBytes;
using replay::bench::Record;

extern "C" {

void* malloc(std::size_t bytes) noexcept {
  void* block = __libc_malloc(bytes);
  if (Counting()) [[unlikely]] {
    Record(block, bytes);
  }
  return block;
}

void free(void* block) noexcept {
  if (Counting()) [[unlikely]] {
    Forget(block);
  }
  __libc_free(block);
}

void* calloc(std::size_t count, std::size_t bytes) noexcept {
  void* block = __libc_calloc(count, bytes);
  // A product that overflows gives no block, so it is never recorded.
  if (Counting()) [[unlikely]] {
    Record(block, count * bytes);
  }
  return block;
}

void* realloc(void* old, std::size_t bytes) noexcept {
  void* block = __libc_realloc(old, bytes);
  if (Counting()) [[unlikely]] {
    // A failed realloc leaves the old block as it was; one of 0 bytes frees
    // it and hands out nothing.
    if (block != nullptr || bytes == 0) Forget(old);
    Record(block, bytes);
  }
  return block;
}

void* reallocarray(void* old, std::size_t count, std::size_t bytes) noexcept {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, bytes, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(old, total);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
  return Aligned(alignment, bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) noexcept {
  return Aligned(alignment, bytes);
}

int posix_memalign(void** out, std::size_t alignment,
                   std::size_t bytes) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 ||
      alignment == 0) {
    return EINVAL;
  }
  void* block = Aligned(alignment, bytes);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(std::size_t bytes) noexcept { return Aligned(PageBytes(), bytes); }

void* pvalloc(std::size_t bytes) noexcept {
  const std::size_t page = PageBytes();
  const std::size_t rounded =
      bytes == 0 ? page : (bytes + page - 1) & ~(page - 1);
  if (rounded < bytes) {
    errno = ENOMEM;
    return nullptr;
  }
  return Aligned(page, rounded);
}

}  // extern "C"
