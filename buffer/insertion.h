// The general path of an insertion into a ChunkBuffer, over its BufferState
// (buffer_state.h): cases A, R and L and their rows.
//
// An insertion takes exactly one row, and each row is one branch below,
// opened by the observer call that names it; its meaning is beside its name
// in buffer_observer.h. The rows of R and L share the seek and the pop of c
// that come before them. Names: pos is the insert position, tl the length of
// the text; c is the chunk on which the seek stopped, cstart and cend where
// it starts and ends; P and S are the prefix and the suffix of c on either
// side of pos, lp and ls their lengths.
#ifndef REPLAY_BUFFER_INSERTION_H_
#define REPLAY_BUFFER_INSERTION_H_

#include <cassert>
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
#include "buffer/pushes_and_seeks.h"

namespace replay {

// Inserts text at pos, clamped into the document. Compiled as one function,
// with its rows, seeks, pushes and joins inlined into it: the calls between
// them would cost more than most rows do.
// REQUIRES: 1 <= text.size() <= INT32_MAX; text outlives the buffer and
//           never changes.
template <typename Observer, std::int32_t MergeLimit>
REPLAY_FLATTEN void InsertText(BufferState<Observer, MergeLimit>& b,
                               std::int32_t pos, std::string_view text);

// Insertion by where the position lies relative to the cursor: cases A, R
// and L.
template <typename Observer, std::int32_t MergeLimit>
void InsertAtCursor(BufferState<Observer, MergeLimit>& b, Chunk text);
template <typename Observer, std::int32_t MergeLimit>
void InsertRight(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                 Chunk text);
template <typename Observer, std::int32_t MergeLimit>
void InsertLeft(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                Chunk text);

// Rows L1 and R1 once c is popped: pushes c, with text inserted before its
// byte k, on `left`, without the merge test, and leaves the cursor after
// them; `end` is where c ended in the document. A built chunk keeps the
// gap open after the text, where the next keystroke is likely to go, and
// the point is placed there.
// REQUIRES: the gap is closed; 0 < k < c.size;
//           c.size + text.size() <= kMergeLimit.
template <typename Observer, std::int32_t MergeLimit>
void PushLeftWithText(BufferState<Observer, MergeLimit>& b, Chunk c,
                      std::int32_t end, std::int32_t k, std::string_view text);

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Observer, std::int32_t MergeLimit>
inline void PushLeftWithText(BufferState<Observer, MergeLimit>& b, Chunk c,
                             std::int32_t end, std::int32_t k,
                             std::string_view text) {
  assert(!b.gap.open());
  if (c.built) {
    b.left.Push(c);
    b.gap.Insert(b.store, b.left.Top(), k, text);
  } else {
    b.left.Push(b.store.InsertInto(c, k, text));
  }
  b.cursor = CheckedAdd(end, static_cast<std::int32_t>(text.size()));
  if (b.gap.open()) b.PlacePointAtGap();
}

template <typename Observer, std::int32_t MergeLimit>
REPLAY_FLATTEN void InsertText(BufferState<Observer, MergeLimit>& b,
                               std::int32_t pos, std::string_view text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  b.CloseGap();
  const Chunk chunk = Store::View(text);
  if (pos == b.cursor) {
    InsertAtCursor(b, chunk);
  } else if (pos > b.cursor) {
    InsertRight(b, pos, chunk);
  } else {
    InsertLeft(b, pos, chunk);
  }
}

template <typename Observer, std::int32_t MergeLimit>
void InsertAtCursor(BufferState<Observer, MergeLimit>& b, Chunk text) {
  const std::int32_t tl = text.size;
  if (b.left.empty()) {
    b.observer.OnInsert(InsertCase::kA1);
    b.left.Push(text);
    b.cursor = CheckedAdd(b.cursor, tl);
  } else if (Chunk& top = b.left.Top(); b.Fits(tl, top.size)) {
    b.observer.OnInsert(InsertCase::kA2);
    top = b.store.Join(top, text);
    b.cursor = CheckedAdd(b.cursor, tl);
  } else if (b.right.empty()) {
    b.observer.OnInsert(InsertCase::kA3);
    b.left.Push(text);
    b.cursor = CheckedAdd(b.cursor, tl);
  } else if (Chunk& next = b.right.Top(); b.Fits(tl, next.size)) {
    b.observer.OnInsert(InsertCase::kA4);
    next = b.store.Join(text, next);
  } else {
    b.observer.OnInsert(InsertCase::kA5);
    b.left.Push(text);
    b.cursor = CheckedAdd(b.cursor, tl);
  }
}

template <typename Observer, std::int32_t MergeLimit>
void InsertRight(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                 Chunk text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  SeekRight(b, pos, Edit::kInsert);
  if (b.right.empty()) {
    b.observer.OnInsert(InsertCase::kREmpty);
    b.right.Push(text);
    return;
  }
  const std::int32_t tl = text.size;
  const Chunk c = b.right.Pop();
  const std::int32_t cend = CheckedAdd(b.cursor, c.size);
  if (pos == cend) {
    // The cursor stays before c.
    if (b.Fits(tl, c.size)) {
      b.observer.OnInsert(InsertCase::kREndJoined);
      b.right.Push(b.store.Join(c, text));
      // The next keystroke is likely to follow this text.
      b.placeAtNextEnd = true;
    } else {
      b.observer.OnInsert(InsertCase::kREndNotJoined);
      PushRight(b, text);
      b.right.Push(c);
    }
    return;
  }
  // Strictly inside c: split it at k into P (lp bytes) and S (ls bytes).
  const std::int32_t k = CheckedSub(pos, b.cursor);
  const std::int32_t lp = k;
  const std::int32_t ls = CheckedSub(c.size, k);
  if (CheckedAdd(CheckedAdd(tl, lp), ls) <= MergeLimit) {
    b.observer.OnInsert(InsertCase::kR1);
    PushLeftWithText(b, c, cend, k, text.view());
  } else if (b.Fits(tl, lp)) {
    b.observer.OnInsert(InsertCase::kR2);
    auto [p, s] = b.store.Cut(c, k, k, Store::Keep::kPrefix);
    b.left.Push(b.store.Join(p, text));
    PushRight(b, s);
    b.cursor = CheckedAdd(pos, tl);
  } else if (b.Fits(tl, ls)) {
    b.observer.OnInsert(InsertCase::kR3);
    auto [p, s] = b.store.Cut(c, k, k, Store::Keep::kSuffix);
    b.left.Push(p);
    b.right.Push(b.store.Join(text, s));
    b.cursor = pos;
  } else {
    b.observer.OnInsert(InsertCase::kR4);
    auto [p, s] = b.store.Cut(c, k, k, Store::Keep::kLarger);
    b.left.Push(p);
    b.left.Push(text);
    PushRight(b, s);
    b.cursor = CheckedAdd(pos, tl);
  }
}

template <typename Observer, std::int32_t MergeLimit>
void InsertLeft(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                Chunk text) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  SeekLeft(b, pos, Edit::kInsert);
  const std::int32_t tl = text.size;
  if (b.left.empty()) {
    // The cursor follows the text.
    b.observer.OnInsert(InsertCase::kLEmpty);
    b.left.Push(text);
    b.cursor = tl;
    return;
  }
  const std::int32_t oldCursor = b.cursor;
  const Chunk c = b.left.Pop();
  const std::int32_t cstart = CheckedSub(oldCursor, c.size);
  if (pos == cstart) {
    // The cursor stays after c.
    if (b.Fits(tl, c.size)) {
      b.observer.OnInsert(InsertCase::kLStartJoined);
      b.left.Push(b.store.Join(text, c));
    } else {
      b.observer.OnInsert(InsertCase::kLStartNotJoined);
      b.left.Push(text);
      b.left.Push(c);
    }
    b.cursor = CheckedAdd(oldCursor, tl);
    return;
  }
  const std::int32_t k = CheckedSub(pos, cstart);
  const std::int32_t lp = k;
  const std::int32_t ls = CheckedSub(c.size, k);
  if (CheckedAdd(CheckedAdd(tl, lp), ls) <= MergeLimit) {
    b.observer.OnInsert(InsertCase::kL1);
    PushLeftWithText(b, c, oldCursor, k, text.view());
  } else if (b.Fits(tl, lp)) {
    b.observer.OnInsert(InsertCase::kL2);
    auto [p, s] = b.store.Cut(c, k, k, Store::Keep::kPrefix);
    b.left.Push(b.store.Join(p, text));
    PushRight(b, s);
    b.cursor = CheckedAdd(pos, tl);
  } else if (b.Fits(tl, ls)) {
    b.observer.OnInsert(InsertCase::kL3);
    auto [p, s] = b.store.Cut(c, k, k, Store::Keep::kSuffix);
    PushLeft(b, p);
    b.right.Push(b.store.Join(text, s));
    b.cursor = pos;
  } else {
    b.observer.OnInsert(InsertCase::kL4);
    auto [p, s] = b.store.Cut(c, k, k, Store::Keep::kLarger);
    b.right.Push(s);
    b.right.Push(text);
    b.right.Push(p);
    b.cursor = cstart;
  }
}

}  // namespace replay

#endif  // REPLAY_BUFFER_INSERTION_H_
