// A Chunk is a run of bytes of the document: a plain handle, two words, that
// says where the bytes are and whether they are built.
//
// A chunk is a view or built. A view refers to bytes that outlive the
// buffer and never change (a patch's text, which lives in the constant
// table); a built chunk holds its bytes in one block of the buffer's
// ChunkStore. When a built chunk's bytes may change is the in-place rule,
// stated in chunk_store.h. The stack slot that holds a handle owns the
// chunk; the ChunkStore operations consume the chunks they are given.
#ifndef REPLAY_BUFFER_CHUNK_H_
#define REPLAY_BUFFER_CHUNK_H_

#include <cstdint>
#include <string_view>

namespace replay {

// The merge limit of the programs' buffers: two chunks are joined only if
// the result holds at most this many bytes. It does not bound a chunk: a
// longer inserted text is kept as one chunk. A ChunkBuffer may be built with
// another limit, its own kMergeLimit, to study what the limit changes.
inline constexpr std::int32_t kMaxChunkBytes = 1024;

struct Chunk {
  const char* data = nullptr;
  std::int32_t size = 0;
  // True for a built chunk, whose bytes live in a block of the ChunkStore;
  // false for a view. A built chunk is never empty and never longer than its
  // buffer's merge limit. A full word
  // rather than a bool: with no padding a chunk is copied as two plain words,
  // where the compiler otherwise moves the flag and the padding piecemeal
  // through the stack, and the next read of the chunk waits for those stores.
  std::uint32_t built = false;

  // Valid until the chunk is consumed or, for the chunk before the cursor,
  // edited.
  std::string_view view() const {
    return std::string_view(data, static_cast<std::size_t>(size));
  }
  // Its first k bytes, and its bytes from k on. Unchecked, unlike
  // string_view::substr: callers have already checked k against size.
  // REQUIRES: 0 <= k <= size.
  std::string_view head(std::int32_t k) const {
    return std::string_view(data, static_cast<std::size_t>(k));
  }
  std::string_view tail(std::int32_t k) const {
    return std::string_view(data + k, static_cast<std::size_t>(size - k));
  }
  bool empty() const { return size == 0; }
};

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_H_
