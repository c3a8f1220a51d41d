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
// the gap), when the edit needs the general path. Each tells the observer
// of the branch it takes (FastPath, buffer_observer.h).
//
// The commonest of all, typing and backspacing where the last edit left
// off, take the paths at the typing point (typing_point.h), which work with
// the point alone and leave it placed. The others work with the settled
// gap.
//
// Which paths a buffer takes is its second template parameter, a policy:
// FastPaths for every build, GeneralPathOnly for tests that check that both
// leave the same chunks. A policy is a type with
//
//   template <typename Observer, std::int32_t MergeLimit>
//   static bool TryDeleteAtPoint(BufferState<Observer, MergeLimit>&,
//                                std::int32_t pos, std::int32_t count);
//   template <typename Observer, std::int32_t MergeLimit>
//   static bool TryInsertAtPoint(BufferState<Observer, MergeLimit>&,
//                                std::int32_t pos, std::string_view text);
//   template <typename Observer, std::int32_t MergeLimit>
//   static bool TryDelete(BufferState<Observer, MergeLimit>&,
//                         std::int32_t pos, std::int32_t count);
//   template <typename Observer, std::int32_t MergeLimit>
//   static bool TryInsert(BufferState<Observer, MergeLimit>&,
//                         std::int32_t pos, std::string_view text);
//
// (the concept PathPolicy), called by ChunkBuffer::ApplyPatch for each half
// of a patch: first the path at the point; when it declines, the other
// one, with the point settled, and when that declines too, the general
// path; the buffer then places the point again.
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
#include "buffer/flatten.h"
#include "buffer/insertion.h"
#include "buffer/pushes_and_seeks.h"
#include "buffer/typing_point.h"

namespace replay {

// Whether Paths is a path policy for buffers whose state is State.
template <typename Paths, typename State>
concept PathPolicy = requires(State& state, std::int32_t pos,
                              std::int32_t count, std::string_view text) {
  { Paths::TryDeleteAtPoint(state, pos, count) } -> std::same_as<bool>;
  { Paths::TryInsertAtPoint(state, pos, text) } -> std::same_as<bool>;
  { Paths::TryDelete(state, pos, count) } -> std::same_as<bool>;
  { Paths::TryInsert(state, pos, text) } -> std::same_as<bool>;
};

// Every edit takes the general path.
struct GeneralPathOnly {
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryDeleteAtPoint(BufferState<Observer, MergeLimit>&, std::int32_t,
                               std::int32_t) {
    return false;
  }
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryInsertAtPoint(BufferState<Observer, MergeLimit>&, std::int32_t,
                               std::string_view) {
    return false;
  }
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
  // Typing at the typing point (row A2 after the top of left, L1 at its
  // gap, R-end joined after the top of right), and a backspace that ends
  // there (row L2), as TypingPoint says.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::always_inline]] static bool TryInsertAtPoint(
      BufferState<Observer, MergeLimit>& b, std::int32_t pos,
      std::string_view text);
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::always_inline]] static bool TryDeleteAtPoint(
      BufferState<Observer, MergeLimit>& b, std::int32_t pos,
      std::int32_t count);

  template <typename Observer, std::int32_t MergeLimit>
  static bool TryDelete(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                        std::int32_t count) {
    return TryBackspace(b, pos, count) || TryDeleteForward(b, pos, count);
  }
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryInsert(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                        std::string_view text) {
    return TryTypeInto(b, pos, text);
  }

 private:
  // TryTypeIntoNext for a position after the cursor, TryTypeIntoLeftTop
  // for any other: one call from the replay loop, and two tail calls, so
  // that neither saves registers for the other's positions.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static bool TryTypeInto(
      BufferState<Observer, MergeLimit>& b, std::int32_t pos,
      std::string_view text) {
    return pos > b.cursor ? TryTypeIntoNext(b, pos, text)
                          : TryTypeIntoLeftTop(b, pos, text);
  }
  // Typing at the cursor onto a built chunk with room after it (row A2,
  // joined by appending), into the chunk before the cursor (row L1), or at
  // its start when the text does not fit with it (row L-start not joined).
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static bool TryTypeIntoLeftTop(
      BufferState<Observer, MergeLimit>& b, std::int32_t pos,
      std::string_view text);
  // Typing strictly inside the chunk after the cursor when the text fits
  // with it (row R1): the general path's seek stops at once, and the chunk
  // goes over to `left` unjoined and takes the text, at its gap when it is
  // built.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static bool TryTypeIntoNext(
      BufferState<Observer, MergeLimit>& b, std::int32_t pos,
      std::string_view text);
  // Row A2 when the top of `left` is a view or has no room after its bytes:
  // the general path's join, which builds the two anew. Out of line, as
  // the next one, to keep the commoner rows of TryTypeIntoLeftTop as short
  // as they were without them.
  // REQUIRES: the top of `left` and the text fit together; the gap is
  //           closed.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static void JoinAnewAtCursor(
      BufferState<Observer, MergeLimit>& b, std::string_view text);
  // Row L-start not joined: at the start of a top of `left` that the text
  // does not fit with, the text goes below it as a chunk of its own and the
  // cursor stays after the top, as the general path's seek, which stops at
  // once, and its pop and two pushes leave them; the gap is closed as that
  // path closes it.
  // REQUIRES: the position is the start of the top of `left`, which the
  //           text does not fit with.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static void PutBelowTop(
      BufferState<Observer, MergeLimit>& b, std::string_view text);
  // BufferState::CloseGap as a call, for a path that seldom finds the gap
  // open and would otherwise keep registers for the close on every run.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static void CloseGapOutOfLine(
      BufferState<Observer, MergeLimit>& b) {
    b.CloseGap();
  }
  // A deletion inside the chunk before the cursor that does not reach its
  // start (row L2). When either the range ends at the cursor and the empty
  // remainder joins the top of `right`, or the remainder is the smaller
  // piece and joins the top of `right` by being written into the room
  // before that top's bytes, it is done in place; the kept prefix is joined
  // with the chunk below it when they fit together, as PushLeft does. Every
  // other such deletion goes to CutLeftTop.
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryBackspace(BufferState<Observer, MergeLimit>& b,
                           std::int32_t pos, std::int32_t count);
  // TryBackspace's row L2 when it is done in place: the empty remainder
  // joined with the top of `right`, or the remainder prepended to it. Out
  // of line, as CutLeftTop, so that every deletion that is not such a
  // backspace passes TryBackspace's tests alone; it places the point after
  // the kept prefix where that prefix stays the top.
  // REQUIRES: TryBackspace found the deletion in place, with `kept` and
  //           `suffixStart` its bounds in the top of `left`.
  template <typename Observer, std::int32_t MergeLimit>
  [[gnu::noinline]] static void BackspaceInPlace(
      BufferState<Observer, MergeLimit>& b, std::int32_t pos,
      std::int32_t kept, std::int32_t suffixStart);
  // Row L2 inside the top of `left`, which is cut into its kept prefix (its
  // first `kept` bytes) and its remainder (from `suffixStart` on); the two
  // pieces are pushed as the general path pushes them. A gap inside the
  // deleted range is left out of both pieces instead of being closed
  // first; the chunks are the same either way.
  // REQUIRES: 0 < kept < suffixStart <= the size of the top of `left`.
  template <typename Observer, std::int32_t MergeLimit>
  REPLAY_FLATTEN [[gnu::noinline]] static void CutLeftTop(
      BufferState<Observer, MergeLimit>& b, std::int32_t kept,
      std::int32_t suffixStart);
  // A deletion at the cursor (case A) that ends inside or at the end of the
  // chunk after the cursor. A trim asks the buffer to keep the settled
  // typing point (keepPoint) when it leaves it where Place would put it:
  // with the point on the left, where neither `left` nor the gap changes,
  // and the trimmed chunk on the same side of the merge limit as before,
  // the one thing the point's backspace floor asks of it.
  template <typename Observer, std::int32_t MergeLimit>
  static bool TryDeleteForward(BufferState<Observer, MergeLimit>& b,
                               std::int32_t pos, std::int32_t count);
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Observer, std::int32_t MergeLimit>
inline bool FastPaths::TryInsertAtPoint(BufferState<Observer, MergeLimit>& b,
                                        std::int32_t pos,
                                        std::string_view text) {
  TypingPoint& point = b.point;
  if (pos != point.pos ||
      text.size() > static_cast<std::size_t>(point.limit - point.at)) {
    return false;
  }
  const auto tl = static_cast<std::int32_t>(text.size());
  const InsertCase row = point.onRight()         ? InsertCase::kREndJoined
                         : point.pos == b.cursor ? InsertCase::kA2
                                                 : InsertCase::kL1;
  // The cursor first: when it cannot move on, nothing has changed.
  b.cursor = CheckedAdd(b.cursor, tl & point.cursorMask);
  b.observer.OnInsert(row);
  b.observer.OnFastPath(FastPath::kTypeAtPoint);
  b.store.MoveBytes(point.at, text.data(), tl);
  point.at += tl;
  point.pos += tl;
  point.chunk->size += tl;
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
inline bool FastPaths::TryDeleteAtPoint(BufferState<Observer, MergeLimit>& b,
                                        std::int32_t pos, std::int32_t count) {
  TypingPoint& point = b.point;
  // pos + count == point.pos, as a difference that cannot overflow.
  if (pos < point.backspaceFloor || point.pos - count != pos) return false;
  b.observer.OnDelete(DeleteCase::kL2);
  b.observer.OnEmptySuffixPushed();
  b.observer.OnFastPath(FastPath::kBackspaceAtPoint);
  point.at -= count;
  point.pos = pos;
  b.left.Top().size -= count;
  b.cursor = pos;
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
bool FastPaths::TryTypeIntoLeftTop(BufferState<Observer, MergeLimit>& b,
                                   std::int32_t pos, std::string_view text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  if (b.left.empty() || text.size() > std::size_t{MergeLimit}) {
    return false;
  }
  Chunk& top = b.left.Top();
  const auto tl = static_cast<std::int32_t>(text.size());
  // top.size may be near INT32_MAX; the general path raises any Overflow.
  if (top.size > MergeLimit - tl) {
    // A top too large for the text holds at least one byte, so its start
    // is not the cursor.
    if (pos != b.cursor - top.size) return false;
    PutBelowTop(b, text);
    return true;
  }
  if (pos == b.cursor) {
    // Row A2; the join appends when the top has room after its bytes (the
    // text is a view, so it cannot be prepended to).
    if (!top.built) {
      JoinAnewAtCursor(b, text);
      return true;
    }
    // BufferState::CloseGap on `top` itself, which that function would
    // read again from the stack.
    if (b.gap.open()) top = b.gap.Close(b.store, top);
    if (Store::RoomAfter(top) < tl) {
      JoinAnewAtCursor(b, text);
      return true;
    }
    b.observer.OnInsert(InsertCase::kA2);
    b.observer.OnFastPath(FastPath::kAppend);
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
  const std::int32_t k = pos - cstart;
  if (top.built) {
    b.observer.OnFastPath(b.gap.at == k && b.gap.bytes >= tl
                              ? FastPath::kFillGap
                              : FastPath::kPlaceGap);
    b.gap.Insert(b.store, top, k, text);
    b.cursor = CheckedAdd(b.cursor, tl);
    // The gap, left just after the text, is where the next keystroke is
    // likely to go: the point is placed there now, where this path knows
    // it, unless the text filled the gap and closed it.
    if (b.gap.open()) b.PlacePointAtGap();
    return true;
  }
  b.observer.OnFastPath(FastPath::kCopyView);
  top = b.store.InsertInto(top, k, text);
  b.cursor = CheckedAdd(b.cursor, tl);
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
bool FastPaths::TryTypeIntoNext(BufferState<Observer, MergeLimit>& b,
                                std::int32_t pos, std::string_view text) {
  // pos > cursor, so k >= 1; the text is at most INT32_MAX bytes and
  // MergeLimit less the chunk's size cannot overflow.
  if (b.right.empty()) return false;
  const std::int32_t k = pos - b.cursor;
  const auto tl = static_cast<std::int32_t>(text.size());
  if (const std::int32_t size = b.right.Top().size;
      k >= size || tl > MergeLimit - size) {
    return false;
  }
  b.observer.OnInsert(InsertCase::kR1);
  b.observer.OnFastPath(FastPath::kTypeIntoNext);
  b.CloseGap();
  const Chunk next = b.right.Pop();
  // Inside the document, which holds at most INT32_MAX bytes.
  PushLeftWithText(b, next, b.cursor + next.size, k, text);
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
void FastPaths::JoinAnewAtCursor(BufferState<Observer, MergeLimit>& b,
                                 std::string_view text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  const auto tl = static_cast<std::int32_t>(text.size());
  b.observer.OnInsert(InsertCase::kA2);
  b.observer.OnFastPath(FastPath::kJoinAnew);
  b.left.Top() = b.store.Join(b.left.Top(), Store::View(text));
  b.cursor = CheckedAdd(b.cursor, tl);
}

template <typename Observer, std::int32_t MergeLimit>
void FastPaths::PutBelowTop(BufferState<Observer, MergeLimit>& b,
                            std::string_view text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  b.cursor = CheckedAdd(b.cursor, static_cast<std::int32_t>(text.size()));
  b.observer.OnInsert(InsertCase::kLStartNotJoined);
  b.observer.OnFastPath(FastPath::kPutBelowTop);
  if (b.gap.open()) [[unlikely]] CloseGapOutOfLine(b);
  b.left.PutBelowTop(Store::View(text));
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
  const std::int32_t suffixStart = pos + count - cstart;
  const std::int32_t rest = top.size - suffixStart;
  const bool inPlace =
      !b.right.empty() &&
      (rest == 0
           // PushRight of the empty remainder is then a join with the top
           // of right, which leaves that top as it is.
           ? b.right.Top().size <= MergeLimit
           // The cut keeps the prefix in place and the join of the
           // borrowed remainder with the top of right prepends it there.
           : top.built && kept >= rest && b.right.Top().built &&
                 b.right.Top().size + rest <= MergeLimit &&
                 Store::RoomBefore(b.right.Top()) >= rest);
  if (!inPlace) {
    CutLeftTop(b, kept, suffixStart);
    b.cursor = pos;
    return true;
  }
  BackspaceInPlace(b, pos, kept, suffixStart);
  return true;
}

template <typename Observer, std::int32_t MergeLimit>
void FastPaths::BackspaceInPlace(BufferState<Observer, MergeLimit>& b,
                                 std::int32_t pos, std::int32_t kept,
                                 std::int32_t suffixStart) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  Chunk& top = b.left.Top();
  const std::int32_t rest = top.size - suffixStart;
  Chunk& next = b.right.Top();
  // Whether PushLeft of the kept prefix joins it with the chunk below; the
  // sum is at most the cursor.
  const Chunk* below = b.left.BelowTop();
  const bool joinsBelow =
      below != nullptr && below->size + kept <= MergeLimit;
  // The kept prefix and the remainder are read in place, so the gap may
  // stay open only inside the deleted range; it vanishes with it.
  if (b.gap.open() && (kept > b.gap.at || suffixStart < b.gap.at)) {
    top = b.gap.Close(b.store, top);
  }
  b.observer.OnDelete(DeleteCase::kL2);
  if (rest == 0) {
    b.observer.OnFastPath(FastPath::kEmptyRemainder);
    b.observer.OnEmptySuffixPushed();
  } else {
    b.observer.OnFastPath(FastPath::kPrependRemainder);
    next =
        b.store.Prepend(std::string_view(top.data + suffixStart + b.gap.bytes,
                                         static_cast<std::size_t>(rest)),
                        next);
  }
  b.gap = ChunkGap{};
  top = b.store.Prefix(top, kept);
  b.cursor = pos;
  if (joinsBelow) {
    b.observer.OnFastPath(FastPath::kJoinBelow);
    const Chunk prefix = b.left.Pop();
    b.left.Top() = b.store.Join(b.left.Top(), prefix);
  } else if (top.built) {
    // The kept prefix stays the top of left, over the same chunk below,
    // and the top of right is within the merge limit: the point goes just
    // after the prefix.
    b.point.template PlaceAfter<Store>(
        top, pos, [] { return true; }, [below] { return below; });
    b.keepPoint = true;
  }
}

template <typename Observer, std::int32_t MergeLimit>
void FastPaths::CutLeftTop(BufferState<Observer, MergeLimit>& b,
                           std::int32_t kept, std::int32_t suffixStart) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  using Borrowed = typename Store::Borrowed;
  Chunk& top = b.left.Top();
  // The pieces are read in place, so the gap may stay open only inside the
  // deleted range, where it vanishes with the deleted bytes.
  if (b.gap.open() && (kept > b.gap.at || suffixStart < b.gap.at)) {
    top = b.gap.Close(b.store, top);
  }
  const std::int32_t skip = b.gap.bytes;
  b.gap = ChunkGap{};
  b.observer.OnDelete(DeleteCase::kL2);
  b.observer.OnFastPath(FastPath::kCutLeftTop);
  const Chunk c = b.left.Pop();
  const std::int32_t rest = c.size - suffixStart;
  const char* suffix = c.data + suffixStart + skip;
  // The pieces Store::CutBorrowing makes of c once its gap is closed.
  typename Store::CutPieces pieces;
  if (rest == 0) {
    b.observer.OnEmptySuffixPushed();
    pieces.prefix = Chunk{c.data, kept, c.built};
    if (!c.built) pieces.suffix = Chunk{suffix, 0, false};
  } else if (!c.built) {
    pieces.prefix = Chunk{c.data, kept, false};
    pieces.suffix = Chunk{suffix, rest, false};
  } else if (kept >= rest) {
    pieces.prefix = Chunk{c.data, kept, true};
    pieces.borrowed = Borrowed::kSuffix;
    pieces.borrowedBytes =
        std::string_view(suffix, static_cast<std::size_t>(rest));
  } else {
    pieces.suffix = Chunk{suffix, rest, true};
    pieces.borrowed = Borrowed::kPrefix;
    pieces.borrowedBytes =
        std::string_view(c.data, static_cast<std::size_t>(kept));
  }
  PushCutPieces(b, pieces);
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
    b.observer.OnFastPath(FastPath::kDropNext);
    b.store.Release(b.right.Pop());
  } else {
    b.observer.OnFastPath(FastPath::kTrimNext);
    b.keepPoint = !b.point.onRight() &&
                  (next.size <= MergeLimit || next.size - count > MergeLimit);
    next = b.store.Suffix(next, count);
  }
  return true;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_FAST_PATHS_H_
