/*
 * Compares the JSON printer's output with exact text: string escapes, separators, key order and
 * number forms. The rounding tests pass their result through JsonLine, so they show what ends up
 * on a line.
 */
#include "tooling/json_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace replay::tooling {
namespace {

TEST(JsonStringTest, Escapes) {
  struct {
    // The case with control characters gives its length, 4, because a plain literal would end at
    // its leading zero byte.
    std::string in;
    std::string out;
  } const kCases[] = {
      {"", R"("")"},
      {"Automerge", R"("Automerge")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b/c", R"("a\\b/c")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      // Not UTF-8: passed through, where nlohmann's own dump would throw.
      {"\xff\xfe", "\"\xff\xfe\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonLineTest, KeepsInsertionOrderWithTheToolsSeparators) {
  Json line;
  // Added after "zeta", so an object that sorted its keys would fail here; "b" and "a" check the
  // same one level down.
  line["zeta"] = 1;
  line["alpha"] = "a\tb";
  line["nested"]["b"] = 2;
  line["nested"]["a"] = nullptr;
  line["list"] = Json::array({1, 2.5, true, false});
  line["empty"] = Json::object();
  line["none"] = Json::array();
  EXPECT_EQ(JsonLine(line),
            R"({"zeta": 1, "alpha": "a\tb", "nested": {"b": 2, "a": null}, )"
            R"("list": [1, 2.5, true, false], "empty": {}, "none": []})");
}

// The two integer limits would lose digits if they passed through a double; 3.0 keeps its ".0" and
// so stays a floating-point number.
TEST(JsonLineTest, NumbersAsNlohmannPrintsThem) {
  struct {
    Json in;
    std::string out;
  } const kCases[] = {
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {0.1, "0.1"},
      {3.0, "3.0"},
      {1e-7, "1e-07"},
  };
  for (const auto& c : kCases) EXPECT_EQ(JsonLine(c.in), c.out) << c.out;
}

TEST(SignificantDigitsTest, RoundsAsPercentG) {
  EXPECT_EQ(JsonLine(SignificantDigits(3.14159265, 6)), "3.14159");
  // The seventh digit is rounded away, but the result is still a double, so it prints in full with
  // ".0".
  EXPECT_EQ(JsonLine(SignificantDigits(1234567.8, 6)), "1234570.0");
  EXPECT_EQ(JsonLine(SignificantDigits(0.000123456789, 3)), "0.000123");
  EXPECT_EQ(SignificantDigits(0.0, 6), 0.0);
}

}  // namespace
}  // namespace replay::tooling
