#include "stats/replay_series.h"

#include "stats/stats_report.h"

namespace replay::stats {

std::int64_t DefaultSeriesInterval(std::int64_t patches) {
  return patches > kDefaultSeriesSamples ? patches / kDefaultSeriesSamples : 1;
}

SeriesSample TakeSample(const StatsCollector& collector, const Patch& patch) {
  SeriesSample sample;
  sample.patch = collector.patches();
  sample.position = patch.position;
  sample.shape = MeasureBuffer(collector.buffer());
  collector.buffer().ForEachChunkSize(
      [&](std::int64_t n, bool) { sample.length += n; });
  return sample;
}

std::string FormatSeriesJson(std::string_view label,
                             const SeriesSample& sample) {
  const BufferShape& s = sample.shape;
  std::string out = "{\"label\": " + JsonString(label);
  const auto field = [&out](std::string_view key, std::int64_t value) {
    out += ", \"";
    out += key;
    out += "\": ";
    out += std::to_string(value);
  };
  field("patch", sample.patch);
  field("length", sample.length);
  field("position", sample.position);
  field("cursor", s.cursor);
  field("left", s.left);
  field("right", s.right);
  field("largestChunk", s.largestChunk);
  field("emptyChunks", s.emptyChunks);
  field("builtBytes", s.builtBytes);
  out += "}";
  return out;
}

}  // namespace replay::stats
