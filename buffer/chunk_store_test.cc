#include "buffer/chunk_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer_observer.h"
#include "buffer/chunk.h"
#include "buffer/counting_observer.h"
#include "buffer/masked_move.h"
#include "failure/failure.h"
#include "failure/testing/child_process.h"
#include "gtest/gtest.h"

namespace replay {
namespace {

using Store = ChunkStore<NullObserver>;

constexpr std::string_view kText = "abcdef";  // 6 bytes

enum class Slice { kPrefix, kSuffix, kCut, kCutBorrowing };

// The bytes a slice of a chunk of kText keeps, in document order, with a
// borrowed piece put back in its place.
std::string Slicing(Store& store, Chunk c, Slice slice, std::int32_t a,
                    std::int32_t b) {
  switch (slice) {
    case Slice::kPrefix:
      return std::string(store.Prefix(c, a).view());
    case Slice::kSuffix:
      return std::string(store.Suffix(c, a).view());
    case Slice::kCut: {
      auto [prefix, suffix] = store.Cut(c, a, b, Store::Keep::kLarger);
      return std::string(prefix.view()) + std::string(suffix.view());
    }
    case Slice::kCutBorrowing: {
      const Store::CutPieces pieces = store.CutBorrowing(c, a, b);
      const std::string_view prefix =
          pieces.borrowed == Store::Borrowed::kPrefix ? pieces.borrowedBytes
                                                      : pieces.prefix.view();
      const std::string_view suffix =
          pieces.borrowed == Store::Borrowed::kSuffix ? pieces.borrowedBytes
                                                      : pieces.suffix.view();
      return std::string(prefix) + std::string(suffix);
    }
  }
  return {};
}

struct SliceCase {
  const char* name;
  Slice slice;
  std::int32_t a;  // k, or the end of the cut's prefix
  std::int32_t b;  // the start of the cut's suffix
  // What kText keeps; none when the slice lies outside the chunk.
  std::optional<std::string> kept;
};

// Slices at and just past each bound, on a chunk built in a block and on a
// view: a slice outside the chunk raises Subscript, one at its ends keeps
// exactly the bytes a plain string keeps.
TEST(ChunkStoreTest, SlicesOutsideTheChunkRaiseSubscript) {
  const SliceCase cases[] = {
      {"prefix of none", Slice::kPrefix, 0, 0, ""},
      {"prefix of all", Slice::kPrefix, 6, 0, "abcdef"},
      {"prefix of -1", Slice::kPrefix, -1, 0, std::nullopt},
      {"prefix past the end", Slice::kPrefix, 7, 0, std::nullopt},
      {"suffix of all", Slice::kSuffix, 0, 0, "abcdef"},
      {"suffix from the end", Slice::kSuffix, 6, 0, ""},
      {"suffix from -1", Slice::kSuffix, -1, 0, std::nullopt},
      {"suffix from past the end", Slice::kSuffix, 7, 0, std::nullopt},
  };
  const SliceCase cutCases[] = {
      {"cut inside", Slice::kCut, 2, 3, "abdef"},
      {"cut of everything", Slice::kCut, 0, 6, ""},
      {"cut of nothing at the end", Slice::kCut, 6, 6, "abcdef"},
      {"cut of nothing at the start", Slice::kCut, 0, 0, "abcdef"},
      {"cut with a prefix of -1", Slice::kCut, -1, 3, std::nullopt},
      {"cut whose prefix ends after its suffix starts", Slice::kCut, 4, 3,
       std::nullopt},
      {"cut whose suffix starts past the end", Slice::kCut, 3, 7, std::nullopt},
      {"cut whose suffix starts at -1", Slice::kCut, -1, -1, std::nullopt},
  };
  std::vector<SliceCase> all(std::begin(cases), std::end(cases));
  for (SliceCase c : cutCases) {
    all.push_back(c);
    c.slice = Slice::kCutBorrowing;
    all.push_back(c);
  }
  for (const bool built : {true, false}) {
    for (const SliceCase& c : all) {
      SCOPED_TRACE(std::string(c.name) +
                   (c.slice == Slice::kCutBorrowing ? ", borrowing" : "") +
                   (built ? ", built chunk" : ", view"));
      NullObserver observer;
      Store store(observer);
      const Chunk chunk = built ? store.Build(kText) : Store::View(kText);
      if (c.kept) {
        EXPECT_EQ(Slicing(store, chunk, c.slice, c.a, c.b), *c.kept);
        continue;
      }
      try {
        Slicing(store, chunk, c.slice, c.a, c.b);
        ADD_FAILURE() << "no failure raised";
      } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), Failure::Kind::kSubscript);
      }
    }
  }
}

// A store whose merge limit is 16 bytes, so blocks of 32: small enough to
// place a chunk anywhere in its block by hand.
using SmallStore = ChunkStore<CountingObserver, 16>;

// How a side of a join is made.
enum class Side {
  kEmpty,         // no bytes
  kView,          // a view of the text
  kCentred,       // built, centred in a block of its own, as Build leaves it
  kAtBlockEnd,    // built, its bytes ending 2 bytes before its block's end
  kAtBlockStart,  // built, its bytes starting 2 bytes after its block's start
};

// A chunk of text made as `side` says. The text is at most 13 bytes.
Chunk MakeSide(SmallStore& store, Side side, std::string_view text) {
  const std::string fill(13 - text.size(), '.');
  switch (side) {
    case Side::kEmpty:
      return Chunk{};
    case Side::kView:
      return SmallStore::View(text);
    case Side::kCentred:
      return store.Build(text);
    case Side::kAtBlockEnd: {
      // Two bytes centred in the block end at byte 17; 13 appended, at 30.
      const Chunk c = store.Append(store.Build(".."), fill + std::string(text));
      return store.Suffix(c, c.size - static_cast<std::int32_t>(text.size()));
    }
    case Side::kAtBlockStart: {
      // Two bytes centred in the block start at byte 15; 13 prepended, at 2.
      const Chunk c =
          store.Prepend(std::string(text) + fill, store.Build(".."));
      return store.Prefix(c, static_cast<std::int32_t>(text.size()));
    }
  }
  return {};
}

// Where the result of a join lies.
enum class Where {
  kBackItself,
  kFrontItself,
  kFrontsBlock,
  kBacksBlock,
  kNewBlock
};

struct JoinCase {
  const char* name;
  Side front;
  std::string_view frontText;
  Side back;
  std::string_view backText;
  Where where;
  std::int32_t roomBefore;   // the result's free bytes before it, if built
  std::int64_t copied;       // bytes the join copies
  std::int64_t blocksInUse;  // after the join
};

// Every way Join can go: a side that is empty gives the other side itself;
// otherwise the join appends in the front's block or prepends in the back's,
// whichever has room and copies less (the front's when both copy as much);
// with no room at either end it rebuilds, centred, in the block of a built
// side, the front's first; two views are copied into a new block. A built
// side that is not the result gives its block back.
TEST(ChunkStoreTest, JoinOutcomes) {
  const JoinCase cases[] = {
      {"an empty front gives the back itself", Side::kEmpty, "", Side::kView,
       "wxyz", Where::kBackItself, 0, 0, 0},
      {"an empty back gives the front itself", Side::kCentred, "abcd",
       Side::kEmpty, "", Where::kFrontItself, 0, 0, 1},
      {"a view appended in the front's block", Side::kCentred, "abcd",
       Side::kView, "xyz", Where::kFrontsBlock, 14, 3, 1},
      {"a smaller built back appended", Side::kCentred, "abcd", Side::kCentred,
       "xy", Where::kFrontsBlock, 14, 2, 1},
      {"a built back as long as the front appended", Side::kCentred, "abcd",
       Side::kCentred, "wxyz", Where::kFrontsBlock, 14, 4, 1},
      {"a view prepended in the back's block", Side::kView, "ab",
       Side::kCentred, "wxyz", Where::kBacksBlock, 12, 2, 1},
      {"a smaller built front prepended", Side::kCentred, "ab", Side::kCentred,
       "wxyz", Where::kBacksBlock, 12, 2, 1},
      {"prepended when the front has no room after it", Side::kAtBlockEnd,
       "abcd", Side::kCentred, "wxyz", Where::kBacksBlock, 10, 4, 1},
      {"appended when the back has no room before it", Side::kCentred, "abc",
       Side::kAtBlockStart, "wxyz", Where::kFrontsBlock, 14, 4, 1},
      {"rebuilt in the front's block, with a view", Side::kAtBlockEnd, "abcd",
       Side::kView, "wxyz", Where::kFrontsBlock, 12, 8, 1},
      {"rebuilt in the front's block, with no room in either",
       Side::kAtBlockEnd, "abcd", Side::kAtBlockStart, "wxyz",
       Where::kFrontsBlock, 12, 8, 1},
      {"rebuilt in the back's block, with a view", Side::kView, "abcd",
       Side::kAtBlockStart, "wxyz", Where::kBacksBlock, 12, 8, 1},
      {"two views copied into a new block", Side::kView, "ab", Side::kView,
       "cd", Where::kNewBlock, 14, 4, 1},
      {"two views up to the merge limit", Side::kView, "abcdefgh", Side::kView,
       "ijklmnop", Where::kNewBlock, 8, 16, 1},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    CountingObserver observer;
    SmallStore store(observer);
    const Chunk front = MakeSide(store, c.front, c.frontText);
    const Chunk back = MakeSide(store, c.back, c.backText);
    const std::int64_t copiedBefore = observer.bytesCopied;
    const Chunk joined = store.Join(front, back);
    EXPECT_EQ(joined.view(),
              std::string(c.frontText) + std::string(c.backText));
    EXPECT_EQ(observer.bytesCopied - copiedBefore, c.copied);
    EXPECT_EQ(observer.blocksInUse, c.blocksInUse);
    EXPECT_EQ(store.CountBlocksInUse(), c.blocksInUse);
    switch (c.where) {
      case Where::kBackItself:
        EXPECT_EQ(joined.data, back.data);
        EXPECT_EQ(joined.built, back.built);
        break;
      case Where::kFrontItself:
        EXPECT_EQ(joined.data, front.data);
        EXPECT_EQ(joined.built, front.built);
        break;
      case Where::kFrontsBlock:
        ASSERT_TRUE(joined.built);
        EXPECT_EQ(SmallStore::BlockOf(joined), SmallStore::BlockOf(front));
        EXPECT_EQ(SmallStore::RoomBefore(joined), c.roomBefore);
        break;
      case Where::kBacksBlock:
        ASSERT_TRUE(joined.built);
        EXPECT_EQ(SmallStore::BlockOf(joined), SmallStore::BlockOf(back));
        EXPECT_EQ(SmallStore::RoomBefore(joined), c.roomBefore);
        break;
      case Where::kNewBlock:
        ASSERT_TRUE(joined.built);
        EXPECT_FALSE(front.built || back.built);
        EXPECT_EQ(SmallStore::RoomBefore(joined), c.roomBefore);
        break;
    }
  }
}

// Every short move, the masked one and MoveBytes with whichever move this
// processor takes, against memmove: each length up to 72 between ranges at
// every distance up to 80 bytes apart either way, overlapping or not, with
// every byte outside the destination left as it was.
TEST(ChunkStoreTest, ShortMovesAreMemmoves) {
  struct Mover {
    const char* name;
    bool runs;
    void (*move)(char* to, const char* from, std::int32_t n);
  };
  const Mover movers[] = {
      {"MaskedMove", ProcessorHasMaskedMove(),
       [](char* to, const char* from, std::int32_t n) {
         if (n <= kMaskedMoveBytes) {
           MaskedMove(to, from, n);
         } else {
           std::memmove(to, from, static_cast<std::size_t>(n));
         }
       }},
      {"MoveBytes", true,
       [](char* to, const char* from, std::int32_t n) {
         NullObserver observer;
         Store(observer).MoveBytes(to, from, n);
       }},
  };
  constexpr int kMargin = 96;
  constexpr int kFarthest = 80;
  for (const Mover& mover : movers) {
    if (!mover.runs) continue;
    SCOPED_TRACE(mover.name);
    for (std::int32_t n = 0; n <= 72; ++n) {
      for (int distance = -kFarthest; distance <= kFarthest; ++distance) {
        std::array<char, 2 * kMargin + 72 + 2 * kFarthest> moved{};
        for (std::size_t i = 0; i < moved.size(); ++i) {
          moved[i] = static_cast<char>('A' + i % 53);
        }
        std::array<char, moved.size()> expected = moved;
        char* from = moved.data() + kMargin + kFarthest;
        std::memmove(expected.data() + kMargin + kFarthest + distance,
                     expected.data() + kMargin + kFarthest,
                     static_cast<std::size_t>(n));
        mover.move(from + distance, from, n);
        ASSERT_EQ(std::string_view(moved.data(), moved.size()),
                  std::string_view(expected.data(), expected.size()))
            << n << " bytes moved by " << distance;
      }
    }
  }
}

// A masked move reads and writes nothing past its bytes: ranges that end
// where the mapping ends are moved without a fault.
TEST(ChunkStoreTest, AMaskedMoveStopsAtItsLastByte) {
  if (!ProcessorHasMaskedMove()) {
    GTEST_SKIP() << "this processor has no masked move";
  }
  const long page = sysconf(_SC_PAGESIZE);
  void* mapped =
      mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  ASSERT_EQ(mprotect(bytes + page, static_cast<std::size_t>(page), PROT_NONE),
            0);
  char* end = bytes + page;
  for (std::int32_t n = 1; n <= kMaskedMoveBytes; ++n) {
    std::memset(bytes, 'x', static_cast<std::size_t>(page));
    std::memcpy(end - n, std::string(static_cast<std::size_t>(n), 'y').data(),
                static_cast<std::size_t>(n));
    MaskedMove(bytes, end - n, n);        // read up to the end
    MaskedMove(end - n, bytes + 128, n);  // written up to the end
    EXPECT_EQ(std::string_view(bytes, static_cast<std::size_t>(n)),
              std::string(static_cast<std::size_t>(n), 'y'));
    EXPECT_EQ(std::string_view(end - n, static_cast<std::size_t>(n)),
              std::string(static_cast<std::size_t>(n), 'x'));
  }
  munmap(mapped, static_cast<std::size_t>(2 * page));
}

// A slab that finds no memory is handled as operator new would handle it:
// the new-handler may end the process, or make room and have the slab taken
// again; with no handler the pool raises std::bad_alloc.
TEST(ChunkStoreTest, ASlabThatFindsNoMemoryGoesToTheNewHandler) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports a shortage itself";
#endif
  enum class Handler { kNone, kEndsTheProcess, kMakesRoom };
  struct Case {
    const char* name;
    Handler handler;
    int status;  // of the child
    const char* report;
  };
  const Case cases[] = {
      {"no handler", Handler::kNone, 3, "std::bad_alloc"},
      {"a handler that ends the process", Handler::kEndsTheProcess, 4, ""},
      {"a handler that makes room", Handler::kMakesRoom, 0, "abcd"},
  };
  // Room the handler that makes room gives back, taken before the shortage.
  static void* room = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ChildOutcome ended = testing::RunInChild([&c](int fd) {
      switch (c.handler) {
        case Handler::kNone:
          break;
        case Handler::kEndsTheProcess:
          std::set_new_handler([] { std::_Exit(4); });
          break;
        case Handler::kMakesRoom:
          room = std::malloc(std::size_t{1} << 20);
          std::set_new_handler([] {
            std::free(room);
            std::set_new_handler(nullptr);
          });
          break;
      }
      NullObserver observer;
      Store store(observer);
      testing::ExhaustMemory();
      try {
        // Two views joined: the first block built, so the first slab.
        const Chunk joined = store.Join(Store::View("ab"), Store::View("cd"));
        [[maybe_unused]] const ssize_t n = write(fd, joined.data, joined.size);
      } catch (const std::bad_alloc&) {
        [[maybe_unused]] const ssize_t n = write(fd, "std::bad_alloc", 14);
        std::_Exit(3);
      }
    });
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.report, c.report);
  }
}

}  // namespace
}  // namespace replay
