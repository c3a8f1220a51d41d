// Sha256Hex against the published digests of "abc" and of the empty input,
// whole and in pieces.
#include "traces/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace replay {
namespace {

TEST(Sha256HexTest, KnownDigestsWholeAndInPieces) {
  const std::string abc =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Sha256Hex(std::string_view("abc")), abc);
  EXPECT_EQ(Sha256Hex(std::vector<std::string_view>{"a", "", "bc"}), abc);
  EXPECT_EQ(Sha256Hex(std::vector<std::string_view>{}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace replay
