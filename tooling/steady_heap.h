// KeepFreedHeap asks the C library's allocator to keep the memory a process
// frees, for the tools that time many replays into fresh structures one
// after the other.
//
// By default glibc hands a large free block back to the kernel: an
// allocation of 128 KB or more is a mapping of its own, unmapped when it is
// freed, and a free top of the heap over its trim threshold is given back
// too. The next replay then faults every page of its memory in again. How
// often that happens depends on thresholds that glibc moves as the process
// runs, so the same structure's replay cost a page fault per 4 KB it
// allocates in one process and none in the next, and the figure measured
// the allocator's history rather than the structure. With the thresholds
// pinned high, every structure's first replay faults its memory in and the
// timed ones that follow reuse it: a replay is timed warm, every structure
// alike. The replay programs, which replay once, keep the defaults.
#ifndef REPLAY_TOOLING_STEADY_HEAP_H_
#define REPLAY_TOOLING_STEADY_HEAP_H_

// Any header of the C library says whether it is glibc's.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace replay::tooling {

// Blocks below this size come from the heap rather than a mapping of their
// own; glibc takes at most 32 MB on a 64-bit machine.
inline constexpr int kHeapMappedFrom = 32 * 1024 * 1024;
// A free top of the heap is given back only beyond this size.
inline constexpr int kHeapTrimmedFrom = 1024 * 1024 * 1024;

// Returns whether the allocator took both settings; false where the C
// library is not glibc (or a sanitizer's allocator stands in for it), which
// leaves the defaults.
inline bool KeepFreedHeap() {
#if defined(__GLIBC__)
  return mallopt(M_MMAP_THRESHOLD, kHeapMappedFrom) == 1 &&
         mallopt(M_TRIM_THRESHOLD, kHeapTrimmedFrom) == 1;
#else
  return false;
#endif
}

}  // namespace replay::tooling

#endif  // REPLAY_TOOLING_STEADY_HEAP_H_
