// ChunkBuffer holds the document under edit as byte chunks on two stacks
// around a cursor.
//
// Every edit first moves the cursor to the edit position, joining small
// neighbours on the way exactly as pushing the chunks it passes across one
// at a time would, then rebuilds only the one or two chunks next to the
// cursor, as the case it takes says (the cases and their meanings:
// buffer_observer.h). Two chunks are joined only when the result holds at
// most kMergeLimit bytes. The seeks carry the runs of chunks between joins
// across at once (pushes_and_seeks.h, chunk_stack.h).
//
// The buffer is a facade over its BufferState (buffer_state.h), its private
// base, which holds the stacks, the cursor, the gap, the store and the
// observer, states the invariants and checks them. Each half of a patch is
// offered to the fast paths of the Paths policy (fast_paths.h), those at the
// typing point first, and, when they decline it, taken by the general path:
// insertion.h and deletion.h, over the seeks and the merging pushes of
// pushes_and_seeks.h. Every path but those at the point runs with the point
// settled, and the point is placed again after it.
//
// Every 32-bit sum or difference of positions and lengths is checked and a
// result outside the range of int32_t raises Overflow. A position outside the
// document is not an error: an insertion is clamped to the nearest end and
// the part of a deletion outside the document is ignored.
//
// Ownership: the buffer owns its state, and through it every chunk; the
// chunks it builds live in the store's blocks. It keeps patch texts as
// chunks without copying them, so every text given to ApplyPatch must
// outlive the buffer and never change. The chunk before the cursor may hold
// a gap between patches (the in-place rule, chunk_store.h), which every
// reader of the chunks' bytes closes first; that is why those readers are
// not const.
//
// The Observer is told which case every edit takes and what the store's
// blocks cost (buffer_observer.h); NullObserver costs nothing. Observer and
// Paths are checked against the concepts BufferObserver and PathPolicy. The
// merge limit is the third template parameter, kMergeLimit of the instance:
// replay::kMaxChunkBytes (1024) in the programs and every tool but the one
// that compares limits. A buffer may be built with a StackLayout
// (chunk_stack.h), which says how its stacks are paged and when a seek
// starts to carry runs; tests vary it. Debug builds check the invariants,
// the pages' kept figures among them, after every patch.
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
#include "buffer/buffer_state.h"
#include "buffer/chunk.h"
#include "buffer/chunk_stack.h"
#include "buffer/deletion.h"
#include "buffer/fast_paths.h"
#include "buffer/insertion.h"
#include "failure/failure.h"

namespace replay {

template <BufferObserver Observer = NullObserver, typename Paths = FastPaths,
          std::int32_t MergeLimit = kMaxChunkBytes>
requires PathPolicy<Paths, BufferState<Observer, MergeLimit>>
class ChunkBuffer : private BufferState<Observer, MergeLimit> {
 public:
  using State = BufferState<Observer, MergeLimit>;
  using Store = typename State::Store;
  // The merge limit of this buffer. The programs' buffers join up to
  // replay::kMaxChunkBytes (1024) bytes; other limits serve to study what
  // the limit changes.
  static constexpr std::int32_t kMergeLimit = MergeLimit;

  ChunkBuffer() = default;
  explicit ChunkBuffer(StackLayout layout) : State(layout) {}
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  // Deletes `count` bytes at `pos` when count >= 1, then inserts `text` at
  // `pos` when it is not empty. A text longer than INT32_MAX bytes raises
  // Fail "Sequence.length" after the deletion. text must outlive the buffer
  // and never change. Always inlined into the replay loop: the compiler
  // stops doing so on its own once the fast paths grow.
  [[gnu::always_inline]] void ApplyPatch(std::int32_t pos, std::int32_t count,
                                         std::string_view text) {
    if (count > 0 && !Paths::TryDeleteAtPoint(state(), pos, count)) {
      state().SettlePoint();
      if (!Paths::TryDelete(state(), pos, count)) {
        state().observer.OnGeneralPath(Edit::kDelete);
        DeleteRange(state(), pos, count);
      }
      state().PlacePoint();
    }
    // The text is taken apart into its two words and rebuilt for each call.
    // Kept whole, GCC copies it in the replay programs' loop through the
    // stack, as one 16-byte load of the two 8-byte stores that built it: a
    // load that cannot be forwarded from them and waits, on every patch,
    // for both to reach the cache.
    const char* const bytes = text.data();
    const std::size_t length = text.size();
    if (length > std::size_t{std::numeric_limits<std::int32_t>::max()})
        [[unlikely]] {
      RaiseFail("Sequence.length");
    }
    if (length != 0 && !Paths::TryInsertAtPoint(
                           state(), pos, std::string_view(bytes, length))) {
      state().SettlePoint();
      if (!Paths::TryInsert(state(), pos, std::string_view(bytes, length))) {
        state().observer.OnGeneralPath(Edit::kInsert);
        InsertText(state(), pos, std::string_view(bytes, length));
      }
      state().PlacePoint();
    }
    assert(state().CheckInvariants().empty());
  }

  // The chunks in document order, as views of their bytes. The views are
  // valid until the next edit, which may move, rewrite or drop those bytes.
  std::vector<std::string_view> DocumentChunks();

  // Calls f(const Chunk&) for every chunk in document order.
  template <typename F>
  void ForEachChunk(F&& f) {
    CloseGapToRead();
    state().left.ForEachInDocumentOrder(f);
    state().right.ForEachInDocumentOrder(f);
  }

  // Calls f(size, built) for every chunk in document order; the chunks'
  // layout is left as it is.
  template <typename F>
  void ForEachChunkSize(F&& f) const {
    const auto sizes = [&f](const Chunk& c) { f(c.size, c.built != 0); };
    state().left.ForEachInDocumentOrder(sizes);
    state().right.ForEachInDocumentOrder(sizes);
  }

  std::int32_t cursor() const { return state().cursor; }
  // Where the typing point lies in the document, and how many bytes typed
  // there take the path at the point (typing_point.h); for tests.
  std::int32_t TypingPointPosition() const { return state().point.pos; }
  std::int32_t TypingPointRoom() const {
    return static_cast<std::int32_t>(state().point.limit - state().point.at);
  }
  std::size_t leftChunks() const { return state().left.size(); }
  std::size_t rightChunks() const { return state().right.size(); }
  // The stacks, for reading their chunks' bytes; valid until the next edit.
  const typename State::LeftStack& left() {
    CloseGapToRead();
    return state().left;
  }
  const typename State::RightStack& right() const { return state().right; }
  const Store& store() const { return state().store; }
  Observer& observer() { return state().observer; }
  const Observer& observer() const { return state().observer; }

  // Checks the invariants of BufferState; returns an empty string when they
  // hold, otherwise the number of the first that does not and what is
  // wrong.
  std::string CheckInvariants() const { return state().CheckInvariants(); }

 private:
  // The state is the buffer's only base and holds all its data; every room
  // is handed it.
  State& state() { return *this; }
  const State& state() const { return *this; }

  // For a reader of the chunks' bytes, between patches: the gap closed,
  // with the point settled before and placed again after, on its side.
  void CloseGapToRead() {
    state().SettlePoint();
    state().CloseGap();
    state().placeAtNextEnd = state().point.onRight();
    state().PlacePoint();
  }
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <BufferObserver Observer, typename Paths, std::int32_t MergeLimit>
requires PathPolicy<Paths, BufferState<Observer, MergeLimit>>
    std::vector<std::string_view>
    ChunkBuffer<Observer, Paths, MergeLimit>::DocumentChunks() {
  std::vector<std::string_view> chunks;
  chunks.reserve(state().left.size() + state().right.size());
  ForEachChunk([&chunks](const Chunk& c) { chunks.push_back(c.view()); });
  return chunks;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_BUFFER_H_
