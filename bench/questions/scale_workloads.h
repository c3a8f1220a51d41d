// The workloads of replay-scale, which show how the cost of a patch grows
// with the document, generated here from a trace or a seed:
//
//   sessions   a trace replayed k times in a row, each copy's positions
//              shifted to the end of the document so far, so that copy j
//              edits its own part of a document of j copies;
//   scattered  a document of S bytes, then single-byte insertions and
//              deletions, one of each in turn, at uniformly random positions.
//
// A Workload is a starting document, put into the structure before the
// clock starts in pieces of kMaxChunkBytes bytes appended in turn, and its
// patches, applied `copies` times with the positions of the j-th time
// shifted by j * shift. Its texts are views: the Workload's owner keeps
// the bytes they point into (the trace table, the start text, kLetters)
// alive as long as any structure holds them.
//
// The random positions come from SplitMix64, written out here so that a
// test can draw the same edits in a few lines of another language.
#ifndef REPLAY_BENCH_QUESTIONS_SCALE_WORKLOADS_H_
#define REPLAY_BENCH_QUESTIONS_SCALE_WORKLOADS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/chunk.h"
#include "traces/patch.h"

namespace replay::bench {

struct Workload {
  std::string_view start;
  std::vector<Patch> patches;
  std::int32_t copies = 1;
  std::int32_t shift = 0;
};

// The bytes the scattered insertions take one of.
inline constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Puts the starting document into s, a piece of at most kMaxChunkBytes
// bytes at a time at its end.
template <typename Structure>
void BuildStart(Structure& s, std::string_view start) {
  for (std::size_t at = 0; at < start.size(); at += kMaxChunkBytes) {
    s.ApplyPatch(static_cast<std::int32_t>(at), 0,
                 start.substr(at, kMaxChunkBytes));
  }
}

template <typename Structure>
void ApplyWorkload(Structure& s, const Workload& w) {
  for (std::int32_t j = 0; j < w.copies; ++j) {
    const std::int32_t shift = j * w.shift;
    for (const Patch& p : w.patches) {
      s.ApplyPatch(p.position + shift, p.deleteCount, p.text);
    }
  }
}

// The patches of a table with every position and count brought into the
// document they apply to, so that a copy shifted behind another one edits
// only its own part: the removed part is what lies in the document, and an
// insertion goes where the patch rules put it. Sets length to the length
// of the final document.
template <typename Table>
std::vector<Patch> ClampedPatches(const Table& table, std::int64_t& length) {
  std::vector<Patch> patches;
  patches.reserve(table.size());
  std::int64_t size = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Patch p = table[i];
    std::int64_t removed = 0;
    if (p.deleteCount > 0) {
      const std::int64_t from = std::clamp<std::int64_t>(p.position, 0, size);
      const std::int64_t to = std::clamp<std::int64_t>(
          std::int64_t{p.position} + p.deleteCount, 0, size);
      removed = std::max<std::int64_t>(to - from, 0);
    }
    const std::int64_t at =
        std::clamp<std::int64_t>(p.position, 0, size - removed);
    patches.push_back(Patch{static_cast<std::int32_t>(at),
                            static_cast<std::int32_t>(removed), p.text});
    size += static_cast<std::int64_t>(p.text.size()) - removed;
  }
  length = size;
  return patches;
}

// The starting document of the scattered edits: lines of 63 letters.
inline std::string ScatteredStart(std::int64_t bytes) {
  std::string doc(static_cast<std::size_t>(bytes), '\n');
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (i % 64 != 63) doc[i] = kLetters[i % 64 % kLetters.size()];
  }
  return doc;
}

// `edits` patches on a document of `bytes` bytes (at least 1): insertions
// of one letter at a position drawn from [0, length] and deletions of one
// byte at one drawn from [0, length - 1], in turn, insertion first.
inline std::vector<Patch> ScatteredEdits(std::int64_t bytes, std::int64_t edits,
                                         std::uint64_t seed) {
  SplitMix64 random(seed);
  std::vector<Patch> patches;
  patches.reserve(static_cast<std::size_t>(edits));
  std::int64_t length = bytes;
  for (std::int64_t i = 0; i < edits; ++i) {
    const std::uint64_t r = random.Next();
    if (i % 2 == 0) {
      const auto at =
          static_cast<std::int32_t>(r % static_cast<std::uint64_t>(length + 1));
      const std::size_t letter = (r >> 58) % kLetters.size();
      patches.push_back(Patch{at, 0, kLetters.substr(letter, 1)});
      ++length;
    } else {
      const auto at =
          static_cast<std::int32_t>(r % static_cast<std::uint64_t>(length));
      patches.push_back(Patch{at, 1, {}});
      --length;
    }
  }
  return patches;
}

}  // namespace replay::bench

#endif  // REPLAY_BENCH_QUESTIONS_SCALE_WORKLOADS_H_
