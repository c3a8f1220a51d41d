/*
 * Gathers the buffer's chunks as views, joins them into one contiguous piece and hands that to a
 * file stream.
 */
#include "replay/export.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "failure/failure.h"
#include "replay/text_out_stream.h"

namespace replay {

std::string DocumentFileName(TraceLabel label) {
  std::string path = "out/";
  path += label;
  path += ".txt";
  return path;
}

JoinedBytes JoinChunks(std::span<const std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  if (total > std::size_t{std::numeric_limits<std::int32_t>::max()}) {
    RaiseSize();
  }
  // Comes after the limit check, so a lone oversized piece raises too; an empty span falls through
  // to an empty joined string.
  if (pieces.size() == 1) return JoinedBytes(pieces.front());
  std::string joined;
  joined.reserve(total);
  for (std::string_view piece : pieces) joined += piece;
  return JoinedBytes(std::move(joined));
}

void ExportDocument(ChunkBuffer<>& buffer, TraceLabel label) {
  const std::string path = DocumentFileName(label);
  const std::vector<std::string_view> chunks = buffer.DocumentChunks();
  // With a single chunk this is only a view of that chunk's bytes, which must stay intact until
  // output returns.
  const JoinedBytes document = JoinChunks(chunks);
  const std::shared_ptr<TextOutStream> file = openOut(path);
  output(*file, document.bytes());
  closeOut(*file);
}

}  // namespace replay
