// RunTopLevel ends the process, so each case runs in a child process whose
// standard error and exit status the test then inspects. The at-exit step
// handed to RunTopLevel writes one mark to the child's report descriptor
// each time it runs, so the report shows whether, and how often, it ran.
#include "failure/top_level.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "failure/system_error.h"
#include "failure/testing/child_process.h"

namespace replay {
namespace {

using testing::ChildOutcome;
using testing::ExhaustMemory;
using testing::RunInChild;

// The child's report descriptor, for the at-exit steps below.
int reportFd = -1;

void WriteReport(std::string_view text) {
  [[maybe_unused]] const ssize_t n = write(reportFd, text.data(), text.size());
}

// The at-exit step of most cases: one mark per run.
void MarkStep() { WriteReport("step;"); }

// Writes its mark, then fails as a stream's write would.
void FailingStep() {
  WriteReport("failing step;");
  throw Failure::Io("flushOut", "<stdout>", SystemError(ENOSPC));
}

// Meets something that is not a Failure.
void RaisingStep() { throw std::runtime_error("not a Failure"); }

const char kStartUpNotice[] =
    "internal error: a failure escaped the start-up code, before the\n"
    "replay began; no patch was applied and nothing was written.\n";

TEST(RunTopLevelTest, ACompletedRunExitsZeroAfterTheAtExitStepRanOnce) {
  const ChildOutcome ended = RunInChild([](int fd) {
    reportFd = fd;
    RunTopLevel(MarkStep, [] { EnterMainPhase(); });
  });
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.error, "");
  EXPECT_EQ(ended.report, "step;");
}

TEST(RunTopLevelTest, AStartUpFailureGivesItsKindAndTheNotice) {
  const ChildOutcome ended = RunInChild([](int fd) {
    reportFd = fd;
    RunTopLevel(MarkStep, [] {
      throw Failure::Io("output", "<stdout>", SystemError(EBADF));
    });
  });
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.error,
            std::string("unhandled exception: Io\n") + kStartUpNotice);
  EXPECT_EQ(ended.report, "") << "no at-exit step";
}

TEST(RunTopLevelTest, AMainPhaseFailureIsOneLineAndStatusOne) {
  const ChildOutcome ended = RunInChild([](int fd) {
    reportFd = fd;
    RunTopLevel(MarkStep, [] {
      EnterMainPhase();
      throw Failure::Io("openOut", "out/Tesk.txt", SystemError(ENOENT));
    });
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.error,
            "unhandled exception: Io: openOut \"out/Tesk.txt\" failed with "
            "SysErr: No such file or directory [noent]\n");
  EXPECT_EQ(ended.report, "step;") << "the at-exit step runs once";
}

TEST(RunTopLevelTest, FailuresOfTheAtExitStepAreDropped) {
  for (const bool failedRun : {false, true}) {
    SCOPED_TRACE(failedRun ? "after a failure" : "after a completed run");
    const ChildOutcome ended = RunInChild([failedRun](int fd) {
      reportFd = fd;
      RunTopLevel(FailingStep, [failedRun] {
        EnterMainPhase();
        if (failedRun) throw Failure::Overflow();
      });
    });
    EXPECT_EQ(ended.status, failedRun ? 1 : 0);
    EXPECT_EQ(ended.error, failedRun ? "unhandled exception: Overflow\n" : "");
    EXPECT_EQ(ended.report, "failing step;") << "run once, and not retried";
  }
}

// Every way a run can run out of memory, in either phase. Where memory runs
// out, the process ends at once: a run that swallowed what was raised there
// would go on to exit with status 0.
TEST(RunTopLevelTest, RunningOutOfMemorySkipsTheReportAndTheAtExitStep) {
  struct Case {
    const char* name;
    void (*runOut)();
    bool needsAllocator;  // takes the memory of the real allocator
  };
  const Case cases[] = {
      {"std::bad_alloc raised", [] { throw std::bad_alloc(); }, false},
      {"operator new finds no memory",
       [] {
         ExhaustMemory();
         try {
           delete new int(1);
         } catch (...) {
         }
       },
       true},
      {"a thrown object finds no memory",
       [] {
         // Held exceptions keep their objects, so the runtime's reserve for
         // them runs out as well.
         static std::vector<std::exception_ptr> held;
         held.reserve(4096);
         ExhaustMemory();
         while (held.size() < held.capacity()) {
           try {
             throw Failure::Overflow();
           } catch (const Failure&) {
             held.push_back(std::current_exception());
           }
         }
       },
       true},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator reports a shortage itself.
    if (c.needsAllocator) continue;
#endif
    for (const bool mainPhase : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mainPhase ? ", main" : ", start-up"));
      const ChildOutcome ended = RunInChild([&c, mainPhase](int fd) {
        reportFd = fd;
        RunTopLevel(MarkStep, [&c, mainPhase] {
          if (mainPhase) EnterMainPhase();
          c.runOut();
        });
      });
      EXPECT_EQ(ended.status, 1);
      EXPECT_EQ(ended.error, "Out of memory.\n");
      EXPECT_EQ(ended.report, "");
    }
  }
}

// Only a terminate with no exception active is taken for running out of
// memory; an exception that escapes the top still ends in the runtime's
// report.
TEST(RunTopLevelTest, AnEscapingExceptionStillEndsInTheRuntimesTerminate) {
  const ChildOutcome ended = RunInChild([](int) {
    // Out of main the runtime would end the process just so, with the
    // exception active.
    try {
      RunTopLevel(MarkStep, [] { throw std::runtime_error("stray"); });
    } catch (...) {
      std::terminate();
    }
  });
  EXPECT_EQ(ended.status, -1) << "ended by SIGABRT";
  EXPECT_NE(ended.error.find("terminate called after throwing an instance of "
                             "'std::runtime_error'"),
            std::string::npos)
      << ended.error;
}

// The guards: the at-exit step meets something that is not a Failure.
TEST(RunTopLevelTest, GuardsEndTheProcessWhenReportingOrExitingRaises) {
  for (const bool failedRun : {false, true}) {
    const ChildOutcome ended = RunInChild([failedRun](int) {
      RunTopLevel(RaisingStep, [failedRun] {
        EnterMainPhase();
        if (failedRun) throw Failure::Subscript();
      });
    });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.error, failedRun ? "unhandled exception: Subscript\n"
                                       "Top-level handler raised exception.\n"
                                     : "Top-level suffix raised exception.\n");
  }
}

}  // namespace
}  // namespace replay
