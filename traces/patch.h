// A recorded editing trace as the replay sees it.
//
// A trace is built into each program as constant data: a PatchTable of N
// records, in replay order, and a TraceLabel that names it. The table is
// generated at build time (see generate_table.py) and lives in read-only
// static storage for the whole run; nothing is decoded, copied or allocated
// for it. A record holds no pointer: its text is an offset and a length into
// one constant byte array shared by the whole table, so the loader has no
// relocation to apply per record and equal texts share their bytes.
#ifndef REPLAY_TRACES_PATCH_H_
#define REPLAY_TRACES_PATCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace replay {

// The name of a data set: ASCII letters only. It appears in the report line
// and in the name of the document file.
using TraceLabel = std::string_view;

// Whether a and b name the same trace: labels are matched without regard to
// the case of their letters, as the tools take them on their command lines.
constexpr bool SameLabel(TraceLabel a, TraceLabel b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One edit: at `position`, remove `deleteCount` bytes (0 or less removes
// nothing), then insert `text`. The text's bytes live as long as the program.
struct Patch {
  std::int32_t position;
  std::int32_t deleteCount;
  std::string_view text;
};

// The stored form of a Patch inside a generated table.
struct PatchRecord {
  std::int32_t position;
  std::int32_t deleteCount;
  std::uint32_t textOffset;  // into the table's text bytes
  std::uint32_t textLength;  // at most 2^31 - 1
};

// A read-only view of the N records of one table. N is a compile-time
// constant, so a loop over the table is bounded without reading a length.
template <std::size_t N>
class PatchTable {
 public:
  constexpr PatchTable(const PatchRecord* records, const char* textBytes)
      : records_(records), textBytes_(textBytes) {}

  static constexpr std::size_t size() { return N; }

  // REQUIRES: i < N
  constexpr Patch operator[](std::size_t i) const {
    const PatchRecord& r = records_[i];
    return Patch{r.position, r.deleteCount,
                 std::string_view(textBytes_ + r.textOffset, r.textLength)};
  }

 private:
  const PatchRecord* records_;
  const char* textBytes_;
};

}  // namespace replay

#endif  // REPLAY_TRACES_PATCH_H_
