// The chunk buffer at one merge limit, REPLAY_LIMIT, for every trace of the
// build (limit_replays.h): replay-limits' CMakeLists.txt compiles this file
// once per limit it studies.
#include "bench/questions/limit_replays.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "all_traces.h"
#include "buffer/chunk_buffer.h"
#include "failure/failure.h"
#include "stats/stats_report.h"
#include "stats/trace_stats.h"
#include "structure_roles.h"
#include "tooling/json_line.h"
#include "traces/patch_rule.h"

#ifndef REPLAY_LIMIT
#error "REPLAY_LIMIT is the merge limit this unit builds the chunk buffer at"
#endif

namespace replay::bench {

namespace {

// The figures of each limit are those of replay-stats' collector, which
// counts the chunk buffer: the baseline's header builds that buffer at a
// limit as AtMergeLimit<Limit>.
template <typename S>
concept HasMergeLimit = requires {
  typename S::template AtMergeLimit<1024>;
};
static_assert(HasMergeLimit<BaselineStructure>,
              "the registry's first structure is the chunk buffer, whose "
              "merge limit replay-limits varies through AtMergeLimit");

template <std::int32_t Limit, typename Trace>
double Timed() {
  return TimeReplay<typename BaselineStructure::template AtMergeLimit<Limit>>(
      Trace::Table());
}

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
constexpr LimitReplays Replays(std::tuple<Trace...>*) {
  return {LimitReplay{&Timed<Limit, Trace>, &Figures<Limit, Trace>}...};
}

}  // namespace

template <std::int32_t Limit>
const LimitReplays& ReplaysAtLimit() {
  static constexpr LimitReplays kReplays =
      Replays<Limit>(static_cast<traces::AllTraces*>(nullptr));
  return kReplays;
}

template const LimitReplays& ReplaysAtLimit<REPLAY_LIMIT>();

}  // namespace replay::bench
