#include "failure/top_level.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace replay {
namespace {

bool mainPhase = false;

// One write request; its result is not looked at.
void WriteError(std::string_view text) {
  [[maybe_unused]] const ssize_t ignored = write(2, text.data(), text.size());
}

}  // namespace

void EnterMainPhase() { mainPhase = true; }

void ExitProgram(int status) { std::_Exit(status); }

void ReportFailure(const Failure& failure) {
  if (!mainPhase) {
    WriteError("unhandled exception: ");
    WriteError(KindName(failure.kind()));
    WriteError("\n");
    WriteError(
        "internal error: a failure escaped the start-up code\n"
        "before the run began; nothing was replayed.\n");
    std::_Exit(2);
  }
  std::string line = "unhandled exception: ";
  line += FailureMessage(failure);
  line += '\n';
  WriteError(line);
  ExitProgram(1);
}

void ReportOutOfMemory() {
  WriteError("Out of memory.\n");
  std::_Exit(1);
}

}  // namespace replay
