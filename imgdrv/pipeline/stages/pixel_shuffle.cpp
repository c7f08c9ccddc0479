#include "pipeline/stages/pixel_shuffle.h"

#include <array>

#include "pipeline/stages/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace {

// The sample that lands at sample t of an RGB run from a BGR run (or back).
constexpr size_t Reversed(size_t t) { return 3 * (t / 3) + 2 - t % 3; }

void WidenBgr8Loop(const BYTE* s, WORD* d, size_t nPixels) {
  for (size_t i = 0; i < nPixels; ++i, s += 3, d += 3) {
    d[0] = static_cast<WORD>(s[2] << 8);
    d[1] = static_cast<WORD>(s[1] << 8);
    d[2] = static_cast<WORD>(s[0] << 8);
  }
}

void NarrowToBgr8Loop(const WORD* s, BYTE* d, size_t nPixels) {
  for (size_t i = 0; i < nPixels; ++i, s += 3, d += 3) {
    d[0] = static_cast<BYTE>(s[2] >> 8);
    d[1] = static_cast<BYTE>(s[1] >> 8);
    d[2] = static_cast<BYTE>(s[0] >> 8);
  }
}

#if defined(__x86_64__) || defined(__i386__)

using Mask = std::array<signed char, 16>;

// Widening, eight pixels (24 bytes in, three vectors of eight samples out) a
// step: output vector j shuffles 16 source bytes from kWidenBase[j], every
// load inside the step's 24 bytes; the low byte of each sample is zero.
constexpr size_t kWidenBase[3] = {0, 6, 8};

constexpr std::array<Mask, 3> WidenMasks() {
  std::array<Mask, 3> m{};
  for (size_t j = 0; j < 3; ++j)
    for (size_t k = 0; k < 8; ++k) {
      m[j][2 * k] = -128;  // a zero byte
      m[j][2 * k + 1] = static_cast<signed char>(Reversed(8 * j + k) - kWidenBase[j]);
    }
  return m;
}
constexpr std::array<Mask, 3> kWidenMasks = WidenMasks();

// Narrowing, sixteen pixels a step: the high bytes of the 48 samples packed
// into three vectors in sample order, then output vector j gathered from
// each of the three with its own shuffle (-128 where the byte comes from
// another vector).
constexpr std::array<Mask, 9> NarrowMasks() {
  std::array<Mask, 9> m{};
  for (size_t j = 0; j < 3; ++j)
    for (size_t v = 0; v < 3; ++v)
      for (size_t k = 0; k < 16; ++k) {
        const size_t src = Reversed(16 * j + k);
        m[3 * j + v][k] = src / 16 == v ? static_cast<signed char>(src % 16) : -128;
      }
  return m;
}
constexpr std::array<Mask, 9> kNarrowMasks = NarrowMasks();

__attribute__((target("ssse3"))) inline __m128i LoadMask(const Mask& m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

// Each returns how many pixels it converted.
__attribute__((target("ssse3"))) size_t WidenBgr8Blocks(const BYTE* s, WORD* d, size_t nPixels) {
  const __m128i m0 = LoadMask(kWidenMasks[0]), m1 = LoadMask(kWidenMasks[1]), m2 = LoadMask(kWidenMasks[2]);
  const size_t nBlocks = nPixels / 8;
  for (size_t b = 0; b < nBlocks; ++b, s += 24, d += 24) {
    __m128i* pOut = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(pOut, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kWidenBase[0])), m0));
    _mm_storeu_si128(pOut + 1,
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kWidenBase[1])), m1));
    _mm_storeu_si128(pOut + 2,
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kWidenBase[2])), m2));
  }
  return nBlocks * 8;
}

__attribute__((target("ssse3"))) size_t NarrowToBgr8Blocks(const WORD* s, BYTE* d, size_t nPixels) {
  __m128i masks[9];
  for (size_t i = 0; i < 9; ++i) masks[i] = LoadMask(kNarrowMasks[i]);
  const size_t nBlocks = nPixels / 16;
  for (size_t b = 0; b < nBlocks; ++b, s += 48, d += 48) {
    const __m128i* pIn = reinterpret_cast<const __m128i*>(s);
    __m128i high[3];
    for (size_t v = 0; v < 3; ++v)
      high[v] = _mm_packus_epi16(_mm_srli_epi16(_mm_loadu_si128(pIn + 2 * v), 8),
                                 _mm_srli_epi16(_mm_loadu_si128(pIn + 2 * v + 1), 8));
    for (size_t j = 0; j < 3; ++j) {
      const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(high[0], masks[3 * j]),
                                                    _mm_shuffle_epi8(high[1], masks[3 * j + 1])),
                                       _mm_shuffle_epi8(high[2], masks[3 * j + 2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * j), out);
    }
  }
  return nBlocks * 16;
}

#else

size_t WidenBgr8Blocks(const BYTE*, WORD*, size_t) { return 0; }
size_t NarrowToBgr8Blocks(const WORD*, BYTE*, size_t) { return 0; }

#endif

}  // namespace

void WidenBgr8(const BYTE* s, WORD* d, size_t nPixels, bool bPortable) {
  const size_t nDone = !bPortable && CpuHasSsse3() ? WidenBgr8Blocks(s, d, nPixels) : 0;
  WidenBgr8Loop(s + 3 * nDone, d + 3 * nDone, nPixels - nDone);
}

void NarrowToBgr8(const WORD* s, BYTE* d, size_t nPixels, bool bPortable) {
  const size_t nDone = !bPortable && CpuHasSsse3() ? NarrowToBgr8Blocks(s, d, nPixels) : 0;
  NarrowToBgr8Loop(s + 3 * nDone, d + 3 * nDone, nPixels - nDone);
}
