// The in-place paths of a ChunkBuffer: the gap of the chunk before the
// cursor, and the fast paths that edit that chunk, or the one after the
// cursor, where it lies.
//
// The buffer's general path (chunk_buffer.h) pops the chunk an edit touches
// and pushes what replaces it. The commonest edits of a typing trace need
// less: the chunk before the cursor is the one typed into and deleted from,
// and nothing else refers to it, so it can be changed where it lies. A fast
// path does that, and does exactly what the general path would do: same
// case, same chunks, same cursor. Each returns false, having changed no
// chunk (it may have closed the gap), when the edit needs the general path.
//
// Which paths a buffer takes is its second template parameter, a policy:
// FastPaths for every build, GeneralPathOnly for tests that check that both
// leave the same chunks. A policy provides
//
//   template <typename Buffer>
//   static bool TryDelete(Buffer&, std::int32_t pos, std::int32_t count);
//   template <typename Buffer>
//   static bool TryInsert(Buffer&, std::int32_t pos, std::string_view text);
//
// called by ChunkBuffer::ApplyPatch before the general path of each half
// of a patch; it works on the buffer's members, as its friend.
#ifndef REPLAY_BUFFER_FAST_PATHS_H_
#define REPLAY_BUFFER_FAST_PATHS_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buffer/buffer_observer.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"

namespace replay {

// The gap of the chunk before the cursor. A built chunk may be held open:
// its first `at` bytes start at c.data and the others follow `bytes` free
// bytes of its block later. Typing at that point then fills the gap, as in
// a gap buffer, instead of moving the bytes after it on every keystroke.
//
// Only the top of `left` may be open. An insertion inside it (L1, or R1,
// which leaves the chunk it typed into there) opens the gap just after the
// text, the next keystrokes at that point fill it, a backspace over it
// drops it with the deleted bytes, and a deletion after the cursor leaves
// it be; any other edit closes it before it reads or moves the chunk, and
// so does every reader of the chunks' bytes. A chunk with an open gap is
// not a view of its bytes; only the operations below, and the fast paths,
// take one. A gap of 0 bytes is closed; an open gap lies strictly inside
// its chunk.
struct ChunkGap {
  std::int32_t at = 0;
  std::int32_t bytes = 0;

  bool open() const { return bytes != 0; }

  // Whether the gap fits the chunk c that holds it.
  bool FitsIn(const Chunk& c) const {
    return !open() || (c.owned && bytes > 0 && at > 0 && at < c.size);
  }

  // Inserts text before byte k of c, whose gap this is; the gap, moved to k
  // and opened there if it was closed or too small, is left just after the
  // text.
  // REQUIRES: c.owned; 0 < k < c.size;
  //           c.size + text.size() <= Store::kMaxChunkBytes.
  template <typename Store>
  [[gnu::always_inline]] void Insert(Store& store, Chunk& c, std::int32_t k,
                                     std::string_view text) {
    const auto tl = static_cast<std::int32_t>(text.size());
    assert(c.owned && 0 < k && k < c.size &&
           c.size + tl <= Store::kMaxChunkBytes);
    // A closed gap has at == 0, which k is not.
    if (at != k || bytes < tl) [[unlikely]] {
      Place(store, c, k, tl);
    }
    store.MoveBytes(const_cast<char*>(c.data) + k, text.data(), tl);
    c.size += tl;
    at = k + tl;
    bytes -= tl;
    if (!open()) *this = ChunkGap{};
  }

  // c, whose gap this is, with the gap closed by moving the bytes on its
  // shorter side.
  // REQUIRES: open()
  template <typename Store>
  [[nodiscard]] Chunk Close(Store& store, Chunk c) {
    assert(open());
    char* data = const_cast<char*>(c.data);
    const std::int32_t rest = c.size - at;
    if (at <= rest) {
      store.MoveBytes(data + bytes, data, at);
      c.data = data + bytes;
    } else {
      store.MoveBytes(data + at, data + at + bytes, rest);
    }
    *this = ChunkGap{};
    return c;
  }

 private:
  // Makes the gap start at byte k of c and hold at least n bytes: moves an
  // open gap that is wide enough to k, or closes it and opens one at k as
  // wide as the room on one side of the block. Out of line: the replay loop
  // places a gap rarely and fills it often.
  // REQUIRES: c.owned; 0 < k < c.size; c.size + n <= Store::kMaxChunkBytes.
  template <typename Store>
  [[gnu::noinline]] void Place(Store& store, Chunk& c, std::int32_t k,
                               std::int32_t n);
};

// Every edit takes the general path.
struct GeneralPathOnly {
  template <typename Buffer>
  static bool TryDelete(Buffer&, std::int32_t, std::int32_t) {
    return false;
  }
  template <typename Buffer>
  static bool TryInsert(Buffer&, std::int32_t, std::string_view) {
    return false;
  }
};

// The in-place fast paths, each for the row named below when nothing else
// would happen; every other edit takes the general path.
struct FastPaths {
  template <typename Buffer>
  static bool TryDelete(Buffer& b, std::int32_t pos, std::int32_t count) {
    return TryBackspace(b, pos, count) || TryDeleteForward(b, pos, count);
  }
  template <typename Buffer>
  static bool TryInsert(Buffer& b, std::int32_t pos, std::string_view text) {
    return TryTypeIntoLeftTop(b, pos, text);
  }

 private:
  // Typing at the cursor onto a built chunk with room after it (row A2,
  // joined by appending), or into the chunk before the cursor (row L1).
  template <typename Buffer>
  static bool TryTypeIntoLeftTop(Buffer& b, std::int32_t pos,
                                 std::string_view text);
  // A deletion inside the chunk before the cursor that does not reach its
  // start (row L2), when either the range ends at the cursor and the empty
  // remainder joins the top of `right`, or the remainder is the smaller
  // piece and joins the top of `right` by being written into the room
  // before that top's bytes. The kept prefix is joined with the chunk below
  // it when they fit together, as PushLeft does.
  template <typename Buffer>
  static bool TryBackspace(Buffer& b, std::int32_t pos, std::int32_t count);
  // A deletion at the cursor (case A) that ends inside or at the end of the
  // chunk after the cursor.
  template <typename Buffer>
  static bool TryDeleteForward(Buffer& b, std::int32_t pos, std::int32_t count);
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Store>
void ChunkGap::Place(Store& store, Chunk& c, std::int32_t k, std::int32_t n) {
  if (open() && bytes < n) c = Close(store, c);
  char* data = const_cast<char*>(c.data);
  if (open()) {
    if (k < at) {
      store.MoveBytes(data + k + bytes, data + k, at - k);
    } else {
      store.MoveBytes(data + at, data + at + bytes, k - at);
    }
    at = k;
    return;
  }
  // Move the bytes after k to the end of the block, or the bytes before k
  // to its start, whichever are fewer. The block's free bytes number at
  // least Store::kMaxChunkBytes + n, so one side has room for n.
  const std::int32_t suffix = c.size - k;
  const std::int32_t after = Store::RoomAfter(c);
  const std::int32_t before = Store::RoomBefore(c);
  assert(after >= n || before >= n);
  if (after >= n && (before < n || suffix <= k)) {
    store.MoveBytes(data + k + after, data + k, suffix);
    *this = ChunkGap{k, after};
  } else {
    store.MoveBytes(data - before, data, k);
    c.data = data - before;
    *this = ChunkGap{k, before};
  }
}

template <typename Buffer>
inline bool FastPaths::TryTypeIntoLeftTop(Buffer& b, std::int32_t pos,
                                          std::string_view text) {
  using Store = typename Buffer::Store;
  if (b.left_.empty() || text.size() > std::size_t{Buffer::kMaxChunkBytes}) {
    return false;
  }
  Chunk& top = b.left_.Top();
  const auto tl = static_cast<std::int32_t>(text.size());
  // top.size may be near INT32_MAX; the general path raises any Overflow.
  if (top.size > Buffer::kMaxChunkBytes - tl) return false;
  if (pos == b.cursor_) {
    // Row A2; the join appends when the top has room after its bytes (the
    // text is a view, so it cannot be prepended to).
    if (!top.owned) return false;
    if (b.gap_.open()) top = b.gap_.Close(b.store_, top);
    if (Store::RoomAfter(top) < tl) return false;
    b.observer_.OnInsert(InsertCase::kA2);
    top = b.store_.Append(top, text);
    b.cursor_ = CheckedAdd(b.cursor_, tl);
    return true;
  }
  // Row L1: strictly inside the top, so no seek moves anything. A built
  // top takes the text at its gap; a view is copied with the text into a
  // block of its own.
  const std::int32_t cstart = b.cursor_ - top.size;
  if (pos <= cstart || pos >= b.cursor_) return false;
  b.observer_.OnInsert(InsertCase::kL1);
  if (top.owned) {
    b.gap_.Insert(b.store_, top, pos - cstart, text);
  } else {
    top = b.store_.InsertInto(top, pos - cstart, text);
  }
  b.cursor_ = CheckedAdd(b.cursor_, tl);
  return true;
}

template <typename Buffer>
inline bool FastPaths::TryBackspace(Buffer& b, std::int32_t pos,
                                    std::int32_t count) {
  using Store = typename Buffer::Store;
  // The general path's seek stops at once and its range end cannot
  // overflow: the range lies inside the top of left.
  if (b.left_.empty() || pos >= b.cursor_ ||
      std::int64_t{pos} + count > std::int64_t{b.cursor_}) {
    return false;
  }
  Chunk& top = b.left_.Top();
  const std::int32_t cstart = b.cursor_ - top.size;
  if (pos <= cstart) return false;
  const std::int32_t kept = pos - cstart;
  // Whether PushLeft of the kept prefix joins it with the chunk below; the
  // sum is at most the cursor.
  const std::size_t below = b.left_.size() - 1;
  const bool joinsBelow =
      below > 0 &&
      b.left_.BottomToTop()[below - 1].size + kept <= Buffer::kMaxChunkBytes;
  if (b.right_.empty()) return false;
  Chunk& next = b.right_.Top();
  const std::int32_t suffixStart = pos + count - cstart;
  const std::int32_t rest = top.size - suffixStart;
  if (rest == 0) {
    // PushRight of the empty remainder must be a join with the top of
    // right, which leaves that top as it is.
    if (next.size > Buffer::kMaxChunkBytes) return false;
  } else if (!top.owned || kept < rest || !next.owned ||
             next.size + rest > Buffer::kMaxChunkBytes ||
             Store::RoomBefore(next) < rest) {
    // Otherwise the cut keeps the prefix in place and the join of the
    // borrowed remainder with the top of right prepends it there.
    return false;
  }
  // The kept prefix and the remainder are read in place, so the gap may
  // stay open only inside the deleted range; it vanishes with it.
  if (b.gap_.open() && (kept > b.gap_.at || suffixStart < b.gap_.at)) {
    top = b.gap_.Close(b.store_, top);
  }
  b.observer_.OnDelete(DeleteCase::kL2);
  if (rest == 0) {
    b.observer_.OnEmptySuffixPushed();
  } else {
    next =
        b.store_.Prepend(std::string_view(top.data + suffixStart + b.gap_.bytes,
                                          static_cast<std::size_t>(rest)),
                         next);
  }
  b.gap_ = ChunkGap{};
  top = b.store_.Prefix(top, kept);
  if (joinsBelow) {
    const Chunk prefix = b.left_.Pop();
    b.left_.Top() = b.store_.Join(b.left_.Top(), prefix);
  }
  b.cursor_ = pos;
  return true;
}

template <typename Buffer>
inline bool FastPaths::TryDeleteForward(Buffer& b, std::int32_t pos,
                                        std::int32_t count) {
  // The general path's DropForward pops the top of right, drops it when
  // the range ends with it and pushes back its unmerged rest otherwise;
  // `left` and its gap are not touched. The range ends at most at the end
  // of the document, so its end cannot overflow.
  if (pos != b.cursor_ || b.right_.empty() || count > b.right_.Top().size) {
    return false;
  }
  b.observer_.OnDelete(DeleteCase::kA);
  Chunk& next = b.right_.Top();
  if (count == next.size) {
    b.store_.Release(b.right_.Pop());
  } else {
    next = b.store_.Suffix(next, count);
  }
  return true;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_FAST_PATHS_H_
