// The top of every program: runs the program's body, reports a failure that
// leaves it, and ends the process with its exit status.
//
// A run has two phases. Before EnterMainPhase (start-up) a failure is
// reported by its kind alone, followed by a notice, and the status is 2;
// after it, a failure is reported with its full message on one line and the
// status is 1. Every exit but the start-up one and running out of memory
// goes through ExitProgram, which first runs the at-exit step that the
// program's entry point handed to RunTopLevel (the replay programs pass the
// output streams' FlushAllAtExit, which writes out the streams still open).
// Should reporting or exiting itself raise, a guard writes one fixed line and
// ends the process with status 1 at once.
//
// Running out of memory, in either phase, writes "Out of memory." and ends
// the process with status 1 where it happens, without raising anything:
// RunTopLevel first makes that the new-handler, and the terminate handler
// for a thrown object that finds no memory. A std::bad_alloc raised all the
// same is reported alike.
#ifndef REPLAY_FAILURE_TOP_LEVEL_H_
#define REPLAY_FAILURE_TOP_LEVEL_H_

#include <new>

#include "failure/failure.h"

namespace replay {

// What a program does on its way out, before the process ends: run once, by
// ExitProgram. A Failure it raises ends the step and is dropped.
using AtExitStep = void (*)();

// Switches failure reporting from the start-up phase to the main phase.
void EnterMainPhase();

// Runs `atExit` (its Failures are dropped) and ends the process with
// `status`. Raises only what is not a Failure.
[[noreturn]] void ExitProgram(int status, AtExitStep atExit);

namespace top_level_internal {

// The report the current phase asks for, then the exit.
[[noreturn]] void ReportFailure(const Failure& failure, AtExitStep atExit);
// "Out of memory." and status 1, with no at-exit step.
[[noreturn]] void ReportOutOfMemory();
// Makes ReportOutOfMemory the new-handler, and the terminate handler when
// no exception is active.
void InstallOutOfMemoryReport();
// ExitProgram(0, atExit) under the exit guard.
[[noreturn]] void ExitAfterRun(AtExitStep atExit);

}  // namespace top_level_internal

// Calls `run` and ends the process: status 0 when it returns, otherwise as
// the failure's phase says; `atExit` runs on every exit through
// ExitProgram. Never returns.
template <typename Run>
[[noreturn]] void RunTopLevel(AtExitStep atExit, Run&& run) {
  top_level_internal::InstallOutOfMemoryReport();
  try {
    run();
  } catch (const Failure& failure) {
    top_level_internal::ReportFailure(failure, atExit);
  } catch (const std::bad_alloc&) {
    top_level_internal::ReportOutOfMemory();
  }
  top_level_internal::ExitAfterRun(atExit);
}

}  // namespace replay

#endif  // REPLAY_FAILURE_TOP_LEVEL_H_
