// The chunk buffer at one merge limit, REPLAY_LIMIT, counted over every trace
// of the build (limit_replays.h): replay-limits' CMakeLists.txt compiles
// this file once per limit it studies. The figures are those of
// replay-stats' collector at the limit, which counts the chunk buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "all_traces.h"
#include "bench/questions/limit_replays.h"
#include "failure/failure.h"
#include "stats/stats_report.h"
#include "stats/trace_stats.h"
#include "tooling/json_line.h"
#include "traces/patch_rule.h"

#ifndef REPLAY_LIMIT
#error "REPLAY_LIMIT is the merge limit this unit builds the chunk buffer at"
#endif

namespace replay::bench {

namespace {

template <std::int32_t Limit, typename Trace>
tooling::Json Figures(const std::string& expected) {
  const auto table = Trace::Table();
  stats::BasicStatsCollector<Limit> collector;
  for (std::size_t i = 0; i < table.size(); ++i) collector.Apply(table[i]);
  const auto& counts = collector.buffer().observer();
  const std::int64_t generalDeletes = counts.GeneralPaths(Edit::kDelete);
  const std::int64_t generalInserts = counts.GeneralPaths(Edit::kInsert);
  const stats::TraceStats stats = collector.Finish(Trace::kLabel);
  if (JoinChunks(collector.DocumentChunks()) != expected) {
    RaiseFail("the document at limit " + std::to_string(Limit) +
              " is not that of a plain replay");
  }
  tooling::Json figures;
  figures["generalPath"]["delete"] = generalDeletes;
  figures["generalPath"]["insert"] = generalInserts;
  figures["longestBuiltChunk"] = stats.during.longestBuiltChunk;
  figures["stats"] = stats::ToJson(stats);
  return figures;
}

template <std::int32_t Limit, typename... Trace>
constexpr PerTrace<FiguresReplay> AllFigures(std::tuple<Trace...>*) {
  return {&Figures<Limit, Trace>...};
}

}  // namespace

template <std::int32_t Limit>
const PerTrace<FiguresReplay>& FiguresAtLimit() {
  static constexpr PerTrace<FiguresReplay> kFigures =
      AllFigures<Limit>(static_cast<traces::AllTraces*>(nullptr));
  return kFigures;
}

template const PerTrace<FiguresReplay>& FiguresAtLimit<REPLAY_LIMIT>();

}  // namespace replay::bench
