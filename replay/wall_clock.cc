/*
 * Scales the platform's time of day to nanoseconds and returns the largest reading so far in the
 * process.
 */
#include "replay/wall_clock.h"

#include <limits>

#include "failure/failure.h"
#include "replay/platform.h"

namespace replay {
namespace {

// The minimum lets any first reading replace it, even one before the epoch.
std::int64_t lastReading = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::int64_t WallClock::Now() {
  timeval now{};
  if (CurrentPlatform().TimeOfDay(&now) != 0) RaiseFail("Time.now");
  const std::int64_t reading = std::int64_t{now.tv_sec} * 1'000'000'000 +
                               std::int64_t{now.tv_usec} * 1'000;
  if (reading > lastReading) lastReading = reading;
  return lastReading;
}

}  // namespace replay
