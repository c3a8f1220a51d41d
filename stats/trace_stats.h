// Figures of a chunk buffer replaying a trace, for people who study the
// buffer: the cases its edits take, its state after the last patch, and the
// extremes it passes through on the way.
//
// StatsCollector owns a ChunkBuffer<CountingObserver>, applies patches one
// at a time and looks at the whole buffer after each of them; CollectStats
// runs a complete table through one. Both take the buffer's merge limit as
// a template argument, the programs' 1024 bytes by default. The collection
// knows nothing about output formats (see stats_report.h).
//
// The SHA-256 of the final document is computed by Sha256Hex
// (traces/sha256.h), in a build that has OpenSSL's libcrypto (REPLAY_SHA256
// defined); without it the digest is left empty.
#ifndef REPLAY_APP_STATS_TRACE_STATS_H_
#define REPLAY_APP_STATS_TRACE_STATS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/chunk_buffer.h"
#include "buffer/counting_observer.h"
#include "failure/failure.h"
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
  // Longer than replay::kMaxChunkBytes (1024 bytes), the programs' merge
  // limit, whatever the buffer's own; reported as "chunksOver1024".
  std::int64_t chunksOverProgramsLimit = 0;
  // Adjacent pairs that together hold at most the buffer's merge limit,
  // i.e. neighbours the buffer could have joined but did not.
  std::int64_t mergeablePairs = 0;
  // Bytes held in built chunks (those in blocks of the store).
  std::int64_t builtBytes = 0;
  // The largest built chunk; never over the buffer's merge limit.
  std::int64_t largestBuiltChunk = 0;
};

// Extremes over the states after each patch.
struct DuringFigures {
  std::int64_t mostChunks = 0;
  std::int64_t longestChunk = 0;
  std::int64_t patchesWithEmptyChunk = 0;
  std::int64_t mostEmptyChunks = 0;
  std::int64_t longestBuiltChunk = 0;
};

// What the buffer's chunk blocks cost over a whole replay. Chunks that are
// views of patch texts hold no memory of their own and count for nothing
// here.
struct MemoryFigures {
  // Most bytes held in built chunks (those in blocks) after any one patch.
  std::int64_t peakChunkBytes = 0;
  // Most blocks in use after any one patch; each holds twice the limit.
  std::int64_t peakBlocks = 0;
  // Blocks taken from the free list for new chunks.
  std::int64_t blocksAllocated = 0;
  // Bytes copied or moved into built chunks.
  std::int64_t bytesCopied = 0;
  // Bytes of the slabs the blocks were carved from.
  std::int64_t slabBytes = 0;
};

// The SHA-256 of the document made of chunks, in lowercase hexadecimal; empty
// in a build without libcrypto.
std::string DocumentSha256(const std::vector<std::string_view>& chunks);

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
template <typename Observer, typename Paths, std::int32_t MergeLimit>
BufferShape MeasureBuffer(
    const ChunkBuffer<Observer, Paths, MergeLimit>& buffer) {
  BufferShape shape;
  shape.left = static_cast<std::int64_t>(buffer.leftChunks());
  shape.right = static_cast<std::int64_t>(buffer.rightChunks());
  shape.chunks = shape.left + shape.right;
  shape.cursor = buffer.cursor();
  bool first = true;
  std::int64_t previous = 0;
  buffer.ForEachChunkSize([&](std::int64_t n, bool built) {
    if (built) {
      shape.builtBytes += n;
      if (n > shape.largestBuiltChunk) shape.largestBuiltChunk = n;
    }
    if (first) {
      shape.largestChunk = shape.smallestChunk = n;
    } else {
      if (n > shape.largestChunk) shape.largestChunk = n;
      if (n < shape.smallestChunk) shape.smallestChunk = n;
      if (previous + n <= MergeLimit) ++shape.mergeablePairs;
    }
    if (n == 0) ++shape.emptyChunks;
    if (n > kMaxChunkBytes) ++shape.chunksOverProgramsLimit;
    previous = n;
    first = false;
  });
  return shape;
}

template <std::int32_t MergeLimit = kMaxChunkBytes>
class BasicStatsCollector {
 public:
  using Buffer = ChunkBuffer<CountingObserver, FastPaths, MergeLimit>;

  BasicStatsCollector() = default;
  BasicStatsCollector(const BasicStatsCollector&) = delete;
  BasicStatsCollector& operator=(const BasicStatsCollector&) = delete;

  // Applies one patch and takes the figures of the state it leaves. The
  // patch's text must outlive the collector: the buffer may keep it as a
  // chunk. Raises the buffer's failures, and Fail when the buffer's
  // structure is inconsistent afterwards.
  void Apply(const Patch& patch);

  std::int64_t patches() const { return patches_; }
  const Buffer& buffer() const { return buffer_; }

  // The figures so far, with the final state being the current one.
  TraceStats Finish(std::string_view label);

  // The document so far, as views of the buffer's chunks: valid until the
  // next patch.
  std::vector<std::string_view> DocumentChunks() {
    return buffer_.DocumentChunks();
  }

 private:
  Buffer buffer_;
  std::int64_t patches_ = 0;
  DuringFigures during_;
  std::int64_t peakChunkBytes_ = 0;
  std::int64_t peakBlocks_ = 0;
};

// The collector of the programs' buffer.
using StatsCollector = BasicStatsCollector<>;

// Replays every patch of table, in order, through a fresh collector.
template <std::int32_t MergeLimit = kMaxChunkBytes, typename Table>
TraceStats CollectStats(std::string_view label, const Table& table) {
  BasicStatsCollector<MergeLimit> collector;
  for (std::size_t i = 0; i < table.size(); ++i) collector.Apply(table[i]);
  return collector.Finish(label);
}

// ---------------------------------------------------------------------------
// Implementation details follow.

template <std::int32_t MergeLimit>
void BasicStatsCollector<MergeLimit>::Apply(const Patch& patch) {
  buffer_.ApplyPatch(patch.position, patch.deleteCount, patch.text);
  if (std::string problem = buffer_.CheckInvariants(); !problem.empty()) {
    RaiseFail("after patch " + std::to_string(patches_) + ": " + problem);
  }
  ++patches_;
  const BufferShape shape = MeasureBuffer(buffer_);
  during_.mostChunks = std::max(during_.mostChunks, shape.chunks);
  during_.longestChunk = std::max(during_.longestChunk, shape.largestChunk);
  during_.longestBuiltChunk =
      std::max(during_.longestBuiltChunk, shape.largestBuiltChunk);
  if (shape.emptyChunks > 0) ++during_.patchesWithEmptyChunk;
  during_.mostEmptyChunks =
      std::max(during_.mostEmptyChunks, shape.emptyChunks);
  peakChunkBytes_ = std::max(peakChunkBytes_, shape.builtBytes);
  peakBlocks_ = std::max(peakBlocks_, buffer_.observer().blocksInUse);
}

template <std::int32_t MergeLimit>
TraceStats BasicStatsCollector<MergeLimit>::Finish(std::string_view label) {
  TraceStats stats;
  stats.label = std::string(label);
  stats.patches = patches_;
  const std::vector<std::string_view> chunks = buffer_.DocumentChunks();
  for (std::string_view c : chunks) {
    stats.documentBytes += static_cast<std::int64_t>(c.size());
  }
  stats.documentSha256 = DocumentSha256(chunks);
  stats.final = MeasureBuffer(buffer_);
  stats.during = during_;
  stats.counts = buffer_.observer();
  stats.memory =
      MemoryFigures{.peakChunkBytes = peakChunkBytes_,
                    .peakBlocks = peakBlocks_,
                    .blocksAllocated = buffer_.observer().blocksAllocated,
                    .bytesCopied = buffer_.observer().bytesCopied,
                    .slabBytes = buffer_.store().slabBytes()};
  return stats;
}

}  // namespace replay::stats

#endif  // REPLAY_APP_STATS_TRACE_STATS_H_
