// BufferState::CheckInvariants against states broken on purpose, one
// invariant at a time: each is reported under its number, with the exact
// message, and a state that keeps them all passes.
#include "buffer/buffer_state.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "buffer/buffer_observer.h"
#include "buffer/chunk.h"
#include "gtest/gtest.h"

namespace replay {
namespace {

using State = BufferState<NullObserver>;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Bytes for views. The check reads chunks' sizes and addresses, never their
// bytes, so a view may claim more bytes than these.
constexpr char kBytes[] = "abcdefgh";

Chunk ViewOf(std::int32_t size) { return Chunk{kBytes, size, false}; }

struct InvariantCase {
  const char* name;
  std::function<void(State&)> make;
  std::string problem;  // what CheckInvariants returns
};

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
  };
  for (const InvariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    c.make(state);
    EXPECT_EQ(state.CheckInvariants(), c.problem);
  }
}

}  // namespace
}  // namespace replay
