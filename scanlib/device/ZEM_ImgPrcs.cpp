#include "ZEM_ImgPrcs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Unsigned division by one divisor fixed for a whole line, as a multiply:
// floor(n / d) for d below 65536 and n up to 65535 * d (a weighted sum of
// 16-bit samples whose weights add up to d), which covers every sum of the
// line operations. The multiplier exceeds 2^48 / d by less than 1, so the
// excess stays below n / 2^48 < 1 / d.
class FastDivider {
 public:
  explicit FastDivider(std::uint32_t d) : m_m((std::uint64_t{1} << 48) / d + 1) {}
  std::uint32_t operator()(std::uint32_t n) const { return static_cast<std::uint32_t>((n * m_m) >> 48); }

 private:
  std::uint64_t m_m;
};
constexpr std::uint32_t kFastDivisorLimit = 65536;

// Blending works in floating point so that the sample loop vectorises with
// the base instruction set. 8-bit: the numerator (below 255 * d < 2^24) is
// exact in a float; the reciprocal raised by 2^-20 never falls short of an
// exact quotient (float rounding is 2^-24) and its excess, below 255 * 2^-19,
// stays under 1 / d for d below 2048. 16-bit: the same in doubles, with
// numerators below 2^32 and the reciprocal raised by 2^-40.
constexpr std::uint32_t kFloatDivisorLimit = 2048;

// The area-averaging of one line, worked out once per geometry: for every
// output pixel a run of the same number of consecutive source pixels from a
// start and a weight for each (0 for those it does not use), so the sample
// loop reads at fixed distances, with no branch and no division but the one
// multiply of FastDivider.
struct XSchedule {
  DWORD dwDstRes = 0, dwSrcRes = 0, dwDstPixels = 0, dwSrcPixels = 0, dwChannels = 0;
  DWORD dwTerms = 0;                  // source pixels per output pixel
  std::vector<std::uint32_t> start;   // [k]: first sample of the run
  std::vector<std::uint32_t> weight;  // [k * dwTerms + t]: weight of the run's pixel t
};

// The carry walk of the algorithm: take the next source pixel (the last one
// again once all are used); below a whole source step its weight is the
// destination resolution, else the step is closed with the rest and the
// carry opens the next output pixel.
void WalkTerms(DWORD dwDstRes, DWORD dwDstPixels, DWORD dwSrcRes, DWORD dwSrcPixels,
               std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>>* pTerms) {
  pTerms->assign(dwDstPixels, {});
  DWORD dwCarry = 0, dwOut = 0;
  for (DWORD j = 0; dwOut < dwDstPixels; ++j) {
    const std::uint32_t src = j < dwSrcPixels ? j : dwSrcPixels - 1;
    const DWORD d = dwCarry + dwDstRes;
    if (d < dwSrcRes) {
      (*pTerms)[dwOut].emplace_back(src, dwDstRes);
      dwCarry = d;
      continue;
    }
    (*pTerms)[dwOut].emplace_back(src, dwSrcRes - dwCarry);
    dwCarry = d - dwSrcRes;
    ++dwOut;
    if (dwCarry && dwOut < dwDstPixels) (*pTerms)[dwOut].emplace_back(src, dwCarry);
  }
}

// Empty when the line has fewer pixels than a run.
const XSchedule& ScheduleFor(DWORD dwDstRes, DWORD dwDstPixels, DWORD dwSrcRes, DWORD dwSrcPixels,
                             DWORD dwChannels) {
  thread_local XSchedule s;
  if (s.dwDstRes == dwDstRes && s.dwSrcRes == dwSrcRes && s.dwDstPixels == dwDstPixels &&
      s.dwSrcPixels == dwSrcPixels && s.dwChannels == dwChannels && s.dwTerms)
    return s;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> terms;
  WalkTerms(dwDstRes, dwDstPixels, dwSrcRes, dwSrcPixels, &terms);
  // The terms of one output are consecutive pixels, but past the end the last
  // pixel is taken again: such terms add up into one on the last pixel.
  DWORD dwTerms = 1;
  for (auto& t : terms) {
    while (t.size() > 1 && t.back().first == t[t.size() - 2].first) {
      t[t.size() - 2].second += t.back().second;
      t.pop_back();
    }
    dwTerms = std::max<DWORD>(dwTerms, static_cast<DWORD>(t.size()));
  }
  s = XSchedule{};
  if (dwTerms > dwSrcPixels) return s;
  s = XSchedule{dwDstRes, dwSrcRes, dwDstPixels, dwSrcPixels, dwChannels, dwTerms, {}, {}};
  s.start.resize(dwDstPixels);
  s.weight.assign(std::size_t{dwDstPixels} * dwTerms, 0);
  for (DWORD k = 0; k < dwDstPixels; ++k) {
    // A run that would pass the line's end starts earlier; the pixels it
    // takes in front have weight 0, so what they hold (in place, outputs
    // already written) does not matter.
    const std::uint32_t first = std::min<std::uint32_t>(terms[k].front().first, dwSrcPixels - dwTerms);
    s.start[k] = first * dwChannels;
    for (const auto& term : terms[k]) s.weight[std::size_t{k} * dwTerms + (term.first - first)] = term.second;
  }
  return s;
}

constexpr BYTE kReverseBits[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
    R6(0), R6(2), R6(1), R6(3)
#undef R6
#undef R4
#undef R2
};

template <int kSampleBytes>
void SwapSamples(BYTE* pLine, DWORD dwCount) {
  BYTE* pLo = pLine;
  BYTE* pHi = pLine + (dwCount - 1) * kSampleBytes;
  for (DWORD i = 0; i < dwCount / 2; ++i, pLo += kSampleBytes, pHi -= kSampleBytes) {
    BYTE tmp[kSampleBytes];
    std::memcpy(tmp, pLo, kSampleBytes);
    std::memcpy(pLo, pHi, kSampleBytes);
    std::memcpy(pHi, tmp, kSampleBytes);
  }
}

// Output k is written after every pixel of its run was read, and later
// outputs use only source pixels from k on: the line may be resampled in place.
template <typename T, int kChannels, int kTerms>
void ResampleX(T* pDst, const T* pSrc, const XSchedule& s) {
  const FastDivider div(s.dwSrcRes);
  const std::uint32_t* pStart = s.start.data();
  const std::uint32_t* pW = s.weight.data();
  const DWORD dwTerms = kTerms ? kTerms : s.dwTerms;
  for (DWORD k = 0; k < s.dwDstPixels; ++k, pW += dwTerms) {
    const T* px = pSrc + pStart[k];
    std::uint32_t acc[kChannels] = {};
    for (DWORD t = 0; t < dwTerms; ++t)
      for (int c = 0; c < kChannels; ++c) acc[c] += pW[t] * px[t * kChannels + c];
    T* out = pDst + std::size_t{k} * kChannels;
    for (int c = 0; c < kChannels; ++c) out[c] = static_cast<T>(div(acc[c]));
  }
}

// The carry walk sample by sample, for lines too short for a run.
template <typename T, int kChannels>
void ResampleDirect(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  std::uint32_t acc[kChannels] = {};
  DWORD dwCarry = 0, dwOut = 0;
  for (DWORD j = 0; dwOut < dwDstPixels; ++j) {
    const T* px = pSrc + std::size_t{j < dwSrcPixels ? j : dwSrcPixels - 1} * kChannels;
    const DWORD d = dwCarry + dwDstRes;
    if (d < dwSrcRes) {
      for (int c = 0; c < kChannels; ++c) acc[c] += dwDstRes * px[c];
      dwCarry = d;
      continue;
    }
    for (int c = 0; c < kChannels; ++c) {
      const std::uint32_t v = px[c];  // read before output dwOut (perhaps this pixel) is written
      pDst[std::size_t{dwOut} * kChannels + c] = static_cast<T>((acc[c] + (dwSrcRes - dwCarry) * v) / dwSrcRes);
      acc[c] = (d - dwSrcRes) * v;
    }
    dwCarry = d - dwSrcRes;
    ++dwOut;
  }
}

template <typename T, int kChannels>
void ResampleX(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  const XSchedule& s = ScheduleFor(dwDstRes, dwDstPixels, dwSrcRes, dwSrcPixels, kChannels);
  switch (s.dwTerms) {
    case 0: return ResampleDirect<T, kChannels>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels);
    case 1: return ResampleX<T, kChannels, 1>(pDst, pSrc, s);
    case 2: return ResampleX<T, kChannels, 2>(pDst, pSrc, s);
    case 3: return ResampleX<T, kChannels, 3>(pDst, pSrc, s);
    default: return ResampleX<T, kChannels, 0>(pDst, pSrc, s);
  }
}

template <typename T>
void ResampleXChannels(BYTE* pDst, DWORD dwDstRes, DWORD dwDstPixels, const BYTE* pSrc, DWORD dwSrcRes,
                       DWORD dwSrcPixels, DWORD dwChannels) {
  T* d = reinterpret_cast<T*>(pDst);
  const T* s = reinterpret_cast<const T*>(pSrc);
  switch (dwChannels) {
    case 1: return ResampleX<T, 1>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 3: return ResampleX<T, 3>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 2: return ResampleX<T, 2>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 4: return ResampleX<T, 4>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 5: return ResampleX<T, 5>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    case 6: return ResampleX<T, 6>(d, dwDstRes, dwDstPixels, s, dwSrcRes, dwSrcPixels);
    default: return;  // at most six channels
  }
}

void Blend8(BYTE* d, const BYTE* p, const BYTE* c, DWORD dwSamples, DWORD dwDstRes, DWORD dwRemainder) {
  const float wPrev = static_cast<float>(dwDstRes - dwRemainder), wCur = static_cast<float>(dwRemainder);
  const float inv = (1.0f + 0x1p-20f) / static_cast<float>(dwDstRes);
  for (DWORD i = 0; i < dwSamples; ++i)
    d[i] = static_cast<BYTE>(static_cast<std::int32_t>((wPrev * p[i] + wCur * c[i]) * inv));
}

void Blend16(WORD* d, const WORD* p, const WORD* c, DWORD dwSamples, DWORD dwDstRes, DWORD dwRemainder) {
  const double wPrev = dwDstRes - dwRemainder, wCur = dwRemainder;
  const double inv = (1.0 + 0x1p-40) / dwDstRes;
  for (DWORD i = 0; i < dwSamples; ++i)
    d[i] = static_cast<WORD>(static_cast<std::int32_t>((wPrev * p[i] + wCur * c[i]) * inv));
}

// Divisors the floating-point loops do not cover exactly.
template <typename T>
void BlendExact(T* d, const T* p, const T* c, DWORD dwSamples, DWORD dwDstRes, DWORD dwRemainder) {
  const std::uint64_t wPrev = dwDstRes - dwRemainder;
  for (DWORD i = 0; i < dwSamples; ++i) d[i] = static_cast<T>((wPrev * p[i] + std::uint64_t{dwRemainder} * c[i]) / dwDstRes);
}

}  // namespace

BOOL CZEM_ImgPrcs::MirrorLine(BYTE* pLine, DWORD dwLineBytes, DWORD dwBitsPerPixel) {
  if (dwBitsPerPixel == 1) return MirrorLine1Bit(pLine, dwLineBytes, dwBitsPerPixel);
  const DWORD dwSample = dwBitsPerPixel / 8;
  if (!pLine || dwSample == 0 || dwLineBytes % dwSample != 0) return FALSE;
  const DWORD dwCount = dwLineBytes / dwSample;
  if (dwCount < 2) return TRUE;
  switch (dwSample) {
    case 1: std::reverse(pLine, pLine + dwCount); break;
    case 2: SwapSamples<2>(pLine, dwCount); break;
    case 3: SwapSamples<3>(pLine, dwCount); break;
    case 6: SwapSamples<6>(pLine, dwCount); break;
    default:
      for (DWORD i = 0; i < dwCount / 2; ++i)
        std::swap_ranges(pLine + i * dwSample, pLine + (i + 1) * dwSample, pLine + (dwCount - 1 - i) * dwSample);
  }
  return TRUE;
}

BOOL CZEM_ImgPrcs::MirrorLine1Bit(BYTE* pLine, DWORD dwLineBytes, DWORD dwBitsPerPixel) {
  if (!pLine || dwBitsPerPixel != 1 || dwLineBytes < 2) return FALSE;
  std::reverse(pLine, pLine + dwLineBytes);
  for (DWORD i = 0; i < dwLineBytes; ++i) pLine[i] = kReverseBits[pLine[i]];
  return TRUE;
}

BOOL CZEM_ImgPrcs::PackTo1Bit(BYTE* pDst, const BYTE* pSrc, DWORD dwDstBytes, DWORD dwBitsPerPixel) {
  if (!pDst || !pSrc || dwBitsPerPixel != 1 || dwDstBytes < 2) return FALSE;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  for (DWORD j = 0; j < dwDstBytes; ++j) {
    std::uint64_t x;
    std::memcpy(&x, pSrc + std::size_t{j} * 8, 8);  // little-endian: sample 0 in the low byte
    // Bit 7 of each byte: the sample is above 128 (bit 7 set and a low bit set).
    const std::uint64_t m = x & ((x & kLow7) + kLow7) & kHigh;
    // Gathers bit 7 of byte i into bit 7 - i of the result.
    pDst[j] = static_cast<BYTE>(((m >> 7) * 0x8040201008040201ull) >> 56);
  }
  return TRUE;
}

void CZEM_ImgPrcs::ResampleLineX(BYTE* pDst, DWORD dwDstRes, DWORD dwDstPixels, const BYTE* pSrc, DWORD dwSrcRes,
                                 DWORD dwSrcPixels, DWORD dwBitsPerChannel, DWORD dwChannels) {
  // Resolutions from 65536 on would overflow the 32-bit accumulators.
  if (!pDst || !pSrc || dwSrcRes == 0 || dwDstRes == 0 || dwSrcPixels == 0 || dwSrcRes >= kFastDivisorLimit ||
      dwDstRes >= kFastDivisorLimit)
    return;
  if (dwBitsPerChannel == 8)
    ResampleXChannels<BYTE>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels, dwChannels);
  else
    ResampleXChannels<WORD>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels, dwChannels);
}

BOOL CZEM_ImgPrcs::InterpolateLinesY(BYTE* pDst, DWORD dwDstRes, DWORD dwPixels, const BYTE* pPrev,
                                     const BYTE* pCur, DWORD dwSrcRes, DWORD* pdwRemainder, DWORD dwBitsPerChannel,
                                     DWORD dwChannels) {
  *pdwRemainder += dwDstRes;
  if (*pdwRemainder <= dwSrcRes) return FALSE;
  *pdwRemainder -= dwSrcRes;
  const DWORD dwSamples = dwPixels * dwChannels;
  if (dwBitsPerChannel == 8) {
    if (dwDstRes < kFloatDivisorLimit)
      Blend8(pDst, pPrev, pCur, dwSamples, dwDstRes, *pdwRemainder);
    else
      BlendExact(pDst, pPrev, pCur, dwSamples, dwDstRes, *pdwRemainder);
  } else {
    auto* d = reinterpret_cast<WORD*>(pDst);
    auto* p = reinterpret_cast<const WORD*>(pPrev);
    auto* c = reinterpret_cast<const WORD*>(pCur);
    if (dwDstRes < kFastDivisorLimit)
      Blend16(d, p, c, dwSamples, dwDstRes, *pdwRemainder);
    else
      BlendExact(d, p, c, dwSamples, dwDstRes, *pdwRemainder);
  }
  return TRUE;
}
