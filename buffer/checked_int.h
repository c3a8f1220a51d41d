// 32-bit signed arithmetic that never wraps: a result outside the range of
// std::int32_t raises Overflow.
#ifndef REPLAY_BUFFER_CHECKED_INT_H_
#define REPLAY_BUFFER_CHECKED_INT_H_

#include <cstdint>

#include "failure/failure.h"

namespace replay {

inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  std::int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) [[unlikely]] {
    RaiseOverflow();
  }
  return sum;
}

inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
  std::int32_t difference;
  if (__builtin_sub_overflow(a, b, &difference)) [[unlikely]] {
    RaiseOverflow();
  }
  return difference;
}

}  // namespace replay

#endif  // REPLAY_BUFFER_CHECKED_INT_H_
