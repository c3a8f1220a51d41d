// ChunkBuffer holds the document under edit as byte chunks on two stacks
// around a cursor.
//
// `left` holds the chunks before the cursor (its top ends at the cursor) and
// `right` the chunks after it (its top starts at the cursor); `cursor` is the
// total length of `left`. Every edit first walks the cursor to the edit
// position chunk by chunk, joining small neighbours on the way, then rebuilds
// only the one or two chunks next to the cursor, as the case it takes says
// (the cases and their meanings: buffer_observer.h). Two chunks are joined
// only when the result holds at most kMaxChunkBytes bytes.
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
// Ownership: the buffer owns its stacks and its ChunkStore, and through them
// every chunk; the chunks it builds live in the store's blocks. It keeps
// patch texts as chunks without copying them, so every text given to
// ApplyPatch must outlive the buffer and never change. A built chunk is
// never shared, and the one before the cursor is edited in place: its block
// may hold a gap between patches (ChunkGap, fast_paths.h), which every
// reader of the chunks' bytes closes first; that is why those readers are
// not const.
//
// This header holds the declaration and the general path, which every edit
// can take; the fast paths that do the commonest edits in place are in
// fast_paths.h, chosen by the Paths policy. The Observer is told which case
// every edit takes and what the store's blocks cost (buffer_observer.h);
// NullObserver costs nothing. The merge limit, kMaxChunkBytes, is the third
// template parameter: replay::kMaxChunkBytes (1024) in the programs and
// every tool but the one that compares limits. Debug builds check the
// invariants after every patch.
#ifndef REPLAY_BUFFER_CHUNK_BUFFER_H_
#define REPLAY_BUFFER_CHUNK_BUFFER_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer_observer.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"
#include "buffer/chunk_stack.h"
#include "buffer/chunk_store.h"
#include "buffer/fast_paths.h"
#include "failure/failure.h"

namespace replay {

template <typename Observer = NullObserver, typename Paths = FastPaths,
          std::int32_t MaxChunkBytes = kMaxChunkBytes>
class ChunkBuffer {
 public:
  using Store = ChunkStore<Observer, MaxChunkBytes>;
  // The merge limit. The programs' buffers join up to replay::kMaxChunkBytes
  // (1024) bytes; other limits serve to study what the limit changes.
  static constexpr std::int32_t kMaxChunkBytes = MaxChunkBytes;

  ChunkBuffer() : store_(observer_) {}
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  // Deletes `count` bytes at `pos` when count >= 1, then inserts `text` at
  // `pos` when it is not empty. A text longer than INT32_MAX bytes raises
  // Fail "Sequence.length" after the deletion. text must outlive the buffer
  // and never change.
  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    if (count > 0 && !Paths::TryDelete(*this, pos, count)) {
      observer_.OnGeneralPath(Edit::kDelete);
      DeleteRange(pos, count);
    }
    if (text.size() > std::size_t{std::numeric_limits<std::int32_t>::max()})
        [[unlikely]] {
      RaiseFail("Sequence.length");
    }
    if (!text.empty() && !Paths::TryInsert(*this, pos, text)) {
      observer_.OnGeneralPath(Edit::kInsert);
      InsertText(pos, text);
    }
    assert(CheckInvariants().empty());
  }

  // The chunks in document order, as views of their bytes. The views are
  // valid until the next edit, which may move, rewrite or drop those bytes.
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
  // The stacks, for reading their chunks' bytes; valid until the next edit.
  const ChunkStack& left() {
    CloseGap();
    return left_;
  }
  const ChunkStack& right() const { return right_; }
  const Store& store() const { return store_; }
  Observer& observer() { return observer_; }
  const Observer& observer() const { return observer_; }

  // Checks the invariants that the structure itself can show; returns an
  // empty string when they hold, otherwise what is wrong.
  std::string CheckInvariants() const;

 private:
  // The fast paths work on the members below.
  friend Paths;

  // The general path of the two halves of a patch.
  // REQUIRES: 1 <= text.size() <= INT32_MAX
  void InsertText(std::int32_t pos, std::string_view text);
  // REQUIRES: count >= 1
  void DeleteRange(std::int32_t pos, std::int32_t count);

  // Insertion by where the position lies relative to the cursor: cases A,
  // R and L.
  void InsertAtCursor(Chunk text);
  void InsertRight(std::int32_t pos, Chunk text);
  void InsertLeft(std::int32_t pos, Chunk text);

  // Deletion of a range that starts right of the cursor (case R) or ends at
  // or left of it (case L).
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
  void PushCutPieces(typename Store::CutPieces pieces);
  void PushLeftBorrowed(std::string_view bytes);
  void PushRightBorrowed(std::string_view bytes);
  // Pushes c, with text inserted before its byte k, on `left`, without the
  // merge test. A built chunk keeps the gap open after the text, where the
  // next keystroke is likely to go.
  // REQUIRES: the gap is closed; 0 < k < c.size; c.size + text.size() <=
  // kMaxChunkBytes.
  void PushLeftWithText(Chunk c, std::int32_t k, std::string_view text);
  // Move whole chunks across the cursor towards `target`; each stops on the
  // chunk that holds the target, or when its stack runs out.
  void SeekRight(std::int32_t target, Edit edit);
  void SeekLeft(std::int32_t target, Edit edit);

  static bool Fits(std::int32_t a, std::int32_t b) {
    return CheckedAdd(a, b) <= kMaxChunkBytes;
  }

  void CloseGap() {
    if (gap_.open()) left_.Top() = gap_.Close(store_, left_.Top());
  }

  // Declared first: the store reports to it.
  [[no_unique_address]] Observer observer_;
  // Declared before the stacks, so that it outlives the chunks in them.
  Store store_;
  ChunkStack left_;
  ChunkStack right_;
  std::int32_t cursor_ = 0;
  // The gap of the top of `left`, closed unless an insertion inside that
  // chunk opened it.
  ChunkGap gap_;
};

// ---------------------------------------------------------------------------
// Implementation details follow: the general path.
//
// An edit takes exactly one case, and each case is one branch below, opened
// by the observer call that names it; its meaning is beside its name in
// buffer_observer.h. The rows of R and L share the seek and the pop of c
// that come before them. Names: pos is the edit position, tl the length of
// the text; c is the chunk on which the seek stopped, cstart and cend where
// it starts and ends; P and S are the prefix and suffix of c kept on either
// side of pos (or of the range).

// ---------------------------------------------------------------------------
// Pushes and seeks, which every case uses.

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::PushLeft(Chunk c) {
  if (left_.empty()) {
    left_.Push(c);
  } else if (Chunk& top = left_.Top(); Fits(top.size, c.size)) {
    top = store_.Join(top, c);
  } else {
    left_.Push(c);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::PushRight(Chunk c) {
  if (right_.empty()) {
    right_.Push(c);
  } else if (Chunk& top = right_.Top(); Fits(c.size, top.size)) {
    top = store_.Join(c, top);
  } else {
    right_.Push(c);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::PushLeftBorrowed(
    std::string_view bytes) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (left_.empty()) {
    left_.Push(store_.Own(bytes));
  } else if (Chunk& top = left_.Top(); Fits(top.size, size)) {
    // A join with an empty side is the other side, which must be owned.
    top =
        top.empty() ? store_.Own(bytes) : store_.Join(top, Store::View(bytes));
  } else {
    left_.Push(store_.Own(bytes));
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::PushRightBorrowed(
    std::string_view bytes) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (right_.empty()) {
    right_.Push(store_.Own(bytes));
  } else if (Chunk& top = right_.Top(); Fits(size, top.size)) {
    top =
        top.empty() ? store_.Own(bytes) : store_.Join(Store::View(bytes), top);
  } else {
    right_.Push(store_.Own(bytes));
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::PushCutPieces(
    typename Store::CutPieces pieces) {
  switch (pieces.borrowed) {
    case Store::Borrowed::kSuffix:
      PushRightBorrowed(pieces.borrowedBytes);
      PushLeft(pieces.prefix);
      break;
    case Store::Borrowed::kPrefix:
      PushLeftBorrowed(pieces.borrowedBytes);
      PushRight(pieces.suffix);
      break;
    case Store::Borrowed::kNone:
      PushLeft(pieces.prefix);
      PushRight(pieces.suffix);
      break;
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
inline void ChunkBuffer<Observer, Paths, MaxChunkBytes>::PushLeftWithText(
    Chunk c, std::int32_t k, std::string_view text) {
  assert(!gap_.open());
  if (c.owned) {
    left_.Push(c);
    gap_.Insert(store_, left_.Top(), k, text);
  } else {
    left_.Push(store_.InsertInto(c, k, text));
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::SeekRight(std::int32_t target,
                                                            Edit edit) {
  while (!right_.empty()) {
    const std::int32_t next = CheckedAdd(cursor_, right_.Top().size);
    if (next >= target) break;
    PushLeft(right_.Pop());
    cursor_ = next;
    observer_.OnSeekMoved(edit, Seek::kRight);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::SeekLeft(std::int32_t target,
                                                           Edit edit) {
  while (!left_.empty()) {
    const std::int32_t previous = CheckedSub(cursor_, left_.Top().size);
    if (previous <= target) break;
    PushRight(left_.Pop());
    cursor_ = previous;
    observer_.OnSeekMoved(edit, Seek::kLeft);
  }
}

// ---------------------------------------------------------------------------
// Insertion: cases A, R and L.

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::InsertText(
    std::int32_t pos, std::string_view text) {
  CloseGap();
  const Chunk chunk = Store::View(text);
  if (pos == cursor_) {
    InsertAtCursor(chunk);
  } else if (pos > cursor_) {
    InsertRight(pos, chunk);
  } else {
    InsertLeft(pos, chunk);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::InsertAtCursor(Chunk text) {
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

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::InsertRight(std::int32_t pos,
                                                              Chunk text) {
  SeekRight(pos, Edit::kInsert);
  if (right_.empty()) {
    observer_.OnInsert(InsertCase::kREmpty);
    right_.Push(text);
    return;
  }
  const std::int32_t tl = text.size;
  const Chunk c = right_.Pop();
  const std::int32_t cend = CheckedAdd(cursor_, c.size);
  if (pos == cend) {
    // The cursor stays before c.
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
    auto [p, s] = store_.Cut(c, k, k, Store::Keep::kPrefix);
    left_.Push(store_.Join(p, text));
    PushRight(s);
    cursor_ = CheckedAdd(pos, tl);
  } else if (Fits(tl, ls)) {
    observer_.OnInsert(InsertCase::kR3);
    auto [p, s] = store_.Cut(c, k, k, Store::Keep::kSuffix);
    left_.Push(p);
    right_.Push(store_.Join(text, s));
    cursor_ = pos;
  } else {
    observer_.OnInsert(InsertCase::kR4);
    auto [p, s] = store_.Cut(c, k, k, Store::Keep::kLarger);
    left_.Push(p);
    left_.Push(text);
    PushRight(s);
    cursor_ = CheckedAdd(pos, tl);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::InsertLeft(std::int32_t pos,
                                                             Chunk text) {
  SeekLeft(pos, Edit::kInsert);
  const std::int32_t tl = text.size;
  if (left_.empty()) {
    // The cursor follows the text.
    observer_.OnInsert(InsertCase::kLEmpty);
    left_.Push(text);
    cursor_ = tl;
    return;
  }
  const std::int32_t oldCursor = cursor_;
  const Chunk c = left_.Pop();
  const std::int32_t cstart = CheckedSub(oldCursor, c.size);
  if (pos == cstart) {
    // The cursor stays after c.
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
    auto [p, s] = store_.Cut(c, k, k, Store::Keep::kPrefix);
    left_.Push(store_.Join(p, text));
    PushRight(s);
    cursor_ = CheckedAdd(pos, tl);
  } else if (Fits(tl, ls)) {
    observer_.OnInsert(InsertCase::kL3);
    auto [p, s] = store_.Cut(c, k, k, Store::Keep::kSuffix);
    PushLeft(p);
    right_.Push(store_.Join(text, s));
    cursor_ = pos;
  } else {
    observer_.OnInsert(InsertCase::kL4);
    auto [p, s] = store_.Cut(c, k, k, Store::Keep::kLarger);
    right_.Push(s);
    right_.Push(text);
    right_.Push(p);
    cursor_ = cstart;
  }
}

// ---------------------------------------------------------------------------
// Deletion: cases A and S here, R and L below.

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::DeleteRange(
    std::int32_t pos, std::int32_t count) {
  CloseGap();
  const std::int32_t end = CheckedAdd(pos, count);
  if (pos > cursor_) {
    DeleteRight(pos, end);
  } else if (pos == cursor_) {
    observer_.OnDelete(DeleteCase::kA);
    DropForward(end, cursor_);
  } else if (cursor_ < end) {
    observer_.OnDelete(DeleteCase::kS);
    DropForward(end, cursor_);
    if (!left_.empty()) DropBackward(pos);
  } else {
    DeleteLeft(pos, end);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::DeleteRight(
    std::int32_t pos, std::int32_t end) {
  SeekRight(pos, Edit::kDelete);
  if (right_.empty()) {
    observer_.OnDelete(DeleteCase::kREmpty);
    return;
  }
  Chunk c = right_.Pop();
  const std::int32_t cend = CheckedAdd(cursor_, c.size);
  if (cend == pos) {
    observer_.OnDelete(DeleteCase::kR1);
    DropForward(end, cend);
    PushRight(c);
  } else if (cend < end) {
    observer_.OnDelete(DeleteCase::kR2);
    PushLeft(store_.Prefix(c, CheckedSub(pos, cursor_)));
    DropForward(end, cend);
    cursor_ = pos;
  } else if (cend == end) {
    observer_.OnDelete(DeleteCase::kR3);
    PushLeft(store_.Prefix(c, CheckedSub(pos, cursor_)));
    cursor_ = pos;
  } else {
    observer_.OnDelete(DeleteCase::kR4);
    PushCutPieces(store_.CutBorrowing(c, CheckedSub(pos, cursor_),
                                      CheckedSub(end, cursor_)));
    cursor_ = pos;
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::DeleteLeft(std::int32_t pos,
                                                             std::int32_t end) {
  // The seek target is the end of the range.
  SeekLeft(end, Edit::kDelete);
  if (left_.empty()) {
    observer_.OnDelete(DeleteCase::kLEmpty);
    return;
  }
  Chunk c = left_.Pop();
  const std::int32_t cstart = CheckedSub(cursor_, c.size);
  cursor_ = cstart;
  if (end == cstart) {
    observer_.OnDelete(DeleteCase::kL1);
    PushRight(c);
    if (!left_.empty()) DropBackward(pos);
    return;
  }
  // In rows L2 to L4 the remainder S is empty when the range ends at the
  // end of c; it is pushed all the same.
  const std::int32_t suffixStart = CheckedSub(end, cstart);
  if (pos > cstart) {
    observer_.OnDelete(DeleteCase::kL2);
    const typename Store::CutPieces pieces =
        store_.CutBorrowing(c, CheckedSub(pos, cstart), suffixStart);
    if (pieces.borrowed != Store::Borrowed::kSuffix && pieces.suffix.empty()) {
      observer_.OnEmptySuffixPushed();
    }
    PushCutPieces(pieces);
    cursor_ = pos;
    return;
  }
  Chunk s = store_.Suffix(c, suffixStart);
  if (s.empty()) observer_.OnEmptySuffixPushed();
  if (pos == cstart) {
    observer_.OnDelete(DeleteCase::kL3);
    PushRight(s);
  } else {
    observer_.OnDelete(DeleteCase::kL4);
    PushRight(s);
    if (!left_.empty()) DropBackward(pos);
  }
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::DropForward(
    std::int32_t end, std::int32_t start) {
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

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
void ChunkBuffer<Observer, Paths, MaxChunkBytes>::DropBackward(
    std::int32_t pos) {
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

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
std::vector<std::string_view>
ChunkBuffer<Observer, Paths, MaxChunkBytes>::DocumentChunks() {
  std::vector<std::string_view> chunks;
  chunks.reserve(left_.size() + right_.size());
  ForEachChunk([&chunks](const Chunk& c) { chunks.push_back(c.view()); });
  return chunks;
}

template <typename Observer, typename Paths, std::int32_t MaxChunkBytes>
std::string ChunkBuffer<Observer, Paths, MaxChunkBytes>::CheckInvariants()
    const {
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
    if (problem.empty() &&
        !(gap.FitsIn(c) && Store::WellFormed(c, gap.bytes))) {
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
  // Every block in use belongs to exactly one built chunk.
  if (const std::int64_t blocks = store_.CountBlocksInUse(); owned != blocks) {
    return std::to_string(owned) + " owned chunks but " +
           std::to_string(blocks) + " blocks in use";
  }
  return {};
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_BUFFER_H_
