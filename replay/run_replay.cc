/*
 * Brackets the timed replay: StartRun readies the clock and standard output, and FinishRun reports
 * the elapsed time and exports the document.
 */
#include "replay/run_replay.h"

#include <memory>

#include "failure/top_level.h"
#include "replay/export.h"
#include "replay/text_out_stream.h"

namespace replay {

std::string FormatReportLine(std::int64_t elapsedMilliseconds,
                             TraceLabel label) {
  std::string line = std::to_string(elapsedMilliseconds);
  line += " ms taken for ";
  line += label;
  line += " txns\n";
  return line;
}

TextOutStream& StartRun() {
  WallClock::Now();
  // The registry keeps standard output alive for the rest of the process.
  const std::shared_ptr<TextOutStream> standardOutput =
      TextOutStream::FromDescriptor(1, "<stdout>", false);
  // Comes last, so a failure while creating the stream still counts as a start-up failure, with
  // status 2.
  EnterMainPhase();
  return *standardOutput;
}

void FinishRun(TextOutStream& standardOutput, std::int64_t elapsedMilliseconds,
               ChunkBuffer<>& buffer, TraceLabel label) {
  output(standardOutput, FormatReportLine(elapsedMilliseconds, label));
  // Flushed before the export, so the report line is out even when writing the document fails.
  flushOut(standardOutput);
  ExportDocument(buffer, label);
}

}  // namespace replay
