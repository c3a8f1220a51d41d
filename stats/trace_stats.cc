/*
 * Hashes the document's chunks, or returns an empty string when REPLAY_SHA256 is not defined.
 */
#include "stats/trace_stats.h"

#ifdef REPLAY_SHA256
#include "traces/sha256.h"
#endif

namespace replay::stats {

std::string DocumentSha256(const std::vector<std::string_view>& chunks) {
#ifdef REPLAY_SHA256
  return Sha256Hex(chunks);
#else
  (void)chunks;
  return "";
#endif
}

}  // namespace replay::stats
