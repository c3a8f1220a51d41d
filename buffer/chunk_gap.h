// ChunkGap is the gap of the chunk before the cursor: free bytes of its
// block held open inside it between patches, so that typing at one point
// fills them, as in a gap buffer, instead of moving the bytes after that
// point on every keystroke. The in-place rule that allows it is stated in
// chunk_store.h.
//
// A built chunk c with an open gap keeps its first `at` bytes at c.data and
// the others `bytes` free bytes later in its block; c.size counts its bytes,
// not the gap. Such a chunk is not a view of its bytes: only the operations
// below, and the fast paths (fast_paths.h), take one; every other reader
// has the gap closed first. A gap of 0 bytes is closed.
//
// Which chunk may be open, and when the gap opens, moves and closes, is the
// buffer's business: an insertion inside the chunk before the cursor (L1,
// or R1, which leaves the chunk it typed into there) opens the gap just
// after the text, the next keystrokes at that point fill it, a backspace
// over it drops it with the deleted bytes, and a deletion after the cursor
// leaves it be; any other edit closes it before it reads or moves the
// chunk, and so does every reader of the chunks' bytes. BufferState
// (buffer_state.h) holds the one gap of a buffer and checks where it lies.
#ifndef REPLAY_BUFFER_CHUNK_GAP_H_
#define REPLAY_BUFFER_CHUNK_GAP_H_

#include <cassert>
#include <cstdint>
#include <string_view>

#include "buffer/chunk.h"

namespace replay {

struct ChunkGap {
  std::int32_t at = 0;
  std::int32_t bytes = 0;

  bool open() const { return bytes != 0; }

  // Whether the gap fits the chunk c that holds it: a closed gap fits any
  // chunk, an open one lies strictly inside a built chunk.
  bool FitsIn(const Chunk& c) const {
    return !open() || (c.built && bytes > 0 && at > 0 && at < c.size);
  }

  // Inserts text before byte k of c, whose gap this is; the gap, moved to k
  // and opened there if it was closed or too small, is left just after the
  // text. Store is c's ChunkStore (chunk_store.h).
  // REQUIRES: c.built; 0 < k < c.size;
  //           c.size + text.size() <= Store::kMergeLimit.
  template <typename Store>
  [[gnu::always_inline]] void Insert(Store& store, Chunk& c, std::int32_t k,
                                     std::string_view text) {
    const auto tl = static_cast<std::int32_t>(text.size());
    assert(c.built && 0 < k && k < c.size && c.size + tl <= Store::kMergeLimit);
    // A closed gap has at == 0, which k is not.
    if (at != k || bytes < tl) {
      Place(store, c, k, tl);
    }
    store.MoveBytes(const_cast<char*>(c.data) + k, text.data(), tl);
    c.size += tl;
    at = k + tl;
    bytes -= tl;
    if (!open()) *this = ChunkGap{};
  }

  // c, whose gap this is, with the gap closed by moving the bytes on its
  // shorter side.
  // REQUIRES: open()
  template <typename Store>
  [[nodiscard]] Chunk Close(Store& store, Chunk c) {
    assert(open());
    char* data = const_cast<char*>(c.data);
    const std::int32_t rest = c.size - at;
    if (at <= rest) {
      store.MoveBytes(data + bytes, data, at);
      c.data = data + bytes;
    } else {
      store.MoveBytes(data + at, data + at + bytes, rest);
    }
    *this = ChunkGap{};
    return c;
  }

 private:
  // Makes the gap start at byte k of c and hold at least n bytes: moves an
  // open gap that is wide enough to k, or closes it and opens one at k as
  // wide as the room on one side of the block. Inline: the keystrokes that
  // fill the gap take the typing point's path, so most insertions that
  // reach Insert place the gap, and a call would save and restore registers
  // that its caller has already saved.
  // REQUIRES: c.built; 0 < k < c.size; c.size + n <= Store::kMergeLimit.
  template <typename Store>
  [[gnu::always_inline]] void Place(Store& store, Chunk& c, std::int32_t k,
                                    std::int32_t n);
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <typename Store>
inline void ChunkGap::Place(Store& store, Chunk& c, std::int32_t k,
                            std::int32_t n) {
  if (open() && bytes < n) c = Close(store, c);
  char* data = const_cast<char*>(c.data);
  if (open()) {
    if (k < at) {
      store.MoveBytes(data + k + bytes, data + k, at - k);
    } else {
      store.MoveBytes(data + at, data + at + bytes, k - at);
    }
    at = k;
    return;
  }
  // Move the bytes after k to the end of the block, or the bytes before k
  // to its start, whichever are fewer. The block's free bytes number at
  // least Store::kMergeLimit + n, so one side has room for n.
  const std::int32_t suffix = c.size - k;
  const std::int32_t after = Store::RoomAfter(c);
  const std::int32_t before = Store::RoomBefore(c);
  assert(after >= n || before >= n);
  if (after >= n && (before < n || suffix <= k)) {
    store.MoveBytes(data + k + after, data + k, suffix);
    *this = ChunkGap{k, after};
  } else {
    store.MoveBytes(data - before, data, k);
    c.data = data - before;
    *this = ChunkGap{k, before};
  }
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_GAP_H_
