// Both forms of the gap buffer against a plain byte-string replay: each
// deletion around the gap, which the tuned form takes without moving the
// gap first, and random edits whose moves take every short length, the
// masked move's bound on either side, long moves and the array's growth.
#include "bench/structures/gap_buffer.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "traces/patch_rule.h"

namespace replay::bench {
namespace {

template <typename Buffer>
class GapBufferTest : public ::testing::Test {};

using Forms = ::testing::Types<BasicGapBuffer<GapCare::kPlain>,
                               BasicGapBuffer<GapCare::kTuned>>;
TYPED_TEST_SUITE(GapBufferTest, Forms);

// Types "0123456789", leaves the gap at 5 (an x typed there and
// backspaced), then makes one edit.
TYPED_TEST(GapBufferTest, EditsAroundTheGap) {
  struct Case {
    const char* name;
    std::int64_t pos;
    std::int64_t count;
    std::string_view text;
  };
  const Case cases[] = {
      {"backspace at the gap", 4, 1, ""},
      {"deletion ending at the gap", 1, 4, ""},
      {"deletion before the gap", 0, 2, "xy"},
      {"deletion across the gap", 3, 4, "z"},
      {"deletion from the gap", 5, 3, ""},
      {"deletion after the gap", 7, 2, "w"},
      {"deletion of everything", 0, 10, ""},
      {"deletion beyond the end", 8, 9, ""},
      {"insertion at the gap", 5, 0, "abc"},
      {"insertion before the start", -4, 0, "s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam buffer;
    std::string oracle;
    for (const Case& setup : {Case{"typed", 0, 0, "0123456789"},
                              Case{"x", 5, 0, "x"}, Case{"gone", 5, 1, ""}}) {
      buffer.ApplyPatch(setup.pos, setup.count, setup.text);
      SpliceApply(oracle, setup.pos, setup.count, setup.text);
    }
    buffer.ApplyPatch(c.pos, c.count, c.text);
    SpliceApply(oracle, c.pos, c.count, c.text);
    EXPECT_EQ(buffer.Document(), oracle);
    EXPECT_EQ(buffer.size(), static_cast<std::int64_t>(oracle.size()));
  }
}

TYPED_TEST(GapBufferTest, RandomEditsMatchAPlainReplay) {
  std::mt19937 rng(7);
  auto uniform = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  TypeParam buffer;
  std::string oracle;
  std::int64_t cursor = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto n = static_cast<std::int64_t>(oracle.size());
    // Near the last edit most of the time, so that the gap moves by every
    // short distance; anywhere otherwise.
    const std::int64_t pos =
        uniform(0, 3) != 0 ? cursor + uniform(-70, 70) : uniform(-5, n + 5);
    const std::int64_t count =
        n > 30000 ? uniform(100, 3000) : uniform(0, 2) == 0 ? uniform(0, 70) : 0;
    std::string text(static_cast<std::size_t>(
                         uniform(0, 9) == 0 ? uniform(0, 5000) : uniform(0, 70)),
                     ' ');
    for (char& ch : text) ch = static_cast<char>(uniform('!', '~'));
    buffer.ApplyPatch(pos, count, text);
    SpliceApply(oracle, pos, count, text);
    cursor = std::clamp<std::int64_t>(pos, 0, n);
    ASSERT_EQ(buffer.size(), static_cast<std::int64_t>(oracle.size())) << i;
    if (i % 500 == 0) {
      ASSERT_EQ(buffer.Document(), oracle) << i;
    }
  }
  EXPECT_EQ(buffer.Document(), oracle);
}

}  // namespace
}  // namespace replay::bench
