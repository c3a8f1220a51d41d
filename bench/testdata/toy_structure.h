// A structure from outside the registry, for extra_structure_test.py: the
// document as one std::vector<char>, through the patch rule. It is in the
// shape bench/structures/chunk_buffer.h describes, and nothing else of the
// tree names it.
#ifndef REPLAY_BENCH_TESTDATA_TOY_STRUCTURE_H_
#define REPLAY_BENCH_TESTDATA_TOY_STRUCTURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "traces/patch_rule.h"

namespace replay::bench {

struct ToyReplay {
  static constexpr std::string_view kName = "Toy";
  std::vector<char> bytes;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    ApplyPatchRule(*this, pos, count, text);
  }
  std::string Document() const { return {bytes.begin(), bytes.end()}; }

  // The patch rule's primitives.
  std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }
  void EraseBytes(std::int64_t from, std::int64_t n) {
    bytes.erase(bytes.begin() + from, bytes.begin() + from + n);
  }
  void InsertBytes(std::int64_t at, std::string_view text) {
    bytes.insert(bytes.begin() + at, text.begin(), text.end());
  }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_TESTDATA_TOY_STRUCTURE_H_
