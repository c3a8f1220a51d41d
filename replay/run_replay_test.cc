#include "replay/run_replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "failure/testing/child_process.h"
#include "replay/platform.h"
#include "replay/testing/fake_platform.h"

namespace replay {
namespace {

using testing::FakePlatform;
using testing::RunInChild;

constexpr char kTexts[] = "hello world";
constexpr std::array<PatchRecord, 4> kRecords{{
    {0, 0, 0, 5},   // "hello"
    {5, 0, 5, 6},   // " world"
    {0, 1, 0, 0},   // "ello world"
    {-9, 0, 0, 0},  // nothing, wherever it is
}};
constexpr PatchTable<4> kTable(kRecords.data(), kTexts);

// Runs RunReplay against a fake platform prepared by `prepare`, in a child
// (the run enters the main phase and registers standard output for good),
// and returns the platform's call log followed by the failure, if any.
template <typename Prepare>
std::string RunLog(Prepare&& prepare) {
  return RunInChild([&](int report) {
           FakePlatform platform;
           ScopedPlatform bound(platform);
           platform.Descriptor(1).type = S_IFIFO;
           prepare(platform);
           std::string log;
           try {
             RunReplay(kTable, "Tiny");
           } catch (const Failure& failure) {
             log = "failed: " + FailureMessage(failure) + "\n";
           }
           std::string calls;
           for (const std::string& call : platform.log()) calls += call + "\n";
           calls += log;
           if (platform.Has(100))
             calls += "document: " + platform.Descriptor(100).bytes + "\n";
           if (platform.Has(1))
             calls += "stdout: " + platform.Descriptor(1).bytes;
           [[maybe_unused]] ssize_t n =
               write(report, calls.data(), calls.size());
         })
      .report;
}

TEST(RunReplayTest, TheRunSequence) {
  const std::string log = RunLog([](FakePlatform& platform) {
    // Seed, then 0.3 ms that cross a millisecond boundary; later than any
    // reading the parent process took.
    constexpr long kSeconds = 4'000'000'000;
    platform.readings = {
        {kSeconds, 0}, {kSeconds, 999'800}, {kSeconds + 1, 100}};
  });
  EXPECT_EQ(log,
            "time\n"        // the seed
            "isatty 1\n"    // standard output is created...
            "fstat 1\n"     // ...a pipe, so not asked its offset
            "time\n"        // first timed reading
            "time\n"        // second
            "write 1 25\n"  // the report line, by the flush
            "open out/Tiny.txt\n"
            "isatty 100\n"
            "fstat 100\n"
            "lseek 100\n"
            "write 100 10\n"  // a short document goes out at closeOut
            "close 100\n"
            "document: ello world\n"
            "stdout: 1 ms taken for Tiny txns\n");
}

TEST(RunReplayTest, AFailedClockReadingEndsTheRunWhereItHappens) {
  struct Case {
    int goodReadings;
    const char* lastCalls;
  };
  const Case cases[] = {
      {0, "time\nfailed: Fail: Time.now\n"},
      {1, "fstat 1\ntime\nfailed: Fail: Time.now\n"},
      {2, "time\ntime\nfailed: Fail: Time.now\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goodReadings);
    const std::string log = RunLog([&](FakePlatform& platform) {
      std::vector<FakePlatform::Fault> faults(c.goodReadings,
                                              FakePlatform::Fault::Pass());
      faults.push_back(FakePlatform::Fault::Error(EINVAL));
      platform.Inject(FakePlatform::Call::kTimeOfDay, faults);
    });
    EXPECT_TRUE(log.ends_with(std::string(c.lastCalls) + "stdout: ")) << log;
  }
}

}  // namespace
}  // namespace replay
