// The naive baseline of the benchmark: one std::string, erase and insert
// through the patch rule's one statement (traces/patch_rule.h).
// Every patch moves the text after it, so its cost grows with the document:
// its registry line says QUADRATIC.
#ifndef REPLAY_BENCH_STRUCTURES_PLAIN_STRING_H_
#define REPLAY_BENCH_STRUCTURES_PLAIN_STRING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "traces/patch_rule.h"

namespace replay::bench {

struct PlainStringReplay {
  static constexpr std::string_view kName = "PlainString";
  std::string doc;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    SpliceApply(doc, pos, count, text);
  }
  std::string Document() const { return doc; }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_PLAIN_STRING_H_
