// ChunkStore makes, joins, cuts and drops the chunks of one ChunkBuffer.
//
// Every chunk the buffer builds itself holds at most kMaxChunkBytes bytes
// (a join is made only under the merge limit, and a cut of a built chunk is
// smaller than the chunk), so built chunks live in fixed blocks of
// kBlockBytes, twice the merge limit, taken from a free list. A block belongs
// to exactly one chunk. The bytes of the block outside the chunk are free, and
// that headroom lets most joins and cuts happen inside the block of a chunk
// that is being consumed: when the old chunk is dropped in the same step and
// nothing else refers to it, its block becomes the block of its replacement.
// No byte of a live chunk changes.
//
// Chunks over the merge limit are views of patch texts, which outlive the
// buffer; a cut of a view is again a view, so such bytes are never copied.
//
// Every operation that takes a Chunk by value consumes it: the caller must not
// use it afterwards. The store frees all its blocks when it is destroyed.
#ifndef REPLAY_BUFFER_CHUNK_STORE_H_
#define REPLAY_BUFFER_CHUNK_STORE_H_

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "buffer/chunk.h"
#include "failure/failure.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace replay {

// An owned chunk may be held open: its first `at` bytes start at c.data
// and the others follow `bytes` free bytes of its block later. Typing at
// that point then fills the gap, as in a gap buffer, instead of moving the
// bytes after it on every keystroke. A gap of 0 bytes is closed; an open
// gap lies strictly inside its chunk, which is owned. A chunk with an open
// gap is not a view of its bytes: only the operations below take one.
struct ChunkGap {
  std::int32_t at = 0;
  std::int32_t bytes = 0;
  bool open() const { return bytes != 0; }
};

class ChunkStore {
 public:
  static constexpr std::int32_t kBlockBytes = 2 * kMaxChunkBytes;

  ChunkStore();
  ChunkStore(const ChunkStore&) = delete;
  ChunkStore& operator=(const ChunkStore&) = delete;
  ~ChunkStore();

  // A chunk of text's bytes, without copying them.
  // REQUIRES: text outlives the store; text.size() <= INT32_MAX.
  static Chunk View(std::string_view text) {
    return Chunk{text.data(), static_cast<std::int32_t>(text.size()), false};
  }

  // Drops c.
  void Release(Chunk c) {
    if (c.owned) FreeBlock(BlockOf(c));
  }

  // front followed by back. A join with an empty side is the other side.
  // REQUIRES: front.size + back.size <= kMaxChunkBytes.
  Chunk Join(Chunk front, Chunk back);

  // c followed by text, written in c's block just after c's bytes: a join
  // that copies only the text.
  // REQUIRES: c.owned; RoomAfter(c) >= text.size().
  [[gnu::always_inline]] Chunk Append(Chunk c, std::string_view text) {
    assert(c.owned && RoomAfter(c) >= static_cast<std::int32_t>(text.size()));
    const auto tl = static_cast<std::int32_t>(text.size());
    CopyBytes(const_cast<char*>(c.data) + c.size, text.data(), tl);
    c.size += tl;
    return c;
  }

  // text followed by c, written in c's block just before c's bytes: a join
  // that copies only the text.
  // REQUIRES: c.owned; RoomBefore(c) >= text.size().
  [[gnu::always_inline]] Chunk Prepend(std::string_view text, Chunk c) {
    assert(c.owned && RoomBefore(c) >= static_cast<std::int32_t>(text.size()));
    const auto tl = static_cast<std::int32_t>(text.size());
    char* start = const_cast<char*>(c.data) - tl;
    CopyBytes(start, text.data(), tl);
    return Chunk{start, c.size + tl, true};
  }

  // The view c with text inserted before its byte k, copied into a new
  // block. A built chunk takes its text at its gap (InsertAtGap).
  // REQUIRES: !c.owned; 0 < k < c.size;
  //           c.size + text.size() <= kMaxChunkBytes.
  Chunk InsertInto(Chunk c, std::int32_t k, std::string_view text) {
    assert(!c.owned && 0 < k && k < c.size &&
           c.size + static_cast<std::int32_t>(text.size()) <= kMaxChunkBytes);
    return Copy(c.head(k), text, c.tail(k));
  }

  // c, whose gap is `gap`, with text inserted before its byte k; the gap,
  // moved to k and opened there if it was closed or too small, is left just
  // after the text.
  // REQUIRES: c.owned; 0 < k < c.size; c.size + text.size() <= kMaxChunkBytes.
  void InsertAtGap(Chunk& c, ChunkGap& gap, std::int32_t k,
                   std::string_view text);

  // c, whose gap is `gap`, with the gap closed by moving the bytes on its
  // shorter side; gap becomes closed.
  // REQUIRES: gap.open()
  Chunk CloseGap(Chunk c, ChunkGap& gap) {
    assert(gap.open());
    char* data = const_cast<char*>(c.data);
    const std::int32_t rest = c.size - gap.at;
    if (gap.at <= rest) {
      MoveBytes(data + gap.bytes, data, gap.at);
      c.data = data + gap.bytes;
    } else {
      MoveBytes(data + gap.at, data + gap.at + gap.bytes, rest);
    }
    gap = ChunkGap{};
    return c;
  }

  // The first k bytes of c. Raises Subscript unless 0 <= k <= c.size.
  Chunk Prefix(Chunk c, std::int32_t k) {
    CheckBound(c, k);
    if (k == c.size) return c;
    if (k == 0) {
      Release(c);
      return Chunk{};
    }
    c.size = k;
    return c;
  }

  // The bytes of c from k on. Raises Subscript unless 0 <= k <= c.size.
  Chunk Suffix(Chunk c, std::int32_t k) {
    CheckBound(c, k);
    if (k == 0) return c;
    if (k == c.size) {
      Release(c);
      return Chunk{};
    }
    c.data += k;
    c.size -= k;
    return c;
  }

  // Which piece of a cut keeps the block of the chunk being cut; the other
  // one is copied into a new block.
  enum class Keep { kPrefix, kSuffix, kLarger };

  // Cuts c into its first `prefixEnd` bytes and its bytes from `suffixStart`
  // on; the bytes between are dropped. Raises Subscript unless
  // 0 <= prefixEnd <= suffixStart <= c.size.
  std::pair<Chunk, Chunk> Cut(Chunk c, std::int32_t prefixEnd,
                              std::int32_t suffixStart, Keep keep);

  // The pieces of a cut whose smaller piece may still be borrowed.
  enum class Borrowed { kNone, kPrefix, kSuffix };
  struct CutPieces {
    Chunk prefix;  // empty when borrowed is kPrefix
    Chunk suffix;  // empty when borrowed is kSuffix
    Borrowed borrowed = Borrowed::kNone;
    std::string_view borrowedBytes;
  };

  // Cut(c, prefixEnd, suffixStart, Keep::kLarger), except that the piece
  // that cut would copy into a new block is handed back as borrowedBytes,
  // c's own bytes, with `borrowed` naming the piece. They stay valid only
  // until the block of the other piece is next written or dropped: before
  // that the caller joins them (Join copies a view) or passes them to Own.
  // Either way they never become a chunk themselves, and a piece that is
  // about to be joined with a neighbour costs one copy instead of two and
  // no block of its own.
  CutPieces CutBorrowing(Chunk c, std::int32_t prefixEnd,
                         std::int32_t suffixStart);

  // Borrowed bytes as a chunk of their own, copied into a new block.
  // REQUIRES: 1 <= bytes.size() <= kMaxChunkBytes
  Chunk Own(std::string_view bytes) { return Copy(bytes); }

  // Figures for people who study the buffer.
  std::int64_t blocksInUse() const { return blocksInUse_; }
  // Blocks taken from the free list so far.
  std::int64_t blocksAllocated() const { return blocksAllocated_; }
  // Bytes copied or moved into blocks so far.
  std::int64_t bytesCopied() const { return bytesCopied_; }
  // Bytes of the slabs obtained from the system.
  std::int64_t slabBytes() const;

  // Bytes free in the block of the owned chunk c before its bytes.
  static std::int32_t RoomBefore(const Chunk& c) {
    return static_cast<std::int32_t>(c.data - BlockOf(c));
  }
  // Bytes free in the block of the owned chunk c after its bytes.
  static std::int32_t RoomAfter(const Chunk& c) {
    return static_cast<std::int32_t>(BlockEnd(c) - (c.data + c.size));
  }

  // True when c's bytes, with its gap, lie inside one block and respect the
  // size bounds of an owned chunk, and an open gap lies inside the chunk.
  static bool WellFormed(const Chunk& c, const ChunkGap& gap = {}) {
    if (!c.owned) return c.size >= 0 && !gap.open();
    if (gap.open() && !(gap.bytes > 0 && gap.at > 0 && gap.at < c.size)) {
      return false;
    }
    const char* base = BlockOf(c);
    return c.size > 0 && c.size <= kMaxChunkBytes && c.data >= base &&
           c.data + c.size + gap.bytes <= base + kBlockBytes;
  }

 private:
  static char* BlockOf(const Chunk& c) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(c.data) &
                                   ~std::uintptr_t{kBlockBytes - 1});
  }
  static char* BlockEnd(const Chunk& c) { return BlockOf(c) + kBlockBytes; }

  // Where a chunk of n bytes starts in a block of its own: centred, so that
  // it can grow at either end.
  static std::int32_t CentredStart(std::int32_t n) {
    return (kBlockBytes - n) / 2;
  }

  static void CheckBound(const Chunk& c, std::int32_t k) {
    if (static_cast<std::uint32_t>(k) > static_cast<std::uint32_t>(c.size))
        [[unlikely]] {
      RaiseSubscript();
    }
  }

  // A new owned chunk holding a copy of the given pieces, in order.
  Chunk Copy(std::string_view a, std::string_view b = {},
             std::string_view c = {});

  [[gnu::always_inline]] void CopyBytes(char* to, const char* from,
                                        std::int32_t n) {
    MoveBytes(to, from, n);
  }
  // Copies n bytes; the ranges may overlap. Most copies are a keystroke or
  // two, so up to 32 bytes are moved inline, every byte read before any is
  // written; longer ones go to memmove.
  [[gnu::always_inline]] void MoveBytes(char* to, const char* from,
                                        std::int32_t n) {
    bytesCopied_ += n;
    const auto size = static_cast<std::size_t>(n);
    if (n == 1) {
      *to = *from;
      return;
    }
    if (n <= 32) {
      if (n > 16) {
        MoveOverlapping<Word16>(to, from, size);
      } else if (n >= 8) {
        MoveOverlapping<std::uint64_t>(to, from, size);
      } else if (n >= 4) {
        MoveOverlapping<std::uint32_t>(to, from, size);
      } else if (n > 0) {
        const char first = from[0];
        const char middle = from[size / 2];
        const char last = from[size - 1];
        to[0] = first;
        to[size / 2] = middle;
        to[size - 1] = last;
      }
      return;
    }
    std::memmove(to, from, size);
  }
  struct Word16 {
    char bytes[16];
  };
  // Moves n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a first and a
  // last word that may overlap.
  template <typename Word>
  static void MoveOverlapping(char* to, const char* from, std::size_t n) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
  }

  // A dropped block is reused first; otherwise the next never-used block
  // of the newest slab is taken, so that a slab's pages are first touched
  // when its blocks are first needed.
  char* AllocateBlock() {
    char* block = freeList_;
    if (block != nullptr) {
      Unpoison(block, kBlockBytes);
      std::memcpy(&freeList_, block, sizeof freeList_);
    } else {
      if (fresh_ == freshEnd_) [[unlikely]] {
        AddSlab();
      }
      block = fresh_;
      fresh_ += kBlockBytes;
      Unpoison(block, kBlockBytes);
    }
    ++blocksInUse_;
    ++blocksAllocated_;
    return block;
  }
  void FreeBlock(char* block) {
    std::memcpy(block, &freeList_, sizeof freeList_);
    Poison(block + sizeof freeList_, kBlockBytes - sizeof freeList_);
    freeList_ = block;
    --blocksInUse_;
  }
  void AddSlab();
  // Makes c's gap start at its byte k and hold at least n bytes: moves an
  // open gap that is wide enough to k, or closes it and opens one at k as
  // wide as the room on one side of the block.
  // REQUIRES: c.owned; 0 < k < c.size; c.size + n <= kMaxChunkBytes.
  void PlaceGap(Chunk& c, ChunkGap& gap, std::int32_t k, std::int32_t n);

  // Free blocks are poisoned in AddressSanitizer builds, so that a read
  // through a dropped chunk is reported.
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
  std::int64_t blocksInUse_ = 0;
  std::int64_t blocksAllocated_ = 0;
  std::int64_t bytesCopied_ = 0;
};

inline Chunk ChunkStore::Join(Chunk front, Chunk back) {
  if (front.empty()) return back;
  if (back.empty()) return front;
  const std::int32_t total = front.size + back.size;
  assert(total <= kMaxChunkBytes);
  // Append in front's block or prepend in back's, whichever copies less.
  const bool canAppend = front.owned && RoomAfter(front) >= back.size;
  const bool canPrepend = back.owned && RoomBefore(back) >= front.size;
  if (canAppend && (!canPrepend || back.size <= front.size)) {
    front = Append(front, back.view());
    Release(back);
    return front;
  }
  if (canPrepend) {
    back = Prepend(front.view(), back);
    Release(front);
    return back;
  }
  // Neither end has room: rebuild, centred, in a block being consumed.
  if (front.owned) {
    char* start = BlockOf(front) + CentredStart(total);
    MoveBytes(start, front.data, front.size);
    CopyBytes(start + front.size, back.data, back.size);
    Release(back);
    return Chunk{start, total, true};
  }
  if (back.owned) {
    char* start = BlockOf(back) + CentredStart(total);
    MoveBytes(start + front.size, back.data, back.size);
    CopyBytes(start, front.data, front.size);
    return Chunk{start, total, true};
  }
  return Copy(front.view(), back.view());
}

[[gnu::always_inline]] inline void ChunkStore::InsertAtGap(
    Chunk& c, ChunkGap& gap, std::int32_t k, std::string_view text) {
  const auto tl = static_cast<std::int32_t>(text.size());
  assert(c.owned && 0 < k && k < c.size && c.size + tl <= kMaxChunkBytes);
  // A closed gap has at == 0, which k is not.
  if (gap.at != k || gap.bytes < tl) [[unlikely]] {
    PlaceGap(c, gap, k, tl);
  }
  CopyBytes(const_cast<char*>(c.data) + k, text.data(), tl);
  c.size += tl;
  gap.at = k + tl;
  gap.bytes -= tl;
  if (!gap.open()) gap = ChunkGap{};
}

inline std::pair<Chunk, Chunk> ChunkStore::Cut(Chunk c, std::int32_t prefixEnd,
                                               std::int32_t suffixStart,
                                               Keep keep) {
  CheckBound(c, suffixStart);
  if (static_cast<std::uint32_t>(prefixEnd) >
      static_cast<std::uint32_t>(suffixStart)) [[unlikely]] {
    RaiseSubscript();
  }
  if (!c.owned) {
    return {Chunk{c.data, prefixEnd, false},
            Chunk{c.data + suffixStart, c.size - suffixStart, false}};
  }
  const std::int32_t suffixSize = c.size - suffixStart;
  if (prefixEnd == 0 && suffixSize == 0) {
    Release(c);
    return {Chunk{}, Chunk{}};
  }
  if (prefixEnd == 0)
    return {Chunk{}, Chunk{c.data + suffixStart, suffixSize, true}};
  if (suffixSize == 0) return {Chunk{c.data, prefixEnd, true}, Chunk{}};
  if (keep == Keep::kLarger) {
    keep = prefixEnd >= suffixSize ? Keep::kPrefix : Keep::kSuffix;
  }
  if (keep == Keep::kPrefix) {
    Chunk suffix = Copy(c.tail(suffixStart));
    return {Chunk{c.data, prefixEnd, true}, suffix};
  }
  Chunk prefix = Copy(c.head(prefixEnd));
  return {prefix, Chunk{c.data + suffixStart, suffixSize, true}};
}

inline ChunkStore::CutPieces ChunkStore::CutBorrowing(
    Chunk c, std::int32_t prefixEnd, std::int32_t suffixStart) {
  CheckBound(c, suffixStart);
  if (static_cast<std::uint32_t>(prefixEnd) >
      static_cast<std::uint32_t>(suffixStart)) [[unlikely]] {
    RaiseSubscript();
  }
  const std::int32_t suffixSize = c.size - suffixStart;
  if (!c.owned || prefixEnd == 0 || suffixSize == 0) {
    auto [prefix, suffix] = Cut(c, prefixEnd, suffixStart, Keep::kLarger);
    return {prefix, suffix, Borrowed::kNone, {}};
  }
  if (prefixEnd >= suffixSize) {
    return {Chunk{c.data, prefixEnd, true}, Chunk{}, Borrowed::kSuffix,
            c.tail(suffixStart)};
  }
  return {Chunk{}, Chunk{c.data + suffixStart, suffixSize, true},
          Borrowed::kPrefix, c.head(prefixEnd)};
}

inline Chunk ChunkStore::Copy(std::string_view a, std::string_view b,
                              std::string_view c) {
  const auto total = static_cast<std::int32_t>(a.size() + b.size() + c.size());
  assert(total > 0 && total <= kMaxChunkBytes);
  char* start = AllocateBlock() + CentredStart(total);
  char* out = start;
  for (std::string_view piece : {a, b, c}) {
    if (piece.empty()) continue;
    CopyBytes(out, piece.data(), static_cast<std::int32_t>(piece.size()));
    out += piece.size();
  }
  return Chunk{start, total, true};
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_STORE_H_
