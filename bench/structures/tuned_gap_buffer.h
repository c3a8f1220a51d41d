// The gap buffer written with the chunk buffer's care over its copies
// (BasicGapBuffer<GapCare::kTuned>, gap_buffer.h), beside the plain one
// that is the chunk buffer's yardstick: how far the yardstick's time is its
// structure's and how far its calls to memmove.
#ifndef REPLAY_BENCH_STRUCTURES_TUNED_GAP_BUFFER_H_
#define REPLAY_BENCH_STRUCTURES_TUNED_GAP_BUFFER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/structures/gap_buffer.h"

namespace replay::bench {

struct TunedGapBufferReplay {
  static constexpr std::string_view kName = "TunedGapBuffer";
  BasicGapBuffer<GapCare::kTuned> buffer;

  [[gnu::always_inline]] void ApplyPatch(std::int32_t pos, std::int32_t count,
                                         std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
  std::string Document() const { return buffer.Document(); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_TUNED_GAP_BUFFER_H_
