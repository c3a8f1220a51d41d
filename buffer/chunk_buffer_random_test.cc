// Random edits applied side by side to a ChunkBuffer and to a plain byte
// string; after every edit the buffer's invariants must hold, and the
// documents must be equal whenever they are compared. Reading the document
// closes the gap of the chunk before the cursor, so it is compared after a
// random quarter of the edits, and a gap stays open across the others.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffer/chunk_buffer.h"
#include "buffer/counting_observer.h"
#include "gtest/gtest.h"
#include "traces/patch_rule.h"

namespace replay {
namespace {

// Edits for a buffer whose merge limit is `limit`: the lengths of texts and
// deletions, and the size documents are kept at, scale with the limit, and
// are those of the programs' 1024 bytes for that limit.
class RandomEdits {
 public:
  explicit RandomEdits(std::uint32_t seed, std::int32_t limit = kMaxChunkBytes)
      : rng_(seed), limit_(limit) {}

  // x bytes at the limit of 1024, at this limit.
  std::int32_t Scaled(std::int32_t x) const {
    return static_cast<std::int32_t>(std::int64_t{x} * limit_ / 1024);
  }

  std::int32_t Uniform(std::int32_t lo, std::int32_t hi) {
    return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng_);
  }

  // A position before, inside, at the ends of or past a document of n bytes,
  // with a strong bias towards the previous edit, as a typist makes them.
  std::int32_t Position(std::int32_t n) {
    switch (Uniform(0, 19)) {
      case 0:
        return Uniform(-3000, -1);
      case 1:
        return Uniform(n + 1, n + 3000);
      case 2:
        return 0;
      case 3:
        return n;
      case 4:
      case 5:
      case 6:
      case 7:
        return Uniform(0, n);
      default:
        return std::clamp(last_ + Uniform(-3, 3), -2, n + 2);
    }
  }

  std::int32_t Count(std::int32_t n) {
    switch (Uniform(0, 9)) {
      case 0:
        return Uniform(-5, 0);
      case 1:
        return Uniform(1, std::max(1, n));
      case 2:
        return Uniform(1, Scaled(3000));
      case 3:
      case 4:
        return 1;
      default:
        return 0;
    }
  }

  // A text of 0 to about three limits; the buffer keeps texts as chunks, so
  // they are stored where they stay put, and some are reused by later edits.
  std::string_view Text() {
    if (!texts_.empty() && Uniform(0, 9) == 0) {
      return texts_[static_cast<std::size_t>(
          Uniform(0, static_cast<std::int32_t>(texts_.size()) - 1))];
    }
    std::int32_t n;
    switch (Uniform(0, 19)) {
      case 0:
        n = Uniform(limit_ + 1, Scaled(3000));
        break;
      case 1:
      case 2:
        n = Uniform(2, limit_);
        break;
      case 3:
      case 4:
        n = 0;
        break;
      default:
        n = Uniform(1, 4);
        break;
    }
    return TextOf(n);
  }

  // A new text of n bytes, stored like those of Text().
  std::string_view TextOf(std::int32_t n) {
    std::string text(static_cast<std::size_t>(n), ' ');
    for (char& c : text) c = static_cast<char>(Uniform('\t', '~'));
    texts_.push_back(std::move(text));
    const std::string& stored = texts_.back();
    if (!stored.empty()) byStart_[stored.data()] = stored.size();
    return stored;
  }

  void Remember(std::int32_t pos) { last_ = pos; }

  // Whether the bytes of a chunk that the buffer did not build lie inside a
  // single text given to it: such chunks are views of one inserted text.
  bool InsideOneText(const Chunk& c) const {
    auto it = byStart_.upper_bound(c.data);
    if (it == byStart_.begin()) return false;
    --it;
    return c.data + c.size <= it->first + it->second;
  }

 private:
  std::mt19937 rng_;
  std::int32_t limit_;
  std::deque<std::string> texts_;
  std::map<const char*, std::size_t, std::less<>> byStart_;
  std::int32_t last_ = 0;
};

// Both comparisons run at the programs' merge limit and at the smallest and
// the largest that are studied beside it.
template <std::int32_t Limit>
void MatchesPlainReplay() {
  CountingObserver total;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomEdits edits(seed, Limit);
    ChunkBuffer<CountingObserver, FastPaths, Limit> buffer;
    std::string plain;
    for (int i = 0; i < 6000; ++i) {
      const auto n = static_cast<std::int32_t>(plain.size());
      const std::int32_t pos = edits.Position(n);
      // Keep documents from growing without end.
      const std::int32_t count =
          n > edits.Scaled(20000)
              ? edits.Uniform(edits.Scaled(1000), edits.Scaled(5000))
              : edits.Count(n);
      const std::string_view text = edits.Text();
      buffer.ApplyPatch(pos, count, text);
      PlainApply(plain, pos, count, text);
      edits.Remember(pos);
      const std::string problem = buffer.CheckInvariants();
      ASSERT_EQ(problem, "") << "after edit " << i;
      if (edits.Uniform(0, 3) != 0 && i + 1 < 6000) continue;
      ASSERT_EQ(JoinChunks(buffer.DocumentChunks()), plain)
          << "after edit " << i;
      bool views = true;
      buffer.ForEachChunk([&](const Chunk& c) {
        if (!c.built && !c.empty()) views = views && edits.InsideOneText(c);
      });
      ASSERT_TRUE(views) << "a chunk not built by the buffer is not a view "
                            "of one inserted text, after edit "
                         << i;
    }
    for (std::size_t c = 0; c < kInsertCaseCount; ++c) {
      total.inserts[c] += buffer.observer().inserts[c];
    }
    for (std::size_t c = 0; c < kDeleteCaseCount; ++c) {
      total.deletes[c] += buffer.observer().deletes[c];
    }
    total.emptySuffixesPushed += buffer.observer().emptySuffixesPushed;
    for (std::size_t e = 0; e < 2; ++e) {
      for (std::size_t k = 0; k < 2; ++k) {
        total.seekRuns[e][k] += buffer.observer().seekRuns[e][k];
      }
    }
  }
  // The edits must reach every case, or the comparison proves little.
  for (std::size_t c = 0; c < kInsertCaseCount; ++c) {
    EXPECT_GT(total.inserts[c], 0)
        << "insertion case never taken: "
        << InsertCaseName(static_cast<InsertCase>(c));
  }
  for (std::size_t c = 0; c < kDeleteCaseCount; ++c) {
    EXPECT_GT(total.deletes[c], 0)
        << "deletion case never taken: "
        << DeleteCaseName(static_cast<DeleteCase>(c));
  }
  EXPECT_GT(total.emptySuffixesPushed, 0);
  // And every seek of each edit in each direction must carry runs.
  for (const auto& byEdit : total.seekRuns) {
    for (const std::int64_t runs : byEdit) EXPECT_GT(runs, 0);
  }
}

// The sizes and ownership of the chunks in document order, read without
// closing a gap.
template <typename Buffer>
std::vector<std::pair<std::int32_t, bool>> Shape(const Buffer& b) {
  std::vector<std::pair<std::int32_t, bool>> out;
  b.ForEachChunkSize(
      [&out](std::int32_t size, bool built) { out.emplace_back(size, built); });
  return out;
}

// The chunks of both stacks in document order, with their ownership.
template <typename Buffer>
std::vector<std::pair<std::string, bool>> Stacks(Buffer& b) {
  std::vector<std::pair<std::string, bool>> out;
  const auto add = [&out](const Chunk& c) {
    out.emplace_back(std::string(c.view()), c.built != 0);
  };
  b.left().ForEachInDocumentOrder(add);
  out.emplace_back("|", false);
  b.right().ForEachInDocumentOrder(add);
  return out;
}

// The in-place fast paths are shortcuts: after every edit the buffer is
// exactly the one the general path builds, chunk for chunk, with the same
// cases counted. The edits favour what the fast paths handle: typing and
// deleting at the cursor and just before and after it, inside and at the
// ends of chunks, and runs of keystrokes and backspaces at the typing
// point. Every branch of the fast paths, as the buffer reports it to its
// observer, must be reached at the limit the comparison runs at, or it would
// not notice one that stopped firing.
template <std::int32_t Limit>
void FastPathsLeaveWhatTheGeneralPathLeaves() {
  std::array<std::int64_t, kFastPathCount> reached{};
  std::array<std::array<std::int64_t, 2>, 2> runs{};
  // Keystrokes taken at the point while it lay after the top of right.
  std::int64_t typedOnRight = 0;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomEdits edits(seed, Limit);
    ChunkBuffer<CountingObserver, FastPaths, Limit> fast;
    ChunkBuffer<CountingObserver, GeneralPathOnly, Limit> general;
    // Halves of patches applied, by Edit: the general-only buffer must
    // report every one of them to its observer as taken by the general path.
    std::array<std::int64_t, 2> halves{};
    // Where the last text inserted ended, where a typist goes on.
    std::int32_t typedEnd = 0;
    for (int i = 0; i < 6000; ++i) {
      std::int32_t n = fast.cursor();
      fast.right().ForEachInDocumentOrder(
          [&n](const Chunk& c) { n += c.size; });
      std::int32_t pos;
      std::int32_t count;
      std::int32_t boundary = 0;  // the length of the text, when set
      switch (edits.Uniform(0, 9)) {
        case 0:  // anywhere
          pos = edits.Position(n);
          count = n > edits.Scaled(20000)
                      ? edits.Uniform(edits.Scaled(1000), edits.Scaled(5000))
                      : edits.Count(n);
          break;
        case 1:  // a backspace or a short deletion ending at the cursor
          count = edits.Uniform(1, 3);
          pos = fast.cursor() - count;
          break;
        case 2:  // a short deletion just before the cursor
          count = edits.Uniform(1, 3);
          pos = fast.cursor() - count - edits.Uniform(1, 40);
          break;
        case 3:  // a short deletion at or just after the cursor
          count = edits.Uniform(1, 3);
          pos = fast.cursor() + edits.Uniform(0, 1) * edits.Uniform(0, 40);
          break;
        case 4:  // typing just after the cursor
          pos = fast.cursor() + edits.Uniform(1, 40);
          count = 0;
          break;
        case 7: {  // typing at the start of the chunk before the cursor
          std::size_t index = 0;
          std::int32_t topSize = 0;
          fast.ForEachChunkSize([&](std::int32_t size, bool) {
            if (++index == fast.leftChunks()) topSize = size;
          });
          pos = fast.cursor() - topSize;
          count = 0;
          break;
        }
        case 8:  // typing on where the last text ended, in a run
          pos = typedEnd;
          count = 0;
          break;
        case 9:  // as much as the typing point has room for, or a byte more
          pos = fast.TypingPointPosition();
          count = 0;
          boundary = fast.TypingPointRoom() + edits.Uniform(0, 1);
          break;
        default:  // typing at or just before the cursor
          pos = fast.cursor() - edits.Uniform(0, 3) * edits.Uniform(0, 30);
          count = 0;
          break;
      }
      const std::string_view text =
          boundary > 0 ? edits.TextOf(boundary) : edits.Text();
      // A point after the cursor lies after the top of right.
      const bool pointOnRight =
          count == 0 && fast.TypingPointPosition() > fast.cursor();
      const std::int64_t typedAtPoint =
          fast.observer().Count(FastPath::kTypeAtPoint);
      fast.ApplyPatch(pos, count, text);
      general.ApplyPatch(pos, count, text);
      if (pointOnRight &&
          fast.observer().Count(FastPath::kTypeAtPoint) > typedAtPoint) {
        ++typedOnRight;
      }
      if (count > 0) ++halves[static_cast<std::size_t>(Edit::kDelete)];
      if (!text.empty()) ++halves[static_cast<std::size_t>(Edit::kInsert)];
      edits.Remember(pos);
      if (!text.empty()) {
        typedEnd = pos + static_cast<std::int32_t>(text.size());
      }
      ASSERT_EQ(fast.CheckInvariants(), "") << "after edit " << i;
      ASSERT_EQ(fast.cursor(), general.cursor()) << "after edit " << i;
      ASSERT_EQ(fast.leftChunks(), general.leftChunks()) << "after edit " << i;
      ASSERT_EQ(Shape(fast), Shape(general)) << "after edit " << i;
      if (edits.Uniform(0, 3) == 0) {
        ASSERT_EQ(Stacks(fast), Stacks(general)) << "after edit " << i;
      }
      ASSERT_EQ(fast.observer().blocksInUse, general.observer().blocksInUse)
          << "after edit " << i;
      ASSERT_EQ(fast.observer().inserts, general.observer().inserts)
          << "after edit " << i;
      ASSERT_EQ(fast.observer().deletes, general.observer().deletes)
          << "after edit " << i;
      ASSERT_EQ(fast.observer().emptySuffixesPushed,
                general.observer().emptySuffixesPushed)
          << "after edit " << i;
      ASSERT_EQ(fast.observer().seekRuns, general.observer().seekRuns)
          << "after edit " << i;
    }
    for (std::size_t e = 0; e < 2; ++e) {
      for (std::size_t k = 0; k < 2; ++k) {
        runs[e][k] += fast.observer().seekRuns[e][k];
      }
    }
    EXPECT_EQ(general.observer().generalPaths, halves);
    EXPECT_EQ(general.observer().fastPaths,
              (std::array<std::int64_t, kFastPathCount>{}));
    // Every half that the general path did not take went through exactly
    // one branch of the fast paths, and perhaps the join below as well.
    const CountingObserver& o = fast.observer();
    std::int64_t branches = 0;
    for (std::size_t p = 0; p < kFastPathCount; ++p) {
      reached[p] += o.fastPaths[p];
      if (static_cast<FastPath>(p) != FastPath::kJoinBelow) {
        branches += o.fastPaths[p];
      }
    }
    EXPECT_EQ(branches,
              halves[0] + halves[1] - o.generalPaths[0] - o.generalPaths[1]);
  }
  for (std::size_t p = 0; p < kFastPathCount; ++p) {
    EXPECT_GT(reached[p], 0)
        << "fast path never taken: " << FastPathName(static_cast<FastPath>(p));
  }
  EXPECT_GT(typedOnRight, 0) << "never typed at the point after the top of right";
  // The seeks of both buffers carry runs, both edits in both directions.
  for (const auto& byEdit : runs) {
    for (const std::int64_t r : byEdit) EXPECT_GT(r, 0);
  }
}

// The pages of both stacks, in document order, recounted from the chunks'
// sizes: every page but the two tops must keep its bytes and the number of
// its neighbouring pairs that fit together under the limit.
template <std::int32_t Limit, typename Buffer>
::testing::AssertionResult PagesKeepTheirFigures(Buffer& b) {
  const std::vector<std::pair<std::int32_t, bool>> sizes = Shape(b);
  auto pages = b.left().Pages();
  const auto right = b.right().Pages();
  pages.insert(pages.end(), right.begin(), right.end());
  std::size_t at = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const PageFigures& page = pages[p];
    if (at + page.chunks > sizes.size()) {
      return ::testing::AssertionFailure() << "pages hold more chunks";
    }
    std::int64_t bytes = 0;
    std::int32_t joinable = 0;
    for (std::size_t i = at; i < at + page.chunks; ++i) {
      bytes += sizes[i].first;
      if (i > at && sizes[i - 1].first + sizes[i].first <= Limit) ++joinable;
    }
    at += page.chunks;
    if (page.top) continue;
    if (page.bytes != bytes || page.joinable != joinable) {
      return ::testing::AssertionFailure()
             << "page " << p << " keeps " << page.bytes << " bytes and "
             << page.joinable << " joinable pairs, holds " << bytes << " and "
             << joinable;
    }
  }
  if (at != sizes.size()) {
    return ::testing::AssertionFailure() << "chunks outside the pages";
  }
  return ::testing::AssertionSuccess();
}

// A seek that carries runs of chunks across at once leaves exactly what one
// that moves a chunk at a time leaves: the same chunks, joined in the same
// order (so the same blocks and bytes copied), the same cases counted, the
// same typing point. Pages of a few chunks make every long seek cross
// pages, whole and in part; the edits jump about the document so that
// seeks are long.
template <std::int32_t Limit>
void RunsLeaveWhatOneChunkAtATimeLeaves(
    std::size_t pageChunks, std::uint32_t readFirst = StackLayout{}.readFirst) {
  std::array<std::array<std::int64_t, 2>, 2> runs{};
  std::size_t mostPages = 0;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomEdits edits(seed, Limit);
    ChunkBuffer<CountingObserver, FastPaths, Limit> carried(
        StackLayout{pageChunks, 1, readFirst});
    ChunkBuffer<CountingObserver, FastPaths, Limit> walked(
        StackLayout{pageChunks, kNeverCarry});
    std::string plain;
    for (int i = 0; i < 6000; ++i) {
      const auto n = static_cast<std::int32_t>(plain.size());
      const std::int32_t pos =
          edits.Uniform(0, 1) == 0 ? edits.Uniform(0, n) : edits.Position(n);
      const std::int32_t count =
          n > edits.Scaled(30000)
              ? edits.Uniform(edits.Scaled(1000), edits.Scaled(5000))
              : edits.Count(n) / 8;
      const std::string_view text = edits.Text();
      carried.ApplyPatch(pos, count, text);
      walked.ApplyPatch(pos, count, text);
      PlainApply(plain, pos, count, text);
      edits.Remember(pos);
      ASSERT_EQ(carried.CheckInvariants(), "") << "after edit " << i;
      ASSERT_EQ(carried.cursor(), walked.cursor()) << "after edit " << i;
      ASSERT_EQ(carried.leftChunks(), walked.leftChunks())
          << "after edit " << i;
      ASSERT_EQ(carried.TypingPointPosition(), walked.TypingPointPosition())
          << "after edit " << i;
      ASSERT_EQ(carried.TypingPointRoom(), walked.TypingPointRoom())
          << "after edit " << i;
      ASSERT_EQ(Shape(carried), Shape(walked)) << "after edit " << i;
      const CountingObserver& c = carried.observer();
      const CountingObserver& w = walked.observer();
      ASSERT_EQ(c.inserts, w.inserts) << "after edit " << i;
      ASSERT_EQ(c.deletes, w.deletes) << "after edit " << i;
      ASSERT_EQ(c.seekMoved, w.seekMoved) << "after edit " << i;
      ASSERT_EQ(c.generalPaths, w.generalPaths) << "after edit " << i;
      ASSERT_EQ(c.fastPaths, w.fastPaths) << "after edit " << i;
      ASSERT_EQ(c.emptySuffixesPushed, w.emptySuffixesPushed)
          << "after edit " << i;
      ASSERT_EQ(c.blocksInUse, w.blocksInUse) << "after edit " << i;
      ASSERT_EQ(c.blocksAllocated, w.blocksAllocated) << "after edit " << i;
      ASSERT_EQ(c.bytesCopied, w.bytesCopied) << "after edit " << i;
      if (edits.Uniform(0, 3) == 0) {
        // Reading the stacks closes the gap in both buffers alike.
        ASSERT_EQ(Stacks(carried), Stacks(walked)) << "after edit " << i;
        ASSERT_TRUE(PagesKeepTheirFigures<Limit>(carried))
            << "after edit " << i;
        mostPages = std::max(mostPages, carried.left().Pages().size() +
                                            carried.right().Pages().size());
      }
    }
    ASSERT_EQ(JoinChunks(carried.DocumentChunks()), plain);
    EXPECT_EQ(walked.observer().seekRuns,
              (std::array<std::array<std::int64_t, 2>, 2>{}));
    for (std::size_t e = 0; e < 2; ++e) {
      for (std::size_t k = 0; k < 2; ++k) {
        runs[e][k] += carried.observer().seekRuns[e][k];
      }
    }
  }
  // The seeks of both edits in both directions must carry runs, across
  // many pages, or this proves little.
  for (const auto& byEdit : runs) {
    for (const std::int64_t r : byEdit) EXPECT_GT(r, 100);
  }
  EXPECT_GT(mostPages, 8u);
}

TEST(ChunkBufferRandomTest, RunsLeaveWhatOneChunkAtATimeLeaves) {
  for (const std::size_t pageChunks : {2, 3, 5}) {
    SCOPED_TRACE("pages of " + std::to_string(pageChunks));
    RunsLeaveWhatOneChunkAtATimeLeaves<kMaxChunkBytes>(pageChunks);
  }
  // Pages longer than the chunks read one by one first, so that runs count
  // the rest of their top page.
  SCOPED_TRACE("pages of 6, 2 chunks read first");
  RunsLeaveWhatOneChunkAtATimeLeaves<kMaxChunkBytes>(6, 2);
}
TEST(ChunkBufferRandomTest, RunsLeaveWhatOneChunkAtATimeLeavesAtLimit64) {
  RunsLeaveWhatOneChunkAtATimeLeaves<64>(4);
}
TEST(ChunkBufferRandomTest, RunsLeaveWhatOneChunkAtATimeLeavesAtLimit8192) {
  RunsLeaveWhatOneChunkAtATimeLeaves<8192>(4);
}

TEST(ChunkBufferRandomTest, MatchesPlainReplay) {
  MatchesPlainReplay<kMaxChunkBytes>();
}
TEST(ChunkBufferRandomTest, MatchesPlainReplayAtLimit64) {
  MatchesPlainReplay<64>();
}
TEST(ChunkBufferRandomTest, MatchesPlainReplayAtLimit8192) {
  MatchesPlainReplay<8192>();
}

TEST(ChunkBufferRandomTest, FastPathsLeaveWhatTheGeneralPathLeaves) {
  FastPathsLeaveWhatTheGeneralPathLeaves<kMaxChunkBytes>();
}
TEST(ChunkBufferRandomTest, FastPathsLeaveWhatTheGeneralPathLeavesAtLimit64) {
  FastPathsLeaveWhatTheGeneralPathLeaves<64>();
}
TEST(ChunkBufferRandomTest, FastPathsLeaveWhatTheGeneralPathLeavesAtLimit8192) {
  FastPathsLeaveWhatTheGeneralPathLeaves<8192>();
}

}  // namespace
}  // namespace replay
