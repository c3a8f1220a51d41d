// PieceTree against a plain byte-string replay on random edits, with the
// tree's invariants checked after every edit; and the pieces that typing,
// splitting and deleting leave, case by case.
#include "bench/structures/piece_tree.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "traces/patch_rule.h"

namespace replay::bench {
namespace {


struct Edit {
  std::int64_t pos;
  std::int64_t count;
  std::string_view text;
};

// Random edits as a typist and a program make them: mostly typing,
// backspacing and deleting forward at a cursor, then insertions and deletions
// anywhere, positions outside the document, deletions over many pieces, and
// texts long enough to be viewed in place, a few longer than a block of the
// append buffer.
class RandomEdits {
 public:
  explicit RandomEdits(std::uint32_t seed) : rng_(seed) {}

  std::int64_t Uniform(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

  // The next edit of a document of n bytes.
  Edit Next(std::int64_t n) {
    if (n > 20000) return Edit{Uniform(0, n), Uniform(2000, 6000), Text()};
    switch (Uniform(0, 19)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        return Edit{cursor_, 0, Typed()};
      case 8: {
        const std::int64_t count = Uniform(1, 3);
        return Edit{cursor_ - count, count, {}};
      }
      case 9:
        return Edit{cursor_, Uniform(1, 3), {}};
      case 10:
        return Edit{
            Uniform(0, 1) == 0 ? Uniform(-3000, -1) : Uniform(n + 1, n + 3000),
            Count(), Text()};
      case 11:
      case 12:
        return Edit{Uniform(0, n), Count(), Text()};
      case 13:
        // Over many pieces, now and then over all of them.
        return Edit{Uniform(0, n), Uniform(0, 49) == 0 ? n : Uniform(1, 300),
                    Text()};
      case 14:
      case 15:
        return Edit{cursor_ + Uniform(-3, 3), Count(), Text()};
      default:
        return Edit{Uniform(0, n), 0, Typed()};
    }
  }

  // Where the typist's cursor is after e left a document of n bytes.
  void Applied(const Edit& e, std::int64_t n) {
    const auto inserted = static_cast<std::int64_t>(e.text.size());
    cursor_ = std::clamp<std::int64_t>(e.pos, 0, n - inserted) + inserted;
  }

 private:
  std::int64_t Count() {
    switch (Uniform(0, 9)) {
      case 0:
        return Uniform(-5, 0);
      case 1:
      case 2:
        return Uniform(1, 300);
      case 3:
      case 4:
        return 1;
      default:
        return 0;
    }
  }

  std::string_view Typed() { return Keep(Uniform(1, 9) == 1 ? 2 : 1); }

  std::string_view Text() {
    switch (Uniform(0, 29)) {
      case 0:
        return Keep(Uniform(0, 99) == 0 ? Uniform(PieceTree::kBlockBytes,
                                                  PieceTree::kBlockBytes + 4000)
                                        : Uniform(PieceTree::kViewBytes, 1000));
      case 1:
      case 2:
      case 3:
        return Keep(Uniform(2, PieceTree::kViewBytes - 1));
      case 4:
      case 5:
        return {};
      default:
        return Keep(Uniform(1, 4));
    }
  }

  // A new text of n bytes that lives as long as the edits do, since the
  // tree may keep it as a piece.
  std::string_view Keep(std::int64_t n) {
    std::string text(static_cast<std::size_t>(n), ' ');
    for (char& c : text) c = static_cast<char>(Uniform('!', '~'));
    texts_.push_back(std::move(text));
    return texts_.back();
  }

  std::mt19937 rng_;
  std::deque<std::string> texts_;
  std::int64_t cursor_ = 0;
};

// The tree's primitives, each checked against its bound: a deletion adds at
// most one piece (the split of the one it falls inside), an insertion at
// most two (the split and the new piece).
struct BoundedEdits {
  PieceTree& tree;
  std::string problem;

  std::int64_t size() const { return tree.size(); }
  void EraseBytes(std::int64_t from, std::int64_t n) {
    const std::size_t before = tree.pieces();
    tree.EraseBytes(from, n);
    if (tree.pieces() > before + 1) problem = "a deletion added pieces";
  }
  void InsertBytes(std::int64_t at, std::string_view text) {
    const std::size_t before = tree.pieces();
    tree.InsertBytes(at, text);
    if (tree.pieces() > before + 2) problem = "an insertion added pieces";
  }
};

TEST(PieceTreeTest, MatchesPlainReplay) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomEdits edits(seed);
    // Blocks as small as they can be, or small enough that the edits fill
    // many.
    PieceTree tree(seed % 2 == 0 ? PieceTree::kViewBytes : 1000);
    std::string plain;
    std::size_t mostPieces = 0;
    for (int i = 0; i < 20000; ++i) {
      const Edit e = edits.Next(static_cast<std::int64_t>(plain.size()));
      BoundedEdits bounded{tree, {}};
      ApplyPatchRule(bounded, e.pos, e.count, e.text);
      PlainApply(plain, e.pos, e.count, e.text);
      edits.Applied(e, static_cast<std::int64_t>(plain.size()));
      ASSERT_EQ(bounded.problem, "") << "after edit " << i;
      ASSERT_EQ(tree.CheckInvariants(), "") << "after edit " << i;
      ASSERT_EQ(tree.size(), static_cast<std::int64_t>(plain.size()))
          << "after edit " << i;
      mostPieces = std::max(mostPieces, tree.pieces());
      if (i % 16 != 0 && i + 1 < 20000) continue;
      ASSERT_EQ(tree.Document(), plain) << "after edit " << i;
    }
    // The edits must fill more than one block of the append buffer and
    // build trees deep enough to rebalance, or they prove little.
    EXPECT_GT(tree.appendBlocks(), 1u);
    EXPECT_GT(mostPieces, 250u);
  }
}

// Long texts are pieces that view them where they are; short ones are
// copied, since typing grows their pieces.
TEST(PieceTreeTest, ViewsLongTextsAndCopiesShortOnes) {
  const std::string longText(PieceTree::kViewBytes, 'L');
  const std::string shortText(PieceTree::kViewBytes - 1, 's');
  PieceTree tree;
  tree.ApplyPatch(0, 0, longText);
  tree.ApplyPatch(0, 0, shortText);
  std::vector<const char*> data;
  tree.ForEachPiece(
      [&](std::string_view piece) { data.push_back(piece.data()); });
  ASSERT_EQ(data.size(), 2u);
  EXPECT_NE(data[0], shortText.data());
  EXPECT_EQ(data[1], longText.data());
  EXPECT_EQ(tree.Document(), shortText + longText);
}

// A long text, to be viewed in place.
const std::string kLong(100, 'L');

struct PiecesCase {
  const char* name;
  std::vector<Edit> edits;
  std::vector<std::string> pieces;
};

const PiecesCase kPiecesCases[] = {
    {"typing at the end grows one piece",
     {{0, 0, "a"}, {1, 0, "b"}, {2, 0, "c"}},
     {"abc"}},
    {"typing past the end grows it too", {{0, 0, "ab"}, {99, 0, "c"}}, {"abc"}},
    {"a backspace leaves the piece growing",
     {{0, 0, "a"}, {1, 0, "b"}, {1, 1, ""}, {1, 0, "c"}},
     {"ac"}},
    {"typing inside a piece splits it once",
     {{0, 0, "abc"}, {1, 0, "X"}, {2, 0, "Y"}},
     {"a", "XY", "bc"}},
    {"typing before the start",
     {{0, 0, "abc"}, {-5, 0, "X"}, {1, 0, "Y"}},
     {"XY", "abc"}},
    {"typing after a long text starts a piece",
     {{0, 0, kLong}, {100, 0, "x"}, {101, 0, "y"}},
     {kLong, "xy"}},
    {"a forward deletion trims the next piece",
     {{0, 0, "cd"}, {0, 0, "ab"}, {2, 1, ""}},
     {"ab", "d"}},
    {"typing over: a forward deletion, then typing",
     {{0, 0, "cde"}, {0, 0, "a"}, {1, 1, ""}, {1, 0, "b"}},
     {"ab", "de"}},
    {"a deletion inside a piece splits it",
     {{0, 0, kLong}, {10, 5, ""}},
     {std::string(10, 'L'), std::string(85, 'L')}},
    {"a deletion over many pieces removes those inside",
     {{0, 0, "ee"},
      {0, 0, "dd"},
      {0, 0, "cc"},
      {0, 0, "bb"},
      {0, 0, "aa"},
      {1, 8, ""}},
     {"a", "e"}},
    {"a deletion over the ends of two pieces",
     {{0, 0, "ab"}, {0, 0, "XY"}, {1, 2, ""}},
     {"X", "b"}},
    {"a replacement inside a piece",
     {{0, 0, "abcdef"}, {2, 2, "XY"}},
     {"ab", "XY", "ef"}},
    {"the whole typed piece backspaced, then typing",
     {{0, 0, "a"}, {1, 0, "b"}, {0, 2, ""}, {0, 0, "c"}, {1, 0, "d"}},
     {"cd"}},
    {"a deletion past the end takes the rest",
     {{0, 0, "abc"}, {0, 0, kLong}, {50, 1000, ""}},
     {std::string(50, 'L')}},
};

TEST(PieceTreeTest, PiecesLeftByEdits) {
  for (const PiecesCase& c : kPiecesCases) {
    SCOPED_TRACE(c.name);
    PieceTree tree;
    std::string plain;
    for (const Edit& e : c.edits) {
      tree.ApplyPatch(e.pos, e.count, e.text);
      PlainApply(plain, e.pos, e.count, e.text);
      ASSERT_EQ(tree.CheckInvariants(), "");
    }
    std::vector<std::string> pieces;
    tree.ForEachPiece(
        [&](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(tree.Document(), plain);
  }
}

}  // namespace
}  // namespace replay::bench
