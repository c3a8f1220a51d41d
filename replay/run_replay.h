// The whole life of one replay program: the timed replay of its table, the
// report line and the export of the final document.
#ifndef REPLAY_REPLAY_RUN_REPLAY_H_
#define REPLAY_REPLAY_RUN_REPLAY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffer/chunk_buffer.h"
#include "replay/wall_clock.h"
#include "traces/patch.h"

namespace replay {

// Applies every patch of the table to the buffer, in table order. The loop
// adds nothing to a patch beyond fetching it: all checks are the buffer's.
template <std::size_t N>
void ReplayPatches(const PatchTable<N>& table, ChunkBuffer<>& buffer) {
  for (std::size_t i = 0; i < N; ++i) {
    const Patch patch = table[i];
    buffer.ApplyPatch(patch.position, patch.deleteCount, patch.text);
  }
}

// "<elapsed> ms taken for <label> txns\n"
std::string FormatReportLine(std::int64_t elapsedMilliseconds,
                             TraceLabel label);

class TextOutStream;

// Seeds the clock, creates the standard-output stream and enters the main
// phase: all that comes before the timed interval. Standard output lives for
// the rest of the process.
TextOutStream& StartRun();

// Writes and flushes the report line, then exports the document: all that
// comes after.
void FinishRun(TextOutStream& standardOutput, std::int64_t elapsedMilliseconds,
               ChunkBuffer<>& buffer, TraceLabel label);

// The run sequence. The timed interval holds the conversion of the first
// reading, the creation of the empty buffer and the replay loop, and nothing
// else.
template <std::size_t N>
void RunReplay(const PatchTable<N>& table, TraceLabel label) {
  TextOutStream& standardOutput = StartRun();
  const std::int64_t startMilliseconds = ToWholeMilliseconds(WallClock::Now());
  ChunkBuffer<> buffer;
  ReplayPatches(table, buffer);
  const std::int64_t elapsed =
      ToWholeMilliseconds(WallClock::Now()) - startMilliseconds;
  FinishRun(standardOutput, elapsed, buffer, label);
}

}  // namespace replay

#endif  // REPLAY_REPLAY_RUN_REPLAY_H_
