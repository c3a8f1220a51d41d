#include "replay/run_replay.h"

#include <sys/stat.h>

#include <cerrno>

#include "failure/failure.h"
#include "failure/top_level.h"
#include "replay/export.h"
#include "replay/raw_output.h"

namespace replay {

std::string FormatReportLine(std::int64_t elapsedMilliseconds,
                             TraceLabel label) {
  std::string line = std::to_string(elapsedMilliseconds);
  line += " ms taken for ";
  line += label;
  line += " txns\n";
  return line;
}

void StartRun() {
  WallClock::Now();
  // Standard output must be open before anything is timed.
  struct stat status {};
  if (fstat(1, &status) != 0) throw SystemError(errno);
  EnterMainPhase();
}

void FinishRun(std::int64_t elapsedMilliseconds, const ChunkBuffer<>& buffer,
               TraceLabel label) {
  WriteAll(1, FormatReportLine(elapsedMilliseconds, label), "flushOut",
           "<stdout>");
  ExportDocument(buffer, label);
}

}  // namespace replay
