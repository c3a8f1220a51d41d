#include "replay/wall_clock.h"

#include <gtest/gtest.h>

#include "failure/failure.h"
#include "replay/platform.h"
#include "replay/testing/fake_platform.h"

namespace replay {
namespace {

using testing::FakePlatform;

// The clock keeps its last reading for the whole process, so every test
// starts later than anything an earlier test read.
long FreshSeconds() {
  static long seconds = 2'000'000'000;
  return seconds += 1'000'000;
}

TEST(WallClockTest, ReadsWholeMicrosecondsAsNanoseconds) {
  FakePlatform platform;
  ScopedPlatform bound(platform);
  const long seconds = FreshSeconds();
  platform.now = {seconds, 250'001};
  EXPECT_EQ(WallClock::Now(), seconds * 1'000'000'000LL + 250'001'000LL);
}

TEST(WallClockTest, NeverGoesBackwards) {
  FakePlatform platform;
  ScopedPlatform bound(platform);
  const long seconds = FreshSeconds();
  platform.now = {seconds, 10};
  const std::int64_t first = WallClock::Now();
  platform.now = {seconds - 3600, 0};  // the system clock set back an hour
  EXPECT_EQ(WallClock::Now(), first);
  platform.now = {seconds, 11};
  EXPECT_EQ(WallClock::Now(), first + 1'000);
  // Set back before the first reading: the elapsed figure is 0.
  platform.now = {seconds - 1, 0};
  EXPECT_EQ(ToWholeMilliseconds(WallClock::Now()) - ToWholeMilliseconds(first),
            0);
}

TEST(WallClockTest, AFailedRequestIsTimeNow) {
  FakePlatform platform;
  ScopedPlatform bound(platform);
  platform.Inject(FakePlatform::Call::kTimeOfDay,
                  {FakePlatform::Fault::Error(EINVAL)});
  try {
    WallClock::Now();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(FailureMessage(failure), "Fail: Time.now");
  }
}

TEST(WallClockTest, WholeMillisecondsTruncateEachReadingOnItsOwn) {
  EXPECT_EQ(ToWholeMilliseconds(1'999'999), 1);
  EXPECT_EQ(ToWholeMilliseconds(-1'999'999), -1);
  // 0.3 ms across a millisecond boundary counts 1; 1.9 ms inside can be 1.
  EXPECT_EQ(ToWholeMilliseconds(5'100'000) - ToWholeMilliseconds(4'800'000), 1);
  EXPECT_EQ(ToWholeMilliseconds(6'950'000) - ToWholeMilliseconds(5'050'000), 1);
}

}  // namespace
}  // namespace replay
