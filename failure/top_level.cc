#include "failure/top_level.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "replay/text_out_stream.h"

namespace replay {
namespace {

bool mainPhase = false;

// One write request to standard error; its result is not looked at.
void WriteError(std::string_view text) {
  [[maybe_unused]] const ssize_t ignored = ::write(2, text.data(), text.size());
}

[[noreturn]] void StartUpReport(const Failure& failure) {
  WriteError("unhandled exception: ");
  WriteError(KindName(failure.kind()));
  WriteError("\n");
  WriteError(
      "internal error: a failure escaped the start-up code, before the\n"
      "replay began; no patch was applied and nothing was written.\n");
  std::_Exit(2);
}

// Runs `step`, which ends the process, under a guard: should it raise, the
// guard writes `line` and ends the process with status 1 at once.
template <typename Step>
[[noreturn]] void Guarded(std::string_view line, Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    top_level_internal::ReportOutOfMemory();
  } catch (...) {
    WriteError(line);
  }
  std::_Exit(1);
}

}  // namespace

void EnterMainPhase() { mainPhase = true; }

void ExitProgram(int status) {
  try {
    FlushAllAtExit();
  } catch (const Failure&) {
    // The exit status stays what it was, and nothing more is reported.
  }
  std::_Exit(status);
}

namespace top_level_internal {

void ReportFailure(const Failure& failure) {
  if (!mainPhase) StartUpReport(failure);
  Guarded("Top-level handler raised exception.\n", [&] {
    std::string line = "unhandled exception: ";
    line += FailureMessage(failure);
    line += '\n';
    WriteError(line);
    ExitProgram(1);
  });
}

void ReportOutOfMemory() {
  WriteError("Out of memory.\n");
  std::_Exit(1);
}

void ExitAfterRun() {
  Guarded("Top-level suffix raised exception.\n", [] { ExitProgram(0); });
}

}  // namespace top_level_internal
}  // namespace replay
