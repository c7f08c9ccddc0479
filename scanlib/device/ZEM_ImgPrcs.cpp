#include "ZEM_ImgPrcs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Unsigned division by one divisor fixed for a whole line, as a multiply:
// floor(n / d) for d below 4096 and n up to 65535 * d (a weighted sum of
// 16-bit samples whose weights add up to d), which covers every sum of the
// line operations. The multiplier exceeds 2^40 / d by less than 1, so the
// excess stays below n / 2^40 < 1 / d.
class FastDivider {
 public:
  explicit FastDivider(std::uint32_t d) : m_m((std::uint64_t{1} << 40) / d + 1) {}
  std::uint32_t operator()(std::uint32_t n) const { return static_cast<std::uint32_t>((n * m_m) >> 40); }

 private:
  std::uint64_t m_m;
};
// Any other divisor.
class PlainDivider {
 public:
  explicit PlainDivider(std::uint32_t d) : m_d(d) {}
  std::uint32_t operator()(std::uint32_t n) const { return n / m_d; }

 private:
  std::uint32_t m_d;
};
// For sums of 8-bit samples (n up to 255 * d, below 2^24 so exact in a
// float) and d below 2048: a reciprocal raised by 2^-20 never falls short of
// an exact quotient (float rounding is 2^-24), and its excess, below
// 255 * 2^-19, stays under 1 / d. The sample loop vectorises.
class FloatDivider {
 public:
  explicit FloatDivider(std::uint32_t d) : m_inv((1.0f + 0x1p-20f) / static_cast<float>(d)) {}
  std::uint32_t operator()(std::uint32_t n) const {
    return static_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(n)) * m_inv);
  }

 private:
  float m_inv;
};
constexpr std::uint32_t kFastDivisorLimit = 4096;
constexpr std::uint32_t kFloatDivisorLimit = 2048;

// The area-averaging of one line as a list of (source pixel, weight) terms
// per output pixel, worked out once per geometry: the carry walk of the
// algorithm below, without its per-pixel branch in the sample loop.
struct XSchedule {
  DWORD dwDstRes = 0, dwSrcRes = 0, dwDstPixels = 0, dwSrcPixels = 0;
  std::vector<std::uint32_t> offsets;  // terms of output k: [offsets[k], offsets[k + 1])
  std::vector<std::uint32_t> index;    // source pixel (clamped to the last one)
  std::vector<std::uint32_t> weight;
};

const XSchedule& ScheduleFor(DWORD dwDstRes, DWORD dwDstPixels, DWORD dwSrcRes, DWORD dwSrcPixels) {
  thread_local XSchedule s;
  if (s.dwDstRes == dwDstRes && s.dwSrcRes == dwSrcRes && s.dwDstPixels == dwDstPixels &&
      s.dwSrcPixels == dwSrcPixels && !s.offsets.empty())
    return s;
  s = XSchedule{dwDstRes, dwSrcRes, dwDstPixels, dwSrcPixels, {}, {}, {}};
  s.offsets.push_back(0);
  DWORD dwCarry = 0, dwOut = 0;
  for (DWORD j = 0; dwOut < dwDstPixels; ++j) {
    // Once all source pixels are used, the last one is taken again.
    const std::uint32_t src = j < dwSrcPixels ? j : dwSrcPixels - 1;
    const DWORD d = dwCarry + dwDstRes;
    if (d < dwSrcRes) {
      s.index.push_back(src);
      s.weight.push_back(dwDstRes);
      dwCarry = d;
      continue;
    }
    s.index.push_back(src);
    s.weight.push_back(dwSrcRes - dwCarry);
    s.offsets.push_back(static_cast<std::uint32_t>(s.index.size()));
    dwCarry = d - dwSrcRes;
    ++dwOut;
    if (dwCarry && dwOut < dwDstPixels) {
      s.index.push_back(src);
      s.weight.push_back(dwCarry);
    }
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

template <typename T, int kChannels, typename Div>
void ResampleX(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  const XSchedule& s = ScheduleFor(dwDstRes, dwDstPixels, dwSrcRes, dwSrcPixels);
  const Div div(dwSrcRes);
  // Output k is written after every term of it was read, and later outputs
  // read only source pixels beyond k: the line may be resampled in place.
  const std::uint32_t* pOff = s.offsets.data();
  const std::uint32_t* pIdx = s.index.data();
  const std::uint32_t* pW = s.weight.data();
  for (DWORD k = 0; k < dwDstPixels; ++k) {
    std::uint32_t acc[kChannels] = {};
    for (std::uint32_t t = pOff[k]; t < pOff[k + 1]; ++t) {
      const T* px = pSrc + std::size_t{pIdx[t]} * kChannels;
      for (int c = 0; c < kChannels; ++c) acc[c] += pW[t] * px[c];
    }
    for (int c = 0; c < kChannels; ++c) pDst[std::size_t{k} * kChannels + c] = static_cast<T>(div(acc[c]));
  }
}

template <typename T, int kChannels>
void ResampleX(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  if (sizeof(T) == 1 && dwSrcRes < kFloatDivisorLimit)
    ResampleX<T, kChannels, FloatDivider>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels);
  else if (dwSrcRes < kFastDivisorLimit)
    ResampleX<T, kChannels, FastDivider>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels);
  else
    ResampleX<T, kChannels, PlainDivider>(pDst, dwDstRes, dwDstPixels, pSrc, dwSrcRes, dwSrcPixels);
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

template <typename T, typename Div>
void Blend(BYTE* pDst, const BYTE* pPrev, const BYTE* pCur, DWORD dwSamples, DWORD dwDstRes, DWORD dwRemainder) {
  const Div div(dwDstRes);
  const DWORD wPrev = dwDstRes - dwRemainder;
  T* d = reinterpret_cast<T*>(pDst);
  const T* p = reinterpret_cast<const T*>(pPrev);
  const T* c = reinterpret_cast<const T*>(pCur);
  for (DWORD i = 0; i < dwSamples; ++i) d[i] = static_cast<T>(div(wPrev * p[i] + dwRemainder * c[i]));
}

template <typename T>
void Blend(BYTE* pDst, const BYTE* pPrev, const BYTE* pCur, DWORD dwSamples, DWORD dwDstRes, DWORD dwRemainder) {
  if (sizeof(T) == 1 && dwDstRes < kFloatDivisorLimit)
    Blend<T, FloatDivider>(pDst, pPrev, pCur, dwSamples, dwDstRes, dwRemainder);
  else if (dwDstRes < kFastDivisorLimit)
    Blend<T, FastDivider>(pDst, pPrev, pCur, dwSamples, dwDstRes, dwRemainder);
  else
    Blend<T, PlainDivider>(pDst, pPrev, pCur, dwSamples, dwDstRes, dwRemainder);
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

BOOL CZEM_ImgPrcs::MirrorPixels1Bit(BYTE* pLine, DWORD dwPixels) {
  if (!pLine || dwPixels < 2) return FALSE;
  const DWORD dwBytes = (dwPixels + 7) / 8;
  const DWORD dwPad = dwBytes * 8 - dwPixels;
  std::reverse(pLine, pLine + dwBytes);
  for (DWORD i = 0; i < dwBytes; ++i) pLine[i] = kReverseBits[pLine[i]];
  if (dwPad == 0) return TRUE;
  // The reversal brought the padding bits to the front: move the pixels back to bit 7 of byte 0.
  for (DWORD i = 0; i < dwBytes; ++i) {
    const BYTE byNext = i + 1 < dwBytes ? pLine[i + 1] : 0;
    pLine[i] = static_cast<BYTE>((pLine[i] << dwPad) | (byNext >> (8 - dwPad)));
  }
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
  if (!pDst || !pSrc || dwSrcRes == 0 || dwDstRes == 0 || dwSrcPixels == 0) return;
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
  if (dwBitsPerChannel == 8)
    Blend<BYTE>(pDst, pPrev, pCur, dwSamples, dwDstRes, *pdwRemainder);
  else
    Blend<WORD>(pDst, pPrev, pCur, dwSamples, dwDstRes, *pdwRemainder);
  return TRUE;
}
