// The course of a replay: the buffer's state sampled every few patches, for
// drawing what a trace does to the chunk buffer over time.
//
// SeriesSample is one sample, taken from the buffer a StatsCollector owns
// right after a patch; FormatSeriesJson turns it into one JSON object.
// ReplaySeries runs a whole table through a fresh collector, so the buffer
// is checked after every patch exactly as for the figures of replay-stats,
// and hands every sample to a callback. A sample is taken after every
// interval-th patch and after the last one, so the last sample is always
// the final state.
#ifndef REPLAY_APP_STATS_REPLAY_SERIES_H_
#define REPLAY_APP_STATS_REPLAY_SERIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stats/trace_stats.h"
#include "traces/patch.h"

namespace replay::stats {

// Samples a trace gets by default.
inline constexpr std::int64_t kDefaultSeriesSamples = 2000;

struct SeriesSample {
  std::int64_t patch = 0;     // patches applied so far, 1 for the first
  std::int64_t length = 0;    // document length in bytes
  std::int64_t position = 0;  // the position of that patch, as recorded
  BufferShape shape;
};

// The patches between two samples that give about kDefaultSeriesSamples
// samples for a trace of `patches` patches; at least 1.
std::int64_t DefaultSeriesInterval(std::int64_t patches);

// The state of the collector's buffer after `patch`, its latest patch.
SeriesSample TakeSample(const StatsCollector& collector, const Patch& patch);

// One JSON object, no line feed: label, patch, length, position, cursor,
// left, right, largestChunk, emptyChunks, builtBytes.
std::string FormatSeriesJson(std::string_view label,
                             const SeriesSample& sample);

// Replays table through a fresh collector and calls
// emit(const SeriesSample&) after every interval-th patch and after the
// last. REQUIRES: interval >= 1. Raises what StatsCollector::Apply raises.
template <typename Table, typename Emit>
void ReplaySeries(const Table& table, std::int64_t interval, Emit&& emit) {
  StatsCollector collector;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Patch patch = table[i];
    collector.Apply(patch);
    if (collector.patches() % interval == 0 || i + 1 == table.size()) {
      emit(TakeSample(collector, patch));
    }
  }
}

}  // namespace replay::stats

#endif  // REPLAY_APP_STATS_REPLAY_SERIES_H_
