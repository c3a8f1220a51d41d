// The heap counter of replay-bench: the bytes a replay holds from the heap,
// most at any moment and at its end.
//
// heap_counter.cc defines malloc, free and their kin (calloc, realloc,
// aligned_alloc, posix_memalign, ...) for the whole program, so that every
// allocation passes through it: operator new, which takes its memory from
// malloc, and the aligned slabs of the chunk buffer alike. Each forwards to
// the C library's allocator. While no count is open that is all it does, one
// load and one branch not taken beside the allocator's own work; while one
// is open, it also records the size asked for of every block it hands out,
// in a table of its own that takes no memory from the heap, and a free of a
// recorded block gives those bytes back. Blocks handed out before the count
// opened count for nothing, nor does their freeing. realloc counts as a free
// of the old block and an allocation of the new one.
//
// One count at a time, opened and closed by the thread that allocates: the
// counter takes no lock. A build with a sanitizer, which brings its own
// allocator, has no counter (REPLAY_BENCH_HEAP_COUNTER undefined).
#ifndef REPLAY_BENCH_HEAP_HEAP_COUNTER_H_
#define REPLAY_BENCH_HEAP_HEAP_COUNTER_H_

#include <cstdint>

namespace replay::bench {

// Opens a count: no bytes held, none at most.
void OpenHeapCount();

// The bytes held now from blocks handed out since the count opened.
std::int64_t HeldHeapBytes();

// Closes the count and returns the most bytes held at once while it was
// open, or -1 when more blocks were held at once than the table can record.
std::int64_t CloseHeapCount();

}  // namespace replay::bench

#endif  // REPLAY_BENCH_HEAP_HEAP_COUNTER_H_
