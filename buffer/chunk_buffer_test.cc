#include "buffer/chunk_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "buffer/counting_observer.h"
#include "gtest/gtest.h"
#include "traces/patch_rule.h"

namespace replay {
namespace {

using Buffer = ChunkBuffer<CountingObserver>;
// Pages of two chunks, and seeks that carry runs from their second chunk on:
// every seek of more than a chunk or two goes through pages.
constexpr StackLayout kSmallPages{2, 1};

struct Edit3 {
  std::int32_t pos;
  std::int32_t count;
  std::string text;
};

// The chunks of a stack in document order.
template <typename B>
std::vector<std::string> LeftChunks(B& b) {
  std::vector<std::string> out;
  b.left().ForEachInDocumentOrder(
      [&out](const Chunk& c) { out.emplace_back(c.view()); });
  return out;
}
template <typename B>
std::vector<std::string> RightChunks(const B& b) {
  std::vector<std::string> out;
  b.right().ForEachInDocumentOrder(
      [&out](const Chunk& c) { out.emplace_back(c.view()); });
  return out;
}

std::string Bytes(std::size_t n, char first = 'a') {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

using Case = std::variant<InsertCase, DeleteCase>;

struct EdgeCase {
  const char* name;
  std::vector<Edit3> setup;
  Edit3 edit;
  std::vector<Case> taken;  // the cases the last edit takes, in order
  std::vector<std::string> left;
  std::vector<std::string> right;  // top first
  std::int32_t cursor;
};

TEST(ChunkBufferTest, NewBufferIsEmpty) {
  Buffer b;
  EXPECT_TRUE(b.left().empty());
  EXPECT_TRUE(b.right().empty());
  EXPECT_EQ(b.cursor(), 0);
  EXPECT_TRUE(b.DocumentChunks().empty());
}

// n bytes that are all c.
std::string Same(std::size_t n, char c) {
  std::string s(n, c);
  return s;
}

// Ten texts of `text`, each put after the one before.
std::vector<Edit3> TenChunks(const std::string& text) {
  std::vector<Edit3> edits;
  edits.reserve(10);
  for (std::int32_t i = 0; i < 10; ++i) {
    edits.push_back({i * static_cast<std::int32_t>(text.size()), 0, text});
  }
  return edits;
}

// A document whose chunks after the cursor are y+f (1001 bytes), g, h
// (1000 each), a999, c100, d300 and e1000, the cursor at 1001: c100 is the
// rest of a deletion at the cursor, put on the right without the merge
// test, so it and d300 fit together; no other neighbours do.
std::vector<Edit3> PairInsideARun() {
  return {{0, 0, Same(1000, 'a')},
          {1000, 0, Same(1000, 'b')},
          {2000, 0, Same(1000, 'c')},
          {3000, 0, Same(300, 'd')},
          {3300, 0, Same(1000, 'e')},
          // a | b999 c d e, then a | c100 d e, then | a999 c100 d e
          {1999, 1, ""},
          {1000, 1899, ""},
          {0, 1, ""},
          // f g h | a999 c100 d e, then y+f | g h a999 c100 d e
          {0, 0, Same(1000, 'f')},
          {1000, 0, Same(1000, 'g')},
          {2000, 0, Same(1000, 'h')},
          {0, 0, "y"}};
}

// Each row: a setup, then one edit, the cases that edit takes and the exact
// state it leaves. Named after the row's name, in capitalised words.
const std::vector<EdgeCase>& EdgeCases() {
  const std::string k600 = Bytes(600);
  const std::string k1000 = Bytes(1000);
  const std::string k2000 = Bytes(2000);
  static const std::vector<EdgeCase> cases = {
      {"text into a new buffer",
       {},
       {0, 0, "abc"},
       {InsertCase::kA1},
       {"abc"},
       {},
       3},
      {"nothing to do, even outside the document",
       {{0, 0, "abc"}},
       {-7, 0, ""},
       {},
       {"abc"},
       {},
       3},
      {"negative count deletes nothing",
       {{0, 0, "abc"}},
       {1, -4, ""},
       {},
       {"abc"},
       {},
       3},
      {"join up to the merge limit",
       {{0, 0, k1000}},
       {1000, 0, Bytes(24, 'A')},
       {InsertCase::kA2},
       {k1000 + Bytes(24, 'A')},
       {},
       1024},
      {"one byte past the merge limit",
       {{0, 0, k1000}, {1000, 0, Bytes(24, 'A')}},
       {1024, 0, "z"},
       {InsertCase::kA3},
       {k1000 + Bytes(24, 'A'), "z"},
       {},
       1025},
      {"insert beyond the end",
       {{0, 0, "abc"}},
       {10, 0, "x"},
       {InsertCase::kREmpty},
       {"abc"},
       {"x"},
       3},
      {"insert before the start",
       {{0, 0, "abc"}},
       {-5, 0, "x"},
       {InsertCase::kLEmpty},
       {"x"},
       {"abc"},
       1},
      {"empty left never joins the right",
       {{0, 0, "abcde"}, {0, 2, ""}},
       {0, 0, "x"},
       {InsertCase::kA1},
       {"x"},
       {"cde"},
       1},
      {"a long text is split by an edit inside it",
       {{0, 0, k2000}},
       {1000, 0, "x"},
       {InsertCase::kL2},
       {k2000.substr(0, 1000) + "x"},
       {k2000.substr(1000)},
       1001},
      {"backspace at the end leaves an empty remainder",
       {{0, 0, "abc"}},
       {2, 1, ""},
       {DeleteCase::kL2},
       {"ab"},
       {""},
       2},
      {"typing after the backspace joins on the left",
       {{0, 0, "abc"}, {2, 1, ""}},
       {2, 0, "x"},
       {InsertCase::kA2},
       {"abx"},
       {""},
       3},
      {"delete from the start of the chunk",
       {{0, 0, "abcde"}},
       {0, 2, ""},
       {DeleteCase::kL3},
       {},
       {"cde"},
       0},
      {"delete across the cursor and past the end",
       {{0, 0, "abc"}},
       {1, 10, ""},
       {DeleteCase::kS},
       {},
       {"a"},
       0},
      {"delete beyond the end",
       {{0, 0, "abc"}},
       {5, 3, ""},
       {DeleteCase::kREmpty},
       {"abc"},
       {},
       3},
      {"delete from before the start",
       {{0, 0, "abc"}},
       {-2, 3, ""},
       {DeleteCase::kL4},
       {},
       {"bc"},
       0},
      {"delete wholly before the start",
       {{0, 0, "abc"}},
       {-10, 5, ""},
       {DeleteCase::kLEmpty},
       {},
       {"abc"},
       0},
      {"delete the whole document",
       {{0, 0, "abc"}},
       {0, 3, ""},
       {DeleteCase::kL3},
       {},
       {""},
       0},
      {"range ending at the end of a right chunk keeps no remainder",
       {{0, 0, k2000}, {-1, 0, "x"}},
       {1500, 501, ""},
       {DeleteCase::kR3},
       {"x", k2000.substr(0, 1499)},
       {},
       1500},
      {"delete at the cursor drops whole chunks and trims the last",
       {{0, 0, k2000}, {0, 0, k1000}, {-1, 0, "x"}},
       {1, 1500, ""},
       {DeleteCase::kA},
       {"x"},
       {k2000.substr(500)},
       1},
      {"range starting at the end of a right chunk",
       {{0, 0, k2000}, {0, 0, k1000}, {-1, 0, "x"}},
       {1001, 10, ""},
       {DeleteCase::kR1},
       {"x"},
       {k1000, k2000.substr(10)},
       1},
      {"range starting inside a right chunk and going beyond it",
       {{0, 0, k2000}, {0, 0, k1000}, {-1, 0, "x"}},
       {500, 1000, ""},
       {DeleteCase::kR2},
       {"x" + k1000.substr(0, 499)},
       {k2000.substr(499)},
       500},
      {"range strictly inside a right chunk",
       {{0, 0, k2000}, {-1, 0, "x"}},
       {11, 10, ""},
       {DeleteCase::kR4},
       {"x" + k2000.substr(0, 10)},
       {k2000.substr(20)},
       11},
      {"range ending at the start of a left chunk",
       {{0, 0, k2000}, {2000, 0, k1000}},
       {1990, 10, ""},
       {DeleteCase::kL1},
       {},
       {k2000.substr(0, 1990), k1000},
       0},
      {"insert at the end of a right chunk, joined",
       {{0, 0, "abc"}, {-1, 0, k2000}},
       {2003, 0, "!"},
       {InsertCase::kREndJoined},
       {k2000},
       {"abc!"},
       2000},
      {"insert at the end of a right chunk, not joined",
       {{0, 0, "yz"}, {0, 0, Bytes(1023)}, {-1, 0, "x"}},
       {1024, 0, "!?"},
       {InsertCase::kREndNotJoined},
       {"x"},
       {Bytes(1023), "!?yz"},
       1},
      {"insert at the start of a left chunk, joined",
       {{0, 0, "abc"}, {3, 0, k2000}},
       {0, 0, "!"},
       {InsertCase::kLStartJoined},
       {"!abc"},
       {k2000},
       4},
      {"insert at the start of a left chunk, not joined",
       {{0, 0, "abc"}, {3, 0, k2000}},
       {3, 0, Bytes(1022)},
       {InsertCase::kLStartNotJoined},
       {"abc", Bytes(1022), k2000},
       {},
       3 + 1022 + 2000},
      {"insert inside a left chunk, rebuilt whole",
       {{0, 0, "abcdef"}},
       {2, 0, "XY"},
       {InsertCase::kL1},
       {"abXYcdef"},
       {},
       8},
      {"insert inside a left chunk, suffix joins the text",
       {{0, 0, "ab"}, {2, 0, k2000}},
       {2 + 1500, 0, "!"},
       {InsertCase::kL3},
       {"ab", k2000.substr(0, 1500)},
       {"!" + k2000.substr(1500)},
       1502},
      {"insert inside a left chunk, nothing joins",
       {{0, 0, k2000}},
       {1000, 0, k2000},
       {InsertCase::kL4},
       {},
       {k2000.substr(0, 1000), k2000, k2000.substr(1000)},
       0},
      {"insert inside a right chunk, rebuilt whole",
       {{0, 0, "abcdef"}, {-1, 0, k2000}},
       {2002, 0, "XY"},
       {InsertCase::kR1},
       {k2000, "abXYcdef"},
       {},
       2008},
      {"insert inside a right chunk, prefix joins the text",
       {{0, 0, k2000}, {-1, 0, "x"}},
       {11, 0, "!"},
       {InsertCase::kR2},
       {"x", k2000.substr(0, 10) + "!"},
       {k2000.substr(10)},
       12},
      {"insert inside a right chunk, suffix joins the text",
       {{0, 0, k2000}, {-1, 0, "x"}},
       {1501, 0, "!"},
       {InsertCase::kR3},
       {"x", k2000.substr(0, 1500)},
       {"!" + k2000.substr(1500)},
       1501},
      {"insert inside a right chunk, nothing joins",
       {{0, 0, k2000}, {-1, 0, "x"}},
       {1001, 0, k2000},
       {InsertCase::kR4},
       {"x", k2000.substr(0, 1000), k2000},
       {k2000.substr(1000)},
       1 + 1000 + 2000},
      {"text before the right top when the left is full",
       {{0, 0, "abc"}, {-1, 0, Bytes(1024)}},
       {1024, 0, "!"},
       {InsertCase::kA4},
       {Bytes(1024)},
       {"!abc"},
       1024},
      {"no neighbour has room",
       {{0, 0, Bytes(1024, 'A')}, {-1, 0, Bytes(1024)}},
       {1024, 0, "!"},
       {InsertCase::kA5},
       {Bytes(1024), "!"},
       {Bytes(1024, 'A')},
       1025},
      {"seeks join small chunks as they carry them",
       {{0, 0, k2000}, {0, 0, "y"}, {-1, 0, "x"}},
       {2001, 0, "!"},
       {InsertCase::kR3},
       {"xy", k2000.substr(0, 1999)},
       {"!" + k2000.substr(1999)},
       2001},
      {"replace: delete, then insert at the same position",
       {{0, 0, "hello world"}},
       {6, 5, "there"},
       {DeleteCase::kL2, InsertCase::kA2},
       {"hello there"},
       {""},
       11},
      // Ten chunks of 600 bytes, none of which fits with its neighbour; the
      // seek carries the last nine across, joining none of them.
      {"a seek to the start carries every chunk but the first",
       TenChunks(k600),
       {0, 0, "k"},
       {InsertCase::kLStartJoined},
       {"k" + k600},
       std::vector<std::string>(9, k600),
       601},
      // The setup leaves, after the cursor, y+f, g and h (1000 bytes each
      // but y+f, 1001), a999, c100, d300 and e1000, where only c100 and
      // d300 fit together (the rest of a deletion, put on the right
      // unjoined). A seek to the end pushes g, h, a999 and c100 without a
      // join, joins d300 to c100, and stops on e1000.
      {"a seek joins the one pair that fits inside the run it carries",
       PairInsideARun(),
       {5400, 0, "x"},
       {InsertCase::kREndJoined},
       {"y" + Same(1000, 'f'), Same(1000, 'g'), Same(1000, 'h'), Same(999, 'a'),
        Same(100, 'c') + Same(300, 'd')},
       {Same(1000, 'e') + "x"},
       4400},
  };
  return cases;
}

void PrintTo(const EdgeCase& ec, std::ostream* out) { *out << ec.name; }

std::string TestName(const ::testing::TestParamInfo<EdgeCase>& info) {
  std::string name;
  bool capital = true;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p)) == 0) {
      capital = true;
    } else {
      name +=
          capital
              ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p)))
              : *p;
      capital = false;
    }
  }
  return name;
}

class ChunkBufferEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

// Replays the setup, then checks the cases taken by the last edit and the
// exact state it leaves.
void TakesItsCaseAndLeavesItsChunks(const EdgeCase& ec, StackLayout layout) {
  std::vector<Edit3> edits = ec.setup;
  edits.push_back(ec.edit);
  Buffer b(layout);
  CountingObserver before;
  for (const Edit3& e : edits) {
    before = b.observer();
    b.ApplyPatch(e.pos, e.count, e.text);
    ASSERT_EQ(b.CheckInvariants(), "");
  }
  std::vector<Case> taken;
  for (std::size_t i = 0; i < kInsertCaseCount; ++i) {
    auto c = static_cast<InsertCase>(i);
    for (auto n = before.Count(c); n < b.observer().Count(c); ++n) {
      taken.emplace_back(c);
    }
  }
  for (std::size_t i = 0; i < kDeleteCaseCount; ++i) {
    auto c = static_cast<DeleteCase>(i);
    for (auto n = before.Count(c); n < b.observer().Count(c); ++n) {
      taken.emplace_back(c);
    }
  }
  // Deletion runs first; list its case first.
  std::stable_partition(taken.begin(), taken.end(), [](const Case& c) {
    return std::holds_alternative<DeleteCase>(c);
  });
  EXPECT_EQ(taken, ec.taken);
  EXPECT_EQ(LeftChunks(b), ec.left);
  EXPECT_EQ(RightChunks(b), ec.right);
  EXPECT_EQ(b.cursor(), ec.cursor);
}

TEST_P(ChunkBufferEdgeCaseTest, TakesItsCaseAndLeavesItsChunks) {
  TakesItsCaseAndLeavesItsChunks(GetParam(), StackLayout{});
}

// Every row again with seeks that carry runs across pages.
TEST_P(ChunkBufferEdgeCaseTest, TakesItsCaseAndLeavesItsChunksInSmallPages) {
  TakesItsCaseAndLeavesItsChunks(GetParam(), kSmallPages);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChunkBufferEdgeCaseTest,
                         ::testing::ValuesIn(EdgeCases()), TestName);

// Each row: a setup, then one edit, the branches of the fast paths that
// edit takes (in the order of FastPath; none when the general path does
// it) and the exact state it leaves, whose document must also be that of a
// plain replay. The rows sit at the bounds of the paths at the typing point
// and of the paths beside them.
struct PathCase {
  const char* name;
  std::vector<Edit3> setup;
  Edit3 edit;
  std::vector<FastPath> taken;
  std::vector<std::string> left;
  std::vector<std::string> right;  // top first
  std::int32_t cursor;
};

const std::vector<PathCase>& PathCases() {
  const std::string k600 = Bytes(600);
  const std::string k599 = Bytes(599, 'A');
  const std::string k1000 = Bytes(1000);
  const std::string k1030 = Bytes(1030);
  const std::string k23 = Bytes(23, 'A');
  const std::string k521 = Bytes(521, 'A');
  // "abcdef" built on left, the view "zz" on right, cursor 6.
  const std::vector<Edit3> built = {
      {0, 0, "abc"}, {3, 0, "def"}, {100, 0, "zz"}};
  // The same with "zz" built too.
  const std::vector<Edit3> builtBoth = {
      {0, 0, "abc"}, {3, 0, "def"}, {100, 0, "z"}, {7, 0, "z"}};
  // A view of 600 bytes, then 600 built ones on left, "zz" on right,
  // cursor 1200.
  const std::vector<Edit3> two = {
      {0, 0, k600}, {600, 0, k599}, {1199, 0, "!"}, {5000, 0, "zz"}};
  // 11 built bytes left in the middle of their block by a backspace, a gap
  // opened after their first byte on the side of the block that has less
  // room than the merge limit leaves, and that gap filled at the point up
  // to the byte that typing there keeps free.
  const std::vector<Edit3> smallGap = {{0, 0, k1000},   {1000, 0, "x"},
                                       {5000, 0, "zz"}, {11, 990, ""},
                                       {1, 0, "X"},     {2, 0, k521}};
  static const std::vector<PathCase> cases = {
      {"typing after a built chunk",
       {{0, 0, "abc"}, {3, 0, "d"}},
       {4, 0, "e"},
       {FastPath::kTypeAtPoint},
       {"abcde"},
       {},
       5},
      {"typing after a view is a join that builds",
       {{0, 0, "abc"}},
       {3, 0, "d"},
       {FastPath::kJoinAnew},
       {"abcd"},
       {},
       4},
      {"a keystroke inside a view copies it",
       {{0, 0, "abcdef"}},
       {2, 0, "X"},
       {FastPath::kCopyView},
       {"abXcdef"},
       {},
       7},
      {"first keystroke inside a built chunk opens the gap",
       {{0, 0, "abcdef"}, {6, 0, "g"}},
       {2, 0, "X"},
       {FastPath::kPlaceGap},
       {"abXcdefg"},
       {},
       8},
      {"next keystrokes go into the gap at the point",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {2, 0, "X"}},
       {3, 0, "YZ"},
       {FastPath::kTypeAtPoint},
       {"abXYZcdefg"},
       {},
       10},
      {"a keystroke elsewhere moves the gap",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {2, 0, "X"}},
       {5, 0, "Y"},
       {FastPath::kPlaceGap},
       {"abXcdYefg"},
       {},
       9},
      {"typing at the end closes the gap and appends",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {2, 0, "X"}},
       {8, 0, "Y"},
       {FastPath::kAppend},
       {"abXcdefgY"},
       {},
       9},
      {"a text that fills the gap exactly goes into it",
       smallGap,
       {523, 0, "!"},
       {FastPath::kFillGap},
       {"aX" + k521 + "!bcdefghijk"},
       {"zz"},
       534},
      {"typing up to the merge limit at the point",
       {{0, 0, k1000}, {1000, 0, "x"}},
       {1001, 0, k23},
       {FastPath::kTypeAtPoint},
       {k1000 + "x" + k23},
       {},
       1024},
      {"one byte past the merge limit at the point",
       {{0, 0, k1000}, {1000, 0, "x"}, {1001, 0, k23}},
       {1024, 0, "z"},
       {},
       {k1000 + "x" + k23, "z"},
       {},
       1025},
      {"backspace at the point",
       built,
       {5, 1, ""},
       {FastPath::kBackspaceAtPoint},
       {"abcde"},
       {"zz"},
       5},
      {"backspace and typing at the point",
       built,
       {4, 2, "XY"},
       {FastPath::kTypeAtPoint, FastPath::kBackspaceAtPoint},
       {"abcdXY"},
       {"zz"},
       6},
      {"backspace to the start of the chunk",
       built,
       {0, 6, ""},
       {},
       {},
       {"zz"},
       0},
      {"backspace with nothing after the cursor",
       {{0, 0, "abc"}, {3, 0, "def"}},
       {5, 1, ""},
       {FastPath::kCutLeftTop},
       {"abcde"},
       {""},
       5},
      {"backspace whose prefix joins the chunk below",
       two,
       {1000, 200, ""},
       {FastPath::kEmptyRemainder, FastPath::kJoinBelow},
       {k600 + k599.substr(0, 400)},
       {"zz"},
       1000},
      {"backspace whose prefix just misses the chunk below",
       two,
       {1025, 175, ""},
       {FastPath::kBackspaceAtPoint},
       {k600, k599.substr(0, 425)},
       {"zz"},
       1025},
      {"backspace inside the chunk splits it",
       builtBoth,
       {3, 1, ""},
       {FastPath::kPrependRemainder},
       {"abc"},
       {"efzz"},
       3},
      {"a split whose remainder joins a view is cut",
       built,
       {3, 1, ""},
       {FastPath::kCutLeftTop},
       {"abc"},
       {"efzz"},
       3},
      {"a backspace over the gap leaves it out of the pieces",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {100, 0, "zz"}, {2, 0, "X"}},
       {2, 1, ""},
       {FastPath::kCutLeftTop},
       {"ab"},
       {"cdefgzz"},
       2},
      {"a deletion after the gap closes it first",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {2, 0, "X"}},
       {5, 1, ""},
       {FastPath::kCutLeftTop},
       {"abXcd"},
       {"fg"},
       5},
      {"a deletion before the gap closes it first",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {4, 0, "X"}},
       {1, 1, ""},
       {FastPath::kCutLeftTop},
       {"a"},
       {"cdXefg"},
       1},
      {"a cut of a view keeps both pieces as views",
       {{0, 0, "abcdef"}},
       {2, 2, ""},
       {FastPath::kCutLeftTop},
       {"ab"},
       {"ef"},
       2},
      {"a deletion at the cursor trims the next chunk",
       {{0, 0, "abc"}, {10, 0, "defg"}},
       {3, 2, ""},
       {FastPath::kTrimNext},
       {"abc"},
       {"fg"},
       3},
      {"a trim of the next chunk while the point lies after it places the "
       "point again",
       {{0, 0, "abc"}, {10, 0, "defg"}, {7, 0, "h"}},
       {3, 2, ""},
       {FastPath::kTrimNext},
       {"abc"},
       {"fgh"},
       3},
      {"a trim that brings the next chunk within the merge limit places the "
       "point again",
       {{0, 0, "abc"}, {3, 0, "d"}, {100, 0, k1030}},
       {4, 10, ""},
       {FastPath::kTrimNext},
       {"abcd"},
       {k1030.substr(10)},
       4},
      {"a deletion at the cursor drops the next chunk",
       {{0, 0, "abc"}, {10, 0, "defg"}},
       {3, 4, ""},
       {FastPath::kDropNext},
       {"abc"},
       {},
       3},
      {"typing after a text joined after the next chunk types at the point",
       {{0, 0, "abc"}, {10, 0, "defg"}, {7, 0, "h"}},
       {8, 0, "ij"},
       {FastPath::kTypeAtPoint},
       {"abc"},
       {"defghij"},
       3},
      {"typing at the end of a next chunk that is a view is not at the point",
       {{0, 0, "abc"}, {10, 0, "defg"}},
       {7, 0, "h"},
       {},
       {"abc"},
       {"defgh"},
       3},
      {"typing at the start of a chunk the text does not fit with puts it "
       "below",
       {{0, 0, k1030}},
       {0, 0, "ab"},
       {FastPath::kPutBelowTop},
       {"ab", k1030},
       {},
       1032},
      {"a text put below a chunk after another one put below it",
       {{0, 0, k1030}, {0, 0, "a"}},
       {1, 0, "b"},
       {FastPath::kPutBelowTop},
       {"a", "b", k1030},
       {},
       1032},
      {"a text put below a chunk with an open gap",
       {{0, 0, k1000}, {1000, 0, "x"}, {500, 0, "Y"}},
       {0, 0, k23},
       {FastPath::kPutBelowTop},
       {k23, k1000.substr(0, 500) + "Y" + k1000.substr(500) + "x"},
       {},
       1025},
      {"a text that just fits at the start of the chunk is joined",
       {{0, 0, k1000}, {1000, 0, "x"}},
       {0, 0, k23},
       {},
       {k23 + k1000 + "x"},
       {},
       1024},
      {"typing inside the next chunk, built, moves it over and opens its gap",
       builtBoth,
       {7, 0, "X"},
       {FastPath::kTypeIntoNext},
       {"abcdef", "zXz"},
       {},
       9},
      {"the keystroke after it goes into that gap at the point",
       {{0, 0, "abc"}, {3, 0, "def"}, {100, 0, "z"}, {7, 0, "z"}, {7, 0, "X"}},
       {8, 0, "Y"},
       {FastPath::kTypeAtPoint},
       {"abcdef", "zXYz"},
       {},
       10},
      {"typing inside the next chunk, a view, copies it",
       built,
       {7, 0, "X"},
       {FastPath::kTypeIntoNext},
       {"abcdef", "zXz"},
       {},
       9},
      {"typing inside the next chunk closes the gap before it",
       {{0, 0, "abcdef"}, {6, 0, "g"}, {100, 0, "zz"}, {2, 0, "X"}},
       {9, 0, "Y"},
       {FastPath::kTypeIntoNext},
       {"abXcdefg", "zYz"},
       {},
       11},
      {"typing inside the next chunk up to the merge limit",
       {{0, 0, "abc"}, {100, 0, k1000}},
       {5, 0, std::string(24, 'Q')},
       {FastPath::kTypeIntoNext},
       {"abc", k1000.substr(0, 2) + std::string(24, 'Q') + k1000.substr(2)},
       {},
       1027},
      {"one byte past the merge limit inside the next chunk",
       {{0, 0, "abc"}, {100, 0, k1000}},
       {5, 0, std::string(25, 'Q')},
       {},
       {"abc", k1000.substr(0, 2) + std::string(25, 'Q')},
       {k1000.substr(2)},
       30},
  };
  return cases;
}

void PrintTo(const PathCase& pc, std::ostream* out) { *out << pc.name; }

class ChunkBufferPathTest : public ::testing::TestWithParam<PathCase> {};

void TakesItsPathsAndLeavesItsChunks(const PathCase& pc, StackLayout layout) {
  std::vector<Edit3> edits = pc.setup;
  edits.push_back(pc.edit);
  Buffer b(layout);
  std::string plain;
  CountingObserver before;
  for (const Edit3& e : edits) {
    before = b.observer();
    b.ApplyPatch(e.pos, e.count, e.text);
    PlainApply(plain, e.pos, e.count, e.text);
    ASSERT_EQ(b.CheckInvariants(), "");
  }
  std::vector<FastPath> taken;
  for (std::size_t i = 0; i < kFastPathCount; ++i) {
    const auto p = static_cast<FastPath>(i);
    for (auto n = before.Count(p); n < b.observer().Count(p); ++n) {
      taken.push_back(p);
    }
  }
  EXPECT_EQ(taken, pc.taken);
  EXPECT_EQ(LeftChunks(b), pc.left);
  EXPECT_EQ(RightChunks(b), pc.right);
  EXPECT_EQ(b.cursor(), pc.cursor);
  EXPECT_EQ(JoinChunks(b.DocumentChunks()), plain);
}

TEST_P(ChunkBufferPathTest, TakesItsPathsAndLeavesItsChunks) {
  TakesItsPathsAndLeavesItsChunks(GetParam(), StackLayout{});
}

// Every row again in pages of two, where the chunk below the top is often
// on the page below.
TEST_P(ChunkBufferPathTest, TakesItsPathsAndLeavesItsChunksInSmallPages) {
  TakesItsPathsAndLeavesItsChunks(GetParam(), kSmallPages);
}

std::string PathTestName(const ::testing::TestParamInfo<PathCase>& info) {
  return TestName(::testing::TestParamInfo<EdgeCase>(
      EdgeCase{info.param.name, {}, {}, {}, {}, {}, 0}, info.index));
}

INSTANTIATE_TEST_SUITE_P(Paths, ChunkBufferPathTest,
                         ::testing::ValuesIn(PathCases()), PathTestName);

TEST(ChunkBufferTest, SeeksCountChunksMovedPerEdit) {
  const std::string k2000 = Bytes(2000);  // outlives the buffer
  Buffer b;
  b.ApplyPatch(0, 0, k2000);
  b.ApplyPatch(0, 0, "y");
  b.ApplyPatch(-1, 0, "x");    // carries both chunks to the right
  b.ApplyPatch(2001, 0, "!");  // carries "y" back; stops on the long chunk
  b.ApplyPatch(0, 1, "");      // carries the long chunk's prefix right
  const CountingObserver& o = b.observer();
  EXPECT_EQ(o.Moved(Edit::kInsert, Seek::kLeft), 2);
  EXPECT_EQ(o.Moved(Edit::kInsert, Seek::kRight), 1);
  EXPECT_EQ(o.Moved(Edit::kDelete, Seek::kLeft), 1);
  EXPECT_EQ(o.Moved(Edit::kDelete, Seek::kRight), 0);
  EXPECT_EQ(LeftChunks(b), std::vector<std::string>{});
  EXPECT_EQ(RightChunks(b),
            (std::vector<std::string>{"y", k2000.substr(0, 1999),
                                      std::string("!").append(k2000, 1999)}));
}

TEST(ChunkBufferTest, EmptyRemainderCount) {
  Buffer b;
  b.ApplyPatch(0, 0, "abc");
  b.ApplyPatch(2, 1, "");  // L2, S empty
  b.ApplyPatch(0, 1, "");  // L3 from the new cursor 2: "b" remains
  EXPECT_EQ(b.observer().emptySuffixesPushed, 1);
  EXPECT_EQ(b.observer().Count(DeleteCase::kL2), 1);
  EXPECT_EQ(b.observer().Count(DeleteCase::kL3), 1);
}

// A read-only region of zero bytes far larger than any real text, for the
// limits of 32-bit positions. Pages are never touched, so it costs nothing.
class HugeText {
 public:
  explicit HugeText(std::size_t n) : size_(n) {
    void* p = mmap(nullptr, n, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
  }
  ~HugeText() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  }
  std::string_view view() const { return {data_, size_}; }
  bool ok() const { return data_ != nullptr; }

 private:
  const char* data_;
  std::size_t size_;
};

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

Failure::Kind FailureOf(Buffer& b, std::int32_t pos, std::int32_t count,
                        std::string_view text) {
  try {
    b.ApplyPatch(pos, count, text);
  } catch (const Failure& f) {
    return f.kind();
  }
  ADD_FAILURE() << "no failure for " << pos << " " << count;
  return Failure::Kind::kFail;
}

TEST(ChunkBufferTest, OutOfRangeSumsRaiseOverflow) {
  Buffer b;
  b.ApplyPatch(0, 0, "abc");
  EXPECT_EQ(FailureOf(b, kMax, 1, ""), Failure::Kind::kOverflow);
  EXPECT_EQ(FailureOf(b, kMax - 4, 5, "x"), Failure::Kind::kOverflow);
  // Positions at the ends of the range whose sums stay in range.
  b.ApplyPatch(-2, 3, "");
  b.ApplyPatch(kMin, 1, "");
  b.ApplyPatch(kMax, 0, "z");
  b.ApplyPatch(kMin, 0, "y");
  EXPECT_EQ(JoinChunks(b.DocumentChunks()), "ybcz");
}

TEST(ChunkBufferTest, DocumentAtTheLengthLimit) {
  HugeText huge(std::size_t{kMax});
  ASSERT_TRUE(huge.ok());
  {
    Buffer b;
    b.ApplyPatch(0, 0, huge.view());
    EXPECT_EQ(b.cursor(), kMax);
    // Growing the document past 2^31 - 1 bytes cannot be represented.
    EXPECT_EQ(FailureOf(b, kMax, 0, "x"), Failure::Kind::kOverflow);
  }
  {
    Buffer b;
    b.ApplyPatch(0, 0, huge.view());
    EXPECT_EQ(FailureOf(b, 5, 0, "x"), Failure::Kind::kOverflow);
  }
  {
    // Deleting from it is fine.
    Buffer b;
    b.ApplyPatch(0, 0, huge.view());
    b.ApplyPatch(0, kMax, "");
    b.ApplyPatch(0, 0, "ok");
    EXPECT_EQ(RightChunks(b), (std::vector<std::string>{""}));
    EXPECT_EQ(LeftChunks(b), (std::vector<std::string>{"ok"}));
  }
}

TEST(ChunkBufferTest, TextLongerThanInt32FailsAfterTheDeletion) {
  HugeText huge(std::size_t{kMax} + 1);
  ASSERT_TRUE(huge.ok());
  Buffer b;
  b.ApplyPatch(0, 0, "abc");
  try {
    b.ApplyPatch(0, 1, huge.view());
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind(), Failure::Kind::kFail);
    EXPECT_EQ(f.text(), "Sequence.length");
  }
  EXPECT_EQ(RightChunks(b), (std::vector<std::string>{"bc"}));
}

TEST(ChunkBufferTest, SharedTextStaysUnchanged) {
  // Two edits insert the same stored text; editing the bytes that came
  // from the first must not touch the text or the second copy.
  const std::string shared = "shared";
  Buffer b;
  b.ApplyPatch(0, 0, shared);
  b.ApplyPatch(6, 0, shared);
  b.ApplyPatch(1, 2, "XYZ");
  b.ApplyPatch(0, 0, "<");
  EXPECT_EQ(JoinChunks(b.DocumentChunks()), "<sXYZredshared");
  EXPECT_EQ(shared, "shared");
}

TEST(ChunkBufferTest, LongTextIsKeptWithoutCopying) {
  const std::string text = Bytes(5000);
  Buffer b;
  b.ApplyPatch(0, 0, text);
  ASSERT_EQ(b.left().size(), 1u);
  EXPECT_EQ(b.left().Top().data, text.data());
  EXPECT_EQ(b.observer().bytesCopied, 0);
}

// A stack starts with one page and takes more. 3000 texts of 600 bytes, none
// of which fits with its neighbour, go onto `left`; a keystroke at the start
// joins the first and carries the other 2999 onto `right`, and a deletion of
// the third text reads them back.
TEST(ChunkBufferTest, StacksGrowPastTheirFirstCapacity) {
  constexpr std::int32_t kTexts = 3000;
  const std::string text = Bytes(600);
  Buffer b;
  std::string plain;
  auto apply = [&](std::int32_t pos, std::int32_t count, std::string_view t) {
    b.ApplyPatch(pos, count, t);
    PlainApply(plain, pos, count, t);
  };
  for (std::int32_t i = 0; i < kTexts; ++i) apply(i * 600, 0, text);
  ASSERT_EQ(b.left().size(), std::size_t{kTexts});
  EXPECT_EQ(b.CheckInvariants(), "");
  apply(0, 0, "k");
  EXPECT_EQ(b.left().size(), 1u);
  EXPECT_EQ(b.right().size(), std::size_t{kTexts - 1});
  // The top went across on its own, the next 2998 in one run.
  EXPECT_EQ(b.observer().Moved(Edit::kInsert, Seek::kLeft), kTexts - 1);
  EXPECT_EQ(b.observer().seekRuns[static_cast<std::size_t>(Edit::kInsert)]
                                 [static_cast<std::size_t>(Seek::kLeft)],
            1);
  apply(1 + 1200, 600, "");
  EXPECT_EQ(b.CheckInvariants(), "");
  EXPECT_EQ(JoinChunks(b.DocumentChunks()), plain);
}

// Typing a run of keystrokes inside a built chunk fills a gap in its block:
// the bytes after the keystrokes move once, not once per keystroke. Reading
// the chunks in the middle of the run closes the gap; typing on and a
// backspace at the gap leave the same document as a plain string.
TEST(ChunkBufferTest, KeystrokesInsideAChunkFillAGap) {
  const std::string first = Bytes(300, 'a');
  const std::string second = Bytes(300, 'A');
  const std::string key = "k";
  Buffer b;
  std::string plain;
  auto apply = [&](std::int32_t pos, std::int32_t count,
                   std::string_view text) {
    b.ApplyPatch(pos, count, text);
    PlainApply(plain, pos, count, text);
    ASSERT_EQ(b.CheckInvariants(), "");
  };
  apply(0, 0, first);
  apply(300, 0, second);
  ASSERT_EQ(LeftChunks(b).size(), 1u);
  const std::int64_t copiedBefore = b.observer().bytesCopied;
  for (std::int32_t i = 0; i < 200; ++i) apply(200 + i, 0, key);
  // The gap opened by moving the 400 bytes after it, and perhaps reopened
  // once, plus the 200 keystrokes; a shift per keystroke would move about
  // 60000 bytes.
  EXPECT_LT(b.observer().bytesCopied - copiedBefore, 400 + 800 + 200);
  EXPECT_EQ(b.observer().inserts[static_cast<std::size_t>(InsertCase::kL1)],
            200);
  EXPECT_EQ(LeftChunks(b), (std::vector<std::string>{plain}));
  for (std::int32_t i = 0; i < 50; ++i) apply(100 + i, 0, key);
  apply(149, 1, "");
  apply(149, 0, "xy");
  EXPECT_EQ(JoinChunks(b.DocumentChunks()), plain);
}

}  // namespace
}  // namespace replay
