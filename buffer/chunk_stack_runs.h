// How runs of chunks pass between the two stacks of a ChunkBuffer, and the
// checks of the stacks' pages: the members of ChunkStack (chunk_stack.h)
// that a seek uses, PlainRun and MoveTop, with what they need, and Pages and
// the three checks of the pages.
//
// PlainRun finds a run from the stack's top down: it reads the first chunks
// under the top one by one, counts the rest of the top page where it is not
// counted, passes every other page whole by its entry's figures while the
// run goes on, and ends the run inside a page by a binary search over the
// page's running figures. MoveTop moves the run: the top page and the whole
// pages under it by their entries, the first of them possibly joining the
// top page there, and the part of the last page it takes by copying the
// smaller of its two parts.
#ifndef REPLAY_BUFFER_CHUNK_STACK_RUNS_H_
#define REPLAY_BUFFER_CHUNK_STACK_RUNS_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "buffer/chunk.h"
#include "buffer/chunk_page.h"
#include "buffer/chunk_stack.h"

namespace replay {

template <Side kSide, std::int32_t MergeLimit>
typename ChunkStack<kSide, MergeLimit>::Run
ChunkStack<kSide, MergeLimit>::PlainRun(std::int32_t neighbour,
                                                       std::int64_t budget) {
  Run run;
  if (size_ == 0 || Page::Fit(neighbour, top_->size) || top_->size > budget) {
    return run;
  }
  run.chunks = 1;
  run.bytes = top_->size;
  std::int64_t previous = top_->size;
  // Takes the counted slots of a page from slot s on, away from the top;
  // false when the run ended in the page.
  auto take = [&](const Page& page, std::int32_t lo, std::int32_t s,
                  std::int32_t hi) {
    if (Page::Fit(previous, page.slots[s].size)) return false;
    const std::int64_t left = budget - run.bytes;
    if constexpr (kLeft) {
      const std::int32_t n = page.RunDown(lo, s, left);
      run.chunks += static_cast<std::size_t>(n);
      run.bytes += page.Bytes(s + 1 - n, s + 1);
      previous = page.slots[lo].size;
      return n == s + 1 - lo;
    } else {
      const std::int32_t n = page.RunUp(s, hi, left);
      run.chunks += static_cast<std::size_t>(n);
      run.bytes += page.Bytes(s, s + n);
      previous = page.slots[hi - 1].size;
      return n == hi - s;
    }
  };
  // The rest of the top page: its first few chunks are read one by one, as
  // most runs end there; the others are counted first where they are not.
  Chunk* next = kLeft ? top_ - 1 : top_ + 1;
  // Up to readFirst_ of them are read, bounded by the end of the page: on
  // the left its first slot in use, on the right its last.
  constexpr std::ptrdiff_t kStep = kLeft ? -1 : 1;
  const std::ptrdiff_t inPage = kLeft ? next - last_ + 1 : last_ - next + 1;
  const Chunk* const stop = next + kStep * std::min(inPage, readFirst_);
  {
    Chunk* c = next;
    std::int64_t bytes = run.bytes;
    for (; c != stop; c += kStep) {
      const std::int32_t size = c->size;
      const std::int64_t total = bytes + size;
      if (Page::Fit(previous, size) || total > budget) break;
      bytes = total;
      previous = size;
    }
    run.chunks += static_cast<std::size_t>((c - next) * kStep);
    run.bytes = bytes;
    if (c != stop) return run;
    next = c;
  }
  if (inPage > readFirst_) {
    Ref& ref = pages_.back();
    Page& page = *ref.page;
    const std::int32_t s = page.Index(next);
    if constexpr (kLeft) {
      std::int32_t ch = page.Index(near_);
      page.Count(ref.cl, ch, page.Index(last_), s + 1);
      near_ = page.slots + ch;
      if (!take(page, page.Index(last_), s, s + 1)) return run;
    } else {
      std::int32_t cl = page.Index(near_);
      page.Count(cl, ref.ch, s, page.Index(last_) + 1);
      near_ = page.slots + cl;
      if (!take(page, s, s, page.Index(last_) + 1)) return run;
    }
  }
  for (std::size_t i = pages_.size() - 1; i-- > 0;) {
    const Ref& ref = pages_[i];
    const std::int32_t first = kLeft ? ref.lastSize : ref.firstSize;
    if (!Page::Fit(previous, first) && ref.joinable == 0 &&
        run.bytes + ref.bytes <= budget) {
      run.chunks += ref.chunks();
      run.bytes += ref.bytes;
      ++run.pages;
      run.pageChunks += ref.chunks();
      previous = kLeft ? ref.firstSize : ref.lastSize;
      continue;
    }
    take(*ref.page, ref.lo, kLeft ? ref.hi - 1 : ref.lo, ref.hi);
    break;
  }
  return run;
}

template <Side kSide, std::int32_t MergeLimit>
template <Side kTo>
void ChunkStack<kSide, MergeLimit>::MoveTop(
    const Run& run, ChunkStack<kTo, MergeLimit>& to) {
  static_assert(kTo != kSide);
  std::size_t n = run.chunks;
  assert(n <= size_);
  if (n == 0) return;
  if (const std::size_t here = TopPageChunks();
      n >= here && pages_.size() > 1) {
    // The top page goes whole, and so do the whole pages below it that the
    // run covers, but for the bottom one, which the stack keeps.
    to.TakePage(TopRef());
    pages_.pop_back();
    n -= here;
    size_ -= here;
    std::size_t whole = run.pages;
    std::size_t wholeChunks = run.pageChunks;
    if (whole == pages_.size()) {
      --whole;
      wholeChunks -= pages_.front().chunks();
    }
    if (whole > 0) {
      // The first may join the top page there.
      const Ref first = pages_.back();
      pages_.pop_back();
      --whole;
      wholeChunks -= first.chunks();
      n -= first.chunks();
      size_ -= first.chunks();
      to.TakePage(first);
    }
    if (whole > 0) {
      // The others were neighbours of pages other than the top here, and
      // are there too: they go in one step, with their figures.
      const auto from = pages_.end() - static_cast<std::ptrdiff_t>(whole);
      const std::size_t chunks = wholeChunks;
      to.Settle();
      to.SyncTop();
      to.pages_.back().Seal();
      to.pages_.insert(to.pages_.end(),
                       std::make_reverse_iterator(pages_.end()),
                       std::make_reverse_iterator(from));
      to.LoadTop();
      to.size_ += chunks;
      pages_.erase(from, pages_.end());
      n -= chunks;
      size_ -= chunks;
    }
    LoadTop();
  }
  if (n > 0) {
    // The rest lies in the top page. It is copied when it fits on the top
    // page there or is the smaller part of this one; otherwise the page
    // goes with it, and the part that stays is copied.
    if (to.TopPageChunks() + n <= pageChunks_ || 2 * n <= TopPageChunks()) {
      to.TakeChunks(kLeft ? top_ + 1 - n : top_, n);
      size_ -= n;
      if constexpr (kLeft) {
        top_ -= n;
        near_ = std::min(near_, top_);
      } else {
        top_ += n;
        near_ = std::max(near_, top_ + 1);
      }
    } else {
      // The part that stays goes to the same slots of a new page, with its
      // running figures.
      const Ref page = TopRef();
      const auto k = static_cast<std::int32_t>(n);
      Ref moving = page;
      Ref staying = page;
      if constexpr (kLeft) {
        moving.lo = staying.hi = page.hi - k;
      } else {
        moving.hi = staying.lo = page.lo + k;
      }
      for (Ref* part : {&moving, &staying}) {
        part->cl = std::max(part->cl, part->lo);
        part->ch = std::min(part->ch, part->hi);
      }
      staying.page = NewPage();
      size_ -= n;
      if (staying.lo == staying.hi) {
        pages_.back() = staying;
        MakeTopEmpty();
      } else {
        staying.page->CopyFrom(*page.page, staying);
        pages_.back() = staying;
        LoadTop();
      }
      to.TakePage(moving);
    }
  }
  Settle();
  to.Settle();
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::TakeChunks(
    const Chunk* chunks, std::size_t n) {
  auto room = [this] {
    return static_cast<std::size_t>(kLeft ? limit_ - top_ : top_ - limit_);
  };
  if (n > room()) CompactTop();
  std::size_t now = n;
  if (n > room()) {
    // Fill the top page; the rest goes on a new page.
    now = room();
    if constexpr (kLeft) {
      std::memcpy(top_ + 1, chunks, now * sizeof(Chunk));
      top_ += now;
      chunks += now;
    } else {
      std::memcpy(top_ - now, chunks + (n - now), now * sizeof(Chunk));
      top_ -= now;
    }
    size_ += now;
    StartPage();
    now = n - now;
  }
  if constexpr (kLeft) {
    std::memcpy(top_ + 1, chunks, now * sizeof(Chunk));
    top_ += now;
  } else {
    std::memcpy(top_ - now, chunks, now * sizeof(Chunk));
    top_ -= now;
  }
  size_ += now;
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::TakePage(Ref ref) {
  const std::size_t n = ref.chunks();
  if (size_ == 0) {
    // The empty top page gives way to the new one.
    Spare(pages_.back().page);
    pages_.back() = ref;
  } else {
    Settle();
    if (TopPageChunks() + n <= pageChunks_) {
      TakeChunks(ref.page->slots + ref.lo, n);
      Spare(ref.page);
      return;
    }
    SyncTop();
    pages_.back().Seal();
    pages_.push_back(ref);
  }
  LoadTop();
  size_ += n;
}

template <Side kSide, std::int32_t MergeLimit>
void ChunkStack<kSide, MergeLimit>::Settle() {
  if (pages_.size() < 2) return;
  const std::size_t n = TopPageChunks();
  if (n + pages_[pages_.size() - 2].chunks() > pageChunks_) return;
  const Ref ref = TopRef();
  pages_.pop_back();
  LoadTop();
  size_ -= n;
  TakeChunks(ref.page->slots + ref.lo, n);
  Spare(ref.page);
}

template <Side kSide, std::int32_t MergeLimit>
std::vector<PageFigures> ChunkStack<kSide, MergeLimit>::Pages()
    const {
  std::vector<PageFigures> out;
  const std::size_t below = pages_.size() - 1;
  auto interior = [](const Ref& ref) {
    return PageFigures{ref.chunks(), false, ref.bytes, ref.joinable};
  };
  const PageFigures top{TopPageChunks(), true, 0, 0};
  if constexpr (kLeft) {
    for (std::size_t i = 0; i < below; ++i) out.push_back(interior(pages_[i]));
    out.push_back(top);
  } else {
    out.push_back(top);
    for (std::size_t i = below; i-- > 0;) out.push_back(interior(pages_[i]));
  }
  return out;
}

template <Side kSide, std::int32_t MergeLimit>
std::string ChunkStack<kSide, MergeLimit>::CheckLayout() const {
  const std::size_t below = pages_.size() - 1;
  if (size_ == 0 && below > 0) {
    return "an empty stack of " + std::to_string(below + 1) + " pages";
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i <= below; ++i) {
    const Ref ref = i == below ? TopRef() : pages_[i];
    const std::string at = "page " + std::to_string(i) + " ";
    total += ref.chunks();
    if (ref.lo < Page::kBegin || ref.hi > end_ || ref.lo > ref.hi) {
      return at + "uses slots " + std::to_string(ref.lo) + " to " +
             std::to_string(ref.hi) + " of " + std::to_string(Page::kBegin) +
             " to " + std::to_string(end_);
    }
    if (ref.lo == ref.hi && size_ > 0) return at + "is empty";
    if (i + 1 < below && ref.chunks() + pages_[i + 1].chunks() <= pageChunks_) {
      return at + "holds " + std::to_string(ref.chunks()) +
             " chunks and the next " + std::to_string(pages_[i + 1].chunks()) +
             ", which fit in one page";
    }
  }
  if (total != size_) {
    return std::to_string(size_) + " chunks counted but " +
           std::to_string(total) + " in the pages";
  }
  return {};
}

template <Side kSide, std::int32_t MergeLimit>
std::string ChunkStack<kSide, MergeLimit>::CheckKeptFigures() const {
  for (std::size_t i = 0; i + 1 < pages_.size(); ++i) {
    const Ref& ref = pages_[i];
    const Page& page = *ref.page;
    std::int64_t bytes = 0;
    std::int32_t joinable = 0;
    for (std::int32_t s = ref.lo; s < ref.hi; ++s) {
      bytes += page.slots[s].size;
      if (s > ref.lo && Page::Fit(page.slots[s - 1].size, page.slots[s].size)) {
        ++joinable;
      }
    }
    const std::int32_t first = page.slots[ref.lo].size;
    const std::int32_t last = page.slots[ref.hi - 1].size;
    if (bytes != ref.bytes || joinable != ref.joinable ||
        first != ref.firstSize || last != ref.lastSize) {
      return "page " + std::to_string(i) + " keeps " +
             std::to_string(ref.bytes) + " bytes, " +
             std::to_string(ref.joinable) + " joinable pairs and end chunks of " +
             std::to_string(ref.firstSize) + " and " +
             std::to_string(ref.lastSize) + " bytes, but holds " +
             std::to_string(bytes) + ", " + std::to_string(joinable) + ", " +
             std::to_string(first) + " and " + std::to_string(last);
    }
  }
  return {};
}

template <Side kSide, std::int32_t MergeLimit>
std::string ChunkStack<kSide, MergeLimit>::CheckCountedSlots() const {
  const std::size_t below = pages_.size() - 1;
  for (std::size_t i = 0; i <= below; ++i) {
    const Ref ref = i == below ? TopRef() : pages_[i];
    const Page& page = *ref.page;
    const std::string at = "page " + std::to_string(i) + " ";
    if (ref.cl >= ref.ch) {
      if (i < below) return at + "below the top is not counted";
      continue;
    }
    if (ref.cl < ref.lo || ref.ch > ref.hi ||
        (i < below && (ref.cl != ref.lo || ref.ch != ref.hi))) {
      return at + "counts slots " + std::to_string(ref.cl) + " to " +
             std::to_string(ref.ch) + " of its " + std::to_string(ref.lo) +
             " to " + std::to_string(ref.hi);
    }
    if (const std::int32_t top = page.Index(top_);
        i == below && size_ > 0 && ref.cl <= top && top < ref.ch) {
      return at + "counts the top, slot " + std::to_string(top);
    }
    for (std::int32_t s = ref.cl; s < ref.ch; ++s) {
      const bool fits =
          s > ref.cl && Page::Fit(page.slots[s - 1].size, page.slots[s].size);
      if (page.sums[s + 1] - page.sums[s] != page.slots[s].size ||
          (s > ref.cl && page.pairs[s + 1] - page.pairs[s] != (fits ? 1 : 0))) {
        return at + "has running figures that disagree with slot " +
               std::to_string(s);
      }
    }
  }
  return {};
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHUNK_STACK_RUNS_H_
