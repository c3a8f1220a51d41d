// The production buffer as a structure of the benchmark, exactly as the
// replay programs run it. It is first in the registry, the baseline: the
// structure every report sets the others against, and the one whose merge
// limit replay-limits varies (AtMergeLimit).
//
// Every structure of the benchmark is a header like this one, in the shape
//
//   struct <Name>Replay {
//     static constexpr std::string_view kName = "<Name>";
//     void ApplyPatch(std::int32_t pos, std::int32_t count,
//                     std::string_view text);
//     std::string Document();
//   };
//
// in namespace replay::bench, and one line of registry.cmake. A patch
// removes `count` bytes at `pos`, then inserts `text` at `pos`, with the
// clamping of ApplyPatchRule (traces/patch_rule.h). A structure
// whose cost of a patch grows with the whole document says QUADRATIC on its
// registry line, which keeps it out of replay-scale's largest documents.
#ifndef REPLAY_BENCH_STRUCTURES_CHUNK_BUFFER_H_
#define REPLAY_BENCH_STRUCTURES_CHUNK_BUFFER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "buffer/chunk_buffer.h"
#include "traces/patch_rule.h"

namespace replay::bench {

struct ChunkBufferReplay {
  static constexpr std::string_view kName = "ChunkBuffer";
  ChunkBuffer<> buffer;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
  std::string Document() {
    return JoinChunks(buffer.DocumentChunks());
  }

  // The same buffer joining neighbours only up to Limit bytes instead of
  // kMaxChunkBytes.
  template <std::int32_t Limit>
  struct AtMergeLimit {
    ChunkBuffer<NullObserver, FastPaths, Limit> buffer;
    void ApplyPatch(std::int32_t pos, std::int32_t count,
                    std::string_view text) {
      buffer.ApplyPatch(pos, count, text);
    }
  };
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_CHUNK_BUFFER_H_
