// A Chunk is an immutable run of bytes of the document.
//
// A chunk is either a view of bytes that outlive the buffer (a patch's text,
// which lives in the constant table) or it owns a block of the buffer's
// ChunkStore. No byte inside a live chunk ever changes. The chunk handle is a
// plain value; which stack slot holds it decides who owns it, and the
// ChunkStore operations consume the chunks they are given.
#ifndef REPLAY_BUFFER_CHUNK_H_
#define REPLAY_BUFFER_CHUNK_H_

#include <cstdint>
#include <string_view>

namespace replay {

// Two chunks are joined only if the result holds at most this many bytes. It
// does not bound a chunk: a longer inserted text is kept as one chunk.
inline constexpr std::int32_t kMaxChunkBytes = 1024;

struct Chunk {
  const char* data = nullptr;
  std::int32_t size = 0;
  // True when the bytes live in a block of the ChunkStore. An owned chunk is
  // never empty and never longer than kMaxChunkBytes. A full word rather
  // than a bool: with no padding a chunk is copied as two plain words, where
  // the compiler otherwise moves the flag and the padding piecemeal through
  // the stack, and the next read of the chunk waits for those stores.
  std::uint32_t owned = false;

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
