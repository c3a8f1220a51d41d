/*
 * Checks buffering, write and close retries, failure messages, opening and the at-exit step of
 * TextOutStream against FakePlatform instead of real descriptors. A test sets up a descriptor
 * record, makes a stream over it, queues faults where it needs them, runs the operation, and then
 * compares the bytes, write sizes and call counts the fake recorded. Stream operations look up the
 * current platform at each call, so a test can bind a local platform over the fixture's to start
 * with zero counts and no queued faults. Streams also sit in a process-wide registry, so each one
 * made is kept in made_ and taken out again in TearDown.
 */
#include "replay/text_out_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "replay/platform.h"
#include "replay/testing/fake_platform.h"

namespace replay {
namespace {

using testing::FakePlatform;
using Call = FakePlatform::Call;
using Fault = FakePlatform::Fault;

// The fake numbers the files it opens from 100 upwards, so the small descriptors picked by hand in
// these tests cannot collide with them.
constexpr int kFd = 7;

// Each test runs against a fresh fake platform and leaves the registry as
// it found it.
class StreamTest : public ::testing::Test {
 protected:
  // The stream goes into made_ so that TearDown can unregister it, whatever the test does with its
  // own pointer.
  std::shared_ptr<TextOutStream> Make(BufferMode mode, bool closeAtExit = true,
                                      int fd = kFd, const char* name = "f") {
    // Must come before FromDescriptor, which asks once whether the descriptor is a terminal and
    // fixes the mode for good. Descriptor also creates the record, by default an open regular
    // file; without it the status query would fail with EBADF.
    platform_.Descriptor(fd).terminal = mode == BufferMode::kLine;
    auto stream = TextOutStream::FromDescriptor(fd, name, closeAtExit);
    made_.push_back(stream);
    return stream;
  }

  // Goes through Descriptor, which adds an open, empty record for an unknown number, so ask about
  // descriptors the test has already set up.
  const FakePlatform::File& file(int fd = kFd) {
    return platform_.Descriptor(fd);
  }

  // The message of the failure `step` raises, or "" when it raises none.
  template <typename Step>
  static std::string MessageOf(Step&& step) {
    // Catches Failure alone; any other exception leaves the helper and fails the test. An empty
    // result therefore means that the step returned normally.
    try {
      step();
    } catch (const Failure& failure) {
      return FailureMessage(failure);
    }
    return "";
  }

  // closeOut takes a stream out of the registry before it does any I/O, so the entry goes even
  // when the close then fails.
  void TearDown() override {
    // A new platform has none of the test's leftover faults, and it replaces local platforms that
    // died with their test. It knows no descriptors, so writing held bytes or closing gives EBADF.
    // That is not retried as EINTR would be, and the Failure is swallowed below.
    FakePlatform permissive;
    ScopedPlatform bound(permissive);
    for (const auto& stream : made_) {
      try {
        closeOut(*stream);
      } catch (const Failure&) {
        // Out of the registry all the same.
      }
    }
  }

  // Declared before bound_, so it is built first and destroyed last and outlives the binding that
  // refers to it.
  FakePlatform platform_;
  ScopedPlatform bound_{platform_};
  std::vector<std::shared_ptr<TextOutStream>> made_;
};

TEST_F(StreamTest, WritesAtOnceOnlyWhatFillsTheBufferOrEndsALineOnATerminal) {
  struct Case {
    const char* what;
    BufferMode mode;
    std::string held;  // buffered by an earlier output
    std::string text;
    std::vector<std::size_t> writes;  // expected write requests
  };
  const std::string line = "two\nlines";
  // The limit is on held bytes plus text: 4000 + 95 = 4095 stays below 4096 and is copied, while
  // 4000 + 96 = 4096 causes two writes, the held 4000 and then the text. With nothing held, the
  // write loop has no bytes to send and makes no call, so 4096 bytes show as a single write, not
  // as 0 and 4096.
  const std::vector<Case> cases = {
      {"4095 bytes stay", BufferMode::kBlock, "", std::string(4095, 'a'), {}},
      {"4096 bytes go at once",
       BufferMode::kBlock,
       "",
       std::string(4096, 'a'),
       {4096}},
      {"filling up to 4095 stays",
       BufferMode::kBlock,
       std::string(4000, 'h'),
       std::string(95, 't'),
       {}},
      {"reaching 4096 writes held, then the text",
       BufferMode::kBlock,
       std::string(4000, 'h'),
       std::string(96, 't'),
       {4000, 96}},
      {"a line feed on a block stream is only buffered",
       BufferMode::kBlock,
       "",
       line,
       {}},
      {"a line feed on a terminal goes at once",
       BufferMode::kLine,
       "",
       line,
       {line.size()}},
      {"after what the terminal held",
       BufferMode::kLine,
       "held ",
       line,
       {5, line.size()}},
      {"a terminal buffers text without a line feed",
       BufferMode::kLine,
       "",
       "no feed",
       {}},
      {"an empty text", BufferMode::kBlock, "", "", {}},
  };
  int fd = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new descriptor for each case, from 21 on, keeps the recorded writes of one case out of the
    // next, since all share platform_.
    auto stream = Make(c.mode, true, ++fd);
    if (!c.held.empty()) output(*stream, c.held);
    // Guards the table: held text must be short enough, and free of line feeds on a terminal, to
    // stay in the buffer.
    ASSERT_TRUE(file(fd).writes.empty());
    output(*stream, c.text);
    EXPECT_EQ(file(fd).writes, c.writes);
    if (c.writes.empty()) {
      EXPECT_EQ(stream->fill(),
                static_cast<int>(c.held.size() + c.text.size()));
    } else {
      EXPECT_EQ(file(fd).bytes, c.held + c.text);
      EXPECT_EQ(stream->fill(), 0);
    }
    // Whatever stayed comes out, in order, at the flush.
    flushOut(*stream);
    EXPECT_EQ(file(fd).bytes, c.held + c.text);
  }
}

// Each operation that writes, brought to write with the given faults.
struct WritingOperation {
  const char* name;
  BufferMode mode;
  // The nested part the message puts between the operation and the cause.
  const char* via;
  // A plain function pointer, so the lambdas in the table capture nothing and use namespace-scope
  // texts.
  void (*run)(TextOutStream&);
};

// At 5000 bytes it passes the 4096 limit alone, so a single output has to write. The 10 bytes of
// kHeld are merely buffered, which leaves the first write to flushOut or closeOut.
const std::string kLong(5000, 'x');
const std::string kHeld = "held bytes";

const WritingOperation kWritingOperations[] = {
    {"output", BufferMode::kBlock, "",
     [](TextOutStream& s) { output(s, kLong); }},
    {"flushOut", BufferMode::kBlock, "",
     [](TextOutStream& s) {
       output(s, kHeld);
       flushOut(s);
     }},
    {"closeOut", BufferMode::kBlock, "Io: flushOut \"f\" failed with ",
     [](TextOutStream& s) {
       output(s, kHeld);
       closeOut(s);
     }},
    {"closeOut", BufferMode::kLine, "",
     [](TextOutStream& s) {
       output(s, kHeld);
       closeOut(s);
     }},
};

TEST_F(StreamTest, WriteLoopContinuesShortWritesAndRepeatsInterruptedOnes) {
  for (const WritingOperation& op : kWritingOperations) {
    SCOPED_TRACE(op.name);
    FakePlatform platform;
    ScopedPlatform bound(platform);
    platform.Descriptor(kFd).terminal = op.mode == BufferMode::kLine;
    auto stream = TextOutStream::FromDescriptor(kFd, "f", true);
    made_.push_back(stream);
    // Four faults and then normal success: interrupted, 3 bytes, interrupted, 1 byte, the rest.
    // That makes five calls but three accepted writes, because the fake records no size for a
    // failed one. For kHeld the last write is 10 - 4 = 6 bytes, for kLong 4996.
    platform.Inject(Call::kWrite, {Fault::Error(EINTR), Fault::Accept(3),
                                   Fault::Error(EINTR), Fault::Accept(1)});
    EXPECT_EQ(MessageOf([&] { op.run(*stream); }), "");
    const std::string expected =
        std::string(op.name) == "output" ? kLong : kHeld;
    EXPECT_EQ(platform.Descriptor(kFd).bytes, expected);
    EXPECT_EQ(platform.Descriptor(kFd).writes,
              (std::vector<std::size_t>{3, 1, expected.size() - 4}));
    EXPECT_EQ(platform.Calls(Call::kWrite), 5);
  }
}

TEST_F(StreamTest, WriteFailuresNameTheOperationAndTheStream) {
  struct Outcome {
    Fault fault;
    const char* cause;
  };
  const Outcome outcomes[] = {
      {Fault::Accept(0), "Fail: partial write"},
      {Fault::Error(ENOSPC), "SysErr: No space left on device [nospc]"},
      {Fault::Error(EAGAIN),
       "SysErr: Resource temporarily unavailable [again]"},
  };
  for (const WritingOperation& op : kWritingOperations) {
    for (const Outcome& outcome : outcomes) {
      SCOPED_TRACE(std::string(op.name) + " / " + outcome.cause);
      FakePlatform platform;
      ScopedPlatform bound(platform);
      platform.Descriptor(kFd).terminal = op.mode == BufferMode::kLine;
      auto stream = TextOutStream::FromDescriptor(kFd, "f", true);
      made_.push_back(stream);
      // The first write gets a few bytes through, the second meets the fault.
      platform.Inject(Call::kWrite, {Fault::Accept(2), outcome.fault});
      // For closeOut on a Block stream the causes nest: Io: closeOut "f" failed with Io: flushOut
      // "f" failed with Fail: partial write.
      EXPECT_EQ(MessageOf([&] { op.run(*stream); }),
                std::string("Io: ") + op.name + " \"f\" failed with " + op.via +
                    outcome.cause);
      EXPECT_EQ(platform.Descriptor(kFd).bytes.size(), 2u);
      // Holds for closeOut too: it marks the stream closed as its last step, which a failure
      // skips, although the stream has already left the registry.
      EXPECT_FALSE(stream->closed());
    }
  }
}

TEST_F(StreamTest, CloseIsRepeatedWhenInterruptedAndReportedOtherwise) {
  auto stream = Make(BufferMode::kBlock);
  // Two interruptions and the close that succeeds make the three calls expected below.
  platform_.Inject(Call::kClose, {Fault::Error(EINTR), Fault::Error(EINTR)});
  EXPECT_EQ(MessageOf([&] { closeOut(*stream); }), "");
  EXPECT_EQ(platform_.Calls(Call::kClose), 3);
  EXPECT_TRUE(stream->closed());
  EXPECT_FALSE(file().open);

  auto failing = Make(BufferMode::kBlock, true, 8, "g");
  platform_.Inject(Call::kClose, {Fault::Error(EINTR), Fault::Error(EIO)});
  // Nothing was buffered, so the flush inside closeOut succeeds without a write and the message
  // has no flushOut part.
  EXPECT_EQ(MessageOf([&] { closeOut(*failing); }),
            "Io: closeOut \"g\" failed with SysErr: Input/output error [io]");
  EXPECT_FALSE(failing->closed());
}

TEST_F(StreamTest, AClosedStreamTakesNoOutput) {
  auto stream = Make(BufferMode::kBlock);
  output(*stream, "kept");
  closeOut(*stream);
  ASSERT_EQ(file().bytes, "kept");
  // Counts taken after the real close serve as the baseline; if they stay the same, none of the
  // three calls below reached the platform.
  const int writes = platform_.Calls(Call::kWrite);
  const int closes = platform_.Calls(Call::kClose);

  EXPECT_EQ(MessageOf([&] { flushOut(*stream); }), "");
  EXPECT_EQ(MessageOf([&] { closeOut(*stream); }), "");
  EXPECT_EQ(MessageOf([&] { output(*stream, "more"); }),
            "Io: output \"f\" failed with ClosedStream");
  EXPECT_EQ(platform_.Calls(Call::kWrite), writes);
  EXPECT_EQ(platform_.Calls(Call::kClose), closes);
}

TEST_F(StreamTest, OpenOutAsksOnceForAWriteOnlyTruncatedFile) {
  auto stream = openOut("out/Doc.txt");
  made_.push_back(stream);
  const FakePlatform::File& opened = file(stream->descriptor());
  EXPECT_EQ(opened.path, "out/Doc.txt");
  EXPECT_EQ(opened.flags, O_WRONLY | O_CREAT | O_TRUNC);
  // Pins the number as well as the names: on Linux 0x1 + 0x40 + 0x200.
  EXPECT_EQ(opened.flags, 0x241);
  EXPECT_EQ(opened.mode, 0666u);
  EXPECT_EQ(stream->name(), "out/Doc.txt");
  EXPECT_EQ(stream->mode(), BufferMode::kBlock);
  // A regular file also tells its offset.
  EXPECT_EQ(platform_.Calls(Call::kSeek), 1);
}

TEST_F(StreamTest, OpenOutFailuresCarryTheSystemError) {
  struct Case {
    Call call;
    int error;
    const char* cause;
  };
  const Case cases[] = {
      {Call::kOpen, ENOENT, "SysErr: No such file or directory [noent]"},
      {Call::kOpen, EACCES, "SysErr: Permission denied [acces]"},
      {Call::kOpen, EISDIR, "SysErr: Is a directory [isdir]"},
      // An interrupted open is reported, not repeated.
      {Call::kOpen, EINTR, "SysErr: Interrupted system call [intr]"},
      {Call::kFileStatus, EBADF, "SysErr: Bad file descriptor [badf]"},
      {Call::kSeek, ESPIPE, "SysErr: Illegal seek [spipe]"},
      {Call::kOpen, 4095, "SysErr: Unknown error [<UNKNOWN>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    FakePlatform platform;
    ScopedPlatform bound(platform);
    platform.Inject(c.call, {Fault::Error(c.error)});
    // push_back is not reached when openOut raises. Nothing is left to unregister either, because
    // FromDescriptor enters a stream in the registry after its queries have succeeded.
    EXPECT_EQ(MessageOf([&] { made_.push_back(openOut("out/x.txt")); }),
              std::string("Io: openOut \"out/x.txt\" failed with ") + c.cause);
    EXPECT_EQ(platform.Calls(Call::kOpen), 1);
    // A descriptor whose query failed is not left open.
    EXPECT_EQ(platform.OpenFiles(), 0);
  }
}

TEST_F(StreamTest, OpenOutReportsTheQueryEvenWhenTheCloseAfterItFails) {
  FakePlatform platform;
  ScopedPlatform bound(platform);
  // Two faults in one openOut: the offset query fails first, then the close that cleans up after
  // it. The message must carry ESPIPE, not EIO.
  platform.Inject(Call::kSeek, {Fault::Error(ESPIPE)});
  platform.Inject(Call::kClose, {Fault::Error(EIO)});
  EXPECT_EQ(MessageOf([&] { made_.push_back(openOut("out/x.txt")); }),
            "Io: openOut \"out/x.txt\" failed with SysErr: Illegal seek "
            "[spipe]");
  EXPECT_EQ(platform.Calls(Call::kClose), 1);
}

TEST_F(StreamTest, CreationQueriesTheDescriptor) {
  // A terminal is line-buffered; only a regular file is asked its offset.
  platform_.Descriptor(1).type = S_IFCHR;
  auto terminal = Make(BufferMode::kLine, false, 1, "<stdout>");
  EXPECT_EQ(terminal->mode(), BufferMode::kLine);
  EXPECT_EQ(platform_.Calls(Call::kSeek), 0);

  platform_.Descriptor(3).type = S_IFIFO;
  EXPECT_EQ(Make(BufferMode::kBlock, false, 3)->mode(), BufferMode::kBlock);
  EXPECT_EQ(platform_.Calls(Call::kSeek), 0);

  // A descriptor that is not open fails with the bare system error.
  try {
    // Descriptor 9 was never set up, so the fake answers EBADF. The terminal query just reads as
    // "not a terminal"; the status query is what raises. The Io wrapping seen elsewhere is added
    // by openOut, not here.
    TextOutStream::FromDescriptor(9, "<closed>", false);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(FailureMessage(failure), "SysErr: Bad file descriptor [badf]");
  }
}

TEST_F(StreamTest, AtExitWritesOutNewestFirstAndClosesOnlyOpenedFiles) {
  auto oldest = Make(BufferMode::kBlock, true, 11);
  auto output1 = Make(BufferMode::kBlock, false, 12);
  auto closedEarly = Make(BufferMode::kBlock, true, 13);
  auto newest = Make(BufferMode::kLine, true, 14);
  for (const auto& s : {oldest, output1, closedEarly, newest}) output(*s, "x");
  closeOut(*closedEarly);
  // Closed, yet still kept by its owner: must not be visited.
  const int writesBefore = platform_.Calls(Call::kWrite);

  // Visits the whole process-wide registry, so a stream left behind by an earlier test would show
  // up in the order checked below.
  FlushAllAtExit();
  // writesBefore counts calls while writeOrder lists accepted writes; the two agree because no
  // fault is queued. The one skipped entry is the write to 13 by closeOut.
  const std::vector<int> order(platform_.writeOrder().begin() + writesBefore,
                               platform_.writeOrder().end());
  EXPECT_EQ(order, (std::vector<int>{14, 12, 11}));
  EXPECT_FALSE(file(14).open);
  // Made with closeAtExit false: its byte is written, but the descriptor stays open.
  EXPECT_TRUE(file(12).open);
  EXPECT_FALSE(file(11).open);
  EXPECT_EQ(file(11).bytes, "x");
}

TEST_F(StreamTest, AtExitStopsAtTheFirstFailure) {
  auto oldest = Make(BufferMode::kBlock, true, 11);
  auto newest = Make(BufferMode::kBlock, true, 12);
  output(*oldest, "a");
  output(*newest, "b");
  // The single fault meets the first write, which belongs to the newest stream, 12. The visit ends
  // there, so 11 is neither written nor closed, and the failure arrives without an Io wrapper.
  platform_.Inject(Call::kWrite, {Fault::Error(ENOSPC)});
  try {
    FlushAllAtExit();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(FailureMessage(failure),
              "SysErr: No space left on device [nospc]");
  }
  EXPECT_EQ(platform_.Calls(Call::kWrite), 1);
  EXPECT_EQ(platform_.Calls(Call::kClose), 0);
  EXPECT_TRUE(file(11).bytes.empty());
}

TEST_F(StreamTest, AFailedOutputLeavesTheStreamForTheAtExitStep) {
  auto stream = Make(BufferMode::kBlock);
  output(*stream, "held");
  platform_.Inject(Call::kWrite, {Fault::Error(EIO)});
  // The fault hits the write of the 4 held bytes, so kLong is never attempted. The buffer was
  // marked empty before that write, which is why "held" does not come back later and "tail" starts
  // at offset 0.
  EXPECT_NE(MessageOf([&] { output(*stream, kLong); }), "");
  // The failed write took the held bytes with it; what comes after is kept.
  output(*stream, "tail");
  // A failed output does not unregister the stream, so this step still finds it, writes "tail" and
  // closes the descriptor.
  FlushAllAtExit();
  EXPECT_EQ(file().bytes, "tail");
  EXPECT_FALSE(file().open);
}

}  // namespace
}  // namespace replay
