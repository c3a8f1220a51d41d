// ChunkStack is one of the two stacks of a ChunkBuffer: the chunks before
// the cursor (Side::kLeft, whose top is its last chunk in document order) or
// those after it (Side::kRight, whose top is its first). The buffer edits a
// stack only at its top: it reads, pushes and pops the top, and reads the
// chunk below it; a seek moves runs of chunks from one top to the other.
//
// The chunks lie in pages (chunk_page.h), each in document order. The top
// page is the one pushed on and popped from; the others stay as they are
// until a seek takes them, and their entries keep their figures. A seek
// asks PlainRun how many chunks, from the top down, it would carry across
// one at a time without joining any two, and MoveTop puts them on the other
// stack: whole pages by their entries, the rest by copying handles.
// PlainRun passes a page by its figures, and finds where a run ends inside
// a page by a binary search over its counted slots; every slot of the top
// page but the top itself may stay counted, and Pop keeps the top out of
// them, as the buffer edits the top where it lies.
//
// Two neighbouring pages neither of which is the top hold more than one
// page's worth of chunks between them, so that pages are on average at
// least half full.
//
// The stack owns its pages and holds chunk handles by value, not the chunks'
// bytes: a built chunk's block belongs to the ChunkStore and is released
// through it by whoever pops the chunk for good.
//
// This header holds the stack and the keeping of its pages; the runs, and
// the checks of the pages, are in chunk_stack_runs.h, which every user of
// PlainRun, MoveTop, Pages or the checks includes.
#ifndef REPLAY_BUFFER_CHUNK_STACK_H_
#define REPLAY_BUFFER_CHUNK_STACK_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "buffer/chunk.h"
#include "buffer/chunk_page.h"

namespace replay {

enum class Side { kLeft, kRight };

// How a buffer lays out its stacks and moves chunks across: the chunks a
// page holds (2 to kPageChunks), how many chunks a seek moves one at a
// time before it carries runs of them across at once, and how many chunks
// under the top of a stack a run reads one by one before it counts the
// rest of the stack's top page (at least 1). With kNeverCarry every seek
// moves one chunk at a time, which tests use as a reference: both ways
// leave the same chunks. The programs use the defaults, which read the
// short runs of typing whole, as that costs less than counting them; tests
// use small pages, so that short documents fill many of them, and read
// fewer chunks first, so that runs count their top pages.
inline constexpr std::uint32_t kNeverCarry =
    std::numeric_limits<std::uint32_t>::max();
// Two words, so that it is passed in registers: a larger one goes through
// memory, and the replay loop of a caller that builds a buffer with it then
// keeps a frame pointer and one register fewer.
struct StackLayout {
  std::size_t pageChunks = kPageChunks;
  std::uint32_t carryAfter = 1;
  std::uint32_t readFirst = 64;
};

template <Side kSide, std::int32_t MergeLimit>
class ChunkStack {
 public:
  using Page = ChunkPage<MergeLimit>;
  using Ref = PageRef<MergeLimit>;

  // As StackLayout says of both.
  // REQUIRES: 2 <= pageChunks <= kPageChunks; readFirst >= 1
  explicit ChunkStack(std::size_t pageChunks = kPageChunks,
                      std::size_t readFirst = StackLayout{}.readFirst)
      : pageChunks_(pageChunks),
        end_(Page::kBegin + static_cast<std::int32_t>(pageChunks)),
        readFirst_(static_cast<std::ptrdiff_t>(
            std::min<std::size_t>(readFirst, kPageChunks))) {
    assert(pageChunks >= 2 && pageChunks <= kPageChunks && readFirst >= 1);
    pages_.push_back(Ref{NewPage()});
    MakeTopEmpty();
  }
  ~ChunkStack() {
    for (const Ref& ref : pages_) delete ref.page;
    while (spares_ != nullptr)
      delete std::exchange(spares_, NextSpare(spares_));
  }
  ChunkStack(const ChunkStack&) = delete;
  ChunkStack& operator=(const ChunkStack&) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // REQUIRES: !empty()
  Chunk& Top() {
    assert(!empty());
    return *top_;
  }
  const Chunk& Top() const {
    assert(!empty());
    return *top_;
  }
  // The chunk just below the top, or null when the top is the only chunk.
  // REQUIRES: !empty()
  const Chunk* BelowTop() const;

  // Removes the top and hands it to the caller, who then owns it.
  // REQUIRES: !empty()
  [[nodiscard, gnu::always_inline]] Chunk Pop() {
    assert(!empty());
    const Chunk c = *top_;
    --size_;
    if (top_ == last_) [[unlikely]] {
      LeaveTopPage();
    } else if constexpr (kLeft) {
      --top_;
      near_ = std::min(near_, top_);
    } else {
      ++top_;
      near_ = std::max(near_, top_ + 1);
    }
    return c;
  }
  // A plain push: no merge test. The stack owns c from now on.
  [[gnu::always_inline]] void Push(Chunk c) {
    if (top_ == limit_) [[unlikely]] {
      MakeRoom();
    }
    top_ = kLeft ? top_ + 1 : top_ - 1;
    *top_ = c;
    ++size_;
  }

  // Puts c just below the top, as popping the top, pushing c and pushing
  // the top back would, but moving only the top: the chunk below keeps its
  // slot, and its counts.
  // REQUIRES: !empty()
  void PutBelowTop(Chunk c) {
    assert(!empty());
    if (top_ == limit_) [[unlikely]] {
      PutBelowTopMakingRoom(c);
      return;
    }
    Chunk* above = kLeft ? top_ + 1 : top_ - 1;
    *above = *top_;
    *top_ = c;
    top_ = above;
    ++size_;
  }

  // Calls f(const Chunk&) for every chunk, in document order.
  template <typename F>
  void ForEachInDocumentOrder(F&& f) const;

  // The chunks a seek would carry across one at a time, from the top down,
  // with no join: the longest run whose first chunk does not fit with
  // `neighbour` (the size of the chunk it would be pushed onto), no two
  // neighbours of which fit together, and which holds at most `budget`
  // bytes. Of its chunks, `pageChunks` fill `pages` whole pages below the
  // top page. PlainRun, MoveTop and the slow halves of Push and Pop stay
  // out of line: the general path is compiled flattened (flatten.h), and
  // each of its seeks would otherwise carry a copy of them.
  struct Run {
    std::size_t chunks = 0;
    std::int64_t bytes = 0;
    std::size_t pages = 0;
    std::size_t pageChunks = 0;
  };
  [[gnu::noinline]] Run PlainRun(std::int32_t neighbour, std::int64_t budget);

  // Moves the chunks of `run`, PlainRun's last answer, onto the top of
  // `to`, the other stack, in document order, with plain pushes.
  template <Side kTo>
  [[gnu::noinline]] void MoveTop(const Run& run,
                                 ChunkStack<kTo, MergeLimit>& to);

  // The pages in document order, for checks.
  std::vector<PageFigures> Pages() const;

  // The checks of the pages, each of which returns what is wrong or an
  // empty string. CheckLayout: every page holds its chunks inside its slots,
  // none but the top page of an empty stack is empty, no two neighbouring
  // pages below the top would fit in one, and the pages hold size()
  // chunks. CheckKeptFigures: every page below the top keeps the bytes, the
  // joinable pairs and the end chunks' sizes of the chunks it holds.
  // CheckCountedSlots: the running figures of every page's counted slots
  // are those of their chunks, and the top is not among them. Each recounts
  // from the chunks themselves.
  std::string CheckLayout() const;
  std::string CheckKeptFigures() const;
  std::string CheckCountedSlots() const;

 private:
  template <Side, std::int32_t>
  friend class ChunkStack;
  // Breaks the pages on purpose, for the tests of the checks.
  friend struct ChunkStackBreaker;

  static constexpr bool kLeft = kSide == Side::kLeft;

  std::size_t TopPageChunks() const {
    return static_cast<std::size_t>(kLeft ? top_ + 1 - last_
                                          : last_ + 1 - top_);
  }
  // The entry of the top page as it stands.
  Ref TopRef() const;
  // Writes the top page as it stands into its entry.
  void SyncTop() { pages_.back() = TopRef(); }
  // Makes the page of pages_.back() the top page, as its entry says.
  void LoadTop();
  // Makes the top page an empty one.
  void MakeTopEmpty();
  // Push found no room after the top: the chunks of the top page move to
  // its other end, or a new page starts when it is full.
  [[gnu::noinline]] void MakeRoom();
  // PutBelowTop when the top holds the last slot of its page, so that the
  // slot above it is not there: the top popped, c pushed and the top pushed
  // again, which makes the room as Push does.
  [[gnu::noinline]] void PutBelowTopMakingRoom(Chunk c) {
    const Chunk top = Pop();
    Push(c);
    Push(top);
  }
  // The top page is full: its figures are taken, and a new, empty page goes
  // on top of it.
  void StartPage();
  // The top page has just lost its last chunk: the page below becomes the
  // top, or the stack is empty.
  [[gnu::noinline]] void LeaveTopPage();
  // Moves the chunks of the top page to the end of its page that pushes
  // move away from, so that the room for pushes is all in one piece.
  void CompactTop();
  // Puts n chunks, given in document order, on top, with plain pushes.
  void TakeChunks(const Chunk* chunks, std::size_t n);
  // Puts a page of the other stack on top: its chunks go on the top page
  // when they fit there, or the page becomes the top page.
  void TakePage(Ref ref);
  // Joins the top page to the one below it when they fit in one page,
  // before the top page stops being the top or after a seek left it small.
  void Settle();

  Page* NewPage();
  void Spare(Page* page) {
    page->slots[0].data = reinterpret_cast<const char*>(spares_);
    spares_ = page;
  }
  static Page* NextSpare(const Page* page) {
    return reinterpret_cast<Page*>(const_cast<char*>(page->slots[0].data));
  }

  // The members the edits at the top use come first, in one cache line.
  //
  // The top chunk; when the stack is empty, one slot below where the next
  // push goes.
  Chunk* top_ = nullptr;
  std::size_t size_ = 0;
  // The last slot of the top page in the direction of pushes: a push when
  // top_ is there needs room first.
  Chunk* limit_ = nullptr;
  // The slot of the top page nearest to the bottom that is in use, or where
  // the first push onto an empty page goes: the top page holds the slots
  // from last_ to top_.
  Chunk* last_ = nullptr;
  // The end of the top page's counted slots nearest to the top: on the left
  // one past the last of them, on the right the first. The top is never
  // counted: it is the chunk the buffer edits.
  Chunk* near_ = nullptr;
  // Bottom first; back() is the top page, whose entry is brought up to date
  // only when it is read (TopRef).
  std::vector<Ref> pages_;
  // Unused pages, kept for the next one the stack needs, linked through
  // their unused slot 0.
  Page* spares_ = nullptr;
  // The chunks a page holds, and the slot after the last it uses.
  std::size_t pageChunks_;
  std::int32_t end_;
  // How many chunks under the top PlainRun reads one by one before it
  // counts the top page.
  std::ptrdiff_t readFirst_;
};

// ---------------------------------------------------------------------------
// Implementation details follow.

template <Side kSide, std::int32_t MergeLimit>
const Chunk* ChunkStack<kSide, MergeLimit>::BelowTop() const {
  assert(!empty());
  if (top_ != last_) return kLeft ? top_ - 1 : top_ + 1;
  if (pages_.size() == 1) return nullptr;
  const Ref& below = pages_[pages_.size() - 2];
  return below.page->slots + (kLeft ? below.hi - 1 : below.lo);
}

template <Side kSide, std::int32_t MergeLimit>
template <typename F>
void ChunkStack<kSide, MergeLimit>::ForEachInDocumentOrder(
    F&& f) const {
  const std::size_t below = pages_.size() - 1;
  auto page = [&f](const Chunk* lo, const Chunk* hi) {
    for (const Chunk* c = lo; c != hi; ++c) f(*c);
  };
  auto interior = [&page](const Ref& ref) {
    page(ref.page->slots + ref.lo, ref.page->slots + ref.hi);
  };
  if constexpr (kLeft) {
    for (std::size_t i = 0; i < below; ++i) interior(pages_[i]);
    if (size_ > 0) page(last_, top_ + 1);
  } else {
    if (size_ > 0) page(top_, last_ + 1);
    for (std::size_t i = below; i-- > 0;) interior(pages_[i]);
  }
}

template <Side kSide, std::int32_t MergeLimit>
typename ChunkStack<kSide, MergeLimit>::Ref
ChunkStack<kSide, MergeLimit>::TopRef() const {
  Ref ref = pages_.back();
  const Page& page = *ref.page;
  if constexpr (kLeft) {
    ref.lo = page.Index(last_);
    ref.hi = page.Index(top_) + 1;
    ref.ch = page.Index(near_);
  } else {
    ref.lo = page.Index(top_);
    ref.hi = page.Index(last_) + 1;
    ref.cl = page.Index(near_);
  }
  return ref;
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::LoadTop() {
  const Ref& ref = pages_.back();
  assert(ref.lo < ref.hi);
  Chunk* slots = ref.page->slots;
  if constexpr (kLeft) {
    last_ = slots + ref.lo;
    top_ = slots + ref.hi - 1;
    limit_ = ref.page->slots + end_ - 1;
    near_ = slots + std::min(ref.ch, ref.hi - 1);
  } else {
    last_ = slots + ref.hi - 1;
    top_ = slots + ref.lo;
    limit_ = ref.page->slots + Page::kBegin;
    near_ = slots + std::max(ref.cl, ref.lo + 1);
  }
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::MakeTopEmpty() {
  Ref& ref = pages_.back();
  if constexpr (kLeft) {
    last_ = ref.page->slots + Page::kBegin;
    top_ = last_ - 1;
    limit_ = ref.page->slots + end_ - 1;
    near_ = last_;
    ref.cl = Page::kBegin;
  } else {
    last_ = ref.page->slots + end_ - 1;
    top_ = last_ + 1;
    limit_ = ref.page->slots + Page::kBegin;
    near_ = top_;
    ref.ch = end_;
  }
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::MakeRoom() {
  if (TopPageChunks() < pageChunks_) {
    CompactTop();
  } else {
    StartPage();
  }
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::StartPage() {
  assert(TopPageChunks() == pageChunks_);
  SyncTop();
  pages_.back().Seal();
  pages_.push_back(Ref{NewPage()});
  MakeTopEmpty();
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::LeaveTopPage() {
  if (pages_.size() == 1) {
    MakeTopEmpty();
    return;
  }
  Spare(pages_.back().page);
  pages_.pop_back();
  LoadTop();
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::CompactTop() {
  const Ref ref = TopRef();
  Page& page = *ref.page;
  const std::int32_t n = ref.hi - ref.lo;
  const std::int32_t lo = kLeft ? Page::kBegin : end_ - n;
  const std::int32_t shift = lo - ref.lo;
  if (shift == 0) return;
  std::memmove(page.slots + lo, page.slots + ref.lo,
               static_cast<std::size_t>(n) * sizeof(Chunk));
  Ref moved = ref;
  moved.lo += shift;
  moved.hi += shift;
  if (ref.cl < ref.ch) {
    // The running figures move with their slots.
    std::memmove(
        page.sums + ref.cl + shift, page.sums + ref.cl,
        static_cast<std::size_t>(ref.ch - ref.cl + 1) * sizeof(std::int64_t));
    std::memmove(
        page.pairs + ref.cl + 1 + shift, page.pairs + ref.cl + 1,
        static_cast<std::size_t>(ref.ch - ref.cl) * sizeof(std::int32_t));
    moved.cl += shift;
    moved.ch += shift;
  } else {
    moved.cl = moved.ch = moved.lo;
  }
  pages_.back() = moved;
  LoadTop();
}

template <Side kSide, std::int32_t MergeLimit>
typename ChunkStack<kSide, MergeLimit>::Page*
ChunkStack<kSide, MergeLimit>::NewPage() {
  if (spares_ == nullptr) return new Page;
  return std::exchange(spares_, NextSpare(spares_));
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_STACK_H_
