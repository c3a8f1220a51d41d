// The chunk buffer at one merge limit, REPLAY_LIMIT, timed over every trace
// of the build (limit_replays.h): replay-limits' CMakeLists.txt compiles
// this file once per limit it studies. The buffer counts nothing
// (NullObserver), as in the programs.
#include <cstdint>
#include <tuple>

#include "all_traces.h"
#include "bench/questions/limit_replays.h"
#include "buffer/chunk_buffer.h"
#include "structure_roles.h"

#ifndef REPLAY_LIMIT
#error "REPLAY_LIMIT is the merge limit this unit builds the chunk buffer at"
#endif

namespace replay::bench {

namespace {

// The baseline's header builds the chunk buffer at a limit as
// AtMergeLimit<Limit>.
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

template <std::int32_t Limit, typename... Trace>
constexpr PerTrace<TimedReplay> AllTimed(std::tuple<Trace...>*) {
  return {&Timed<Limit, Trace>...};
}

}  // namespace

template <std::int32_t Limit>
const PerTrace<TimedReplay>& TimedAtLimit() {
  static constexpr PerTrace<TimedReplay> kTimed =
      AllTimed<Limit>(static_cast<traces::AllTraces*>(nullptr));
  return kTimed;
}

template const PerTrace<TimedReplay>& TimedAtLimit<REPLAY_LIMIT>();

}  // namespace replay::bench
