// Memory freed after KeepFreedHeap stays with the process: a large block
// freed and allocated again is not faulted in a second time, where glibc's
// defaults would hand it back to the kernel and fault every page in anew.
#include "tooling/steady_heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>

namespace replay::tooling {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Writes one byte of every page of the block at p.
void Touch(void* p, std::size_t bytes) {
  auto* page = static_cast<volatile char*>(p);
  for (std::size_t i = 0; i < bytes; i += 4096) page[i] = 1;
}

TEST(KeepFreedHeapTest, ABlockAllocatedAgainIsNotFaultedInAgain) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the allocator is not glibc's";
#endif
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator stands in";
  ASSERT_TRUE(KeepFreedHeap());
  // Over glibc's default thresholds (128 KB to map, twice the largest
  // mapping freed so far to trim) and under the pinned ones.
  constexpr std::size_t kBytes = std::size_t{8} << 20;
  void* first = std::malloc(kBytes);
  ASSERT_NE(first, nullptr);
  Touch(first, kBytes);
  std::free(first);
  const long before = MinorFaults();
  void* again = std::malloc(kBytes);
  ASSERT_NE(again, nullptr);
  Touch(again, kBytes);
  const long faults = MinorFaults() - before;
  std::free(again);
  // 2048 pages; a handful of faults may come from elsewhere in the process.
  EXPECT_LT(faults, 64);
}

}  // namespace
}  // namespace replay::tooling
