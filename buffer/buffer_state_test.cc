// BufferState::CheckInvariants against states broken on purpose, one
// invariant at a time: each is reported under its number, with the exact
// message, and a state that keeps them all passes.
#include "buffer/buffer_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "buffer/buffer_observer.h"
#include "buffer/chunk.h"
#include "gtest/gtest.h"

namespace replay {

// Reaches into a stack's pages, to break them on purpose.
struct ChunkStackBreaker {
  template <typename Stack>
  static auto& Pages(Stack& s) {
    return s.pages_;
  }
  template <typename Stack>
  static std::size_t& Size(Stack& s) {
    return s.size_;
  }
};

namespace {

using State = BufferState<NullObserver>;
using Breaker = ChunkStackBreaker;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Bytes for views. The check reads chunks' sizes and addresses, never their
// bytes, so a view may claim more bytes than these.
constexpr char kBytes[] = "abcdefgh";

Chunk ViewOf(std::int32_t size) { return Chunk{kBytes, size, false}; }

// `make` builds the stacks, the cursor and the gap; the point is then
// placed for them, and `movePoint`, when given, moves it on its own. The
// state's stacks are paged as `layout` says.
struct InvariantCase {
  const char* name;
  std::function<void(State&)> make;
  std::string problem;  // what CheckInvariants returns
  std::function<void(State&)> movePoint = nullptr;
  StackLayout layout = {};
};

// Pages of four chunks.
constexpr StackLayout kPagesOfFour{4, 1};

// Nine views on `right`, in pages of four: the bottom two pages full, one
// chunk on the top page. In document order the top page holds 900 bytes
// and each page below it 600, 800, 700 and 600, no two of which fit
// together.
void NineOnRight(State& s) {
  constexpr std::int32_t kSizes[] = {600, 700, 800, 600, 600, 700, 800, 600,
                                     900};
  for (std::int32_t size : kSizes) s.right.Push(ViewOf(size));
}

TEST(BufferStateTest, EachBrokenInvariantIsReportedUnderItsNumber) {
  const InvariantCase cases[] = {
      {"a state that keeps them all",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.left.Push(ViewOf(3));
         s.right.Push(ViewOf(0));
         s.cursor = 9;
       },
       ""},
      {"a cursor that is not the length of left",
       [](State& s) {
         s.left.Push(ViewOf(3));
         s.cursor = 2;
       },
       "invariant 1: cursor 2 but left holds 3 bytes"},
      {"a document one byte too long",
       [](State& s) {
         s.left.Push(ViewOf(kMax));
         s.cursor = kMax;
         s.right.Push(ViewOf(1));
       },
       "invariant 2: document longer than 2^31 - 1 bytes"},
      {"a view of negative length", [](State& s) { s.right.Push(ViewOf(-1)); },
       "invariant 3: view of -1 bytes"},
      {"an empty built chunk",
       [](State& s) {
         Chunk c = s.store.Build("ab");
         c.size = 0;
         s.right.Push(c);
       },
       "invariant 3: built chunk of 0 bytes"},
      {"a built chunk over the merge limit",
       [](State& s) {
         Chunk c = s.store.Build("ab");
         c.size = State::kMergeLimit + 1;
         s.right.Push(c);
       },
       "invariant 3: built chunk of 1025 bytes"},
      {"an open gap with left empty",
       [](State& s) {
         s.gap = ChunkGap{1, 4};
       },
       "invariant 4: a gap with no chunk to hold it"},
      {"an open gap in a view",
       [](State& s) {
         s.left.Push(ViewOf(6));
         s.cursor = 6;
         s.gap = ChunkGap{2, 3};
       },
       "invariant 4: a gap at 2 of 3 bytes in a view of 6 bytes"},
      {"an open gap at the start of its chunk",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
         s.gap = ChunkGap{0, 3};
       },
       "invariant 4: a gap at 0 of 3 bytes in a built chunk of 6 bytes"},
      {"an open gap at the end of its chunk",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
         s.gap = ChunkGap{6, 3};
       },
       "invariant 4: a gap at 6 of 3 bytes in a built chunk of 6 bytes"},
      {"a gap that runs past the block",
       [](State& s) {
         // Built centred: its bytes end 1021 bytes before the block's end.
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
         s.gap = ChunkGap{2, 1022};
       },
       "invariant 5: built chunk of 6 bytes and a gap of 1022 runs past its "
       "block"},
      {"a gap that just fits the block",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
         s.gap = ChunkGap{2, 1021};
       },
       ""},
      {"bytes that run past the block",
       [](State& s) {
         Chunk c = s.store.Build("abcdef");
         c.data += State::Store::RoomAfter(c) + 1;
         s.right.Push(c);
       },
       "invariant 5: built chunk of 6 bytes and a gap of 0 runs past its "
       "block"},
      {"a block that no chunk holds",
       [](State& s) { [[maybe_unused]] const Chunk c = s.store.Build("ab"); },
       "invariant 6: 0 built chunks but 1 blocks in use"},
      {"two chunks in one block",
       [](State& s) {
         const Chunk c = s.store.Build("ab");
         s.right.Push(c);
         s.right.Push(c);
       },
       "invariant 6: 2 built chunks but 1 blocks in use"},
      {"a point one byte after where it belongs",
       [](State& s) {
         // Built centred: 1021 bytes of room after it, 1018 under the merge
         // limit.
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
       },
       "invariant 7: typing point at 7 on the left with room for 1018 bytes "
       "and backspaces from 2147483647, but placed at 6 on the left with room "
       "for 1018 bytes and backspaces from 2147483647",
       [](State& s) { ++s.point.pos; }},
      {"a point that backspaces into the chunk below",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.right.Push(ViewOf(2));
         s.cursor = 6;
       },
       "invariant 7: typing point at 6 on the left with room for 1018 bytes "
       "and backspaces from 0, but placed at 6 on the left with room for "
       "1018 bytes and backspaces from 1",
       [](State& s) { s.point.backspaceFloor = 0; }},
      {"bytes typed at the point counted in the gap",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
         s.gap = ChunkGap{2, 10};
       },
       "",
       [](State& s) {
         // Three bytes typed at the point: the gap's figures still say 2
         // and 10, the point and the chunk have moved on.
         s.point.at += 3;
         s.point.pos += 3;
         s.left.Top().size += 3;
         s.cursor += 3;
       }},
      {"a point whose position typing did not move on",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.cursor = 6;
         s.gap = ChunkGap{2, 10};
       },
       "invariant 7: typing point at 2 on the left with room for 6 bytes and "
       "backspaces from 2147483647, but placed at 5 on the left with room for "
       "6 bytes and backspaces from 2147483647",
       [](State& s) { s.point.at += 3; }},
      {"a point after the top of right, where the last join left it",
       [](State& s) {
         s.left.Push(s.store.Build("abc"));
         s.right.Push(s.store.Build("defg"));
         s.cursor = 3;
         s.placeAtNextEnd = true;
       },
       "", nullptr},
      {"a point after the top of right one byte on",
       [](State& s) {
         s.left.Push(s.store.Build("abc"));
         s.right.Push(s.store.Build("defg"));
         s.cursor = 3;
         s.placeAtNextEnd = true;
       },
       "invariant 7: typing point at 8 on the right with room for 1020 bytes "
       "and backspaces from 2147483647, but placed at 7 on the right with "
       "room for 1020 bytes and backspaces from 2147483647",
       [](State& s) { ++s.point.pos; }},
      {"a point on the right while the gap of the left is open",
       [](State& s) {
         s.left.Push(s.store.Build("abcdef"));
         s.right.Push(s.store.Build("zz"));
         s.cursor = 6;
         s.gap = ChunkGap{2, 10};
       },
       "invariant 7: typing point at 2 on the right with room for 9 bytes "
       "and backspaces from 2147483647, but placed at 2 on the left with "
       "room for 9 bytes and backspaces from 2147483647",
       [](State& s) { s.point.cursorMask = TypingPoint::kOnRight; }},
      {"pages that keep them all", NineOnRight, "", nullptr, kPagesOfFour},
      {"a page below the top that holds no chunk",
       [](State& s) {
         NineOnRight(s);
         auto& page = Breaker::Pages(s.right)[0];
         page.hi = page.lo;
       },
       "invariant 8: right page 0 is empty", nullptr, kPagesOfFour},
      {"a page that uses slots past its last",
       [](State& s) {
         NineOnRight(s);
         ++Breaker::Pages(s.right)[0].hi;
       },
       "invariant 8: right page 0 uses slots 1 to 6 of 1 to 5", nullptr,
       kPagesOfFour},
      {"two pages below the top that fit in one",
       [](State& s) {
         NineOnRight(s);
         Breaker::Pages(s.right)[0].lo += 2;
         Breaker::Pages(s.right)[1].lo += 2;
       },
       "invariant 8: right page 0 holds 2 chunks and the next 2, which fit "
       "in one page",
       nullptr, kPagesOfFour},
      {"a stack that counts a chunk its pages do not hold",
       [](State& s) {
         NineOnRight(s);
         ++Breaker::Size(s.right);
       },
       "invariant 8: right 10 chunks counted but 9 in the pages", nullptr,
       kPagesOfFour},
      {"a chunk below the top edited where it lies",
       [](State& s) {
         NineOnRight(s);
         // The last chunk of the document, at the bottom of right.
         auto& page = Breaker::Pages(s.right)[0];
         page.page->slots[page.hi - 1].size = 100;
       },
       "invariant 9: right page 0 keeps 2700 bytes, 0 joinable pairs and end "
       "chunks of 600 and 600 bytes, but holds 2200, 1, 600 and 100",
       nullptr, kPagesOfFour},
      {"two chunks below the top swapped",
       [](State& s) {
         NineOnRight(s);
         // 700 and 800, inside page 1: its bytes, pairs and ends stay.
         auto& page = Breaker::Pages(s.right)[1];
         std::swap(page.page->slots[page.lo + 1], page.page->slots[page.lo + 2]);
       },
       "invariant 10: right page 1 has running figures that disagree with "
       "slot 2",
       nullptr, kPagesOfFour},
      {"a page below the top whose slots are not counted",
       [](State& s) {
         NineOnRight(s);
         auto& page = Breaker::Pages(s.right)[0];
         page.ch = page.cl;
       },
       "invariant 10: right page 0 below the top is not counted", nullptr,
       kPagesOfFour},
  };
  for (const InvariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    State state(c.layout);
    c.make(state);
    state.PlacePoint();
    if (c.movePoint) c.movePoint(state);
    EXPECT_EQ(state.CheckInvariants(), c.problem);
  }
}

}  // namespace
}  // namespace replay
