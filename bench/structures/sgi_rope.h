// The rope of libstdc++'s SGI extensions (<ext/rope>) as a structure of the
// benchmark, through the patch rule's one statement
// (traces/patch_rule.h).
#ifndef REPLAY_BENCH_STRUCTURES_SGI_ROPE_H_
#define REPLAY_BENCH_STRUCTURES_SGI_ROPE_H_

#include <cstdint>
#include <ext/rope>
#include <string>
#include <string_view>

#include "traces/patch_rule.h"

namespace replay::bench {

struct SgiRopeReplay {
  static constexpr std::string_view kName = "SgiRope";
  __gnu_cxx::crope rope;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    SpliceApply(rope, pos, count, text);
  }
  std::string Document() const { return std::string(rope.begin(), rope.end()); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_SGI_ROPE_H_
