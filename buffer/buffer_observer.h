// The cases a ChunkBuffer takes, and the observer it reports them to.
//
// An edit takes exactly one case. Where its position lies relative to the
// cursor picks the group: A at the cursor, R right of it, L left of it, S
// (deletion only) a range that straddles it. An R or L edit first seeks to
// the chunk c that holds the position, which it pops, and then takes the
// first row of its group whose condition holds, in the order listed below;
// the outcomes R-empty and L-empty are a seek that ran off the end or the
// start of the document, and R-end and L-start an insertion at the end or
// the start of c. Names: tl is the length of the text; P and S are the
// prefix and the suffix of c kept before and after the position (or the
// deleted range); X + Y is the join of X and Y; "pushed" is with the merge
// test (PushLeft, PushRight), "put" without. Each name is defined here,
// once, with its meaning; the general path takes each in one branch
// (insertion.h, deletion.h) and replay-stats reports it under its short
// name.
//
// ChunkBuffer is a template over its observer, and so is its ChunkStore;
// the concept BufferObserver below says what an observer must have. The
// timed programs use NullObserver, whose empty inline members compile
// to nothing, so that the timed build counts nothing; tools that study the
// buffer use CountingObserver (counting_observer.h). An observer only
// watches: it cannot change what the buffer does.
#ifndef REPLAY_BUFFER_BUFFER_OBSERVER_H_
#define REPLAY_BUFFER_BUFFER_OBSERVER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace replay {

// The rows and outcomes of an insertion, in the order they are reported.
enum class InsertCase {
  kA1,               // left is empty: text put on left
  kA2,               // text fits after the top of left: joined to it
  kA3,               // right is empty: text put on left
  kA4,               // text fits before the top of right: joined to it
  kA5,               // neither fits: text put on left
  kREmpty,           // past the end: text put on right, cursor before it
  kREndJoined,       // at the end of c, fits: c + text put on right
  kREndNotJoined,    // at the end of c: text pushed on right, then c put
  kR1,               // inside c, all fits: P + text + S put on left
  kR2,               // P + text fits: put on left; S pushed on right
  kR3,               // text + S fits: P put on left; text + S put on right
  kR4,               // nothing fits: P, then text put on left; S pushed right
  kLEmpty,           // before the start: text put on left
  kLStartJoined,     // at the start of c, fits: text + c put on left
  kLStartNotJoined,  // at the start of c: text, then c put on left
  kL1,               // inside c, all fits: P + text + S put on left
  kL2,               // P + text fits: put on left; S pushed on right
  kL3,               // text + S fits: P pushed on left; text + S put right
  kL4,               // nothing fits: S, text, P put on right; cursor at c
};
inline constexpr std::size_t kInsertCaseCount = 19;

// The cases and rows of a deletion.
enum class DeleteCase {
  kR1,      // starts at the end of c: the rest dropped forward, c pushed
  kR2,      // starts inside c, goes past it: P pushed left, rest dropped
  kR3,      // ends at the end of c: P pushed on left, no remainder
  kR4,      // strictly inside c: P pushed on left, S pushed on right
  kREmpty,  // starts past the end: nothing deleted
  kA,       // starts at the cursor: dropped forward from the top of right
  kS,       // straddles the cursor: dropped forward, then backward
  kL1,      // ends at the start of c: c pushed right, the rest dropped back
  kL2,      // inside c: P pushed on left, S (maybe empty) pushed on right
  kL3,      // from the start of c: S pushed on right
  kL4,      // starts before c: S pushed on right, the rest dropped back
  kLEmpty,  // ends before the start: nothing deleted
};
inline constexpr std::size_t kDeleteCaseCount = 12;

// The branches of the fast paths (fast_paths.h), which do a half of a patch
// in place instead of the general path and still report the row it takes.
// A half that a fast path does goes through one branch, or two when its
// kept prefix is also joined below.
enum class FastPath {
  kTypeAtPoint,       // A2, L1 or R-end joined: the text copied at the point
  kBackspaceAtPoint,  // L2: a backspace that ends at the typing point
  kAppend,            // A2: the text appended to the chunk before the cursor
  kJoinAnew,          // A2: that chunk and the text built anew, joined
  kFillGap,           // L1: the text written into the open gap
  kPlaceGap,          // L1: the gap moved or opened in a built chunk first
  kCopyView,          // L1: a view copied with the text into a new block
  kEmptyRemainder,    // L2: the range ends at the cursor
  kPrependRemainder,  // L2: the rest written before the chunk after it
  kJoinBelow,         // L2: the kept prefix joined with the chunk below
  kCutLeftTop,        // L2: any other, cut and its two pieces pushed
  kTrimNext,          // A: the chunk after the cursor shortened
  kDropNext,          // A: the chunk after the cursor dropped whole
  kPutBelowTop,       // L-start not joined: the text put below that chunk
  kTypeIntoNext,      // R1: the chunk after the cursor moved over, typed into
};
inline constexpr std::size_t kFastPathCount = 15;

// Which edit a seek serves.
enum class Edit { kInsert, kDelete };

// Which way a seek moves chunks: SeekRight moves them from right to left,
// SeekLeft from left to right.
enum class Seek { kRight, kLeft };

// Short names: "A1", "R-end joined", "L-empty", ...
std::string_view InsertCaseName(InsertCase c);
std::string_view DeleteCaseName(DeleteCase c);
// "type at the point", "L1 into the open gap", ...
std::string_view FastPathName(FastPath p);

// The observer of the timed build.
struct NullObserver {
  void OnInsert(InsertCase) {}
  void OnDelete(DeleteCase) {}
  // The fast paths declined the deletion or the insertion of a patch, which
  // the general path then takes.
  void OnGeneralPath(Edit) {}
  // A fast path took this branch.
  void OnFastPath(FastPath) {}
  // One chunk pushed across the cursor by a seek, with the merge test.
  void OnSeekMoved(Edit, Seek) {}
  // A run of `chunks` chunks, none of which joins, carried across the cursor
  // by a seek in one step.
  void OnSeekCarried(Edit, Seek, std::int64_t /*chunks*/) {}
  // A deletion of rows L2 to L4 pushed an empty remainder on the right.
  void OnEmptySuffixPushed() {}
  // The store took a block for a new chunk, or gave one back.
  void OnBlockTaken() {}
  void OnBlockReleased() {}
  // The store copied n bytes into a block (a move inside one included).
  void OnBytesCopied(std::int32_t) {}
};

// What a ChunkBuffer and its ChunkStore require of an observer: every member
// of NullObserver, callable with the arguments it takes there. A type that
// lacks one is refused where the buffer or the store is named.
template <typename O>
concept BufferObserver = requires(O& o, InsertCase insert, DeleteCase del,
                                  FastPath path, Edit edit, Seek seek,
                                  std::int32_t n, std::int64_t chunks) {
  o.OnInsert(insert);
  o.OnDelete(del);
  o.OnGeneralPath(edit);
  o.OnFastPath(path);
  o.OnSeekMoved(edit, seek);
  o.OnSeekCarried(edit, seek, chunks);
  o.OnEmptySuffixPushed();
  o.OnBlockTaken();
  o.OnBlockReleased();
  o.OnBytesCopied(n);
};
static_assert(BufferObserver<NullObserver>);

}  // namespace replay

#endif  // REPLAY_BUFFER_BUFFER_OBSERVER_H_
