// StatsCollector on short hand-made patch sequences whose every figure is
// worked out by hand in the comments of each case.
#include "stats/trace_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "buffer/buffer_observer.h"

namespace replay::stats {
namespace {

struct HandPatch {
  std::int32_t position;
  std::int32_t deleteCount;
  std::string text;
};

struct Case {
  const char* name;
  std::vector<HandPatch> patches;
  std::int64_t documentBytes;
  const char* sha256;
  BufferShape final;
  DuringFigures during;
  // Counts not listed are expected to be 0.
  std::vector<std::pair<InsertCase, std::int64_t>> inserts;
  std::vector<std::pair<DeleteCase, std::int64_t>> deletes;
  std::int64_t insertSeekRight = 0;
  std::int64_t insertSeekLeft = 0;
  std::int64_t deleteSeekRight = 0;
  std::int64_t deleteSeekLeft = 0;
  std::int64_t emptySuffixes = 0;
};

const std::string kA2000(2000, 'a');
const std::string kB2000(2000, 'b');

const std::vector<Case>& Cases() {
  static const std::vector<Case> kCases = {
      {.name = "NoPatches",
       .patches = {},
       .documentBytes = 0,
       .sha256 =
           "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       .final = {},
       .during = {},
       .inserts = {},
       .deletes = {}},
      // "abc" (A1, left [abc]); backspace at 2 is row L2 with an empty
      // suffix, pushed on the empty right: left [ab], right [""]; "X" at 2
      // joins the top of left (A2): left [abX], right [""]. The two chunks
      // together hold 3 bytes, one mergeable pair.
      {.name = "BackspaceLeavesAnEmptyChunk",
       .patches = {{0, 0, "abc"}, {2, 1, ""}, {2, 0, "X"}},
       .documentBytes = 3,
       .sha256 =
           "8a0fe5e48dfe39ae4ca34b375ea03e76b51413f2967034a8bf08d61270bd9462",
       .final = {.chunks = 2,
                 .left = 1,
                 .right = 1,
                 .cursor = 3,
                 .largestChunk = 3,
                 .smallestChunk = 0,
                 .emptyChunks = 1,
                 .chunksOverProgramsLimit = 0,
                 .mergeablePairs = 1},
       .during = {.mostChunks = 2,
                  .longestChunk = 3,
                  .patchesWithEmptyChunk = 2,
                  .mostEmptyChunks = 1},
       .inserts = {{InsertCase::kA1, 1}, {InsertCase::kA2, 1}},
       .deletes = {{DeleteCase::kL2, 1}},
       .emptySuffixes = 1},
      // "ab" (A1), then both bytes deleted from 0: row L3 with an empty
      // suffix, so the empty document is one empty chunk on right. The
      // longest chunk was the 2 bytes after the first patch.
      {.name = "DeletingEverythingLeavesOneEmptyChunk",
       .patches = {{0, 0, "ab"}, {0, 2, ""}},
       .documentBytes = 0,
       .sha256 =
           "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       .final = {.chunks = 1,
                 .left = 0,
                 .right = 1,
                 .cursor = 0,
                 .largestChunk = 0,
                 .smallestChunk = 0,
                 .emptyChunks = 1,
                 .chunksOverProgramsLimit = 0,
                 .mergeablePairs = 0},
       .during = {.mostChunks = 1,
                  .longestChunk = 2,
                  .patchesWithEmptyChunk = 1,
                  .mostEmptyChunks = 1},
       .inserts = {{InsertCase::kA1, 1}},
       .deletes = {{DeleteCase::kL3, 1}},
       .emptySuffixes = 1},
      // Texts over the merge limit stay chunks of their own:
      //  0: A (2000 a) at 0        A1                 left [A]          cursor
      //  2000 1: B (2000 b) at 2000     A3                 left [A B] cursor
      //  4000 2: "x" at 0               SeekLeft moves B,  left [x A] cursor
      //  2001
      //                            L-start not joined right [B]
      //  3: "y" at 4001 (the end)  R-end not joined   left [x A]        cursor
      //  2001
      //                                               right [y B] (B on top)
      //  4: delete 1 at 0 ("x")    L1, DropBackward   left []           cursor
      //  0
      //                                               right [y B A]
      //  5: "z" at 4001 (the end)  SeekRight moves    left [A B]        cursor
      //  4000
      //                            A and B; R-end     right [yz]
      //                            joined
      //  6: delete 1 at 0          SeekLeft moves B   left []           cursor
      //  0
      //                            (a deletion seek); right [yz B a1999]
      //                            L3
      // Four chunks after patch 3 are the most; no pair fits 1024 bytes.
      {.name = "LongTextsAndSeeks",
       .patches = {{0, 0, kA2000},
                   {2000, 0, kB2000},
                   {0, 0, "x"},
                   {4001, 0, "y"},
                   {0, 1, ""},
                   {4001, 0, "z"},
                   {0, 1, ""}},
       .documentBytes = 4001,
       .sha256 =
           "8d913a7e84b5ea6187d68a47bde1337379ed3cde4392fbe9985b8d369c6355a9",
       .final = {.chunks = 3,
                 .left = 0,
                 .right = 3,
                 .cursor = 0,
                 .largestChunk = 2000,
                 .smallestChunk = 2,
                 .emptyChunks = 0,
                 .chunksOverProgramsLimit = 2,
                 .mergeablePairs = 0},
       .during = {.mostChunks = 4,
                  .longestChunk = 2000,
                  .patchesWithEmptyChunk = 0,
                  .mostEmptyChunks = 0},
       .inserts = {{InsertCase::kA1, 1},
                   {InsertCase::kA3, 1},
                   {InsertCase::kLStartNotJoined, 1},
                   {InsertCase::kREndNotJoined, 1},
                   {InsertCase::kREndJoined, 1}},
       .deletes = {{DeleteCase::kL1, 1}, {DeleteCase::kL3, 1}},
       .insertSeekRight = 2,
       .insertSeekLeft = 1,
       .deleteSeekRight = 0,
       .deleteSeekLeft = 1},
  };
  return kCases;
}

class StatsCollectorTest : public testing::TestWithParam<std::size_t> {};

TEST_P(StatsCollectorTest, Figures) {
  const Case& c = Cases()[GetParam()];
  StatsCollector collector;
  for (const HandPatch& p : c.patches) {
    collector.Apply(Patch{p.position, p.deleteCount, p.text});
  }
  const TraceStats s = collector.Finish("Hand");

  EXPECT_EQ(s.label, "Hand");
  EXPECT_EQ(s.patches, static_cast<std::int64_t>(c.patches.size()));
  EXPECT_EQ(s.documentBytes, c.documentBytes);
  EXPECT_EQ(s.documentSha256, c.sha256);

  EXPECT_EQ(s.final.chunks, c.final.chunks);
  EXPECT_EQ(s.final.left, c.final.left);
  EXPECT_EQ(s.final.right, c.final.right);
  EXPECT_EQ(s.final.cursor, c.final.cursor);
  EXPECT_EQ(s.final.largestChunk, c.final.largestChunk);
  EXPECT_EQ(s.final.smallestChunk, c.final.smallestChunk);
  EXPECT_EQ(s.final.emptyChunks, c.final.emptyChunks);
  EXPECT_EQ(s.final.chunksOverProgramsLimit, c.final.chunksOverProgramsLimit);
  EXPECT_EQ(s.final.mergeablePairs, c.final.mergeablePairs);

  EXPECT_EQ(s.during.mostChunks, c.during.mostChunks);
  EXPECT_EQ(s.during.longestChunk, c.during.longestChunk);
  EXPECT_EQ(s.during.patchesWithEmptyChunk, c.during.patchesWithEmptyChunk);
  EXPECT_EQ(s.during.mostEmptyChunks, c.during.mostEmptyChunks);

  for (std::size_t i = 0; i < kInsertCaseCount; ++i) {
    const auto row = static_cast<InsertCase>(i);
    std::int64_t want = 0;
    for (const auto& [r, n] : c.inserts) want = r == row ? n : want;
    EXPECT_EQ(s.counts.Count(row), want) << "insert " << InsertCaseName(row);
  }
  for (std::size_t i = 0; i < kDeleteCaseCount; ++i) {
    const auto row = static_cast<DeleteCase>(i);
    std::int64_t want = 0;
    for (const auto& [r, n] : c.deletes) want = r == row ? n : want;
    EXPECT_EQ(s.counts.Count(row), want) << "delete " << DeleteCaseName(row);
  }
  EXPECT_EQ(s.counts.Moved(Edit::kInsert, Seek::kRight), c.insertSeekRight);
  EXPECT_EQ(s.counts.Moved(Edit::kInsert, Seek::kLeft), c.insertSeekLeft);
  EXPECT_EQ(s.counts.Moved(Edit::kDelete, Seek::kRight), c.deleteSeekRight);
  EXPECT_EQ(s.counts.Moved(Edit::kDelete, Seek::kLeft), c.deleteSeekLeft);
  EXPECT_EQ(s.counts.emptySuffixesPushed, c.emptySuffixes);
}

INSTANTIATE_TEST_SUITE_P(HandMade, StatsCollectorTest,
                         testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(Cases()[info.param].name);
                         });

// What the chunk blocks cost, worked out by hand. Texts stored unmerged are
// views and cost nothing; a join of two views copies both into a new block,
// a join onto a built chunk with room appends inside its block.
TEST(StatsCollectorMemoryTest, BlocksAndCopies) {
  constexpr std::int64_t kSlab = std::int64_t{64} * kBlockBytes;
  const struct {
    const char* name;
    std::vector<HandPatch> patches;
    MemoryFigures memory;
  } kCases[] = {
      {"NoPatches", {}, {0, 0, 0, 0, 0}},
      // One view: no block at all.
      {"OneTextIsAView", {{0, 0, "abc"}}, {0, 0, 0, 0, 0}},
      // "abc" then "d" at 3: row A2 joins two views into a new block (4
      // bytes copied); "e" at 4 appends inside it (1 more).
      {"TypingFillsOneBlock",
       {{0, 0, "abc"}, {3, 0, "d"}, {4, 0, "e"}},
       {5, 1, 1, 5, kSlab}},
      // "abcd" built in a block, then everything deleted: the block is
      // dropped, the peak stays.
      {"DeletedChunkFreesItsBlock",
       {{0, 0, "ab"}, {2, 0, "cd"}, {0, 4, ""}},
       {4, 1, 1, 4, kSlab}},
      // Two texts over 1024 bytes stay views. A byte typed into the middle
      // of the second is row L2: the cut pieces of a view are views, and
      // joining the first piece with the byte copies 1001 bytes into a new
      // block.
      {"SplitOfAViewCopiesOnlyTheJoin",
       {{0, 0, kA2000}, {2000, 0, kB2000}, {3000, 0, "x"}},
       {1001, 1, 1, 1001, kSlab}},
  };
  for (const auto& c : kCases) {
    StatsCollector collector;
    for (const HandPatch& p : c.patches) {
      collector.Apply(Patch{p.position, p.deleteCount, p.text});
    }
    const MemoryFigures m = collector.Finish("Hand").memory;
    EXPECT_EQ(m.peakChunkBytes, c.memory.peakChunkBytes) << c.name;
    EXPECT_EQ(m.peakBlocks, c.memory.peakBlocks) << c.name;
    EXPECT_EQ(m.blocksAllocated, c.memory.blocksAllocated) << c.name;
    EXPECT_EQ(m.bytesCopied, c.memory.bytesCopied) << c.name;
    EXPECT_EQ(m.slabBytes, c.memory.slabBytes) << c.name;
  }
}

}  // namespace
}  // namespace replay::stats
