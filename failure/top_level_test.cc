// RunTopLevel ends the process, so each case runs in a child process whose
// standard error, exit status and open streams the test then inspects.
#include "failure/top_level.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "failure/system_error.h"
#include "replay/platform.h"
#include "replay/testing/fake_platform.h"
#include "replay/text_out_stream.h"

namespace replay {
namespace {

using testing::FakePlatform;

struct Ended {
  int status;          // exit status, or -1 if a signal ended the child
  std::string error;   // everything written to standard error
  std::string stream;  // what reached the pipe of `body`'s stream
};

std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
  close(fd);
  return bytes;
}

// Runs `body` in a child process with standard error on a pipe. `body` gets
// the write end of a second pipe to put a stream over.
Ended RunInChild(const std::function<void(int)>& body) {
  int error[2];
  int stream[2];
  if (pipe(error) != 0 || pipe(stream) != 0) ADD_FAILURE() << "pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(error[1], 2);
    close(error[0]);
    close(error[1]);
    close(stream[0]);
    body(stream[1]);
    _exit(99);  // RunTopLevel never returns
  }
  close(error[1]);
  close(stream[1]);
  Ended ended;
  ended.error = ReadAll(error[0]);
  ended.stream = ReadAll(stream[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

// A stream over `fd` holding bytes that only the at-exit step writes out.
void HoldBytes(int fd) {
  output(*TextOutStream::FromDescriptor(fd, "<held>", true), "held");
}

const char kStartUpNotice[] =
    "internal error: a failure escaped the start-up code, before the\n"
    "replay began; no patch was applied and nothing was written.\n";

TEST(RunTopLevelTest, ACompletedRunExitsZeroAfterWritingOutTheStreams) {
  const Ended ended = RunInChild([](int fd) {
    HoldBytes(fd);
    RunTopLevel([] { EnterMainPhase(); });
  });
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.error, "");
  EXPECT_EQ(ended.stream, "held");
}

TEST(RunTopLevelTest, AStartUpFailureGivesItsKindAndTheNotice) {
  const Ended ended = RunInChild([](int fd) {
    HoldBytes(fd);
    RunTopLevel([] {
      throw Failure::Io("output", "<stdout>", SystemError(EBADF));
    });
  });
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.error, std::string("unhandled exception: Io\n") + kStartUpNotice);
  EXPECT_EQ(ended.stream, "") << "no at-exit step";
}

TEST(RunTopLevelTest, AMainPhaseFailureIsOneLineAndStatusOne) {
  const Ended ended = RunInChild([](int fd) {
    HoldBytes(fd);
    RunTopLevel([] {
      EnterMainPhase();
      throw Failure::Io("openOut", "out/Tesk.txt", SystemError(ENOENT));
    });
  });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.error,
            "unhandled exception: Io: openOut \"out/Tesk.txt\" failed with "
            "SysErr: No such file or directory [noent]\n");
  EXPECT_EQ(ended.stream, "held") << "the at-exit step runs";
}

TEST(RunTopLevelTest, FailuresOfTheAtExitStepAreDropped) {
  for (const bool failedRun : {false, true}) {
    SCOPED_TRACE(failedRun ? "after a failure" : "after a completed run");
    const Ended ended = RunInChild([failedRun](int fd) {
      HoldBytes(fd);
      // Newer, so visited first: its write fails and ends the visit.
      const int full = open("/dev/full", O_WRONLY);
      output(*TextOutStream::FromDescriptor(full, "/dev/full", true), "lost");
      RunTopLevel([failedRun] {
        EnterMainPhase();
        if (failedRun) throw Failure::Overflow();
      });
    });
    EXPECT_EQ(ended.status, failedRun ? 1 : 0);
    EXPECT_EQ(ended.error, failedRun ? "unhandled exception: Overflow\n" : "");
    EXPECT_EQ(ended.stream, "") << "the older stream is not visited";
  }
}

TEST(RunTopLevelTest, RunningOutOfMemorySkipsTheReportAndTheAtExitStep) {
  for (const bool mainPhase : {false, true}) {
    const Ended ended = RunInChild([mainPhase](int fd) {
      HoldBytes(fd);
      RunTopLevel([mainPhase] {
        if (mainPhase) EnterMainPhase();
        throw std::bad_alloc();
      });
    });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.error, "Out of memory.\n");
    EXPECT_EQ(ended.stream, "");
  }
}

// The guards: the at-exit step meets something that is not a Failure.
TEST(RunTopLevelTest, GuardsEndTheProcessWhenReportingOrExitingRaises) {
  for (const bool failedRun : {false, true}) {
    const Ended ended = RunInChild([failedRun](int) {
      static FakePlatform platform;
      static ScopedPlatform bound(platform);
      platform.Descriptor(5);
      output(*TextOutStream::FromDescriptor(5, "fake", true), "x");
      platform.Inject(FakePlatform::Call::kWrite,
                      {FakePlatform::Fault::Throw()});
      RunTopLevel([failedRun] {
        EnterMainPhase();
        if (failedRun) throw Failure::Subscript();
      });
    });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.error,
              failedRun ? "unhandled exception: Subscript\n"
                          "Top-level handler raised exception.\n"
                        : "Top-level suffix raised exception.\n");
  }
}

}  // namespace
}  // namespace replay
