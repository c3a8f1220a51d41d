// The top of every program: runs the program's body, reports a failure that
// leaves it, and ends the process with its exit status.
//
// A run has two phases. Before EnterMainPhase (start-up) a failure is
// reported by its kind alone and the status is 2; after it, a failure is
// reported with its full message on one line and the status is 1. Running
// out of memory ends the process with status 1 and a short notice.
#ifndef REPLAY_FAILURE_TOP_LEVEL_H_
#define REPLAY_FAILURE_TOP_LEVEL_H_

#include <new>

#include "failure/failure.h"

namespace replay {

void EnterMainPhase();

// Ends the process with `status`.
[[noreturn]] void ExitProgram(int status);

// Reports a failure as the current phase asks and ends the process.
[[noreturn]] void ReportFailure(const Failure& failure);
[[noreturn]] void ReportOutOfMemory();

template <typename Run>
[[noreturn]] void RunTopLevel(Run&& run) {
  try {
    run();
  } catch (const Failure& failure) {
    ReportFailure(failure);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory();
  }
  ExitProgram(0);
}

}  // namespace replay

#endif  // REPLAY_FAILURE_TOP_LEVEL_H_
