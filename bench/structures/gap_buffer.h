// GapBuffer: the classic editor structure, one contiguous byte array with a
// gap at the last edit position. An edit moves the gap to its position with
// one memmove and then deletes by widening the gap and inserts by filling it;
// the array doubles when the gap runs out. It is the benchmark's yardstick
// for what a replay can cost, not a part of the replay programs.
//
// BasicGapBuffer<GapCare::kTuned> is the same array written with the care
// the chunk buffer takes over its own copies: its moves go through the
// buffer's MoveBytes (buffer/move_bytes.h), which does a keystroke's byte
// and other short moves in line instead of calling memmove, and a deletion
// that touches the gap widens it from whichever side it lies on, so that a
// backspace moves no byte and a deletion before the gap moves only the
// bytes between the two. The yardstick keeps the plain form, GapCare::kPlain.
//
// Positions follow the chunk buffer's rules, applied by ApplyPatchRule
// (traces/patch_rule.h): a deletion ignores the part of its range
// outside the document, an insertion before the start prepends and one
// beyond the end appends.
#ifndef REPLAY_BENCH_STRUCTURES_GAP_BUFFER_H_
#define REPLAY_BENCH_STRUCTURES_GAP_BUFFER_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "buffer/move_bytes.h"
#include "traces/patch_rule.h"

namespace replay::bench {

enum class GapCare { kPlain, kTuned };

template <GapCare kCare>
class BasicGapBuffer {
 public:
  BasicGapBuffer() = default;
  BasicGapBuffer(const BasicGapBuffer&) = delete;
  BasicGapBuffer& operator=(const BasicGapBuffer&) = delete;

  [[gnu::always_inline]] void ApplyPatch(std::int64_t pos, std::int64_t count,
                                         std::string_view text) {
    ApplyPatchRule(*this, pos, count, text);
  }

  std::int64_t size() const { return capacity_ - (gapEnd_ - gapStart_); }

  // The primitives of ApplyPatchRule. REQUIRES: 0 <= from, 0 < n and
  // from + n <= size(); 0 <= at <= size().
  [[gnu::always_inline]] void EraseBytes(std::int64_t from, std::int64_t n) {
    if constexpr (kCare == GapCare::kTuned) {
      if (from + n <= gapStart_) {
        // Before the gap, or ending at it: the gap moves to the range's end
        // and takes the range in.
        MoveGap(from + n);
        gapStart_ = from;
        return;
      }
      if (from < gapStart_) {
        // Across the gap's start: the gap takes in both sides.
        gapEnd_ += from + n - gapStart_;
        gapStart_ = from;
        return;
      }
    }
    MoveGap(from);
    gapEnd_ += n;
  }
  [[gnu::always_inline]] void InsertBytes(std::int64_t at,
                                          std::string_view text) {
    const auto n = static_cast<std::int64_t>(text.size());
    MoveGap(at);
    if (gapEnd_ - gapStart_ < n) Grow(n);
    if constexpr (kCare == GapCare::kTuned) {
      Move(bytes_.get() + gapStart_, text.data(), n);
    } else {
      std::memcpy(bytes_.get() + gapStart_, text.data(),
                  static_cast<std::size_t>(n));
    }
    gapStart_ += n;
  }

  std::string Document() const {
    std::string doc(bytes_.get(), static_cast<std::size_t>(gapStart_));
    doc.append(bytes_.get() + gapEnd_,
               static_cast<std::size_t>(capacity_ - gapEnd_));
    return doc;
  }

 private:
  // Moves the gap so that it starts at document position at.
  [[gnu::always_inline]] void MoveGap(std::int64_t at) {
    char* b = bytes_.get();
    if (at < gapStart_) {
      const std::int64_t n = gapStart_ - at;
      Move(b + gapEnd_ - n, b + at, n);
      gapStart_ = at;
      gapEnd_ -= n;
    } else if (at > gapStart_) {
      const std::int64_t n = at - gapStart_;
      Move(b + gapStart_, b + gapEnd_, n);
      gapStart_ = at;
      gapEnd_ += n;
    }
  }

  // Moves n bytes; the ranges may overlap.
  [[gnu::always_inline]] static void Move(char* to, const char* from,
                                          std::int64_t n) {
    if constexpr (kCare == GapCare::kTuned) {
      if (n <= kMaskedMoveBytes) {
        MoveBytes(to, from, static_cast<std::int32_t>(n));
        return;
      }
    }
    std::memmove(to, from, static_cast<std::size_t>(n));
  }

  // Makes the gap hold at least n bytes.
  void Grow(std::int64_t n) {
    const std::int64_t used = size();
    const std::int64_t capacity =
        std::max({capacity_ * 2, used + n, std::int64_t{4096}});
    auto bytes = std::make_unique_for_overwrite<char[]>(
        static_cast<std::size_t>(capacity));
    const std::int64_t tail = capacity_ - gapEnd_;
    if (gapStart_ > 0) {
      std::memcpy(bytes.get(), bytes_.get(),
                  static_cast<std::size_t>(gapStart_));
    }
    if (tail > 0) {
      std::memcpy(bytes.get() + capacity - tail, bytes_.get() + gapEnd_,
                  static_cast<std::size_t>(tail));
    }
    bytes_ = std::move(bytes);
    gapEnd_ = capacity - tail;
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::int64_t capacity_ = 0;
  std::int64_t gapStart_ = 0;
  std::int64_t gapEnd_ = 0;
};

using GapBuffer = BasicGapBuffer<GapCare::kPlain>;

// The gap buffer as a structure of the benchmark: the yardstick of the
// chunk buffer, second in the registry.
struct GapBufferReplay {
  static constexpr std::string_view kName = "GapBuffer";
  GapBuffer buffer;

  [[gnu::always_inline]] void ApplyPatch(std::int32_t pos, std::int32_t count,
                                         std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
  std::string Document() const { return buffer.Document(); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_GAP_BUFFER_H_
