// libFuzzer target: the fuzzer's bytes become a sequence of patches, applied
// to a ChunkBuffer and to a plain byte string side by side. After every
// patch the buffer's invariants hold, and the two documents are equal after
// the patches the input picks and at the end. Two more buffers with pages of
// two chunks take the same patches, one whose seeks carry runs of chunks
// across from their second chunk on and one whose seeks move one chunk at a
// time: after every patch they hold the same chunks, with the same figures,
// and fail alike.
//
// Positions and counts range over all of int32_t, with extra weight near
// the document and near the limits; texts hold 0 to 3000 bytes. The only
// 32-bit sum a patch can drive out of range with documents this small is the
// end of a deletion, pos + count: the harness computes it in 64 bits and
// requires Overflow exactly when it leaves int32_t. Any other failure, or
// Overflow at any other time, is a finding. A run ends at its first
// Overflow, as the programs do.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buffer/chunk_buffer.h"
#include "buffer/counting_observer.h"
#include "failure/failure.h"
#include "traces/patch_rule.h"

namespace {

using replay::ChunkBuffer;
using replay::CountingObserver;
using replay::Failure;
using replay::StackLayout;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

[[noreturn]] void Finding(const char* what, std::size_t patch,
                          const std::string& detail = "") {
  std::fprintf(stderr, "patch %zu: %s %s\n", patch, what, detail.c_str());
  std::abort();
}

// The sizes and kinds of a buffer's chunks, in document order.
template <typename Buffer>
std::vector<std::pair<std::int32_t, bool>> Shape(const Buffer& b) {
  std::vector<std::pair<std::int32_t, bool>> out;
  b.ForEachChunkSize(
      [&out](std::int32_t size, bool built) { out.emplace_back(size, built); });
  return out;
}

// Applies a patch; the kind of the failure it raised, or none.
template <typename Buffer>
std::optional<Failure::Kind> Apply(Buffer& b, std::int32_t pos,
                                   std::int32_t count,
                                   const std::string& text) {
  try {
    b.ApplyPatch(pos, count, text);
  } catch (const Failure& failure) {
    return failure.kind();
  }
  return std::nullopt;
}

// A value from one of several ranges: around the document, anywhere in
// int32_t, or just inside either limit.
std::int32_t Number(FuzzedDataProvider& data, std::int32_t size,
                    std::int32_t last) {
  switch (data.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return data.ConsumeIntegral<std::int32_t>();
    case 1:
      return kMax - data.ConsumeIntegralInRange(0, 3000);
    case 2:
      return kMin + data.ConsumeIntegralInRange(0, 3000);
    case 3:
      return data.ConsumeIntegralInRange(-3000, 0);
    case 4:
      return size + data.ConsumeIntegralInRange(-3, 3000);
    case 5:
    case 6:
      return data.ConsumeIntegralInRange(0, size);
    default: {
      const std::int64_t near =
          std::int64_t{last} + data.ConsumeIntegralInRange(-4, 4);
      return static_cast<std::int32_t>(
          std::clamp<std::int64_t>(near, kMin, kMax));
    }
  }
}

std::int32_t Count(FuzzedDataProvider& data, std::int32_t size,
                   std::int32_t pos) {
  switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return data.ConsumeIntegralInRange(-3, 0);
    case 1:
      return data.ConsumeIntegral<std::int32_t>();
    case 2:
      return kMax - data.ConsumeIntegralInRange(0, 3000);
    case 3: {
      // Up to just past the end of the document.
      const std::int64_t toEnd = std::int64_t{size} - std::max(pos, 0) +
                                 data.ConsumeIntegralInRange(-2, 2);
      return static_cast<std::int32_t>(
          std::clamp<std::int64_t>(toEnd, 1, kMax));
    }
    case 4:
      return data.ConsumeIntegralInRange(1, 1100);
    default:
      return data.ConsumeIntegralInRange(1, 3);
  }
}

// A text of 0 to 3000 bytes: short ones from the input itself, long ones
// repeated from a few input bytes.
std::string Text(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return "";
    case 1: {
      const std::size_t length = data.ConsumeIntegralInRange(900, 3000);
      const std::string pattern = data.ConsumeBytesAsString(
          data.ConsumeIntegralInRange<std::size_t>(1, 8));
      std::string text;
      while (text.size() < length) text += pattern.empty() ? "#" : pattern;
      text.resize(length);
      return text;
    }
    default:
      return data.ConsumeBytesAsString(data.ConsumeIntegralInRange(1, 12));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  // The buffer keeps inserted texts as chunks: they must outlive it.
  std::deque<std::string> texts;
  ChunkBuffer<CountingObserver> buffer;
  ChunkBuffer<CountingObserver> carried(StackLayout{2, 1});
  ChunkBuffer<CountingObserver> walked(StackLayout{2, replay::kNeverCarry});
  std::string plain;
  std::int32_t last = 0;
  for (std::size_t patch = 0; data.remaining_bytes() > 0 && patch < 2000;
       ++patch) {
    const auto docSize = static_cast<std::int32_t>(plain.size());
    const std::int32_t pos = Number(data, docSize, last);
    const std::int32_t count =
        data.ConsumeBool() ? Count(data, docSize, pos) : 0;
    const std::string& text = texts.emplace_back(Text(data));
    const bool overflows =
        count >= 1 && std::int64_t{pos} + std::int64_t{count} > kMax;
    const std::optional<Failure::Kind> carriedFailed =
        Apply(carried, pos, count, text);
    if (carriedFailed != Apply(walked, pos, count, text)) {
      Finding("pages of two fail unlike each other", patch);
    }
    if (!carriedFailed) {
      const CountingObserver& c = carried.observer();
      const CountingObserver& w = walked.observer();
      if (Shape(carried) != Shape(walked) || c.inserts != w.inserts ||
          c.deletes != w.deletes || c.seekMoved != w.seekMoved ||
          c.blocksInUse != w.blocksInUse || c.bytesCopied != w.bytesCopied ||
          carried.cursor() != walked.cursor()) {
        Finding("carried runs leave other chunks than single moves", patch);
      }
      if (const std::string broken = carried.CheckInvariants();
          !broken.empty()) {
        Finding("invariant broken in pages of two:", patch, broken);
      }
    }
    try {
      buffer.ApplyPatch(pos, count, text);
    } catch (const Failure& failure) {
      if (failure.kind() == Failure::Kind::kOverflow && overflows) return 0;
      Finding("unexpected failure", patch, replay::FailureMessage(failure));
    }
    if (overflows) Finding("no Overflow", patch);
    replay::PlainApply(plain, pos, count, text);
    if (const std::string broken = buffer.CheckInvariants(); !broken.empty()) {
      Finding("invariant broken:", patch, broken);
    }
    // Reading the document closes the gap of the chunk before the cursor,
    // so it is read only where the input says, and at the end: a gap stays
    // open across the patches in between.
    if (data.ConsumeBool() &&
        replay::JoinChunks(buffer.DocumentChunks()) != plain) {
      Finding("documents differ", patch);
    }
    last = pos;
  }
  if (replay::JoinChunks(buffer.DocumentChunks()) != plain) {
    Finding("documents differ at the end", 0);
  }
  return 0;
}
