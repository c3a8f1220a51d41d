// Where a patch lands in a document of `size` bytes, by the rules every
// structure of the benchmark follows: a count below 1 removes nothing, the
// part of the removed range outside the document is ignored, and the text
// goes at the position clamped to the document that is left.
#ifndef REPLAY_BENCH_PATCH_RANGE_H_
#define REPLAY_BENCH_PATCH_RANGE_H_

#include <algorithm>
#include <cstdint>

namespace replay::bench {

// The bytes [from, to) a patch removes; none when from >= to.
struct RemovedRange {
  std::int64_t from;
  std::int64_t to;
};

inline RemovedRange RemovedBy(std::int64_t pos, std::int64_t count,
                              std::int64_t size) {
  if (count < 1) return {0, 0};
  return {std::max<std::int64_t>(pos, 0), std::min(pos + count, size)};
}

inline std::int64_t InsertionPoint(std::int64_t pos, std::int64_t size) {
  return std::clamp<std::int64_t>(pos, 0, size);
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_PATCH_RANGE_H_
