// MaskedMove moves up to 64 bytes as masked loads and stores, on x86-64
// processors with AVX-512BW and AVX-512VL: the mask holds one bit for each
// byte moved, so one move serves every length with no branch on it. The copies
// of the buffer's general rows and fast paths are mostly of a few to a few
// dozen bytes of varying length, where a ladder of branches on the length
// mispredicts often; ChunkStore::MoveBytes takes this move when the processor
// has it and its ladder otherwise.
//
// The masked load reads every byte before the store writes any, so the
// ranges may overlap, and neither touches a byte outside them: a masked-off
// byte is neither read nor written and cannot fault.
//
// The move is written in assembly so that a build for any x86-64 processor
// holds it, and the processor is asked once, as the program starts, whether
// it can run it (MaskedMoveInUse). A build that may use AVX-512 itself
// (-march with AVX-512BW) takes the compiler's own intrinsics, since the
// compiler may then keep values in the registers the assembly would use.
// Builds with AddressSanitizer leave it out, so that every copy stays
// checked, and so does every other architecture.
#ifndef REPLAY_BUFFER_MASKED_MOVE_H_
#define REPLAY_BUFFER_MASKED_MOVE_H_

#include <cstdint>

#if defined(__AVX512BW__) && defined(__AVX512VL__)
#include <immintrin.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_ADDRESS_SANITIZER 1
#endif
#if defined(__x86_64__) && !defined(REPLAY_ADDRESS_SANITIZER)
#define REPLAY_MASKED_MOVE 1
#endif

namespace replay {

#if defined(REPLAY_MASKED_MOVE)
inline constexpr bool kMaskedMoveBuilt = true;
#else
inline constexpr bool kMaskedMoveBuilt = false;
#endif

// Whether this processor, and the system's handling of its registers, can
// run MaskedMove.
inline bool ProcessorHasMaskedMove() {
  if constexpr (kMaskedMoveBuilt) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
  }
  return false;
}

namespace masked_move_internal {
inline bool inUse = ProcessorHasMaskedMove();
}  // namespace masked_move_internal

// Whether ChunkStore::MoveBytes takes the masked move: where the processor
// has it, as asked once when the program starts, unless the program has
// called UseLadderMoves.
inline bool MaskedMoveInUse() { return masked_move_internal::inUse; }

// From now on MoveBytes takes its ladder also where the processor has the
// masked move: to compare the two in one program, whose code lies where it
// lies for both (replay-bench --ladder-moves). Called before any buffer is
// built, by the main thread.
inline void UseLadderMoves() { masked_move_internal::inUse = false; }

// The most bytes one MaskedMove moves.
inline constexpr std::int32_t kMaskedMoveBytes = 64;

// The bytes the assembly of MaskedMove reads and writes, as its memory
// operands tell the compiler. GCC takes an array of unknown bound as bytes
// of any number, where a bound makes it warn of reading past a shorter
// text; Clang asks for a bound.
#if defined(__clang__)
using MovedBytes = char[kMaskedMoveBytes];
#else
using MovedBytes = char[];
#endif

// Moves n bytes from `from` to `to`; the ranges may overlap. Two masked
// 32-byte halves: the second one's mask is empty up to 32 bytes, and a move
// under an empty mask touches no memory.
// REQUIRES: ProcessorHasMaskedMove(); 0 <= n <= kMaskedMoveBytes.
[[gnu::always_inline]] inline void MaskedMove(char* to, const char* from,
                                              std::int32_t n) {
  const std::uint64_t mask =
      n < 64 ? (std::uint64_t{1} << n) - 1 : ~std::uint64_t{0};
  const auto low = static_cast<std::uint32_t>(mask);
  const auto high = static_cast<std::uint32_t>(mask >> 32);
#if defined(__AVX512BW__) && defined(__AVX512VL__)
  const __m256i first = _mm256_maskz_loadu_epi8(low, from);
  const __m256i second = _mm256_maskz_loadu_epi8(high, from + 32);
  _mm256_mask_storeu_epi8(to, low, first);
  _mm256_mask_storeu_epi8(to + 32, high, second);
#elif defined(REPLAY_MASKED_MOVE)
  // ymm16, ymm17, k1 and k2 are registers that a compiler which may not use
  // AVX-512 never allocates; registers above ymm15 also leave the upper
  // halves of the others, which SSE code shares, as they were.
  // The addresses go in registers, so that 32 can be added to them; the
  // memory operands tell the compiler which bytes are read and written.
  asm("kmovd %[low], %%k1\n\t"
      "kmovd %[high], %%k2\n\t"
      "vmovdqu8 (%[from]), %%ymm16%{%%k1%}%{z%}\n\t"
      "vmovdqu8 32(%[from]), %%ymm17%{%%k2%}%{z%}\n\t"
      "vmovdqu8 %%ymm16, (%[to])%{%%k1%}\n\t"
      "vmovdqu8 %%ymm17, 32(%[to])%{%%k2%}"
      : "+m"(*reinterpret_cast<MovedBytes*>(to))
      : [to] "r"(to), [from] "r"(from),
        "m"(*reinterpret_cast<const MovedBytes*>(from)), [low] "r"(low),
        [high] "r"(high));
#else
  static_cast<void>(to);
  static_cast<void>(from);
  static_cast<void>(low);
  static_cast<void>(high);
#endif
}

}  // namespace replay

#endif  // REPLAY_BUFFER_MASKED_MOVE_H_
