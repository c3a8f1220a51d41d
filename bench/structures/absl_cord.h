// absl::Cord, the rope of Abseil (Google's C++ libraries), as a structure
// of the benchmark. The registry (registry.cmake) lists it only when CMake
// finds Abseil, and links absl::cord then.
//
// A Cord is immutable underneath: its nodes are reference-counted and shared
// between cords, so a sub-cord copies no bytes, and Append of a short text
// writes into the cord's own last flat node when nothing else shares it.
// An edit keeps the part after it as a sub-cord, cuts the document back to
// the edit's point with RemoveSuffix, appends the text (for an insertion)
// and then that part. Measured on the four traces, that is 2 to 5 times
// faster than building Subcord(before) + text + Subcord(after) as a new
// cord, which starts a new tree every patch and never fills a flat node in
// place.
//
// Debian's Abseil has its own absl::string_view (not std::string_view), so
// texts are passed as one.
#ifndef REPLAY_BENCH_STRUCTURES_ABSL_CORD_H_
#define REPLAY_BENCH_STRUCTURES_ABSL_CORD_H_

#include <absl/strings/cord.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "traces/patch_rule.h"

namespace replay::bench {

struct AbslCordReplay {
  static constexpr std::string_view kName = "AbslCord";
  absl::Cord doc;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    Primitives primitives{doc};
    ApplyPatchRule(primitives, pos, count, text);
  }
  std::string Document() const { return std::string(doc); }

 private:
  // The patch rule's two primitives. Both cut the cord back to the point of
  // the edit and append what follows it as a sub-cord, so that an edit at
  // the end, the commonest, is one RemoveSuffix or one Append.
  struct Primitives {
    absl::Cord& doc;

    std::int64_t size() const { return static_cast<std::int64_t>(doc.size()); }
    void EraseBytes(std::int64_t from, std::int64_t n) {
      const auto at = static_cast<std::size_t>(from);
      const auto tailAt = static_cast<std::size_t>(from + n);
      const std::size_t size = doc.size();
      if (tailAt == size) {
        doc.RemoveSuffix(size - at);
        return;
      }
      absl::Cord tail = doc.Subcord(tailAt, size - tailAt);
      doc.RemoveSuffix(size - at);
      doc.Append(std::move(tail));
    }
    void InsertBytes(std::int64_t at, std::string_view text) {
      const auto keep = static_cast<std::size_t>(at);
      const std::size_t size = doc.size();
      const absl::string_view bytes(text.data(), text.size());
      if (keep == size) {
        doc.Append(bytes);
        return;
      }
      absl::Cord tail = doc.Subcord(keep, size - keep);
      doc.RemoveSuffix(size - keep);
      doc.Append(bytes);
      doc.Append(std::move(tail));
    }
  };
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_ABSL_CORD_H_
