/*
 * Each patch changes the one buffer, which is then checked and measured chunk by chunk. Apply
 * folds the measurements into running maxima, since later states no longer show them; Finish joins
 * those maxima to a fresh measurement of the current state.
 */
#include "app/stats/trace_stats.h"

#include <algorithm>

#include "failure/failure.h"

#ifdef REPLAY_SHA256
#include "traces/sha256.h"
#endif

namespace replay::stats {

void StatsCollector::Apply(const Patch& patch) {
  buffer_.ApplyPatch(patch.position, patch.deleteCount, patch.text);
  if (std::string problem = buffer_.CheckInvariants(); !problem.empty()) {
    // The count has not moved yet, so a failure on the first patch reads "after patch 0".
    RaiseFail("after patch " + std::to_string(patches_) + ": " + problem);
  }
  ++patches_;
  const BufferShape shape = MeasureBuffer(buffer_);
  during_.mostChunks = std::max(during_.mostChunks, shape.chunks);
  during_.longestChunk = std::max(during_.longestChunk, shape.largestChunk);
  // Counts states, not chunks: a patch leaving three empty chunks adds 1 here and offers 3 to the
  // maximum below.
  if (shape.emptyChunks > 0) ++during_.patchesWithEmptyChunk;
  during_.mostEmptyChunks =
      std::max(during_.mostEmptyChunks, shape.emptyChunks);
  peakChunkBytes_ = std::max(peakChunkBytes_, shape.builtBytes);
  peakBlocks_ = std::max(peakBlocks_, buffer_.observer().blocksInUse);
}

TraceStats StatsCollector::Finish(std::string_view label) {
  TraceStats stats;
  stats.label = std::string(label);
  stats.patches = patches_;
  // Length and digest are taken over these views, so the document is never joined into one string.
  const std::vector<std::string_view> chunks = buffer_.DocumentChunks();
  for (std::string_view c : chunks) {
    stats.documentBytes += static_cast<std::int64_t>(c.size());
  }
#ifdef REPLAY_SHA256
  stats.documentSha256 = Sha256Hex(chunks);
#endif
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
