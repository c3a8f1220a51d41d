// MoveBytes moves n bytes within memory, the ranges allowed to overlap, with
// the short moves in line. Most moves of a text buffer are a keystroke or
// two, or a few dozen bytes of a word or a line, where a call to memmove
// costs more than the move and its own branches on the length mispredict:
// one byte is moved as itself; where the processor has it, up to 64 bytes
// as one masked move (masked_move.h), and otherwise up to 32 bytes by a
// ladder of word moves; longer ones go to memmove. Every byte of a short
// move is read before any is written. The one byte is marked likely: it is
// most keystrokes, and laid out in line a keystroke runs straight through
// its caller's loop instead of jumping out to its copy and back.
//
// The chunk buffer moves every byte through it (ChunkStore::MoveBytes,
// chunk_store.h); the benchmark's tuned gap buffer takes it too, so that
// the two are set side by side with the same copies.
#ifndef REPLAY_BUFFER_MOVE_BYTES_H_
#define REPLAY_BUFFER_MOVE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffer/masked_move.h"

namespace replay {

namespace move_bytes_internal {

struct Word16 {
  char bytes[16];
};

// Moves n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a first and a
// last word that may overlap.
template <typename Word>
[[gnu::always_inline]] inline void MoveOverlapping(char* to, const char* from,
                                                   std::size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

}  // namespace move_bytes_internal

// REQUIRES: n >= 0.
[[gnu::always_inline]] inline void MoveBytes(char* to, const char* from,
                                             std::int32_t n) {
  using move_bytes_internal::MoveOverlapping;
  using move_bytes_internal::Word16;
  const auto size = static_cast<std::size_t>(n);
  if (n == 1) [[likely]] {
    *to = *from;
    return;
  }
  if constexpr (kMaskedMoveBuilt) {
    if (MaskedMoveInUse() && n <= kMaskedMoveBytes) {
      MaskedMove(to, from, n);
      return;
    }
  }
  if (n <= 32) {
    if (n > 16) {
      MoveOverlapping<Word16>(to, from, size);
    } else if (n >= 8) {
      MoveOverlapping<std::uint64_t>(to, from, size);
    } else if (n >= 4) {
      MoveOverlapping<std::uint32_t>(to, from, size);
    } else if (n > 0) {
      const char first = from[0];
      const char middle = from[size / 2];
      const char last = from[size - 1];
      to[0] = first;
      to[size / 2] = middle;
      to[size - 1] = last;
    }
    return;
  }
  std::memmove(to, from, size);
}

}  // namespace replay

#endif  // REPLAY_BUFFER_MOVE_BYTES_H_
