// The bounded Laplacian response in AVX2 double lanes, computed instead of
// looked up: the same IEEE products as the table's build and exact whole
// numbers after them, so the values are the table's to the bit for every
// finite factor.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// floor(|k| i) bounded at 16384 for four non-negative i. The product is not
// negative, so the truncating conversion is the floor, and bounding before it
// gives the same as bounding the floor (16384 is a whole number).
__attribute__((target("avx2"))) inline __m128i ResponseMagnitude4(__m128i i, __m256d dMagnitude) {
  const __m256d d = _mm256_mul_pd(_mm256_cvtepi32_pd(i), dMagnitude);
  return _mm256_cvttpd_epi32(_mm256_min_pd(d, _mm256_set1_pd(16384.0)));
}

// The responses to eight L in -65535 .. 65535: the entry of i = L for L >= 0
// and i = -L - 1 below, negated for L < 0 and again when kNegative (all ones
// for k < 0, else zero) says so. dMagnitude = |k| must be finite.
__attribute__((target("avx2"))) inline __m256i ResponseEight(__m256i l, __m256d dMagnitude, __m256i kNegative) {
  const __m256i nBelow = _mm256_srai_epi32(l, 31);
  const __m256i i = _mm256_xor_si256(l, nBelow);  // ~L below zero, i.e. -L - 1
  const __m256i e = _mm256_set_m128i(ResponseMagnitude4(_mm256_extracti128_si256(i, 1), dMagnitude),
                                     ResponseMagnitude4(_mm256_castsi256_si128(i), dMagnitude));
  const __m256i nNegate = _mm256_xor_si256(nBelow, kNegative);
  return _mm256_sub_epi32(_mm256_xor_si256(e, nNegate), nNegate);
}

#endif
