// The patches of a table with their offsets counted in the units of a text
// toolkit's API instead of bytes: code points (GTK) or UTF-16 code units
// (Qt). The table's patches follow the rule of ApplyPatchRule
// (traces/patch_rule.h) over bytes; CountOffsets replays them
// into a plain byte string once, does the rule's clamping there, and
// writes each patch as the same edit in the toolkit's units, inside the
// document of its turn. The benchmark makes the counted patches once per
// table, before anything is timed: an editor built on a toolkit holds its
// positions in the toolkit's units and never converts.
//
// While every text inserted so far is ASCII the units are the bytes and
// nothing is counted; after the first other byte each patch counts the
// bytes before it, which is quick for the small tables that have them.
#ifndef REPLAY_BENCH_CHAR_OFFSETS_H_
#define REPLAY_BENCH_CHAR_OFFSETS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "traces/patch.h"
#include "traces/patch_rule.h"

namespace replay::bench {

enum class OffsetUnit { kCodePoint, kUtf16 };

namespace internal {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of bytes in unit; bytes is UTF-8 that starts and ends at
// character boundaries.
inline std::int64_t CountUnits(std::string_view bytes, OffsetUnit unit) {
  std::int64_t n = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (IsContinuation(b)) continue;
    // A four-byte character is two UTF-16 units, a surrogate pair.
    n += unit == OffsetUnit::kUtf16 && b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Whether text is a whole number of UTF-8 characters (by the lengths their
// lead bytes give).
inline bool WholeCharacters(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t length = b < 0x80   ? 1
                               : b < 0xC0 ? 0
                               : b < 0xE0 ? 2
                               : b < 0xF0 ? 3
                               : b < 0xF8 ? 4
                                          : 0;
    if (length == 0 || text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

inline bool Ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

}  // namespace internal

// The patches of table counted in unit. Throws std::invalid_argument when a
// patch's offset falls inside a character or its text is not whole UTF-8
// characters: such a patch has no equivalent in a toolkit's units.
template <typename Table>
std::vector<Patch> CountOffsets(const Table& table, OffsetUnit unit) {
  std::vector<Patch> counted;
  counted.reserve(table.size());
  std::string doc;
  bool ascii = true;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Patch p = table[i];
    const auto size = static_cast<std::int64_t>(doc.size());
    // The rule's edit in bytes: the range [from, to) it removes, and the
    // point where it inserts, which is `from` when it removes anything.
    const std::int64_t from = std::max<std::int64_t>(p.position, 0);
    const std::int64_t to =
        p.deleteCount < 1 ? 0
                          : std::min<std::int64_t>(
                                std::int64_t{p.position} + p.deleteCount, size);
    const bool erases = from < to;
    const std::int64_t at =
        erases ? from : std::clamp<std::int64_t>(p.position, 0, size);
    const std::int64_t end = erases ? to : at;
    const auto boundary = [&](std::int64_t offset) {
      return offset == size ||
             !internal::IsContinuation(static_cast<unsigned char>(
                 doc[static_cast<std::size_t>(offset)]));
    };
    if (!boundary(at) || !boundary(end)) {
      throw std::invalid_argument("patch " + std::to_string(i) +
                                  ": an offset inside a character");
    }
    if (!internal::WholeCharacters(p.text)) {
      throw std::invalid_argument("patch " + std::to_string(i) +
                                  ": a text that is not whole characters");
    }
    const auto units = [&](std::int64_t offset) {
      return ascii ? offset
                   : internal::CountUnits(
                         std::string_view(doc).substr(
                             0, static_cast<std::size_t>(offset)),
                         unit);
    };
    const std::int64_t atUnits = units(at);
    counted.push_back(Patch{static_cast<std::int32_t>(atUnits),
                            static_cast<std::int32_t>(units(end) - atUnits),
                            p.text});
    PlainApply(doc, p.position, p.deleteCount, p.text);
    ascii = ascii && internal::Ascii(p.text);
  }
  return counted;
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_CHAR_OFFSETS_H_
