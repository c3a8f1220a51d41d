// The general path of a deletion from a ChunkBuffer, over its BufferState
// (buffer_state.h): cases R, A, S and L and their rows, and the two drops
// that remove whole chunks and trim the last.
//
// A deletion takes exactly one case or row, and each is one branch below,
// opened by the observer call that names it; its meaning is beside its name
// in buffer_observer.h. The rows of R and L share the seek and the pop of c
// that come before them. Names: pos is the first position of the range and
// end the first after it; c is the chunk on which the seek stopped, cstart
// and cend where it starts and ends; P and S are the prefix and the suffix
// of c kept on either side of the range.
#ifndef REPLAY_BUFFER_DELETION_H_
#define REPLAY_BUFFER_DELETION_H_

#include <cstdint>

#include "buffer/buffer_observer.h"
#include "buffer/buffer_state.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"
#include "buffer/chunk_stack.h"
#include "buffer/chunk_store.h"
#include "buffer/flatten.h"
#include "buffer/pushes_and_seeks.h"

namespace replay {

// Deletes the part of [pos, pos + count) that lies in the document. Compiled
// as one function, with its rows, seeks, drops and pushes inlined into it.
// REQUIRES: count >= 1
template <typename Observer, std::int32_t MergeLimit>
REPLAY_FLATTEN void DeleteRange(BufferState<Observer, MergeLimit>& b,
                                std::int32_t pos, std::int32_t count);

// Deletion of a range that starts right of the cursor (case R) or ends at
// or left of it (case L).
template <typename Observer, std::int32_t MergeLimit>
void DeleteRight(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                 std::int32_t end);
template <typename Observer, std::int32_t MergeLimit>
void DeleteLeft(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                std::int32_t end);

// Removes bytes from the top of `right`, which begins at `start`, up to
// `end`. The trimmed chunk is not merged with the chunk below it.
template <typename Observer, std::int32_t MergeLimit>
void DropForward(BufferState<Observer, MergeLimit>& b, std::int32_t end,
                 std::int32_t start);
// Removes bytes from the top of `left`, from the cursor down to `pos`, and
// leaves the cursor at the start of the chunk in which the range began.
// REQUIRES: !b.left.empty()
template <typename Observer, std::int32_t MergeLimit>
void DropBackward(BufferState<Observer, MergeLimit>& b, std::int32_t pos);

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Observer, std::int32_t MergeLimit>
REPLAY_FLATTEN void DeleteRange(BufferState<Observer, MergeLimit>& b,
                                std::int32_t pos, std::int32_t count) {
  b.CloseGap();
  const std::int32_t end = CheckedAdd(pos, count);
  if (pos > b.cursor) {
    DeleteRight(b, pos, end);
  } else if (pos == b.cursor) {
    b.observer.OnDelete(DeleteCase::kA);
    DropForward(b, end, b.cursor);
  } else if (b.cursor < end) {
    b.observer.OnDelete(DeleteCase::kS);
    DropForward(b, end, b.cursor);
    if (!b.left.empty()) DropBackward(b, pos);
  } else {
    DeleteLeft(b, pos, end);
  }
}

template <typename Observer, std::int32_t MergeLimit>
void DeleteRight(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                 std::int32_t end) {
  SeekRight(b, pos, Edit::kDelete);
  if (b.right.empty()) {
    b.observer.OnDelete(DeleteCase::kREmpty);
    return;
  }
  Chunk c = b.right.Pop();
  const std::int32_t cend = CheckedAdd(b.cursor, c.size);
  if (cend == pos) {
    b.observer.OnDelete(DeleteCase::kR1);
    DropForward(b, end, cend);
    PushRight(b, c);
  } else if (cend < end) {
    b.observer.OnDelete(DeleteCase::kR2);
    PushLeft(b, b.store.Prefix(c, CheckedSub(pos, b.cursor)));
    DropForward(b, end, cend);
    b.cursor = pos;
  } else if (cend == end) {
    b.observer.OnDelete(DeleteCase::kR3);
    PushLeft(b, b.store.Prefix(c, CheckedSub(pos, b.cursor)));
    b.cursor = pos;
  } else {
    b.observer.OnDelete(DeleteCase::kR4);
    PushCutPieces(b, b.store.CutBorrowing(c, CheckedSub(pos, b.cursor),
                                          CheckedSub(end, b.cursor)));
    b.cursor = pos;
  }
}

template <typename Observer, std::int32_t MergeLimit>
void DeleteLeft(BufferState<Observer, MergeLimit>& b, std::int32_t pos,
                std::int32_t end) {
  using Store = typename BufferState<Observer, MergeLimit>::Store;
  // The seek target is the end of the range.
  SeekLeft(b, end, Edit::kDelete);
  if (b.left.empty()) {
    b.observer.OnDelete(DeleteCase::kLEmpty);
    return;
  }
  Chunk c = b.left.Pop();
  const std::int32_t cstart = CheckedSub(b.cursor, c.size);
  b.cursor = cstart;
  if (end == cstart) {
    b.observer.OnDelete(DeleteCase::kL1);
    PushRight(b, c);
    if (!b.left.empty()) DropBackward(b, pos);
    return;
  }
  // In rows L2 to L4 the remainder S is empty when the range ends at the
  // end of c; it is pushed all the same.
  const std::int32_t suffixStart = CheckedSub(end, cstart);
  if (pos > cstart) {
    b.observer.OnDelete(DeleteCase::kL2);
    const typename Store::CutPieces pieces =
        b.store.CutBorrowing(c, CheckedSub(pos, cstart), suffixStart);
    if (pieces.borrowed != Store::Borrowed::kSuffix && pieces.suffix.empty()) {
      b.observer.OnEmptySuffixPushed();
    }
    PushCutPieces(b, pieces);
    b.cursor = pos;
    return;
  }
  Chunk s = b.store.Suffix(c, suffixStart);
  if (s.empty()) b.observer.OnEmptySuffixPushed();
  if (pos == cstart) {
    b.observer.OnDelete(DeleteCase::kL3);
    PushRight(b, s);
  } else {
    b.observer.OnDelete(DeleteCase::kL4);
    PushRight(b, s);
    if (!b.left.empty()) DropBackward(b, pos);
  }
}

template <typename Observer, std::int32_t MergeLimit>
void DropForward(BufferState<Observer, MergeLimit>& b, std::int32_t end,
                 std::int32_t start) {
  if (b.right.empty()) return;
  Chunk c = b.right.Pop();
  std::int32_t cend = CheckedAdd(start, c.size);
  while (cend < end) {
    b.store.Release(c);
    if (b.right.empty()) return;
    c = b.right.Pop();
    start = cend;
    cend = CheckedAdd(start, c.size);
  }
  if (cend == end) {
    b.store.Release(c);
    return;
  }
  // The trimmed chunk is not merged with the chunk below it.
  b.right.Push(b.store.Suffix(c, CheckedSub(end, start)));
}

template <typename Observer, std::int32_t MergeLimit>
void DropBackward(BufferState<Observer, MergeLimit>& b, std::int32_t pos) {
  std::int32_t cur = b.cursor;
  Chunk h = b.left.Pop();
  std::int32_t hstart = CheckedSub(cur, h.size);
  while (pos < hstart) {
    b.store.Release(h);
    if (b.left.empty()) {
      b.cursor = hstart;
      return;
    }
    cur = hstart;
    h = b.left.Pop();
    hstart = CheckedSub(cur, h.size);
  }
  if (pos > hstart) {
    PushRight(b, b.store.Prefix(h, CheckedSub(pos, hstart)));
  } else {
    b.store.Release(h);
  }
  b.cursor = hstart;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_DELETION_H_
