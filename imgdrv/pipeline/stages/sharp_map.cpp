#include "pipeline/stages/sharp_map.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/cpu_features.h"
#include "pipeline/stages/response_avx2.h"
#include "pipeline/stages/response_table.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The first and the last pixel are copied; the whole line when it is
// narrower than three pixels (then true: nothing is left to do).
bool CopyEnds(WORD* pOut, const WORD* pLine, LONG nWidth, int nChannels) {
  const LONG nSamples = nWidth * nChannels;
  if (nWidth < 3) {
    std::memcpy(pOut, pLine, static_cast<size_t>(std::max<LONG>(nSamples, 0)) * sizeof(WORD));
    return true;
  }
  for (int k = 0; k < nChannels; ++k) {
    pOut[k] = pLine[k];
    pOut[nSamples - nChannels + k] = pLine[nSamples - nChannels + k];
  }
  return false;
}

// Samples [i, nEnd) of the inner line; response(L) is the amount added.
template <class Response>
void SharpenSpan(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG i, LONG nEnd, int nChannels,
                 Response response) {
  for (; i < nEnd; ++i) {
    const LONG c = pLine[i];
    // Four 16-bit neighbours bound L to -262140 .. 262140; the limit keeps
    // it in the table.
    const LONG L = std::clamp<LONG>(4 * c - pUp[i] - pDown[i] - pLine[i - nChannels] - pLine[i + nChannels], -65535, 65535);
    pOut[i] = static_cast<WORD>(std::clamp<LONG>(c + response(L), 0, 65535));
  }
}

}  // namespace

void SharpenLaplacianLinePortable(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth,
                                  int nChannels, const LONG* pTable) {
  const LONG nSamples = nWidth * nChannels;
  if (CopyEnds(pOut, pLine, nWidth, nChannels)) return;
  const LONG* pCentre = pTable + kResponseCentre;
  SharpenSpan(pOut, pUp, pLine, pDown, nChannels, nSamples - nChannels, nChannels, [pCentre](LONG L) { return pCentre[L]; });
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

__attribute__((target("avx2"))) inline __m256i Widen8(const WORD* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// c + response(L) for the eight samples from i, in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i SharpenEight(const WORD* pUp, const WORD* pLine, const WORD* pDown,
                                                             LONG i, int nChannels, __m256d dMagnitude,
                                                             __m256i kNegative) {
  const __m256i c = Widen8(pLine + i);
  __m256i l = _mm256_sub_epi32(_mm256_slli_epi32(c, 2), _mm256_add_epi32(Widen8(pUp + i), Widen8(pDown + i)));
  l = _mm256_sub_epi32(l, _mm256_add_epi32(Widen8(pLine + i - nChannels), Widen8(pLine + i + nChannels)));
  l = _mm256_min_epi32(_mm256_max_epi32(l, _mm256_set1_epi32(-65535)), _mm256_set1_epi32(65535));
  return _mm256_add_epi32(c, ResponseEight(l, dMagnitude, kNegative));
}

}  // namespace

// Sixteen samples a step: L in 32-bit lanes, the responses computed in double
// lanes (no lookups in the half-megabyte table), and the unsigned-saturating
// pack doing the final clamp to 0 .. 65535.
__attribute__((target("avx2"))) bool SharpenLaplacianLineAvx2(WORD* pOut, const WORD* pUp, const WORD* pLine,
                                                               const WORD* pDown, LONG nWidth, int nChannels,
                                                               double dFactor) {
  if (!CpuHasAvx2() || !ResponseComputable(dFactor)) return false;
  const LONG nSamples = nWidth * nChannels;
  if (CopyEnds(pOut, pLine, nWidth, nChannels)) return true;
  const __m256d dMagnitude = _mm256_set1_pd(std::fabs(dFactor));
  const __m256i kNegative = _mm256_set1_epi32(dFactor < 0 ? -1 : 0);
  const LONG nEnd = nSamples - nChannels;
  LONG i = nChannels;
  for (; i + 16 <= nEnd; i += 16) {
    // The pack leaves the samples in the order 0-3, 8-11, 4-7, 12-15.
    const __m256i v = _mm256_packus_epi32(SharpenEight(pUp, pLine, pDown, i, nChannels, dMagnitude, kNegative),
                                          SharpenEight(pUp, pLine, pDown, i + 8, nChannels, dMagnitude, kNegative));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + i), _mm256_permute4x64_epi64(v, 0xD8));
  }
  SharpenSpan(pOut, pUp, pLine, pDown, i, nEnd, nChannels, [dFactor](LONG L) { return LaplacianResponse(L, dFactor); });
  return true;
}

#else

bool SharpenLaplacianLineAvx2(WORD*, const WORD*, const WORD*, const WORD*, LONG, int, double) { return false; }

#endif

void SharpenLaplacianLine(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth, int nChannels,
                          const LONG* pTable, double dFactor) {
  if (!SharpenLaplacianLineAvx2(pOut, pUp, pLine, pDown, nWidth, nChannels, dFactor))
    SharpenLaplacianLinePortable(pOut, pUp, pLine, pDown, nWidth, nChannels, pTable);
}

TsharpMap::TsharpMap(RootSlot* pRoot) : Tsharp(pRoot) {}

StageStatus TsharpMap::Configure() {
  if (m_bApplyDefault) ForceDefaultLevel();
  // Level 5 has no key of its own: it takes the strength of level 4.
  double dStrength = static_cast<double>(Get(kSharpMapThreshold1 + LevelIndex()));
  const ImageDescriptor& in = m_descInput;
  if (in.scaleSet) {
    const double dLevel2 = static_cast<double>(Get(kSharpMapThreshold1 + 2));
    if (dStrength != dLevel2) dStrength = (dStrength + dLevel2) / 2;
  }
  if (Get(kSharpMapMode) && Get(kDataType) == 0) dStrength = 0;
  bool bOk = false;
  m_dFactor = BuildResponseTable(dStrength, in.scaleSet != 0, in.scale, &m_table, &bOk);
  if (!bOk) return kStatusFailure;
  m_bPassThrough = m_dFactor == 0 || Get(kSharpMapSource) == 0;
  return Tsharp::Configure();
}

StageStatus TsharpMap::AfterClose() {
  std::vector<LONG>().swap(m_table);
  return Tsharp::AfterClose();
}

int TsharpMap::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  const ImageDescriptor& in = m_descInput;
  if (in.layout != kLayoutWorking || IsBilevelFormat(in.format) || m_table.empty()) return 1;
  SharpenLaplacianLine(pOut, pRow1, pRow2, pRow3, in.width, in.channels == 3 ? 3 : 1, m_table.data(), m_dFactor);
  return 1;
}
