// ChunkStore makes, joins, cuts and drops the chunks of one ChunkBuffer, and
// tells the buffer's observer of every block it takes or gives back and of
// every byte it copies.
//
// A chunk is a view or built (chunk.h). A cut of a view is again a view, so
// chunks over the merge limit, which are always (pieces of) one inserted
// text, are never copied. A built chunk holds its bytes in one block of the
// store's BlockPool. Every chunk the store builds holds at most kMergeLimit
// bytes (a join is made only under the merge limit, and a cut of a built
// chunk is smaller than the chunk), half a block: the free bytes around it
// let most joins and cuts happen inside the block of a chunk that is being
// consumed.
//
// The in-place rule. No chunk sees its bytes change while anything else can
// see them. A view's bytes never change. A block belongs to exactly one
// built chunk, and its bytes are rewritten in two situations only:
//   - an operation of the store that consumes a chunk may reuse its block,
//     and its bytes, for the result (Join, Append, Prepend, Prefix, Suffix,
//     Cut);
//   - the chunk on top of `left`, the one that ends at the cursor, is
//     edited where it lies while it stays there, because nothing but its
//     buffer refers to it: its block may hold a gap between patches
//     (ChunkGap, chunk_gap.h), which the buffer closes before anything
//     reads that chunk's bytes.
// Every other header that relies on the rule points here.
//
// Ownership: every operation that takes a Chunk by value consumes it, and
// the caller must not use it afterwards. The store gives its blocks back to
// the system when it is destroyed.
//
// The Observer is the ChunkBuffer's (buffer_observer.h); with NullObserver
// the store counts nothing. MergeLimit is the buffer's merge limit, a power
// of two; the store's blocks are twice as long.
#ifndef REPLAY_BUFFER_CHUNK_STORE_H_
#define REPLAY_BUFFER_CHUNK_STORE_H_

#include <cassert>
#include <cstdint>
#include <string_view>
#include <utility>

#include "buffer/block_pool.h"
#include "buffer/buffer_observer.h"
#include "buffer/chunk.h"
#include "buffer/move_bytes.h"
#include "failure/failure.h"

namespace replay {

template <BufferObserver Observer, std::int32_t MergeLimit = kMaxChunkBytes>
class ChunkStore {
 public:
  // The merge limit of this store's buffer, which bounds every chunk the
  // store builds; replay::kMaxChunkBytes in the programs.
  static constexpr std::int32_t kMergeLimit = MergeLimit;
  using Pool = BlockPool<BlockBytesFor(MergeLimit)>;
  static constexpr std::int32_t kBlockBytes = Pool::kBlockBytes;

  explicit ChunkStore(Observer& observer) : observer_(&observer) {}
  ChunkStore(const ChunkStore&) = delete;
  ChunkStore& operator=(const ChunkStore&) = delete;

  // A chunk of text's bytes, without copying them.
  // REQUIRES: text outlives the store and never changes;
  //           text.size() <= INT32_MAX.
  [[nodiscard]] static Chunk View(std::string_view text) {
    return Chunk{text.data(), static_cast<std::int32_t>(text.size()), false};
  }

  // Drops c.
  void Release(Chunk c) {
    if (c.built) {
      blocks_.Give(Pool::BlockOf(c.data));
      observer_->OnBlockReleased();
    }
  }

  // front followed by back. A join with an empty side is the other side.
  // REQUIRES: front.size + back.size <= kMergeLimit.
  [[nodiscard]] Chunk Join(Chunk front, Chunk back);

  // c followed by text, written in c's block just after c's bytes: a join
  // that copies only the text.
  // REQUIRES: c.built; RoomAfter(c) >= text.size().
  [[nodiscard, gnu::always_inline]] Chunk Append(Chunk c,
                                                 std::string_view text) {
    assert(c.built && RoomAfter(c) >= static_cast<std::int32_t>(text.size()));
    const auto tl = static_cast<std::int32_t>(text.size());
    MoveBytes(const_cast<char*>(c.data) + c.size, text.data(), tl);
    c.size += tl;
    return c;
  }

  // text followed by c, written in c's block just before c's bytes: a join
  // that copies only the text.
  // REQUIRES: c.built; RoomBefore(c) >= text.size().
  [[nodiscard, gnu::always_inline]] Chunk Prepend(std::string_view text,
                                                  Chunk c) {
    assert(c.built && RoomBefore(c) >= static_cast<std::int32_t>(text.size()));
    const auto tl = static_cast<std::int32_t>(text.size());
    char* start = const_cast<char*>(c.data) - tl;
    MoveBytes(start, text.data(), tl);
    return Chunk{start, c.size + tl, true};
  }

  // The view c with text inserted before its byte k, copied into a new
  // block. A built chunk takes its text at its gap (ChunkGap::Insert).
  // REQUIRES: !c.built; 0 < k < c.size;
  //           c.size + text.size() <= kMergeLimit.
  [[nodiscard]] Chunk InsertInto(Chunk c, std::int32_t k,
                                 std::string_view text) {
    assert(!c.built && 0 < k && k < c.size &&
           c.size + static_cast<std::int32_t>(text.size()) <= kMergeLimit);
    return Copy(c.head(k), text, c.tail(k));
  }

  // The first k bytes of c. Raises Subscript unless 0 <= k <= c.size.
  [[nodiscard]] Chunk Prefix(Chunk c, std::int32_t k) {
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
  [[nodiscard]] Chunk Suffix(Chunk c, std::int32_t k) {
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
  [[nodiscard]] std::pair<Chunk, Chunk> Cut(Chunk c, std::int32_t prefixEnd,
                                            std::int32_t suffixStart,
                                            Keep keep) {
    CheckCutBounds(c, prefixEnd, suffixStart);
    return CutInBounds(c, prefixEnd, suffixStart, keep);
  }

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
  // that the caller joins them (Join copies a view) or passes them to Build.
  // Either way they never become a chunk themselves, and a piece that is
  // about to be joined with a neighbour costs one copy instead of two and
  // no block of its own.
  [[nodiscard]] CutPieces CutBorrowing(Chunk c, std::int32_t prefixEnd,
                                       std::int32_t suffixStart);

  // Borrowed bytes as a built chunk of their own, copied into a new block.
  // REQUIRES: 1 <= bytes.size() <= kMergeLimit
  [[nodiscard]] Chunk Build(std::string_view bytes) { return Copy(bytes); }

  // Copies n bytes into a block, reporting them to the observer; the ranges
  // may overlap. Every byte written into a block goes through here, a move
  // inside a block included, with the short moves in line (move_bytes.h).
  [[gnu::always_inline]] void MoveBytes(char* to, const char* from,
                                        std::int32_t n) {
    observer_->OnBytesCopied(n);
    replay::MoveBytes(to, from, n);
  }

  // Bytes free in the block of the built chunk c before its bytes.
  static std::int32_t RoomBefore(const Chunk& c) {
    return static_cast<std::int32_t>(c.data - Pool::BlockOf(c.data));
  }
  // Bytes free in the block of the built chunk c after its bytes.
  static std::int32_t RoomAfter(const Chunk& c) {
    return static_cast<std::int32_t>(BlockEnd(c) - (c.data + c.size));
  }

  // The block that holds the first byte of the built chunk c.
  static const char* BlockOf(const Chunk& c) { return Pool::BlockOf(c.data); }
  // True when the bytes of the built chunk c, with the `gapBytes` free bytes
  // held open among them, end inside the block that holds its first byte.
  // REQUIRES: c.size >= 0; gapBytes >= 0.
  static bool EndsInItsBlock(const Chunk& c, std::int32_t gapBytes) {
    return std::int64_t{c.size} + gapBytes <= BlockEnd(c) - c.data;
  }

  // For checks and for people who study the buffer.
  std::int64_t CountBlocksInUse() const { return blocks_.CountBlocksInUse(); }
  std::int64_t slabBytes() const { return blocks_.slabBytes(); }

 private:
  static char* BlockEnd(const Chunk& c) {
    return Pool::BlockOf(c.data) + kBlockBytes;
  }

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
  // Raises Subscript unless 0 <= prefixEnd <= suffixStart <= c.size.
  static void CheckCutBounds(const Chunk& c, std::int32_t prefixEnd,
                             std::int32_t suffixStart) {
    CheckBound(c, suffixStart);
    if (static_cast<std::uint32_t>(prefixEnd) >
        static_cast<std::uint32_t>(suffixStart)) [[unlikely]] {
      RaiseSubscript();
    }
  }
  // Cut, once its bounds are checked.
  std::pair<Chunk, Chunk> CutInBounds(Chunk c, std::int32_t prefixEnd,
                                      std::int32_t suffixStart, Keep keep);

  // A new built chunk holding a copy of the given pieces, in order.
  Chunk Copy(std::string_view a, std::string_view b = {},
             std::string_view c = {});

  char* TakeBlock() {
    char* block = blocks_.Take();
    observer_->OnBlockTaken();
    return block;
  }

  Pool blocks_;
  Observer* observer_;
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <BufferObserver Observer, std::int32_t MergeLimit>
inline Chunk ChunkStore<Observer, MergeLimit>::Join(Chunk front, Chunk back) {
  if (front.empty()) return back;
  if (back.empty()) return front;
  const std::int32_t total = front.size + back.size;
  assert(total <= kMergeLimit);
  // Append in front's block or prepend in back's, whichever copies less.
  const bool canAppend = front.built && RoomAfter(front) >= back.size;
  const bool canPrepend = back.built && RoomBefore(back) >= front.size;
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
  if (front.built) {
    char* start = Pool::BlockOf(front.data) + CentredStart(total);
    MoveBytes(start, front.data, front.size);
    MoveBytes(start + front.size, back.data, back.size);
    Release(back);
    return Chunk{start, total, true};
  }
  if (back.built) {
    char* start = Pool::BlockOf(back.data) + CentredStart(total);
    MoveBytes(start + front.size, back.data, back.size);
    MoveBytes(start, front.data, front.size);
    return Chunk{start, total, true};
  }
  return Copy(front.view(), back.view());
}

template <BufferObserver Observer, std::int32_t MergeLimit>
inline std::pair<Chunk, Chunk> ChunkStore<Observer, MergeLimit>::CutInBounds(
    Chunk c, std::int32_t prefixEnd, std::int32_t suffixStart, Keep keep) {
  if (!c.built) {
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

template <BufferObserver Observer, std::int32_t MergeLimit>
inline typename ChunkStore<Observer, MergeLimit>::CutPieces
ChunkStore<Observer, MergeLimit>::CutBorrowing(Chunk c, std::int32_t prefixEnd,
                                               std::int32_t suffixStart) {
  CheckCutBounds(c, prefixEnd, suffixStart);
  const std::int32_t suffixSize = c.size - suffixStart;
  if (!c.built || prefixEnd == 0 || suffixSize == 0) {
    auto [prefix, suffix] =
        CutInBounds(c, prefixEnd, suffixStart, Keep::kLarger);
    return {prefix, suffix, Borrowed::kNone, {}};
  }
  if (prefixEnd >= suffixSize) {
    return {Chunk{c.data, prefixEnd, true}, Chunk{}, Borrowed::kSuffix,
            c.tail(suffixStart)};
  }
  return {Chunk{}, Chunk{c.data + suffixStart, suffixSize, true},
          Borrowed::kPrefix, c.head(prefixEnd)};
}

template <BufferObserver Observer, std::int32_t MergeLimit>
inline Chunk ChunkStore<Observer, MergeLimit>::Copy(std::string_view a,
                                                    std::string_view b,
                                                    std::string_view c) {
  const auto total = static_cast<std::int32_t>(a.size() + b.size() + c.size());
  assert(total > 0 && total <= kMergeLimit);
  char* start = TakeBlock() + CentredStart(total);
  char* out = start;
  for (std::string_view piece : {a, b, c}) {
    if (piece.empty()) continue;
    MoveBytes(out, piece.data(), static_cast<std::int32_t>(piece.size()));
    out += piece.size();
  }
  return Chunk{start, total, true};
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_STORE_H_
