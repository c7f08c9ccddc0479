/*
 * Tabulates the bounded filter response for a strength p and also computes it directly for batches
 * of values. Both ways follow the same formula from the factor k that the build returns, so a
 * caller can use either and get equal results.
 */
#include "pipeline/stages/response_table.h"

#include <new>

#include "pipeline/stages/cpu_features.h"
#include "pipeline/stages/response_avx2.h"

double BuildResponseTable(double p, bool bScaleSet, double dScale, std::vector<LONG>* pTable, bool* pbOk) {
  // p = 25 gives k = 0.125 and p = -25 gives -0.0625, before the scale.
  double k = std::pow(std::fabs(p) / 100.0, 1.5);
  if (p < 0) k = -0.5 * k;
  if (bScaleSet && dScale > 0) k *= std::sqrt(dScale);
  *pbOk = false;
  try {
    pTable->assign(kResponseEntries, 0);
  } catch (const std::bad_alloc&) {
    return k;
  }
  LONG* t = pTable->data();
  for (LONG i = 0; i < kResponseCentre; ++i) {
    // i = 0 fills the entries for L = 0 and L = -1, and i = 65535 those for 65535 and -65536, so
    // one pass covers the table.
    t[kResponseCentre + i] = LaplacianResponse(i, k);
    t[kResponseCentre - 1 - i] = LaplacianResponse(-1 - i, k);
  }
  *pbOk = true;
  return k;
}

#if defined(__x86_64__) || defined(__i386__)

__attribute__((target("avx2"))) bool LaplacianResponsesAvx2(const LONG* pL, LONG n, double k, LONG* pOut) {
  static_assert(sizeof(LONG) == sizeof(int));
  if (!CpuHasAvx2() || !ResponseComputable(k)) return false;
  const __m256d dMagnitude = _mm256_set1_pd(std::fabs(k));
  const __m256i kNegative = _mm256_set1_epi32(k < 0 ? -1 : 0);
  LONG j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pL + j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + j), ResponseEight(l, dMagnitude, kNegative));
  }
  for (; j < n; ++j) pOut[j] = LaplacianResponse(pL[j], k);
  return true;
}

#else

bool LaplacianResponsesAvx2(const LONG*, LONG, double, LONG*) { return false; }

#endif
