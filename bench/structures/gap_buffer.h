// GapBuffer: the classic editor structure, one contiguous byte array with a
// gap at the last edit position. An edit moves the gap to its position with
// one memmove and then deletes by widening the gap and inserts by filling it;
// the array doubles when the gap runs out. It is the benchmark's yardstick
// for what a replay can cost, not a part of the replay programs.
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

#include "traces/patch_rule.h"

namespace replay::bench {

class GapBuffer {
 public:
  GapBuffer() = default;
  GapBuffer(const GapBuffer&) = delete;
  GapBuffer& operator=(const GapBuffer&) = delete;

  void ApplyPatch(std::int64_t pos, std::int64_t count, std::string_view text) {
    ApplyPatchRule(*this, pos, count, text);
  }

  std::int64_t size() const { return capacity_ - (gapEnd_ - gapStart_); }

  // The primitives of ApplyPatchRule. REQUIRES: 0 <= from, 0 < n and
  // from + n <= size(); 0 <= at <= size().
  void EraseBytes(std::int64_t from, std::int64_t n) {
    MoveGap(from);
    gapEnd_ += n;
  }
  void InsertBytes(std::int64_t at, std::string_view text) {
    const auto n = static_cast<std::int64_t>(text.size());
    MoveGap(at);
    if (gapEnd_ - gapStart_ < n) Grow(n);
    std::memcpy(bytes_.get() + gapStart_, text.data(),
                static_cast<std::size_t>(n));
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
  void MoveGap(std::int64_t at) {
    char* b = bytes_.get();
    if (at < gapStart_) {
      const std::int64_t n = gapStart_ - at;
      std::memmove(b + gapEnd_ - n, b + at, static_cast<std::size_t>(n));
      gapStart_ = at;
      gapEnd_ -= n;
    } else if (at > gapStart_) {
      const std::int64_t n = at - gapStart_;
      std::memmove(b + gapStart_, b + gapEnd_, static_cast<std::size_t>(n));
      gapStart_ = at;
      gapEnd_ += n;
    }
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

// The gap buffer as a structure of the benchmark: the yardstick of the
// chunk buffer, second in the registry.
struct GapBufferReplay {
  static constexpr std::string_view kName = "GapBuffer";
  GapBuffer buffer;

  void ApplyPatch(std::int32_t pos, std::int32_t count, std::string_view text) {
    buffer.ApplyPatch(pos, count, text);
  }
  std::string Document() const { return buffer.Document(); }
};

}  // namespace replay::bench

#endif  // REPLAY_BENCH_STRUCTURES_GAP_BUFFER_H_
