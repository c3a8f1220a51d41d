// ChunkStack is one of the two stacks of a ChunkBuffer: the chunks before
// the cursor, or those after it. Only its top is read, pushed or popped; the
// buffer reads the others only to show them (BottomToTop).
//
// The stack holds chunk handles by value and owns its array of them, not the
// chunks' bytes: a built chunk's block belongs to the ChunkStore and is
// released through it by whoever pops the chunk for good. The array starts
// with room for every stack of the recorded traces, so that it does not grow
// during a replay, and a push tests for room with one compare.
#ifndef REPLAY_BUFFER_CHUNK_STACK_H_
#define REPLAY_BUFFER_CHUNK_STACK_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "buffer/chunk.h"

namespace replay {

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
  Chunk& Top() {
    assert(!empty());
    return chunks_[size_ - 1];
  }
  const Chunk& Top() const {
    assert(!empty());
    return chunks_[size_ - 1];
  }
  // Removes the top and hands it to the caller, who then owns it.
  // REQUIRES: !empty()
  [[nodiscard]] Chunk Pop() {
    assert(!empty());
    return chunks_[--size_];
  }
  // A plain push: no merge test. The stack owns c from now on.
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

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_STACK_H_
