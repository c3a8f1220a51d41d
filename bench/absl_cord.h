// absl::Cord, the rope of Abseil (Google's C++ libraries), as a fifth
// structure of the benchmark, in the shape of structures.h. Built only when
// CMake finds Abseil (REPLAY_BENCH_ABSL_CORD); without it this header
// declares nothing.
//
// A Cord is immutable underneath: its nodes are reference-counted and shared
// between cords, so a sub-cord copies no bytes, and Append of a short text
// writes into the cord's own last flat node when nothing else shares it.
// A patch keeps the part after the removed range as a sub-cord, cuts the
// document back to the insertion point with RemoveSuffix, appends the text
// and then that part. Measured on the four traces, that is 2 to 5 times
// faster than building Subcord(before) + text + Subcord(after) as a new
// cord, which starts a new tree every patch and never fills a flat node in
// place.
//
// Debian's Abseil has its own absl::string_view (not std::string_view), so
// texts are passed as one.
#ifndef REPLAY_BENCH_ABSL_CORD_H_
#define REPLAY_BENCH_ABSL_CORD_H_

#ifdef REPLAY_BENCH_ABSL_CORD

#include <absl/strings/cord.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/patch_range.h"

namespace replay::bench {

struct AbslCordReplay {
  static constexpr std::string_view kName = "AbslCord";
  absl::Cord doc;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    const auto size = static_cast<std::int64_t>(doc.size());
    const auto [from, to] = RemovedBy(pos, count, size);
    const std::int64_t removed = from < to ? to - from : 0;
    if (removed == 0 && text.empty()) return;
    // With bytes removed the text goes where they were, at `from`.
    const std::int64_t at = InsertionPoint(pos, size - removed);
    const auto keep = static_cast<std::size_t>(at);
    const auto tailAt = static_cast<std::size_t>(at + removed);
    if (tailAt == static_cast<std::size_t>(size)) {
      doc.RemoveSuffix(static_cast<std::size_t>(removed));
      doc.Append(absl::string_view(text.data(), text.size()));
      return;
    }
    absl::Cord tail =
        doc.Subcord(tailAt, static_cast<std::size_t>(size) - tailAt);
    doc.RemoveSuffix(static_cast<std::size_t>(size) - keep);
    doc.Append(absl::string_view(text.data(), text.size()));
    doc.Append(std::move(tail));
  }
  std::string Document() const { return std::string(doc); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_ABSL_CORD

#endif  // REPLAY_BENCH_ABSL_CORD_H_
