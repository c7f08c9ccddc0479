// The colour-order swap of the scanner's 24-bit lines (RGB to BGR): byte
// shuffles of 16 pixels (SSSE3) or 32 pixels (AVX2) at a time, chosen once
// for the processor, and the portable loop for the rest and for processors
// without them.
#include <algorithm>
#include <array>
#include <cstdint>

#include "PixelHelpers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMORA_SWAP_SHUFFLES 1
#endif

namespace {

// A kernel and whether this processor runs it.
bool Always() { return true; }

struct KERNEL_ENTRY {
  SWAP_KERNEL kernel;
  bool (*pfnUsable)();
};

#ifdef LUMORA_SWAP_SHUFFLES

// A block is a whole number of pixels and of 16-byte lanes: 48 bytes for
// SSSE3, 96 for AVX2. Output byte q of a block takes byte q + 2 (a pixel's
// first), q (its middle) or q - 2 (its last); that source lies in the same
// lane, the lane before or the lane after. kShuffle[d][q] picks it from
// lane (q / 16) - 1 + d, or gives zero (0x80) when it lies in another lane.
constexpr size_t kBlock = 96;
using ShuffleTable = std::array<std::array<std::uint8_t, kBlock>, 3>;

constexpr ShuffleTable MakeShuffles() {
  ShuffleTable t{};
  for (size_t q = 0; q < kBlock; ++q) {
    const size_t s = q % 3 == 0 ? q + 2 : q % 3 == 2 ? q - 2 : q;
    for (size_t d = 0; d < 3; ++d)
      t[d][q] = s / 16 + 1 == q / 16 + d ? static_cast<std::uint8_t>(s % 16) : 0x80;
  }
  return t;
}

alignas(32) constexpr ShuffleTable kShuffle = MakeShuffles();

__attribute__((target("ssse3"))) __m128i Mask128(size_t d, size_t lane) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle[d].data() + 16 * lane));
}

__attribute__((target("ssse3"))) void SwapSsse3(BYTE* p, size_t cb) {
  const __m128i m00 = Mask128(1, 0), m01 = Mask128(2, 0);
  const __m128i m10 = Mask128(0, 1), m11 = Mask128(1, 1), m12 = Mask128(2, 1);
  const __m128i m21 = Mask128(0, 2), m22 = Mask128(1, 2);
  for (size_t i = 0; i + 48 <= cb; i += 48) {
    auto* v = reinterpret_cast<__m128i*>(p + i);
    const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), c = _mm_loadu_si128(v + 2);
    _mm_storeu_si128(v, _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01)));
    _mm_storeu_si128(v + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)),
                                         _mm_shuffle_epi8(c, m12)));
    _mm_storeu_si128(v + 2, _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22)));
  }
}

__attribute__((target("avx2"))) __m256i Mask256(size_t d, size_t pair) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(kShuffle[d].data() + 32 * pair));
}

__attribute__((target("avx2"))) __m256i Mix(__m256i prev, __m256i cur, __m256i next, __m256i mp, __m256i mc,
                                            __m256i mn) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(prev, mp), _mm256_shuffle_epi8(cur, mc)),
                         _mm256_shuffle_epi8(next, mn));
}

// Lanes 0-5 of a block in three registers (0 1 | 2 3 | 4 5); the shuffles
// work within a lane, so each register is shuffled beside copies of itself
// moved one lane down (the lanes before) and one lane up (the lanes after).
__attribute__((target("avx2"))) void SwapAvx2(BYTE* p, size_t cb) {
  const __m256i mp0 = Mask256(0, 0), mc0 = Mask256(1, 0), mn0 = Mask256(2, 0);
  const __m256i mp1 = Mask256(0, 1), mc1 = Mask256(1, 1), mn1 = Mask256(2, 1);
  const __m256i mp2 = Mask256(0, 2), mc2 = Mask256(1, 2), mn2 = Mask256(2, 2);
  for (size_t i = 0; i + kBlock <= cb; i += kBlock) {
    auto* v = reinterpret_cast<__m256i*>(p + i);
    const __m256i a = _mm256_loadu_si256(v), b = _mm256_loadu_si256(v + 1), c = _mm256_loadu_si256(v + 2);
    const __m256i l12 = _mm256_permute2x128_si256(a, b, 0x21);  // lanes 1 2
    const __m256i l34 = _mm256_permute2x128_si256(b, c, 0x21);  // lanes 3 4
    const __m256i l_0 = _mm256_permute2x128_si256(a, a, 0x08);  // zero, lane 0
    const __m256i l5_ = _mm256_permute2x128_si256(c, c, 0x81);  // lane 5, zero
    _mm256_storeu_si256(v, Mix(l_0, a, l12, mp0, mc0, mn0));
    _mm256_storeu_si256(v + 1, Mix(l12, b, l34, mp1, mc1, mn1));
    _mm256_storeu_si256(v + 2, Mix(l34, c, l5_, mp2, mc2, mn2));
  }
}

// The whole blocks by shuffles, the rest (fewer than a block) by the loop.
template <void (*Blocks)(BYTE*, size_t), size_t cbBlock>
void SwapWith(BYTE* pBytes, LONG lLength) {
  if (!pBytes || lLength <= 0) return;
  const size_t cb = static_cast<size_t>(lLength);
  const size_t cbBlocks = cb / cbBlock * cbBlock;
  Blocks(pBytes, cbBlocks);
  SwapRedBluePortable(pBytes + cbBlocks, static_cast<LONG>(cb - cbBlocks));
}

bool HasSsse3() { return __builtin_cpu_supports("ssse3"); }
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

// From the narrowest to the widest.
constexpr std::array<KERNEL_ENTRY, 3> kKernels = {{
    {{"portable", SwapRedBluePortable}, Always},
    {{"ssse3", SwapWith<SwapSsse3, 48>}, HasSsse3},
    {{"avx2", SwapWith<SwapAvx2, kBlock>}, HasAvx2},
}};

#else

constexpr std::array<KERNEL_ENTRY, 1> kKernels = {{{{"portable", SwapRedBluePortable}, Always}}};

#endif

// The last kernel in the table that this processor runs: the widest.
void (*ChosenKernel())(BYTE*, LONG) {
  static void (*const pfn)(BYTE*, LONG) = [] {
    void (*pfnBest)(BYTE*, LONG) = SwapRedBluePortable;
    for (const KERNEL_ENTRY& e : kKernels)
      if (e.pfnUsable()) pfnBest = e.kernel.pfn;
    return pfnBest;
  }();
  return pfn;
}

}  // namespace

void SwapRedBluePortable(BYTE* pBytes, LONG lLength) {
  if (!pBytes) return;
  for (LONG i = 0; i + 2 < lLength; i += 3) std::swap(pBytes[i], pBytes[i + 2]);
}

void SwapRedBlue(BYTE* pBytes, LONG lLength) { ChosenKernel()(pBytes, lLength); }

std::vector<SWAP_KERNEL> UsableSwapKernels() {
  std::vector<SWAP_KERNEL> usable;
  for (const KERNEL_ENTRY& e : kKernels)
    if (e.pfnUsable()) usable.push_back(e.kernel);
  return usable;
}
