// Writing the final document to out/<label>.txt.
#ifndef REPLAY_REPLAY_EXPORT_H_
#define REPLAY_REPLAY_EXPORT_H_

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "buffer/chunk_buffer.h"
#include "traces/patch.h"

namespace replay {

// "out/" + label + ".txt"
std::string DocumentFileName(TraceLabel label);

// The concatenation of a sequence of byte strings. A single piece is used
// as it is, without copying; otherwise the pieces are copied into one string
// of the exact total length.
class JoinedBytes {
 public:
  explicit JoinedBytes(std::string_view single) : single_(single) {}
  explicit JoinedBytes(std::string joined)
      : joined_(std::move(joined)), isJoined_(true) {}

  std::string_view bytes() const { return isJoined_ ? joined_ : single_; }

 private:
  std::string_view single_;
  std::string joined_;
  bool isJoined_ = false;
};

// Raises Size when the total exceeds 2^31 - 1 bytes.
JoinedBytes JoinChunks(std::span<const std::string_view> pieces);

// Joins the buffer's chunks and writes them to DocumentFileName(label),
// created or truncated, with one output call. A document too long to join
// fails before the file is touched; after the open, a failure leaves the file
// with what reached it.
void ExportDocument(ChunkBuffer<>& buffer, TraceLabel label);

}  // namespace replay

#endif  // REPLAY_REPLAY_EXPORT_H_
