#include "app/stats/trace_stats.h"

#include <algorithm>

#include "failure/failure.h"

#ifdef REPLAY_STATS_SHA256
#include <openssl/evp.h>

#include <array>
#include <memory>
#endif

namespace replay::stats {

#ifdef REPLAY_STATS_SHA256
namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string Sha256Hex(const std::vector<std::string_view>& pieces) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (context == nullptr ||
      EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    RaiseFail("SHA-256 initialisation");
  }
  for (std::string_view piece : pieces) {
    if (EVP_DigestUpdate(context.get(), piece.data(), piece.size()) != 1) {
      RaiseFail("SHA-256 update");
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    RaiseFail("SHA-256 finalisation");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(std::size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  return Sha256Hex(std::vector<std::string_view>{bytes});
}
#endif  // REPLAY_STATS_SHA256

void StatsCollector::Apply(const Patch& patch) {
  buffer_.ApplyPatch(patch.position, patch.deleteCount, patch.text);
  if (std::string problem = buffer_.CheckInvariants(); !problem.empty()) {
    RaiseFail("after patch " + std::to_string(patches_) + ": " + problem);
  }
  ++patches_;
  const BufferShape shape = MeasureBuffer(buffer_);
  during_.mostChunks = std::max(during_.mostChunks, shape.chunks);
  during_.longestChunk = std::max(during_.longestChunk, shape.largestChunk);
  if (shape.emptyChunks > 0) ++during_.patchesWithEmptyChunk;
  during_.mostEmptyChunks =
      std::max(during_.mostEmptyChunks, shape.emptyChunks);
  peakChunkBytes_ = std::max(peakChunkBytes_, shape.builtBytes);
  peakBlocks_ = std::max(peakBlocks_, buffer_.observer().blocksInUse);
}

TraceStats StatsCollector::Finish(std::string_view label) {
  TraceStats stats;
  stats.label = std::string(label);
  stats.patches = patches_;
  const std::vector<std::string_view> chunks = buffer_.DocumentChunks();
  for (std::string_view c : chunks) {
    stats.documentBytes += static_cast<std::int64_t>(c.size());
  }
#ifdef REPLAY_STATS_SHA256
  stats.documentSha256 = Sha256Hex(chunks);
#endif
  stats.final = MeasureBuffer(buffer_);
  stats.during = during_;
  stats.counts = buffer_.observer();
  stats.memory =
      MemoryFigures{.peakChunkBytes = peakChunkBytes_,
                    .peakBlocks = peakBlocks_,
                    .blocksAllocated = buffer_.observer().blocksAllocated,
                    .bytesCopied = buffer_.observer().bytesCopied,
                    .slabBytes = buffer_.store().slabBytes()};
  return stats;
}

}  // namespace replay::stats
