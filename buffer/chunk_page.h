// ChunkPage is a fixed array of chunk handles, the unit in which a
// ChunkStack stores its chunks; PageRef is a stack's entry for one page.
//
// A page holds its chunks in document order, whichever stack it belongs to,
// so that it can pass from one stack to the other unchanged. Beside the
// handles it keeps running figures of a range of them, its counted slots:
// running sums of their sizes, and running counts of the neighbouring pairs
// among them that fit together under the merge limit (the only places
// inside a run of chunks where a seek may join two). The bytes and the
// joinable pairs of any counted range are then two subtractions, and where
// a run of chunks that a seek carries across ends in the page, a binary
// search. The owner of a page keeps the counted slots unchanged: a slot
// that may be edited is left out of them, and counted again when needed.
//
// The entry of a page that is not the top of its stack also keeps the
// figures of the whole page, so that a seek passes the page without
// reading it: its bytes, its joinable pairs, and the sizes of its end
// chunks, for the pairs it forms with the pages beside it.
//
// A page holds handles, not bytes: the chunks belong to the stack whose page
// holds them, and through it to the buffer (chunk.h).
#ifndef REPLAY_BUFFER_CHUNK_PAGE_H_
#define REPLAY_BUFFER_CHUNK_PAGE_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "buffer/chunk.h"

namespace replay {

// The most chunks a page holds; a stack may use fewer of its slots
// (StackLayout, chunk_stack.h).
inline constexpr std::size_t kPageChunks = 256;

template <std::int32_t MergeLimit>
struct ChunkPage {
  // Slots 1 to kPageChunks hold chunks; a stack whose pages hold n chunks
  // uses slots 1 to n. Slot 0 never holds a chunk, so that a pointer just
  // before the first slot stays inside the array; a spare page links the
  // next spare through it.
  static constexpr std::int32_t kBegin = 1;

  Chunk slots[kPageChunks + 1];
  // Over the counted slots [lo, hi): sums[i + 1] - sums[i] is the size of
  // slot i, for lo <= i < hi; pairs[i + 1] - pairs[i] is 1 when slots i - 1
  // and i fit together and 0 otherwise, for lo < i < hi. The values
  // themselves mean nothing: only their differences do.
  std::int64_t sums[kPageChunks + 2];
  std::int32_t pairs[kPageChunks + 2];

  std::int32_t Index(const Chunk* slot) const {
    return static_cast<std::int32_t>(slot - slots);
  }

  static bool Fit(std::int64_t a, std::int64_t b) {
    return a + b <= MergeLimit;
  }

  // Widens the counted slots [cl, ch) to the smallest range that holds
  // them and [lo, hi).
  // REQUIRES: every slot in that range holds a chunk; lo < hi
  void Count(std::int32_t& cl, std::int32_t& ch, std::int32_t lo,
             std::int32_t hi) {
    assert(lo < hi);
    if (cl >= ch) {
      cl = ch = lo;
      sums[lo] = 0;
    }
    if (ch == cl) {
      sums[ch + 1] = sums[ch] + slots[ch].size;
      pairs[ch + 1] = 0;
      ++ch;
    }
    if (ch < hi) {
      std::int64_t sum = sums[ch];
      std::int32_t joinable = pairs[ch];
      std::int32_t previous = slots[ch - 1].size;
      for (; ch < hi; ++ch) {
        const std::int32_t size = slots[ch].size;
        sum += size;
        joinable += Fit(previous, size) ? 1 : 0;
        sums[ch + 1] = sum;
        pairs[ch + 1] = joinable;
        previous = size;
      }
    }
    if (cl > lo) {
      std::int64_t sum = sums[cl];
      std::int32_t joinable = pairs[cl + 1];
      std::int32_t next = slots[cl].size;
      while (cl > lo) {
        --cl;
        const std::int32_t size = slots[cl].size;
        sum -= size;
        joinable -= Fit(size, next) ? 1 : 0;
        sums[cl] = sum;
        pairs[cl + 1] = joinable;
        next = size;
      }
    }
  }

  // Copies the slots in use of `range` from `from`, with the running
  // figures of its counted slots, to the same slots of this page.
  template <typename Range>
  void CopyFrom(const ChunkPage& from, const Range& range) {
    std::copy(from.slots + range.lo, from.slots + range.hi, slots + range.lo);
    if (range.cl < range.ch) {
      std::copy(from.sums + range.cl, from.sums + range.ch + 1,
                sums + range.cl);
      std::copy(from.pairs + range.cl + 1, from.pairs + range.ch + 1,
                pairs + range.cl + 1);
    }
  }

  // Bytes and joinable pairs of the counted slots [lo, hi).
  // REQUIRES: lo < hi
  std::int64_t Bytes(std::int32_t lo, std::int32_t hi) const {
    return sums[hi] - sums[lo];
  }
  std::int32_t Joinable(std::int32_t lo, std::int32_t hi) const {
    return pairs[hi] - pairs[lo + 1];
  }

  // From counted slot s towards lo (a run of the left stack) or towards
  // hi - 1 (of the right), the number of slots a run takes: it goes on
  // while no two neighbours in it fit together and it holds at most
  // `budget` bytes. Slot s itself is taken if it fits the budget.
  std::int32_t RunDown(std::int32_t lo, std::int32_t s,
                       std::int64_t budget) const {
    // The first slot j from which on pairs stay as at s, and the first one
    // from which on the bytes up to s fit the budget.
    const std::int32_t byPairs =
        FirstAtLeast(pairs, lo + 1, s + 1, pairs[s + 1]) - 1;
    const std::int32_t byBytes =
        FirstAtLeast(sums, lo, s + 1, sums[s + 1] - budget);
    return s + 1 - std::max(byPairs, byBytes);
  }
  std::int32_t RunUp(std::int32_t s, std::int32_t hi,
                     std::int64_t budget) const {
    const std::int32_t byPairs =
        FirstAtLeast(pairs, s + 1, hi + 1, pairs[s + 1] + 1) - 1;
    const std::int32_t byBytes =
        FirstAtLeast(sums, s, hi + 1, sums[s] + budget + 1) - 1;
    return std::min(byPairs, byBytes) - s;
  }

 private:
  // The first index in [lo, hi) of the non-decreasing a whose value is at
  // least v, or hi if there is none; without branches, as a run ends
  // anywhere.
  template <typename T>
  static std::int32_t FirstAtLeast(const T* a, std::int32_t lo, std::int32_t hi,
                                   T v) {
    std::int32_t n = hi - lo;
    if (n <= 0) return hi;
    const T* base = a + lo;
    while (n > 1) {
      const std::int32_t half = n / 2;
      base = base[half] < v ? base + half : base;
      n -= half;
    }
    return static_cast<std::int32_t>(base - a) + (*base < v ? 1 : 0);
  }
};

// A page as a stack keeps it, for checks: the figures are kept for every
// page but the top of a stack.
struct PageFigures {
  std::size_t chunks = 0;
  bool top = false;
  std::int64_t bytes = 0;
  std::int32_t joinable = 0;
};

template <std::int32_t MergeLimit>
struct PageRef {
  using Page = ChunkPage<MergeLimit>;

  Page* page = nullptr;
  // The slots in use, [lo, hi), and the counted ones among them, [cl, ch)
  // (none when cl >= ch).
  std::int32_t lo = Page::kBegin;
  std::int32_t hi = Page::kBegin;
  std::int32_t cl = Page::kBegin;
  std::int32_t ch = Page::kBegin;
  // The figures of the whole page; kept while it is not the top page.
  std::int64_t bytes = 0;
  std::int32_t joinable = 0;
  std::int32_t firstSize = 0;
  std::int32_t lastSize = 0;

  std::size_t chunks() const { return static_cast<std::size_t>(hi - lo); }

  // Counts every slot in use and takes the figures of the whole page.
  // REQUIRES: lo < hi
  void Seal() {
    page->Count(cl, ch, lo, hi);
    bytes = page->Bytes(lo, hi);
    joinable = page->Joinable(lo, hi);
    firstSize = page->slots[lo].size;
    lastSize = page->slots[hi - 1].size;
  }
};

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_PAGE_H_
