// Figures of a chunk buffer replaying a trace, for people who study the
// buffer: the cases its edits take, its state after the last patch, and the
// extremes it passes through on the way.
//
// StatsCollector owns a ChunkBuffer<CountingObserver>, applies patches one
// at a time and looks at the whole buffer after each of them; CollectStats
// runs a complete table through one. The collection knows nothing about
// output formats (see stats_report.h).
//
// The SHA-256 of the final document is computed by Sha256Hex
// (traces/sha256.h), in a build that has OpenSSL's libcrypto (REPLAY_SHA256
// defined); without it the digest is left empty.
#ifndef REPLAY_APP_STATS_TRACE_STATS_H_
#define REPLAY_APP_STATS_TRACE_STATS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/chunk_buffer.h"
#include "buffer/counting_observer.h"
#include "traces/patch.h"

namespace replay::stats {

// The figures of one buffer state. Chunks are taken in document order.
struct BufferShape {
  std::int64_t chunks = 0;
  std::int64_t left = 0;   // chunks before the cursor
  std::int64_t right = 0;  // chunks after it
  std::int64_t cursor = 0;
  std::int64_t largestChunk = 0;
  std::int64_t smallestChunk = 0;  // 0 when there is no chunk at all
  std::int64_t emptyChunks = 0;
  std::int64_t chunksOver1024 = 0;  // longer than kMaxChunkBytes
  // Adjacent pairs that together hold kMaxChunkBytes bytes or fewer, i.e.
  // neighbours the buffer could have joined but did not.
  std::int64_t mergeablePairs = 0;
  // Bytes held in built chunks (those in blocks of the store).
  std::int64_t builtBytes = 0;
};

// Extremes over the states after each patch.
struct DuringFigures {
  std::int64_t mostChunks = 0;
  std::int64_t longestChunk = 0;
  std::int64_t patchesWithEmptyChunk = 0;
  std::int64_t mostEmptyChunks = 0;
};

// What the buffer's chunk blocks cost over a whole replay. Chunks that are
// views of patch texts hold no memory of their own and count for nothing
// here.
struct MemoryFigures {
  // Most bytes held in built chunks (those in blocks) after any one patch.
  std::int64_t peakChunkBytes = 0;
  // Most blocks in use after any one patch; each holds kBlockBytes.
  std::int64_t peakBlocks = 0;
  // Blocks taken from the free list for new chunks.
  std::int64_t blocksAllocated = 0;
  // Bytes copied or moved into built chunks.
  std::int64_t bytesCopied = 0;
  // Bytes of the slabs the blocks were carved from.
  std::int64_t slabBytes = 0;
};

struct TraceStats {
  std::string label;
  std::int64_t patches = 0;
  std::int64_t documentBytes = 0;
  std::string documentSha256;  // lowercase hexadecimal; empty without one
  BufferShape final;
  DuringFigures during;
  CountingObserver counts;
  MemoryFigures memory;
};

// The shape of buffer's current state.
template <typename Observer>
BufferShape MeasureBuffer(const ChunkBuffer<Observer>& buffer) {
  BufferShape shape;
  shape.left = static_cast<std::int64_t>(buffer.leftChunks());
  shape.right = static_cast<std::int64_t>(buffer.rightChunks());
  shape.chunks = shape.left + shape.right;
  shape.cursor = buffer.cursor();
  bool first = true;
  std::int64_t previous = 0;
  buffer.ForEachChunkSize([&](std::int64_t n, bool owned) {
    if (owned) shape.builtBytes += n;
    if (first) {
      shape.largestChunk = shape.smallestChunk = n;
    } else {
      if (n > shape.largestChunk) shape.largestChunk = n;
      if (n < shape.smallestChunk) shape.smallestChunk = n;
      if (previous + n <= kMaxChunkBytes) ++shape.mergeablePairs;
    }
    if (n == 0) ++shape.emptyChunks;
    if (n > kMaxChunkBytes) ++shape.chunksOver1024;
    previous = n;
    first = false;
  });
  return shape;
}

class StatsCollector {
 public:
  StatsCollector() = default;
  StatsCollector(const StatsCollector&) = delete;
  StatsCollector& operator=(const StatsCollector&) = delete;

  // Applies one patch and takes the figures of the state it leaves. The
  // patch's text must outlive the collector: the buffer may keep it as a
  // chunk. Raises the buffer's failures, and Fail when the buffer's
  // structure is inconsistent afterwards.
  void Apply(const Patch& patch);

  std::int64_t patches() const { return patches_; }
  const ChunkBuffer<CountingObserver>& buffer() const { return buffer_; }

  // The figures so far, with the final state being the current one.
  TraceStats Finish(std::string_view label);

 private:
  ChunkBuffer<CountingObserver> buffer_;
  std::int64_t patches_ = 0;
  DuringFigures during_;
  std::int64_t peakChunkBytes_ = 0;
  std::int64_t peakBlocks_ = 0;
};

// Replays every patch of table, in order, through a fresh collector.
template <typename Table>
TraceStats CollectStats(std::string_view label, const Table& table) {
  StatsCollector collector;
  for (std::size_t i = 0; i < table.size(); ++i) collector.Apply(table[i]);
  return collector.Finish(label);
}

}  // namespace replay::stats

#endif  // REPLAY_APP_STATS_TRACE_STATS_H_
