/*
 * Picks how often a replay is sampled, takes a sample from the collector's buffer and formats it
 * as JSON.
 */
#include "stats/replay_series.h"

#include "tooling/json_line.h"

namespace replay::stats {

std::int64_t DefaultSeriesInterval(std::int64_t patches) {
  // The division rounds down, so a trace can give more samples than the target: 5,000 patches give
  // 5000 / 2000 = 2, hence 2,500 samples.
  return patches > kDefaultSeriesSamples ? patches / kDefaultSeriesSamples : 1;
}

SeriesSample TakeSample(const StatsCollector& collector, const Patch& patch) {
  SeriesSample sample;
  sample.patch = collector.patches();
  sample.position = patch.position;
  sample.shape = MeasureBuffer(collector.buffer());
  // MeasureBuffer keeps no total over all chunks, so the length takes a second pass.
  collector.buffer().ForEachChunkSize(
      [&](std::int64_t n, bool) { sample.length += n; });
  return sample;
}

std::string FormatSeriesJson(std::string_view label,
                             const SeriesSample& sample) {
  const BufferShape& s = sample.shape;
  tooling::Json json;
  json["label"] = label;
  json["patch"] = sample.patch;
  json["length"] = sample.length;
  json["position"] = sample.position;
  json["cursor"] = s.cursor;
  json["left"] = s.left;
  json["right"] = s.right;
  json["largestChunk"] = s.largestChunk;
  json["emptyChunks"] = s.emptyChunks;
  json["builtBytes"] = s.builtBytes;
  return tooling::JsonLine(json);
}

}  // namespace replay::stats
