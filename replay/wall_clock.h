// The wall clock of a run, read in nanoseconds since the Unix epoch.
//
// A reading is the system's time of day in whole microseconds, scaled to
// nanoseconds. The clock never goes backwards: a reading earlier than the
// last one returns the last one again, so the elapsed time of a run is never
// negative even if the system clock is set back. The last reading is the
// clock's only state and is process-wide; the first reading seeds it.
#ifndef REPLAY_REPLAY_WALL_CLOCK_H_
#define REPLAY_REPLAY_WALL_CLOCK_H_

#include <cstdint>

namespace replay {

class WallClock {
 public:
  // Raises Fail "Time.now" when the system cannot tell the time.
  static std::int64_t Now();
};

// nanoseconds / 1,000,000, truncated toward zero.
constexpr std::int64_t ToWholeMilliseconds(std::int64_t nanoseconds) {
  return nanoseconds / 1'000'000;
}

}  // namespace replay

#endif  // REPLAY_REPLAY_WALL_CLOCK_H_
