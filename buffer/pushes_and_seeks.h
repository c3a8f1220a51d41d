// The seeks and the merging pushes of a ChunkBuffer, which every case of
// the general path uses, over its BufferState (buffer_state.h).
//
// PushLeft and PushRight put a chunk on a stack with the merge test: it is
// joined with the top when together they hold at most kMergeLimit bytes,
// and pushed as a chunk of its own otherwise. A plain push, with no merge
// test, is ChunkStack::Push. SeekRight and SeekLeft move whole chunks across
// the cursor towards a target, each with the merge test of the stack it
// goes to; they are the only way the cursor travels over chunks.
//
// A seek joins exactly the chunks that pushing every chunk it passes in
// turn would join, in the same order, but carries the runs between those
// joins across at once. It pushes the chunks one at a time, with the merge
// test, while they may join: the first, which meets the top of the other
// stack, each one after a join, and each one that fits with the neighbour
// it had. Once a chunk has gone across unjoined it is the top there, as it
// was its next chunk's neighbour here, so the merge test of that next chunk
// is the one between the two neighbours: the chunks after it join nothing
// up to the first neighbours that fit together or the chunk that holds the
// target. That run goes across at once (ChunkStack::PlainRun and MoveTop,
// chunk_stack_runs.h). No sum of the run can overflow: on the right it ends
// before the target, on the left it lies within the cursor. The first
// layout.carryAfter chunks go one at a time (one in the programs).
#ifndef REPLAY_BUFFER_PUSHES_AND_SEEKS_H_
#define REPLAY_BUFFER_PUSHES_AND_SEEKS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buffer/buffer_observer.h"
#include "buffer/buffer_state.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"
#include "buffer/chunk_stack.h"
#include "buffer/chunk_stack_runs.h"
#include "buffer/chunk_store.h"

namespace replay {

// Pushes with the merge test: c is joined with the top when together they
// hold at most kMergeLimit bytes. PushLeft's c lies after the top of `left`
// in the document, PushRight's before the top of `right`. Each says whether
// it joined c with the top.
template <typename Observer, std::int32_t MergeLimit>
bool PushLeft(BufferState<Observer, MergeLimit>& b, Chunk c);
template <typename Observer, std::int32_t MergeLimit>
bool PushRight(BufferState<Observer, MergeLimit>& b, Chunk c);

// PushLeft and PushRight of the two pieces of a cut. A borrowed piece is
// pushed first, while the bytes it views are intact, and is either joined
// with the top (which copies it) or made a built chunk of its own.
template <typename Observer, std::int32_t MergeLimit>
void PushCutPieces(
    BufferState<Observer, MergeLimit>& b,
    typename BufferState<Observer, MergeLimit>::Store::CutPieces pieces);
template <typename Observer, std::int32_t MergeLimit>
void PushLeftBorrowed(BufferState<Observer, MergeLimit>& b,
                      std::string_view bytes);
template <typename Observer, std::int32_t MergeLimit>
void PushRightBorrowed(BufferState<Observer, MergeLimit>& b,
                       std::string_view bytes);

// Move whole chunks across the cursor towards `target`, telling the observer
// of each chunk pushed and each run carried for `edit`; each stops on the
// chunk that holds the target, or when its stack runs out. SeekRight, for a
// target after the cursor, stops with cursor < target <= cursor + the length
// of the top of `right`; SeekLeft, for a target at or before the cursor,
// with cursor - the length of the top of `left` <= target <= cursor.
template <typename Observer, std::int32_t MergeLimit>
void SeekRight(BufferState<Observer, MergeLimit>& b, std::int32_t target,
               Edit edit);
template <typename Observer, std::int32_t MergeLimit>
void SeekLeft(BufferState<Observer, MergeLimit>& b, std::int32_t target,
              Edit edit);

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Observer, std::int32_t MergeLimit>
bool PushLeft(BufferState<Observer, MergeLimit>& b, Chunk c) {
  if (!b.left.empty()) {
    if (Chunk& top = b.left.Top(); b.Fits(top.size, c.size)) {
      top = b.store.Join(top, c);
      return true;
    }
  }
  b.left.Push(c);
  return false;
}

template <typename Observer, std::int32_t MergeLimit>
bool PushRight(BufferState<Observer, MergeLimit>& b, Chunk c) {
  if (!b.right.empty()) {
    if (Chunk& top = b.right.Top(); b.Fits(c.size, top.size)) {
      top = b.store.Join(c, top);
      return true;
    }
  }
  b.right.Push(c);
  return false;
}

template <typename Observer, std::int32_t MergeLimit>
void PushLeftBorrowed(BufferState<Observer, MergeLimit>& b,
                      std::string_view bytes) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (b.left.empty()) {
    b.left.Push(b.store.Build(bytes));
  } else if (Chunk& top = b.left.Top(); b.Fits(top.size, size)) {
    // A join with an empty side is the other side, which must be built.
    top = top.empty() ? b.store.Build(bytes)
                      : b.store.Join(top, Store::View(bytes));
  } else {
    b.left.Push(b.store.Build(bytes));
  }
}

template <typename Observer, std::int32_t MergeLimit>
void PushRightBorrowed(BufferState<Observer, MergeLimit>& b,
                       std::string_view bytes) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (b.right.empty()) {
    b.right.Push(b.store.Build(bytes));
  } else if (Chunk& top = b.right.Top(); b.Fits(size, top.size)) {
    top = top.empty() ? b.store.Build(bytes)
                      : b.store.Join(Store::View(bytes), top);
  } else {
    b.right.Push(b.store.Build(bytes));
  }
}

template <typename Observer, std::int32_t MergeLimit>
void PushCutPieces(
    BufferState<Observer, MergeLimit>& b,
    typename BufferState<Observer, MergeLimit>::Store::CutPieces pieces) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  switch (pieces.borrowed) {
    case Store::Borrowed::kSuffix:
      PushRightBorrowed(b, pieces.borrowedBytes);
      PushLeft(b, pieces.prefix);
      break;
    case Store::Borrowed::kPrefix:
      PushLeftBorrowed(b, pieces.borrowedBytes);
      PushRight(b, pieces.suffix);
      break;
    case Store::Borrowed::kNone:
      PushLeft(b, pieces.prefix);
      PushRight(b, pieces.suffix);
      break;
  }
}

template <typename Observer, std::int32_t MergeLimit>
void SeekRight(BufferState<Observer, MergeLimit>& b, std::int32_t target,
               Edit edit) {
  std::size_t moved = 0;
  while (!b.right.empty()) {
    const std::int32_t next = CheckedAdd(b.cursor, b.right.Top().size);
    if (next >= target) break;
    const bool joined = PushLeft(b, b.right.Pop());
    b.cursor = next;
    b.observer.OnSeekMoved(edit, Seek::kRight);
    if (joined || ++moved < b.layout.carryAfter) continue;
    // A next chunk that holds the target or joins is the loop's to take;
    // most seeks of typing end so.
    if (b.right.empty() ||
        CheckedAdd(b.cursor, b.right.Top().size) >= target ||
        b.Fits(b.left.Top().size, b.right.Top().size)) {
      continue;
    }
    // The chunks that pushes one by one would carry without a join, all of
    // which end before the target.
    const auto run = b.right.PlainRun(b.left.Top().size,
                                      std::int64_t{target} - b.cursor - 1);
    if (run.chunks == 0) continue;
    b.right.MoveTop(run, b.left);
    b.cursor = static_cast<std::int32_t>(b.cursor + run.bytes);
    b.observer.OnSeekCarried(edit, Seek::kRight,
                             static_cast<std::int64_t>(run.chunks));
  }
}

template <typename Observer, std::int32_t MergeLimit>
void SeekLeft(BufferState<Observer, MergeLimit>& b, std::int32_t target,
              Edit edit) {
  std::size_t moved = 0;
  while (!b.left.empty()) {
    const std::int32_t previous = CheckedSub(b.cursor, b.left.Top().size);
    if (previous <= target) break;
    const bool joined = PushRight(b, b.left.Pop());
    b.cursor = previous;
    b.observer.OnSeekMoved(edit, Seek::kLeft);
    if (joined || ++moved < b.layout.carryAfter) continue;
    if (b.left.empty() || CheckedSub(b.cursor, b.left.Top().size) <= target ||
        b.Fits(b.left.Top().size, b.right.Top().size)) {
      continue;
    }
    // The chunks that pushes one by one would carry without a join, all of
    // which start after the target.
    const auto run = b.left.PlainRun(b.right.Top().size,
                                     std::int64_t{b.cursor} - target - 1);
    if (run.chunks == 0) continue;
    b.left.MoveTop(run, b.right);
    b.cursor = static_cast<std::int32_t>(b.cursor - run.bytes);
    b.observer.OnSeekCarried(edit, Seek::kLeft,
                             static_cast<std::int64_t>(run.chunks));
  }
}

}  // namespace replay

#endif  // REPLAY_BUFFER_PUSHES_AND_SEEKS_H_
