// ChunkBuffer holds the document under edit as immutable byte chunks on two
// stacks around a cursor.
//
// `left` holds the chunks before the cursor (its top ends at the cursor) and
// `right` the chunks after it (its top starts at the cursor); `cursor` is the
// total length of `left`. Every edit first walks the cursor to the edit
// position chunk by chunk, joining small neighbours on the way, then rebuilds
// only the one or two chunks next to the cursor. Two chunks are joined only
// when the result holds at most kMaxChunkBytes bytes.
//
// Invariants, true between patches:
//   1. `cursor` equals the total length of the chunks on `left`.
//   2. The document is `left` from bottom to top, then `right` from top to
//      bottom.
//   3. A chunk may be longer than kMaxChunkBytes only if it is (a piece of)
//      one inserted text; such a chunk is a view of that text.
//   4. A chunk may be empty (an empty remainder of a deletion).
//   5. Neighbouring chunks are not necessarily joined.
//
// Every 32-bit sum or difference of positions and lengths is checked and a
// result outside the range of int32_t raises Overflow. A position outside the
// document is not an error: an insertion is clamped to the nearest end and
// the part of a deletion outside the document is ignored.
//
// The buffer keeps patch texts as chunks without copying them, so every text
// given to ApplyPatch must outlive the buffer and never change.
//
// The chunk before the cursor may be held open between patches (see
// ChunkGap): a run of keystrokes inside it then fills a gap in its
// block instead of moving the bytes after each keystroke. Only its layout in
// the block differs; every reader of the chunks' bytes closes the gap first,
// which is why those readers are not const.
//
// Debug builds check the invariants after every patch.
//
// The Observer template parameter is told which case every edit takes (see
// buffer_observer.h); NullObserver costs nothing.
#ifndef REPLAY_BUFFER_CHUNK_BUFFER_H_
#define REPLAY_BUFFER_CHUNK_BUFFER_H_

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer_observer.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"
#include "buffer/chunk_store.h"
#include "failure/failure.h"

namespace replay {

// A stack of chunks; only its top is read, pushed or popped. It starts with
// room for every stack of the recorded traces, so that it does not grow
// during a replay, and a push tests for room with one compare.
class ChunkStack {
 public:
  ChunkStack()
      : chunks_(std::make_unique<Chunk[]>(kInitialCapacity)),
        capacity_(kInitialCapacity) {}
  ChunkStack(const ChunkStack&) = delete;
  ChunkStack& operator=(const ChunkStack&) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // REQUIRES: !empty()
  Chunk& Top() { return chunks_[size_ - 1]; }
  const Chunk& Top() const { return chunks_[size_ - 1]; }
  Chunk Pop() { return chunks_[--size_]; }
  // A plain push: no merge test.
  [[gnu::always_inline]] void Push(Chunk c) {
    if (size_ == capacity_) [[unlikely]] {
      Grow();
    }
    chunks_[size_++] = c;
  }

  std::span<const Chunk> BottomToTop() const { return {chunks_.get(), size_}; }

 private:
  static constexpr std::size_t kInitialCapacity = 1024;

  [[gnu::noinline]] void Grow() {
    auto chunks = std::make_unique<Chunk[]>(2 * capacity_);
    std::copy(chunks_.get(), chunks_.get() + size_, chunks.get());
    chunks_ = std::move(chunks);
    capacity_ *= 2;
  }

  std::unique_ptr<Chunk[]> chunks_;
  std::size_t size_ = 0;
  std::size_t capacity_;
};

template <typename Observer = NullObserver>
class ChunkBuffer {
 public:
  ChunkBuffer() = default;
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  // Deletes `count` bytes at `pos` when count >= 1, then inserts `text` at
  // `pos` when it is not empty. A text longer than INT32_MAX bytes raises
  // Fail "Sequence.length" after the deletion.
  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    constexpr bool kFast = !GeneralPathOnly<Observer>;
    if (count > 0 && !(kFast && (TryBackspace(pos, count) ||
                                 TryDeleteForward(pos, count)))) {
      DeleteRange(pos, count);
    }
    if (text.size() > std::size_t{std::numeric_limits<std::int32_t>::max()})
        [[unlikely]] {
      RaiseFail("Sequence.length");
    }
    if (!text.empty() && !(kFast && TryTypeIntoLeftTop(pos, text))) {
      InsertText(pos, text);
    }
    assert(CheckInvariants().empty());
  }

  // The general path of ApplyPatch, without the fast paths.
  // REQUIRES: 1 <= text.size() <= INT32_MAX
  void InsertText(std::int32_t pos, std::string_view text);

  // REQUIRES: count >= 1
  void DeleteRange(std::int32_t pos, std::int32_t count);

  // The chunks in document order.
  std::vector<std::string_view> DocumentChunks();

  // Calls f(const Chunk&) for every chunk in document order.
  template <typename F>
  void ForEachChunk(F&& f) {
    CloseGap();
    for (const Chunk& c : left_.BottomToTop()) f(c);
    const auto right = right_.BottomToTop();
    for (auto it = right.rbegin(); it != right.rend(); ++it) f(*it);
  }

  // Calls f(size, owned) for every chunk in document order; the chunks'
  // layout is left as it is.
  template <typename F>
  void ForEachChunkSize(F&& f) const {
    for (const Chunk& c : left_.BottomToTop()) f(c.size, c.owned != 0);
    const auto right = right_.BottomToTop();
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
      f(it->size, it->owned != 0);
    }
  }

  std::int32_t cursor() const { return cursor_; }
  std::size_t leftChunks() const { return left_.size(); }
  std::size_t rightChunks() const { return right_.size(); }
  // The stacks, for reading their chunks' bytes.
  const ChunkStack& left() {
    CloseGap();
    return left_;
  }
  const ChunkStack& right() const { return right_; }
  const ChunkStore& store() const { return store_; }
  Observer& observer() { return observer_; }
  const Observer& observer() const { return observer_; }

  // Checks the invariants that the structure itself can show; returns an
  // empty string when they hold, otherwise what is wrong.
  std::string CheckInvariants() const;

 private:
  // Insertion by where the position lies relative to the cursor.
  void InsertAtCursor(Chunk text);
  void InsertRight(std::int32_t pos, Chunk text);
  void InsertLeft(std::int32_t pos, Chunk text);

  void DeleteRight(std::int32_t pos, std::int32_t end);
  void DeleteLeft(std::int32_t pos, std::int32_t end);
  // Removes bytes from the top of `right`, which begins at `start`, up to
  // `end`.
  void DropForward(std::int32_t end, std::int32_t start);
  // Removes bytes from the top of `left`, from the cursor down to `pos`, and
  // leaves the cursor at the start of the chunk in which the range began.
  // REQUIRES: !left_.empty()
  void DropBackward(std::int32_t pos);

  // Pushes with the merge test: c is joined with the top when together they
  // hold at most kMaxChunkBytes bytes.
  void PushLeft(Chunk c);
  void PushRight(Chunk c);
  // PushLeft and PushRight of the two pieces of a cut. A borrowed piece is
  // pushed first, while the bytes it views are intact, and is either joined
  // with the top (which copies it) or made a chunk of its own.
  void PushCutPieces(ChunkStore::CutPieces pieces);
  void PushLeftBorrowed(std::string_view bytes);
  void PushRightBorrowed(std::string_view bytes);
  // Pushes c, with text inserted before its byte k, on `left`, without the
  // merge test. A built chunk keeps the gap open after the text, where the
  // next keystroke is likely to go.
  // REQUIRES: the gap is closed; 0 < k < c.size; c.size + text.size() <=
  // kMaxChunkBytes.
  void PushLeftWithText(Chunk c, std::int32_t k, std::string_view text) {
    assert(!gap_.open());
    if (c.owned) {
      left_.Push(c);
      store_.InsertAtGap(left_.Top(), gap_, k, text);
    } else {
      left_.Push(store_.InsertInto(c, k, text));
    }
  }
  // Move whole chunks across the cursor towards `target`; each stops on the
  // chunk that holds the target, or when its stack runs out.
  void SeekRight(std::int32_t target, Edit edit);
  void SeekLeft(std::int32_t target, Edit edit);

  // The commonest edits, done in place on the top of `left` when they take
  // the row named below and nothing else would happen; each returns false,
  // having changed no chunk (it may have closed the gap), when the edit
  // needs the general path. They do exactly what that path does, without
  // popping and pushing the chunk.
  //
  // Typing at the cursor onto a built chunk with room after it (row A2,
  // joined by appending), or into the chunk before the cursor (row L1).
  bool TryTypeIntoLeftTop(std::int32_t pos, std::string_view text);
  // A deletion inside the chunk before the cursor that does not reach its
  // start (row L2), when either the range ends at the cursor and the empty
  // remainder joins the top of `right`, or the remainder is the smaller
  // piece and joins the top of `right` by being written into the room
  // before that top's bytes. The kept prefix is joined with the chunk below
  // it when they fit together, as PushLeft does.
  bool TryBackspace(std::int32_t pos, std::int32_t count);
  // A deletion at the cursor (case A) that ends inside or at the end of the
  // chunk after the cursor.
  bool TryDeleteForward(std::int32_t pos, std::int32_t count);

  static bool Fits(std::int32_t a, std::int32_t b) {
    return CheckedAdd(a, b) <= kMaxChunkBytes;
  }

  void CloseGap() {
    if (gap_.open()) left_.Top() = store_.CloseGap(left_.Top(), gap_);
  }

  // Declared first so that it outlives the stacks that refer to its blocks.
  ChunkStore store_;
  ChunkStack left_;
  ChunkStack right_;
  std::int32_t cursor_ = 0;
  // The gap of the top of `left`. Only an insertion inside that chunk (L1,
  // or R1, which leaves its chunk there) opens it; every other change of
  // `left` closes it first.
  ChunkGap gap_;
  [[no_unique_address]] Observer observer_;
};

// ---------------------------------------------------------------------------
// Pushes and seeks.

template <typename Observer>
void ChunkBuffer<Observer>::PushLeft(Chunk c) {
  if (left_.empty()) {
    left_.Push(c);
  } else if (Chunk& top = left_.Top(); Fits(top.size, c.size)) {
    top = store_.Join(top, c);
  } else {
    left_.Push(c);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::PushRight(Chunk c) {
  if (right_.empty()) {
    right_.Push(c);
  } else if (Chunk& top = right_.Top(); Fits(c.size, top.size)) {
    top = store_.Join(c, top);
  } else {
    right_.Push(c);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::PushLeftBorrowed(std::string_view bytes) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (left_.empty()) {
    left_.Push(store_.Own(bytes));
  } else if (Chunk& top = left_.Top(); Fits(top.size, size)) {
    // A join with an empty side is the other side, which must be owned.
    top = top.empty() ? store_.Own(bytes)
                      : store_.Join(top, ChunkStore::View(bytes));
  } else {
    left_.Push(store_.Own(bytes));
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::PushRightBorrowed(std::string_view bytes) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (right_.empty()) {
    right_.Push(store_.Own(bytes));
  } else if (Chunk& top = right_.Top(); Fits(size, top.size)) {
    top = top.empty() ? store_.Own(bytes)
                      : store_.Join(ChunkStore::View(bytes), top);
  } else {
    right_.Push(store_.Own(bytes));
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::PushCutPieces(ChunkStore::CutPieces pieces) {
  switch (pieces.borrowed) {
    case ChunkStore::Borrowed::kSuffix:
      PushRightBorrowed(pieces.borrowedBytes);
      PushLeft(pieces.prefix);
      break;
    case ChunkStore::Borrowed::kPrefix:
      PushLeftBorrowed(pieces.borrowedBytes);
      PushRight(pieces.suffix);
      break;
    case ChunkStore::Borrowed::kNone:
      PushLeft(pieces.prefix);
      PushRight(pieces.suffix);
      break;
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::SeekRight(std::int32_t target, Edit edit) {
  while (!right_.empty()) {
    const std::int32_t next = CheckedAdd(cursor_, right_.Top().size);
    if (next >= target) break;
    PushLeft(right_.Pop());
    cursor_ = next;
    observer_.OnSeekMoved(edit, Seek::kRight);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::SeekLeft(std::int32_t target, Edit edit) {
  while (!left_.empty()) {
    const std::int32_t previous = CheckedSub(cursor_, left_.Top().size);
    if (previous <= target) break;
    PushRight(left_.Pop());
    cursor_ = previous;
    observer_.OnSeekMoved(edit, Seek::kLeft);
  }
}

// ---------------------------------------------------------------------------
// The in-place fast paths.

template <typename Observer>
inline bool ChunkBuffer<Observer>::TryTypeIntoLeftTop(std::int32_t pos,
                                                      std::string_view text) {
  if (left_.empty() || text.size() > std::size_t{kMaxChunkBytes}) return false;
  Chunk& top = left_.Top();
  const auto tl = static_cast<std::int32_t>(text.size());
  // top.size may be near INT32_MAX; the general path raises any Overflow.
  if (top.size > kMaxChunkBytes - tl) return false;
  if (pos == cursor_) {
    // Row A2; the join appends when the top has room after its bytes (the
    // text is a view, so it cannot be prepended to).
    if (!top.owned) return false;
    if (gap_.open()) top = store_.CloseGap(top, gap_);
    if (ChunkStore::RoomAfter(top) < tl) return false;
    observer_.OnInsert(InsertCase::kA2);
    top = store_.Append(top, text);
    cursor_ = CheckedAdd(cursor_, tl);
    return true;
  }
  // Row L1: strictly inside the top, so no seek moves anything. A built
  // top takes the text at its gap; a view is copied with the text into a
  // block of its own.
  const std::int32_t cstart = cursor_ - top.size;
  if (pos <= cstart || pos >= cursor_) return false;
  observer_.OnInsert(InsertCase::kL1);
  if (top.owned) {
    store_.InsertAtGap(top, gap_, pos - cstart, text);
  } else {
    top = store_.InsertInto(top, pos - cstart, text);
  }
  cursor_ = CheckedAdd(cursor_, tl);
  return true;
}

template <typename Observer>
inline bool ChunkBuffer<Observer>::TryBackspace(std::int32_t pos,
                                                std::int32_t count) {
  // The general path's seek stops at once and its range end cannot
  // overflow: the range lies inside the top of left.
  if (left_.empty() || pos >= cursor_ ||
      std::int64_t{pos} + count > std::int64_t{cursor_}) {
    return false;
  }
  Chunk& top = left_.Top();
  const std::int32_t cstart = cursor_ - top.size;
  if (pos <= cstart) return false;
  const std::int32_t kept = pos - cstart;
  // Whether PushLeft of the kept prefix joins it with the chunk below; the
  // sum is at most the cursor.
  const std::size_t below = left_.size() - 1;
  const bool joinsBelow =
      below > 0 && left_.BottomToTop()[below - 1].size + kept <= kMaxChunkBytes;
  if (right_.empty()) return false;
  Chunk& next = right_.Top();
  const std::int32_t suffixStart = pos + count - cstart;
  const std::int32_t rest = top.size - suffixStart;
  if (rest == 0) {
    // PushRight of the empty remainder must be a join with the top of
    // right, which leaves that top as it is.
    if (next.size > kMaxChunkBytes) return false;
  } else if (!top.owned || kept < rest || !next.owned ||
             next.size + rest > kMaxChunkBytes ||
             ChunkStore::RoomBefore(next) < rest) {
    // Otherwise the cut keeps the prefix in place and the join of the
    // borrowed remainder with the top of right prepends it there.
    return false;
  }
  // The kept prefix and the remainder are read in place, so the gap may
  // stay open only inside the deleted range; it vanishes with it.
  if (gap_.open() && (kept > gap_.at || suffixStart < gap_.at)) {
    top = store_.CloseGap(top, gap_);
  }
  observer_.OnDelete(DeleteCase::kL2);
  if (rest == 0) {
    observer_.OnEmptySuffixPushed();
  } else {
    next = store_.Prepend(std::string_view(top.data + suffixStart + gap_.bytes,
                                           static_cast<std::size_t>(rest)),
                          next);
  }
  gap_ = ChunkGap{};
  top = store_.Prefix(top, kept);
  if (joinsBelow) {
    const Chunk prefix = left_.Pop();
    left_.Top() = store_.Join(left_.Top(), prefix);
  }
  cursor_ = pos;
  return true;
}

template <typename Observer>
inline bool ChunkBuffer<Observer>::TryDeleteForward(std::int32_t pos,
                                                    std::int32_t count) {
  // The general path's DropForward pops the top of right, drops it when
  // the range ends with it and pushes back its unmerged rest otherwise;
  // `left` and its gap are not touched. The range ends at most at the end
  // of the document, so its end cannot overflow.
  if (pos != cursor_ || right_.empty() || count > right_.Top().size) {
    return false;
  }
  observer_.OnDelete(DeleteCase::kA);
  Chunk& next = right_.Top();
  if (count == next.size) {
    store_.Release(right_.Pop());
  } else {
    next = store_.Suffix(next, count);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Insertion.

template <typename Observer>
void ChunkBuffer<Observer>::InsertText(std::int32_t pos,
                                       std::string_view text) {
  CloseGap();
  const Chunk chunk = ChunkStore::View(text);
  if (pos == cursor_) {
    InsertAtCursor(chunk);
  } else if (pos > cursor_) {
    InsertRight(pos, chunk);
  } else {
    InsertLeft(pos, chunk);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::InsertAtCursor(Chunk text) {
  const std::int32_t tl = text.size;
  if (left_.empty()) {
    observer_.OnInsert(InsertCase::kA1);
    left_.Push(text);
    cursor_ = CheckedAdd(cursor_, tl);
  } else if (Chunk& top = left_.Top(); Fits(tl, top.size)) {
    observer_.OnInsert(InsertCase::kA2);
    top = store_.Join(top, text);
    cursor_ = CheckedAdd(cursor_, tl);
  } else if (right_.empty()) {
    observer_.OnInsert(InsertCase::kA3);
    left_.Push(text);
    cursor_ = CheckedAdd(cursor_, tl);
  } else if (Chunk& next = right_.Top(); Fits(tl, next.size)) {
    observer_.OnInsert(InsertCase::kA4);
    next = store_.Join(text, next);
  } else {
    observer_.OnInsert(InsertCase::kA5);
    left_.Push(text);
    cursor_ = CheckedAdd(cursor_, tl);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::InsertRight(std::int32_t pos, Chunk text) {
  SeekRight(pos, Edit::kInsert);
  if (right_.empty()) {
    // Beyond the end: append; the cursor stays before the text.
    observer_.OnInsert(InsertCase::kREmpty);
    right_.Push(text);
    return;
  }
  const std::int32_t tl = text.size;
  const Chunk c = right_.Pop();
  const std::int32_t cend = CheckedAdd(cursor_, c.size);
  if (pos == cend) {
    // At the end of c; the cursor stays before c.
    if (Fits(tl, c.size)) {
      observer_.OnInsert(InsertCase::kREndJoined);
      right_.Push(store_.Join(c, text));
    } else {
      observer_.OnInsert(InsertCase::kREndNotJoined);
      PushRight(text);
      right_.Push(c);
    }
    return;
  }
  // Strictly inside c: split it at k into P (lp bytes) and S (ls bytes).
  const std::int32_t k = CheckedSub(pos, cursor_);
  const std::int32_t lp = k;
  const std::int32_t ls = CheckedSub(c.size, k);
  if (CheckedAdd(CheckedAdd(tl, lp), ls) <= kMaxChunkBytes) {
    observer_.OnInsert(InsertCase::kR1);
    PushLeftWithText(c, k, text.view());
    cursor_ = CheckedAdd(cend, tl);
  } else if (Fits(tl, lp)) {
    observer_.OnInsert(InsertCase::kR2);
    auto [p, s] = store_.Cut(c, k, k, ChunkStore::Keep::kPrefix);
    left_.Push(store_.Join(p, text));
    PushRight(s);
    cursor_ = CheckedAdd(pos, tl);
  } else if (Fits(tl, ls)) {
    observer_.OnInsert(InsertCase::kR3);
    auto [p, s] = store_.Cut(c, k, k, ChunkStore::Keep::kSuffix);
    left_.Push(p);
    right_.Push(store_.Join(text, s));
    cursor_ = pos;
  } else {
    observer_.OnInsert(InsertCase::kR4);
    auto [p, s] = store_.Cut(c, k, k, ChunkStore::Keep::kLarger);
    left_.Push(p);
    left_.Push(text);
    PushRight(s);
    cursor_ = CheckedAdd(pos, tl);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::InsertLeft(std::int32_t pos, Chunk text) {
  SeekLeft(pos, Edit::kInsert);
  const std::int32_t tl = text.size;
  if (left_.empty()) {
    // Before the start: prepend; the cursor follows the text.
    observer_.OnInsert(InsertCase::kLEmpty);
    left_.Push(text);
    cursor_ = tl;
    return;
  }
  const std::int32_t oldCursor = cursor_;
  const Chunk c = left_.Pop();
  const std::int32_t cstart = CheckedSub(oldCursor, c.size);
  if (pos == cstart) {
    // At the start of c; the cursor stays after c.
    if (Fits(tl, c.size)) {
      observer_.OnInsert(InsertCase::kLStartJoined);
      left_.Push(store_.Join(text, c));
    } else {
      observer_.OnInsert(InsertCase::kLStartNotJoined);
      left_.Push(text);
      left_.Push(c);
    }
    cursor_ = CheckedAdd(oldCursor, tl);
    return;
  }
  const std::int32_t k = CheckedSub(pos, cstart);
  const std::int32_t lp = k;
  const std::int32_t ls = CheckedSub(c.size, k);
  if (CheckedAdd(CheckedAdd(tl, lp), ls) <= kMaxChunkBytes) {
    observer_.OnInsert(InsertCase::kL1);
    PushLeftWithText(c, k, text.view());
    cursor_ = CheckedAdd(oldCursor, tl);
  } else if (Fits(tl, lp)) {
    observer_.OnInsert(InsertCase::kL2);
    auto [p, s] = store_.Cut(c, k, k, ChunkStore::Keep::kPrefix);
    left_.Push(store_.Join(p, text));
    PushRight(s);
    cursor_ = CheckedAdd(pos, tl);
  } else if (Fits(tl, ls)) {
    observer_.OnInsert(InsertCase::kL3);
    auto [p, s] = store_.Cut(c, k, k, ChunkStore::Keep::kSuffix);
    PushLeft(p);
    right_.Push(store_.Join(text, s));
    cursor_ = pos;
  } else {
    // All three pieces go right of the cursor, unmerged.
    observer_.OnInsert(InsertCase::kL4);
    auto [p, s] = store_.Cut(c, k, k, ChunkStore::Keep::kLarger);
    right_.Push(s);
    right_.Push(text);
    right_.Push(p);
    cursor_ = cstart;
  }
}

// ---------------------------------------------------------------------------
// Deletion.

template <typename Observer>
void ChunkBuffer<Observer>::DeleteRange(std::int32_t pos, std::int32_t count) {
  CloseGap();
  const std::int32_t end = CheckedAdd(pos, count);
  if (pos > cursor_) {
    DeleteRight(pos, end);
  } else if (pos == cursor_) {
    observer_.OnDelete(DeleteCase::kA);
    DropForward(end, cursor_);
  } else if (cursor_ < end) {
    // The range straddles the cursor.
    observer_.OnDelete(DeleteCase::kS);
    DropForward(end, cursor_);
    if (!left_.empty()) DropBackward(pos);
  } else {
    DeleteLeft(pos, end);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::DeleteRight(std::int32_t pos, std::int32_t end) {
  SeekRight(pos, Edit::kDelete);
  if (right_.empty()) {
    // The range starts beyond the end: nothing to delete.
    observer_.OnDelete(DeleteCase::kREmpty);
    return;
  }
  Chunk c = right_.Pop();
  const std::int32_t cend = CheckedAdd(cursor_, c.size);
  if (cend == pos) {
    // The range starts at the end of c; c stays untouched.
    observer_.OnDelete(DeleteCase::kR1);
    DropForward(end, cend);
    PushRight(c);
  } else if (cend < end) {
    // Starts inside c and goes beyond it.
    observer_.OnDelete(DeleteCase::kR2);
    PushLeft(store_.Prefix(c, CheckedSub(pos, cursor_)));
    DropForward(end, cend);
    cursor_ = pos;
  } else if (cend == end) {
    // Ends at the end of c: no remainder is kept.
    observer_.OnDelete(DeleteCase::kR3);
    PushLeft(store_.Prefix(c, CheckedSub(pos, cursor_)));
    cursor_ = pos;
  } else {
    // Strictly inside c.
    observer_.OnDelete(DeleteCase::kR4);
    PushCutPieces(store_.CutBorrowing(c, CheckedSub(pos, cursor_),
                                      CheckedSub(end, cursor_)));
    cursor_ = pos;
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::DeleteLeft(std::int32_t pos, std::int32_t end) {
  // The seek target is the end of the range.
  SeekLeft(end, Edit::kDelete);
  if (left_.empty()) {
    // The range ends before the start: nothing to delete.
    observer_.OnDelete(DeleteCase::kLEmpty);
    return;
  }
  Chunk c = left_.Pop();
  const std::int32_t cstart = CheckedSub(cursor_, c.size);
  cursor_ = cstart;
  if (end == cstart) {
    // The range ends at the start of c; c stays untouched.
    observer_.OnDelete(DeleteCase::kL1);
    PushRight(c);
    if (!left_.empty()) DropBackward(pos);
    return;
  }
  const std::int32_t suffixStart = CheckedSub(end, cstart);
  if (pos > cstart) {
    // Inside c.
    observer_.OnDelete(DeleteCase::kL2);
    const ChunkStore::CutPieces pieces =
        store_.CutBorrowing(c, CheckedSub(pos, cstart), suffixStart);
    if (pieces.borrowed != ChunkStore::Borrowed::kSuffix &&
        pieces.suffix.empty()) {
      observer_.OnEmptySuffixPushed();
    }
    PushCutPieces(pieces);
    cursor_ = pos;
    return;
  }
  Chunk s = store_.Suffix(c, suffixStart);
  if (s.empty()) observer_.OnEmptySuffixPushed();
  if (pos == cstart) {
    // From the start of c.
    observer_.OnDelete(DeleteCase::kL3);
    PushRight(s);
  } else {
    // From before c.
    observer_.OnDelete(DeleteCase::kL4);
    PushRight(s);
    if (!left_.empty()) DropBackward(pos);
  }
}

template <typename Observer>
void ChunkBuffer<Observer>::DropForward(std::int32_t end, std::int32_t start) {
  if (right_.empty()) return;
  Chunk c = right_.Pop();
  std::int32_t cend = CheckedAdd(start, c.size);
  while (cend < end) {
    store_.Release(c);
    if (right_.empty()) return;
    c = right_.Pop();
    start = cend;
    cend = CheckedAdd(start, c.size);
  }
  if (cend == end) {
    store_.Release(c);
    return;
  }
  // The trimmed chunk is not merged with the chunk below it.
  right_.Push(store_.Suffix(c, CheckedSub(end, start)));
}

template <typename Observer>
void ChunkBuffer<Observer>::DropBackward(std::int32_t pos) {
  std::int32_t cur = cursor_;
  Chunk h = left_.Pop();
  std::int32_t hstart = CheckedSub(cur, h.size);
  while (pos < hstart) {
    store_.Release(h);
    if (left_.empty()) {
      cursor_ = hstart;
      return;
    }
    cur = hstart;
    h = left_.Pop();
    hstart = CheckedSub(cur, h.size);
  }
  if (pos > hstart) {
    PushRight(store_.Prefix(h, CheckedSub(pos, hstart)));
  } else {
    store_.Release(h);
  }
  cursor_ = hstart;
}

// ---------------------------------------------------------------------------
// Reading.

template <typename Observer>
std::vector<std::string_view> ChunkBuffer<Observer>::DocumentChunks() {
  std::vector<std::string_view> chunks;
  chunks.reserve(left_.size() + right_.size());
  ForEachChunk([&chunks](const Chunk& c) { chunks.push_back(c.view()); });
  return chunks;
}

template <typename Observer>
std::string ChunkBuffer<Observer>::CheckInvariants() const {
  std::int64_t leftBytes = 0;
  for (const Chunk& c : left_.BottomToTop()) leftBytes += c.size;
  if (leftBytes != cursor_) {
    return "cursor " + std::to_string(cursor_) + " but left holds " +
           std::to_string(leftBytes) + " bytes";
  }
  std::int64_t total = 0;
  std::int64_t owned = 0;
  std::string problem;
  // Only the top of left may have an open gap.
  if (gap_.open() && left_.empty()) return "a gap with no chunk to hold it";
  const Chunk* gapped = gap_.open() ? &left_.Top() : nullptr;
  auto check = [&](const Chunk& c) {
    total += c.size;
    if (c.owned) ++owned;
    const ChunkGap gap = &c == gapped ? gap_ : ChunkGap{};
    if (problem.empty() && !ChunkStore::WellFormed(c, gap)) {
      problem = "malformed chunk of " + std::to_string(c.size) + " bytes";
    }
    if (problem.empty() && c.size > kMaxChunkBytes && c.owned) {
      problem = "built chunk over the merge limit";
    }
  };
  for (const Chunk& c : left_.BottomToTop()) check(c);
  for (const Chunk& c : right_.BottomToTop()) check(c);
  if (!problem.empty()) return problem;
  if (total > std::numeric_limits<std::int32_t>::max()) {
    return "document longer than 2^31 - 1 bytes";
  }
  if (owned != store_.blocksInUse()) {
    return std::to_string(owned) + " owned chunks but " +
           std::to_string(store_.blocksInUse()) + " blocks in use";
  }
  return {};
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_BUFFER_H_
