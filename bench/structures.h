// The structures the benchmark replays a trace into, behind one shape:
//
//   struct S {
//     static constexpr std::string_view kName;
//     void ApplyPatch(std::int32_t pos, std::int32_t count,
//                     std::string_view text);
//     std::string Document();
//   };
//
// All apply a patch the same way: remove `count` bytes at `pos`, then
// insert `text` at `pos`; those beside the chunk buffer through the
// rule's one statement, ApplyPatchRule (buffer/testing/plain_replay.h).
#ifndef REPLAY_BENCH_STRUCTURES_H_
#define REPLAY_BENCH_STRUCTURES_H_

#include <algorithm>
#include <cstdint>
#include <ext/rope>
#include <string>
#include <string_view>

#include "bench/gap_buffer.h"
#include "bench/piece_tree.h"
#include "buffer/chunk_buffer.h"
#include "buffer/testing/plain_replay.h"

namespace replay::bench {

// The production buffer, exactly as the replay programs run it.
struct ChunkBufferReplay {
  static constexpr std::string_view kName = "ChunkBuffer";
  ChunkBuffer<> buffer;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
  std::string Document() {
    return testing::JoinChunks(buffer.DocumentChunks());
  }
};

struct GapBufferReplay {
  static constexpr std::string_view kName = "GapBuffer";
  GapBuffer buffer;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
  std::string Document() const { return buffer.Document(); }
};

// The naive baseline: one std::string, erase and insert.
struct PlainStringReplay {
  static constexpr std::string_view kName = "PlainString";
  std::string doc;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    testing::SpliceApply(doc, pos, count, text);
  }
  std::string Document() const { return doc; }
};

// A piece table in a red-black tree (piece_tree.h); the table's texts are
// its pieces' bytes wherever it views them in place.
struct PieceTreeReplay {
  static constexpr std::string_view kName = "PieceTree";
  PieceTree tree;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    tree.ApplyPatch(pos, count, text);
  }
  std::string Document() const { return tree.Document(); }
};

// The rope of libstdc++'s SGI extensions.
struct SgiRopeReplay {
  static constexpr std::string_view kName = "SgiRope";
  __gnu_cxx::crope rope;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    testing::SpliceApply(rope, pos, count, text);
  }
  std::string Document() const { return std::string(rope.begin(), rope.end()); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_H_
