// The in-place fast paths of a ChunkBuffer, over its BufferState
// (buffer_state.h), and the policy that chooses whether a buffer takes them.
//
// The buffer's general path (insertion.h, deletion.h) pops the chunk an
// edit touches and pushes what replaces it. The commonest edits of a typing
// trace need less: the chunk before the cursor is the one typed into and
// deleted from, and the in-place rule (chunk_store.h) lets it be changed
// where it lies, its gap (chunk_gap.h) included. A fast path does that, and
// does exactly what the general path would do: same case, same chunks, same
// cursor. Each returns false, having changed no chunk (it may have closed
// the gap), when the edit needs the general path.
//
// Which paths a buffer takes is its second template parameter, a policy:
// FastPaths for every build, GeneralPathOnly for tests that check that both
// leave the same chunks. A policy is a type with
//
//   template <typename Observer, std::int32_t MergeLimit>
//   static bool TryDelete(BufferState<Observer, MergeLimit>&,
//                         std::int32_t pos, std::int32_t count);
//   template <typename Observer, std::int32_t MergeLimit>
//   static bool TryInsert(BufferState<Observer, MergeLimit>&,
//                         std::int32_t pos, std::string_view text);
//
// (the concept PathPolicy), called by ChunkBuffer::ApplyPatch before the
// general path of each half of a patch.
#ifndef REPLAY_BUFFER_FAST_PATHS_H_
#define REPLAY_BUFFER_FAST_PATHS_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buffer/buffer_observer.h"
#include "buffer/buffer_state.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"
#include "buffer/chunk_gap.h"
#include "buffer/chunk_stack.h"
#include "buffer/chunk_store.h"

namespace replay {

// Whether Paths is a path policy for buffers whose state is State.
template <typename Paths, typename State>
concept PathPolicy = requires(State& state, std::int32_t pos,
                              std::int32_t count, std::string_view text) {
  { Paths::TryDelete(state, pos, count) } -> std::same_as<bool>;
  { Paths::TryInsert(state, pos, text) } -> std::same_as<bool>;
};

// Every edit takes the general path.
struct GeneralPathOnly {
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryDelete(BufferState<Observer, MergeLimit>&, std::int32_t,
                        std::int32_t) {
    return false;
  }
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryInsert(BufferState<Observer, MergeLimit>&, std::int32_t,
                        std::string_view) {
    return false;
  }
};

// The in-place fast paths, each for the row named below when nothing else
// would happen; every other edit takes the general path.
struct FastPaths {
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryDelete(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                        std::int32_t count) {
    return TryBackspace(b, pos, count) || TryDeleteForward(b, pos, count);
  }
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryInsert(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                        std::string_view text) {
    return TryTypeIntoLeftTop(b, pos, text);
  }

 private:
  // Typing at the cursor onto a built chunk with room after it (row A2,
  // joined by appending), or into the chunk before the cursor (row L1).
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryTypeIntoLeftTop(BufferState<Observer, MergeLimit>& b,
                                 std::int32_t pos, std::string_view text);
  // A deletion inside the chunk before the cursor that does not reach its
  // start (row L2), when either the range ends at the cursor and the empty
  // remainder joins the top of `right`, or the remainder is the smaller
  // piece and joins the top of `right` by being written into the room
  // before that top's bytes. The kept prefix is joined with the chunk below
  // it when they fit together, as PushLeft does.
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryBackspace(BufferState<Observer, MergeLimit>& b,
                           std::int32_t pos, std::int32_t count);
  // A deletion at the cursor (case A) that ends inside or at the end of the
  // chunk after the cursor.
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryDeleteForward(BufferState<Observer, MergeLimit>& b,
                               std::int32_t pos, std::int32_t count);
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Observer, std::int32_t MergeLimit>
inline bool FastPaths::TryTypeIntoLeftTop(BufferState<Observer, MergeLimit>& b,
                                          std::int32_t pos,
                                          std::string_view text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  if (b.left.empty() || text.size() > std::size_t{MergeLimit}) {
    return false;
  }
  Chunk& top = b.left.Top();
  const auto tl = static_cast<std::int32_t>(text.size());
  // top.size may be near INT32_MAX; the general path raises any Overflow.
  if (top.size > MergeLimit - tl) return false;
  if (pos == b.cursor) {
    // Row A2; the join appends when the top has room after its bytes (the
    // text is a view, so it cannot be prepended to).
    if (!top.built) return false;
    if (b.gap.open()) top = b.gap.Close(b.store, top);
    if (Store::RoomAfter(top) < tl) return false;
    b.observer.OnInsert(InsertCase::kA2);
    top = b.store.Append(top, text);
    b.cursor = CheckedAdd(b.cursor, tl);
    return true;
  }
  // Row L1: strictly inside the top, so no seek moves anything. A built
  // top takes the text at its gap; a view is copied with the text into a
  // block of its own.
  const std::int32_t cstart = b.cursor - top.size;
  if (pos <= cstart || pos >= b.cursor) return false;
  b.observer.OnInsert(InsertCase::kL1);
  if (top.built) {
    b.gap.Insert(b.store, top, pos - cstart, text);
  } else {
    top = b.store.InsertInto(top, pos - cstart, text);
  }
  b.cursor = CheckedAdd(b.cursor, tl);
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
inline bool FastPaths::TryBackspace(BufferState<Observer, MergeLimit>& b,
                                    std::int32_t pos, std::int32_t count) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  // The general path's seek stops at once and its range end cannot
  // overflow: the range lies inside the top of left.
  if (b.left.empty() || pos >= b.cursor ||
      std::int64_t{pos} + count > std::int64_t{b.cursor}) {
    return false;
  }
  Chunk& top = b.left.Top();
  const std::int32_t cstart = b.cursor - top.size;
  if (pos <= cstart) return false;
  const std::int32_t kept = pos - cstart;
  // Whether PushLeft of the kept prefix joins it with the chunk below; the
  // sum is at most the cursor.
  const std::size_t below = b.left.size() - 1;
  const bool joinsBelow =
      below > 0 && b.left.BottomToTop()[below - 1].size + kept <= MergeLimit;
  if (b.right.empty()) return false;
  Chunk& next = b.right.Top();
  const std::int32_t suffixStart = pos + count - cstart;
  const std::int32_t rest = top.size - suffixStart;
  if (rest == 0) {
    // PushRight of the empty remainder must be a join with the top of
    // right, which leaves that top as it is.
    if (next.size > MergeLimit) return false;
  } else if (!top.built || kept < rest || !next.built ||
             next.size + rest > MergeLimit || Store::RoomBefore(next) < rest) {
    // Otherwise the cut keeps the prefix in place and the join of the
    // borrowed remainder with the top of right prepends it there.
    return false;
  }
  // The kept prefix and the remainder are read in place, so the gap may
  // stay open only inside the deleted range; it vanishes with it.
  if (b.gap.open() && (kept > b.gap.at || suffixStart < b.gap.at)) {
    top = b.gap.Close(b.store, top);
  }
  b.observer.OnDelete(DeleteCase::kL2);
  if (rest == 0) {
    b.observer.OnEmptySuffixPushed();
  } else {
    next =
        b.store.Prepend(std::string_view(top.data + suffixStart + b.gap.bytes,
                                         static_cast<std::size_t>(rest)),
                        next);
  }
  b.gap = ChunkGap{};
  top = b.store.Prefix(top, kept);
  if (joinsBelow) {
    const Chunk prefix = b.left.Pop();
    b.left.Top() = b.store.Join(b.left.Top(), prefix);
  }
  b.cursor = pos;
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
inline bool FastPaths::TryDeleteForward(BufferState<Observer, MergeLimit>& b,
                                        std::int32_t pos, std::int32_t count) {
  // The general path's DropForward pops the top of right, drops it when
  // the range ends with it and pushes back its unmerged rest otherwise;
  // `left` and its gap are not touched. The range ends at most at the end
  // of the document, so its end cannot overflow.
  if (pos != b.cursor || b.right.empty() || count > b.right.Top().size) {
    return false;
  }
  b.observer.OnDelete(DeleteCase::kA);
  Chunk& next = b.right.Top();
  if (count == next.size) {
    b.store.Release(b.right.Pop());
  } else {
    next = b.store.Suffix(next, count);
  }
  return true;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_FAST_PATHS_H_
