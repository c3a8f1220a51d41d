// The cases a ChunkBuffer takes, and the observer it reports them to.
//
// ChunkBuffer is a template over its observer. The timed programs use
// NullObserver, whose empty inline members compile to nothing; tools that
// study the buffer use CountingObserver (counting_observer.h). An observer
// only watches: it cannot change what the buffer does.
#ifndef REPLAY_BUFFER_BUFFER_OBSERVER_H_
#define REPLAY_BUFFER_BUFFER_OBSERVER_H_

#include <concepts>
#include <cstddef>
#include <string_view>

namespace replay {

// The rows and outcomes of an insertion, in the order they are reported.
enum class InsertCase {
  kA1,
  kA2,
  kA3,
  kA4,
  kA5,
  kREmpty,
  kREndJoined,
  kREndNotJoined,
  kR1,
  kR2,
  kR3,
  kR4,
  kLEmpty,
  kLStartJoined,
  kLStartNotJoined,
  kL1,
  kL2,
  kL3,
  kL4,
};
inline constexpr std::size_t kInsertCaseCount = 19;

// The cases and rows of a deletion.
enum class DeleteCase {
  kR1,
  kR2,
  kR3,
  kR4,
  kREmpty,
  kA,
  kS,
  kL1,
  kL2,
  kL3,
  kL4,
  kLEmpty,
};
inline constexpr std::size_t kDeleteCaseCount = 12;

// Which edit a seek serves.
enum class Edit { kInsert, kDelete };

// Which way a seek moves chunks: SeekRight moves them from right to left,
// SeekLeft from left to right.
enum class Seek { kRight, kLeft };

// Short names: "A1", "R-end joined", "L-empty", ...
std::string_view InsertCaseName(InsertCase c);
std::string_view DeleteCaseName(DeleteCase c);

// An observer may declare `static constexpr bool kGeneralPathOnly = true;`
// to make the buffer skip its in-place fast paths and take the general path
// for every edit; tests use it to check that both give the same chunks.
template <typename Observer>
concept GeneralPathOnly = requires {
  { Observer::kGeneralPathOnly } -> std::convertible_to<bool>;
}
&&Observer::kGeneralPathOnly;

// The observer of the timed build.
struct NullObserver {
  void OnInsert(InsertCase) {}
  void OnDelete(DeleteCase) {}
  // One chunk carried across the cursor by a seek.
  void OnSeekMoved(Edit, Seek) {}
  // A deletion of rows L2 to L4 pushed an empty remainder on the right.
  void OnEmptySuffixPushed() {}
};

}  // namespace replay

#endif  // REPLAY_BUFFER_BUFFER_OBSERVER_H_
