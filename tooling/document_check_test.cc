// The document check on hand-made documents: the plain replay against
// patches worked out by hand, and the exact phrase of every difference.
#include "tooling/document_check.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace replay::tooling {
namespace {

TEST(PlainReplayTest, AppliesTheRuleWithTheShift) {
  const std::vector<Patch> patches = {
      {0, 0, "hello"}, {5, 0, " world"}, {0, 1, "H"}, {100, 3, "!"}};
  EXPECT_EQ(PlainDocument(patches), "Hello world!");
  // The same patches, one copy later: positions moved by the shift.
  std::string doc = "abc";
  PlainReplay(doc, patches, 3);
  EXPECT_EQ(doc, "abcHello world!");
}

TEST(DocumentProblemTest, SaysSizesAndFirstDifference) {
  struct {
    std::string doc;
    std::string expected;
    std::string problem;
  } const kCases[] = {
      {"same", "same", ""},
      {"", "", ""},
      {"abXd", "abcd",
       "wrong document: 4 bytes where 4 are expected, first difference at "
       "byte 2"},
      {"abc", "abcdef",
       "wrong document: 3 bytes where 6 are expected, first difference at "
       "byte 3"},
      {"abcdef", "",
       "wrong document: 6 bytes where 0 are expected, first difference at "
       "byte 0"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DocumentProblem(c.doc, c.expected), c.problem) << c.doc;
  }
}

TEST(CheckDocumentTest, KeepsTheDocumentAndReportsAThrowingReplay) {
  std::string doc;
  EXPECT_EQ(CheckDocument([] { return std::string("xyz"); }, "xyz", doc), "");
  EXPECT_EQ(doc, "xyz");
  EXPECT_EQ(CheckDocument(
                []() -> std::string { throw std::length_error("too long"); },
                "xyz", doc),
            "the replay failed: too long");
}

}  // namespace
}  // namespace replay::tooling
