// TypingPoint is where the next keystroke of a ChunkBuffer lands if it goes
// on where the last edit left off, and how much typing and backspacing can
// happen there without the tests of any other path. BufferState
// (buffer_state.h) holds the one point of a buffer and states its
// invariant; the fast paths at the point are in fast_paths.h.
//
// The point lies in the block of the top of `left`, when that chunk is
// built: at its open gap (ChunkGap, chunk_gap.h), or else just after its
// bytes. `at` is where a keystroke's bytes go and `pos` its document
// position; typing there copies the text to `at` and moves `at`, `pos`, the
// chunk's size and the cursor on by its length, nothing else. `limit`
// bounds that typing: it leaves the chunk within the merge limit, inside its
// block and, at a gap, one byte of the gap free, so that typing at the point
// never closes the gap. No typing moves `limit`.
//
// After a text joined after the top of `right` (row R-end joined), which
// leaves the cursor before that chunk, the next keystroke is likely to go
// after it again: the point is then placed just after the bytes of that
// chunk when it is built and the gap is closed (PlaceAtNextEnd), and typing
// there is the same row, a join that appends, done by the same copy and
// increments but for the cursor, which stays. `chunk` is the chunk typed
// into, and a keystroke moves the cursor by its length masked with
// `cursorMask`: all ones on the left, zero on the right.
//
// A backspace that ends at the point, starts at `backspaceFloor` or later
// and finds the gap closed is row L2 with an empty remainder that joins the
// top of `right` (which leaves that top as it is) and a kept prefix of at
// least one byte that does not join the chunk below it; it moves `at`,
// `pos`, the chunk's size and the cursor back. No typing or backspacing at
// the point moves the floor either. A point that allows nothing has
// `at == limit` and the floor at kNoBackspace.
//
// The gap's own figures are those of the moment the point was placed at
// `start`: the bytes typed at the point since then are those from `start`
// to `at`, and Settle counts them in the gap before any other path reads
// it.
//
// The fields are read and written one by one, at their own widths: a copy
// of the whole struct may be vectorised, and a wide load of fields that
// were just stored one by one waits for those stores to drain.
#ifndef REPLAY_BUFFER_TYPING_POINT_H_
#define REPLAY_BUFFER_TYPING_POINT_H_

#include <algorithm>
#include <cstdint>
#include <limits>

#include "buffer/chunk.h"
#include "buffer/chunk_gap.h"

namespace replay {

struct TypingPoint {
  static constexpr std::int32_t kNoBackspace =
      std::numeric_limits<std::int32_t>::max();

  static constexpr std::int32_t kOnLeft = -1;
  static constexpr std::int32_t kOnRight = 0;

  char* at = nullptr;
  const char* limit = nullptr;
  char* start = nullptr;
  Chunk* chunk = nullptr;
  std::int32_t pos = 0;
  std::int32_t backspaceFloor = kNoBackspace;
  std::int32_t cursorMask = kOnLeft;

  bool onRight() const { return cursorMask == kOnRight; }

  // Counts the bytes typed at the point since it was placed in `gap`, the
  // gap of the top of `left`, which typing at the point leaves open if it
  // was. Settling twice is settling once.
  void Settle(ChunkGap& gap) {
    if (gap.open()) {
      const auto typed = static_cast<std::int32_t>(at - start);
      gap.at += typed;
      gap.bytes -= typed;
    }
    start = at;
  }

  // Places the point for the stacks, cursor and settled gap given; Store is
  // the buffer's ChunkStore (chunk_store.h).
  template <typename Store, typename LeftStack, typename RightStack>
  void Place(const LeftStack& left, const RightStack& right,
             std::int32_t cursor, const ChunkGap& gap);
  // Place when the gap is open: the point at the gap of `top`, the top of
  // `left`, which is built and holds it. For a path that has just opened or
  // filled that gap and knows as much.
  // REQUIRES: gap.open(), and gap is the gap of top.
  template <typename Store>
  void PlaceAtGap(const Chunk& top, std::int32_t cursor, const ChunkGap& gap);
  // Place when the gap is closed and `top`, the top of `left`, is built: the
  // point just after its bytes. `backspaces()` says whether the top of
  // `right` exists and is within the merge limit; only then is `below()`
  // called, for the chunk under `top` (nullptr for none). For a path that
  // has just left the top so and knows those two. Both are callables, so
  // that Place, which reads them off the stacks, reads them where it did
  // when this was its own code: evaluated first, they cost it instructions.
  template <typename Store, typename Backspaces, typename Below>
  [[gnu::always_inline]] void PlaceAfter(const Chunk& top, std::int32_t cursor,
                                         Backspaces backspaces, Below below);
  // Places the point after the bytes of the top of `right` when that chunk
  // is built and the gap is closed, and as Place does otherwise.
  template <typename Store, typename LeftStack, typename RightStack>
  void PlaceAtNextEnd(const LeftStack& left, const RightStack& right,
                      std::int32_t cursor, const ChunkGap& gap);

  // Whether this point is the one Place (or, on the right, PlaceAtNextEnd)
  // puts there; `start` is not compared, it only says what Settle has still
  // to count.
  bool SameAs(const TypingPoint& other) const {
    return at == other.at && limit == other.limit && chunk == other.chunk &&
           pos == other.pos && backspaceFloor == other.backspaceFloor &&
           cursorMask == other.cursorMask;
  }
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Store, typename LeftStack, typename RightStack>
void TypingPoint::Place(const LeftStack& left, const RightStack& right,
                        std::int32_t cursor, const ChunkGap& gap) {
  if (left.empty() || !left.Top().built) {
    cursorMask = kOnLeft;
    at = nullptr;
    limit = nullptr;
    start = nullptr;
    chunk = nullptr;
    pos = cursor;
    backspaceFloor = kNoBackspace;
    return;
  }
  const Chunk& top = left.Top();
  if (gap.open()) {
    PlaceAtGap<Store>(top, cursor, gap);
    return;
  }
  PlaceAfter<Store>(
      top, cursor,
      [&right] {
        return !right.empty() && right.Top().size <= Store::kMergeLimit;
      },
      [&left] { return left.BelowTop(); });
}

template <typename Store, typename Backspaces, typename Below>
inline void TypingPoint::PlaceAfter(const Chunk& top, std::int32_t cursor,
                                    Backspaces backspaces, Below below) {
  cursorMask = kOnLeft;
  chunk = const_cast<Chunk*>(&top);
  at = const_cast<char*>(top.data) + top.size;
  limit = at + std::min(Store::RoomAfter(top), Store::kMergeLimit - top.size);
  pos = cursor;
  if (!backspaces()) {
    backspaceFloor = kNoBackspace;
  } else {
    // The kept prefix holds at least one byte, and enough of them that it
    // does not fit with the chunk below it.
    std::int64_t kept = 1;
    if (const Chunk* under = below(); under != nullptr) {
      kept = std::max<std::int64_t>(
          kept, std::int64_t{Store::kMergeLimit} + 1 - under->size);
    }
    backspaceFloor = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t{cursor} - top.size + kept, kNoBackspace));
  }
  start = at;
}

template <typename Store>
inline void TypingPoint::PlaceAtGap(const Chunk& top, std::int32_t cursor,
                                    const ChunkGap& gap) {
  cursorMask = kOnLeft;
  chunk = const_cast<Chunk*>(&top);
  at = const_cast<char*>(top.data) + gap.at;
  limit = at + std::min(gap.bytes - 1, Store::kMergeLimit - top.size);
  pos = cursor - (top.size - gap.at);
  backspaceFloor = kNoBackspace;
  start = at;
}

template <typename Store, typename LeftStack, typename RightStack>
void TypingPoint::PlaceAtNextEnd(const LeftStack& left,
                                 const RightStack& right, std::int32_t cursor,
                                 const ChunkGap& gap) {
  if (right.empty() || !right.Top().built || gap.open()) {
    Place<Store>(left, right, cursor, gap);
    return;
  }
  const Chunk& next = right.Top();
  chunk = const_cast<Chunk*>(&next);
  at = const_cast<char*>(next.data) + next.size;
  limit = at + std::min(Store::RoomAfter(next), Store::kMergeLimit - next.size);
  start = at;
  // Inside the document, which holds at most INT32_MAX bytes.
  pos = cursor + next.size;
  backspaceFloor = kNoBackspace;
  cursorMask = kOnRight;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_TYPING_POINT_H_
