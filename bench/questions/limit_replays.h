// One merge limit's part of replay-limits: the chunk buffer built at that
// limit, timed over a trace and counted over it. Each limit's buffers are
// instantiated in translation units of their own, the timed buffer in
// limit_timed.cc and the counted one in limit_figures.cc, each compiled once
// per limit with REPLAY_LIMIT set to it: the flattened general path
// (buffer/flatten.h) makes every instantiation slow to compile, and one unit
// holding all of them bounded the build; the units compile in parallel. Each
// is compiled with the flags of replay-limits, so the buffers it times are
// the ones a single unit would time.
#ifndef REPLAY_BENCH_QUESTIONS_LIMIT_REPLAYS_H_
#define REPLAY_BENCH_QUESTIONS_LIMIT_REPLAYS_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "all_traces.h"
#include "tooling/json_line.h"
#include "traces/patch.h"

namespace replay::bench {

// The milliseconds of one replay of `table` into a fresh Structure, each
// limit's buffer's and the yardstick's: the clock is read just before the
// first patch and just after the last, so building and dropping the
// structure are not timed.
template <typename Structure, typename Table>
double TimeReplay(const Table& table) {
  auto s = std::make_unique<Structure>();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Patch p = table[i];
    s->ApplyPatch(p.position, p.deleteCount, p.text);
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// One function per trace of traces::AllTraces, in its order.
template <typename Function>
using PerTrace = std::array<Function*, std::tuple_size_v<traces::AllTraces>>;

// The milliseconds of one replay of a trace into a fresh buffer, as
// TimeReplay takes them.
using TimedReplay = double();

// The figures of a trace at a limit, the part of its line that follows the
// times: the patches the general path took, the longest built chunk and
// replay-stats' object, from replay-stats' collector, which checks the
// buffer's structure after every patch. Raises Fail when the final document
// is not `expected`.
using FiguresReplay = tooling::Json(const std::string& expected);

// The chunk buffer at merge limit Limit, timed (limit_timed.cc) and counted
// (limit_figures.cc); each file is compiled once for each limit the build
// studies.
template <std::int32_t Limit>
const PerTrace<TimedReplay>& TimedAtLimit();
template <std::int32_t Limit>
const PerTrace<FiguresReplay>& FiguresAtLimit();

// The place of Trace in traces::AllTraces, which indexes a PerTrace.
template <typename Trace>
constexpr std::size_t TraceIndex() {
  return []<typename... T>(std::tuple<T...>*) {
    std::size_t index = 0;
    const bool found = ((std::is_same_v<T, Trace> || (++index, false)) || ...);
    return found ? index : sizeof...(T);
  }(static_cast<traces::AllTraces*>(nullptr));
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_QUESTIONS_LIMIT_REPLAYS_H_
