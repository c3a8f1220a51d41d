#include "buffer/chunk_store.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer_observer.h"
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
