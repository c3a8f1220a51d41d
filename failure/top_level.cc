#include "failure/top_level.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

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

// The terminate handler in place before ours.
std::terminate_handler previousTerminate = nullptr;

// A thrown object is allocated with malloc, or else from a reserve the
// runtime takes when the process starts (and goes without when that fails);
// with neither, the runtime calls std::terminate, and no exception is active
// then. Nothing else in these programs reaches std::terminate without an
// active exception, so that is reported as running out of memory; every
// other case is left to the previous handler.
[[noreturn]] void TerminateHandler() {
  if (!std::current_exception()) top_level_internal::ReportOutOfMemory();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

void EnterMainPhase() { mainPhase = true; }

void ExitProgram(int status, AtExitStep atExit) {
  try {
    atExit();
  } catch (const Failure&) {
    // The exit status stays what it was, and nothing more is reported.
  }
  std::_Exit(status);
}

namespace top_level_internal {

void ReportFailure(const Failure& failure, AtExitStep atExit) {
  if (!mainPhase) StartUpReport(failure);
  Guarded("Top-level handler raised exception.\n", [&] {
    std::string line = "unhandled exception: ";
    line += FailureMessage(failure);
    line += '\n';
    WriteError(line);
    ExitProgram(1, atExit);
  });
}

void ReportOutOfMemory() {
  WriteError("Out of memory.\n");
  std::_Exit(1);
}

void InstallOutOfMemoryReport() {
  // Operator new calls the new-handler when it finds no memory, before it
  // would raise std::bad_alloc, whose own allocation may fail as well.
  std::set_new_handler(ReportOutOfMemory);
  previousTerminate = std::set_terminate(TerminateHandler);
}

void ExitAfterRun(AtExitStep atExit) {
  Guarded("Top-level suffix raised exception.\n",
          [atExit] { ExitProgram(0, atExit); });
}

}  // namespace top_level_internal
}  // namespace replay
