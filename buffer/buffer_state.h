// BufferState is what every path of a ChunkBuffer works on: the two stacks
// of chunks around the cursor, the cursor, the gap of the chunk before the
// cursor, the typing point, the store that holds the built chunks and the
// observer that is told what happens. The rooms of the buffer work on it: the
// seeks and the merging pushes (pushes_and_seeks.h), the insertion rows
// (insertion.h), the deletion cases (deletion.h) and the in-place fast paths
// (fast_paths.h). ChunkBuffer (chunk_buffer.h) owns one and dispatches each
// patch to them.
//
// `left` holds the chunks before the cursor (its top ends at the cursor) and
// `right` the chunks after it (its top starts at the cursor). The document
// is `left` from bottom to top, then `right` from top to bottom. A chunk may
// be empty (an empty remainder of a deletion), and may be longer than the
// merge limit when it is a view: a view is (a piece of) one inserted text,
// which the buffer keeps without copying. Neighbouring chunks are not
// necessarily joined: the merge test is made where a chunk is pushed, not
// over the whole document.
//
// The gap's figures lag behind the typing at the point (typing_point.h):
// the gap of the top of `left` is `gap` once the point has been settled.
// The paths at the point work with the point alone; every other path, and
// every reader of the chunks' bytes, settles the point first, finds the
// gap as it is, and places the point again after it.
//
// Invariants, true between patches, of the state with the point settled;
// CheckInvariants verifies each of them, under the same number:
//   1. `cursor` equals the total length of the chunks on `left`.
//   2. The document holds at most INT32_MAX bytes.
//   3. A view holds 0 bytes or more; a built chunk holds 1 to kMergeLimit
//      bytes.
//   4. When the gap is open, `left` is not empty and the gap lies strictly
//      inside the top of `left`, which is a built chunk.
//   5. The bytes of a built chunk, with its gap if it holds the open one,
//      end inside the block that holds its first byte.
//   6. The store has exactly as many blocks in use as there are built
//      chunks.
//   7. The typing point is where placing it again would put it, on the
//      side it is on.
//   8. The pages of each stack are laid out as ChunkStack keeps them: every
//      page holds its chunks inside its slots, no page is empty but the
//      top page of an empty stack, no two neighbouring pages below the top
//      would fit in one, and the pages hold all of the stack's chunks.
//   9. Every page below the top of its stack keeps the bytes, the joinable
//      pairs and the sizes of the end chunks of the chunks it holds.
//  10. The running figures of every page's counted slots are those of
//      their chunks, and the top of a stack is never counted.
// Together with the store's handing out each block once, 5 and 6 are what
// the structure can show of the rule that a block belongs to exactly one
// built chunk (the in-place rule, chunk_store.h). That every view lies
// inside one inserted text is checked by the tests, which know the texts.
// 8 to 10 are what a seek relies on to carry runs of chunks across without
// reading them (chunk_stack.h); the check recounts them from the chunks.
//
// Ownership: the state owns its stacks and its ChunkStore, and through them
// every chunk. Members are declared in the order they must be built: the
// store reports to the observer, and outlives the chunks in the stacks.
#ifndef REPLAY_BUFFER_BUFFER_STATE_H_
#define REPLAY_BUFFER_BUFFER_STATE_H_

#include <cstdint>
#include <limits>
#include <string>

#include "buffer/buffer_observer.h"
#include "buffer/checked_int.h"
#include "buffer/chunk.h"
#include "buffer/chunk_gap.h"
#include "buffer/chunk_stack.h"
#include "buffer/chunk_stack_runs.h"
#include "buffer/chunk_store.h"
#include "buffer/typing_point.h"

namespace replay {

template <BufferObserver Observer, std::int32_t MergeLimit = kMaxChunkBytes>
struct BufferState {
  using Store = ChunkStore<Observer, MergeLimit>;
  // The merge limit of this buffer: two chunks are joined only when the
  // result holds at most this many bytes. replay::kMaxChunkBytes (1024) in
  // the programs; other limits serve to study what the limit changes.
  static constexpr std::int32_t kMergeLimit = MergeLimit;

  using LeftStack = ChunkStack<Side::kLeft, MergeLimit>;
  using RightStack = ChunkStack<Side::kRight, MergeLimit>;

  explicit BufferState(StackLayout stackLayout = {})
      : store(observer),
        left(stackLayout.pageChunks, stackLayout.readFirst),
        right(stackLayout.pageChunks, stackLayout.readFirst),
        layout(stackLayout) {}
  BufferState(const BufferState&) = delete;
  BufferState& operator=(const BufferState&) = delete;

  // The merge test: whether chunks of a and b bytes may be joined.
  static bool Fits(std::int32_t a, std::int32_t b) {
    return CheckedAdd(a, b) <= kMergeLimit;
  }

  // Closes the gap of the top of `left`, if it is open.
  // REQUIRES: the point is settled.
  void CloseGap() {
    if (gap.open()) left.Top() = gap.Close(store, left.Top());
  }

  // Every path but those at the point runs between these two: the first
  // counts the bytes typed at the point in the gap, the second places the
  // point for what the path left, after the top of `right` when the path
  // asked for it (placeAtNextEnd, which it clears), and leaves it as it is
  // when the path asked for that (keepPoint, which it clears).
  void SettlePoint() { point.Settle(gap); }
  void PlacePoint() {
    if (keepPoint) {
      keepPoint = false;
      return;
    }
    if (placeAtNextEnd) {
      placeAtNextEnd = false;
      point.template PlaceAtNextEnd<Store>(left, right, cursor, gap);
    } else {
      point.template Place<Store>(left, right, cursor, gap);
    }
  }

  // For a path that leaves the gap open in the top of `left`, just after
  // the text it typed there: places the point at the gap, where Place would
  // put it, and asks the next PlacePoint to keep it (keepPoint).
  // REQUIRES: the gap is open.
  void PlacePointAtGap() {
    point.template PlaceAtGap<Store>(left.Top(), cursor, gap);
    keepPoint = true;
  }

  // Returns an empty string when the invariants above hold, otherwise the
  // number of the first that does not and what is wrong.
  std::string CheckInvariants() const;

  [[no_unique_address]] Observer observer;
  Store store;
  LeftStack left;
  RightStack right;
  std::int32_t cursor = 0;
  // The gap of the top of `left`, closed unless an insertion inside that
  // chunk opened it; as of the moment the point was placed.
  ChunkGap gap;
  // Where the next keystroke lands, at the gap or after the top of `left`,
  // or after the top of `right`.
  TypingPoint point;
  // Set by the row that joins a text after the top of `right` (R-end
  // joined), for the next PlacePoint, which clears it.
  bool placeAtNextEnd = false;
  // Set by a path that leaves the settled point where Place would put it
  // again, either untouched (a forward trim, FastPaths::TryDeleteForward)
  // or placed there by the path itself (typing inside a chunk, at the gap
  // it leaves open; the in-place backspace, after the kept prefix), for the
  // next PlacePoint, which then only clears it.
  bool keepPoint = false;
  // How the stacks are paged and when a seek starts to carry runs.
  StackLayout layout;
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <BufferObserver Observer, std::int32_t MergeLimit>
std::string BufferState<Observer, MergeLimit>::CheckInvariants() const {
  // The chunks in document order, left and right.
  const auto forEach = [this](const auto& f) {
    left.ForEachInDocumentOrder(f);
    right.ForEachInDocumentOrder(f);
  };
  // The gap as the paths that settle the point find it.
  ChunkGap settledGap = gap;
  TypingPoint settled = point;
  settled.Settle(settledGap);
  // 1.
  std::int64_t leftBytes = 0;
  left.ForEachInDocumentOrder(
      [&leftBytes](const Chunk& c) { leftBytes += c.size; });
  if (leftBytes != cursor) {
    return "invariant 1: cursor " + std::to_string(cursor) +
           " but left holds " + std::to_string(leftBytes) + " bytes";
  }
  // 2.
  std::int64_t total = leftBytes;
  right.ForEachInDocumentOrder([&total](const Chunk& c) { total += c.size; });
  if (total > std::numeric_limits<std::int32_t>::max()) {
    return "invariant 2: document longer than 2^31 - 1 bytes";
  }
  // 3.
  std::string problem;
  std::int64_t built = 0;
  const auto sized = [&](const Chunk& c) {
    if (c.built) ++built;
    if (!problem.empty()) return;
    if (c.built ? c.size < 1 || c.size > kMergeLimit : c.size < 0) {
      problem =
          "invariant 3: " + std::string(c.built ? "built chunk" : "view") +
          " of " + std::to_string(c.size) + " bytes";
    }
  };
  forEach(sized);
  if (!problem.empty()) return problem;
  // 4.
  if (settledGap.open() && left.empty()) {
    return "invariant 4: a gap with no chunk to hold it";
  }
  if (settledGap.open() && !settledGap.FitsIn(left.Top())) {
    return "invariant 4: a gap at " + std::to_string(settledGap.at) + " of " +
           std::to_string(settledGap.bytes) + " bytes in a " +
           (left.Top().built ? "built chunk" : "view") + " of " +
           std::to_string(left.Top().size) + " bytes";
  }
  // 5.
  const Chunk* gapped = settledGap.open() ? &left.Top() : nullptr;
  const auto inBlock = [&](const Chunk& c) {
    if (!problem.empty() || !c.built) return;
    const std::int32_t gapBytes = &c == gapped ? settledGap.bytes : 0;
    if (!Store::EndsInItsBlock(c, gapBytes)) {
      problem = "invariant 5: built chunk of " + std::to_string(c.size) +
                " bytes and a gap of " + std::to_string(gapBytes) +
                " runs past its block";
    }
  };
  forEach(inBlock);
  if (!problem.empty()) return problem;
  // 6.
  if (const std::int64_t blocks = store.CountBlocksInUse(); built != blocks) {
    return "invariant 6: " + std::to_string(built) + " built chunks but " +
           std::to_string(blocks) + " blocks in use";
  }
  // 7.
  TypingPoint placed;
  if (point.onRight()) {
    placed.template PlaceAtNextEnd<Store>(left, right, cursor, settledGap);
  } else {
    placed.template Place<Store>(left, right, cursor, settledGap);
  }
  if (!placed.SameAs(point)) {
    const auto side = [](const TypingPoint& p) {
      return std::string(p.onRight() ? " on the right" : " on the left");
    };
    return "invariant 7: typing point at " + std::to_string(point.pos) +
           side(point) + " with room for " +
           std::to_string(point.limit - point.at) +
           " bytes and backspaces from " +
           std::to_string(point.backspaceFloor) + ", but placed at " +
           std::to_string(placed.pos) + side(placed) + " with room for " +
           std::to_string(placed.limit - placed.at) +
           " bytes and backspaces from " +
           std::to_string(placed.backspaceFloor);
  }
  // 8 to 10.
  using Check = std::string (LeftStack::*)() const;
  using RightCheck = std::string (RightStack::*)() const;
  const struct {
    int number;
    Check leftCheck;
    RightCheck rightCheck;
  } pageChecks[] = {
      {8, &LeftStack::CheckLayout, &RightStack::CheckLayout},
      {9, &LeftStack::CheckKeptFigures, &RightStack::CheckKeptFigures},
      {10, &LeftStack::CheckCountedSlots, &RightStack::CheckCountedSlots},
  };
  for (const auto& check : pageChecks) {
    if (std::string broken = (left.*check.leftCheck)(); !broken.empty()) {
      return "invariant " + std::to_string(check.number) + ": left " + broken;
    }
    if (std::string broken = (right.*check.rightCheck)(); !broken.empty()) {
      return "invariant " + std::to_string(check.number) + ": right " + broken;
    }
  }
  return {};
}

}  // namespace replay

#endif  // REPLAY_BUFFER_BUFFER_STATE_H_
