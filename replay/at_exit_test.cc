// RunTopLevel with the at-exit step of the replay programs, the registry's
// FlushAllAtExit: what the streams still hold reaches their descriptors on
// every exit through ExitProgram, newest stream first, and a failure there
// ends the step without a report or a change of status. Each case runs in a
// child process, which RunTopLevel ends.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "failure/failure.h"
#include "failure/testing/child_process.h"
#include "failure/top_level.h"
#include "replay/platform.h"
#include "replay/testing/fake_platform.h"
#include "replay/text_out_stream.h"

namespace replay {
namespace {

using testing::ChildOutcome;
using testing::FakePlatform;
using testing::RunInChild;

// A stream over `fd` holding bytes that only the at-exit step writes out.
void HoldBytes(int fd) {
  output(*TextOutStream::FromDescriptor(fd, "<held>", true), "held");
}

TEST(AtExitTest, ACompletedRunWritesOutTheStreams) {
  const ChildOutcome ended = RunInChild([](int fd) {
    HoldBytes(fd);
    RunTopLevel(FlushAllAtExit, [] { EnterMainPhase(); });
  });
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.error, "");
  EXPECT_EQ(ended.report, "held");
}

TEST(AtExitTest, AMainPhaseFailureWritesOutTheStreams) {
  const ChildOutcome ended = RunInChild([](int fd) {
    HoldBytes(fd);
    RunTopLevel(FlushAllAtExit, [] {
      EnterMainPhase();
      throw Failure::Overflow();
    });
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.error, "unhandled exception: Overflow\n");
  EXPECT_EQ(ended.report, "held");
}

TEST(AtExitTest, TheNewestStreamComesFirstAndItsFailureEndsTheStep) {
  for (const bool failedRun : {false, true}) {
    SCOPED_TRACE(failedRun ? "after a failure" : "after a completed run");
    const ChildOutcome ended = RunInChild([failedRun](int fd) {
      HoldBytes(fd);
      // Newer, so visited first: its write fails and ends the visit.
      const int full = open("/dev/full", O_WRONLY);
      output(*TextOutStream::FromDescriptor(full, "/dev/full", true), "lost");
      RunTopLevel(FlushAllAtExit, [failedRun] {
        EnterMainPhase();
        if (failedRun) throw Failure::Overflow();
      });
    });
    EXPECT_EQ(ended.status, failedRun ? 1 : 0);
    EXPECT_EQ(ended.error, failedRun ? "unhandled exception: Overflow\n" : "");
    EXPECT_EQ(ended.report, "") << "the older stream is not visited";
  }
}

// A stream's write that raises something other than a Failure reaches the
// guards.
TEST(AtExitTest, ARaisingWriteEndsInTheGuards) {
  for (const bool failedRun : {false, true}) {
    const ChildOutcome ended = RunInChild([failedRun](int) {
      static FakePlatform platform;
      static ScopedPlatform bound(platform);
      platform.Descriptor(5);
      output(*TextOutStream::FromDescriptor(5, "fake", true), "x");
      platform.Inject(FakePlatform::Call::kWrite,
                      {FakePlatform::Fault::Throw()});
      RunTopLevel(FlushAllAtExit, [failedRun] {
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
