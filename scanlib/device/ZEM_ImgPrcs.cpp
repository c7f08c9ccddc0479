#include "ZEM_ImgPrcs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Unsigned division of 32-bit values by one divisor fixed for a whole line:
// floor(n / d) as a multiply, exact for every n below 2^32.
class ExactDivider {
 public:
  explicit ExactDivider(std::uint32_t d) : m_d(d), m_m(d > 1 ? ~std::uint64_t{0} / d + 1 : 0) {}
  std::uint32_t operator()(std::uint32_t n) const {
    if (m_d <= 1) return n;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * m_m) >> 64);
  }

 private:
  std::uint32_t m_d;
  std::uint64_t m_m;
};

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

template <typename T, int kChannels>
void ResampleX(T* pDst, DWORD dwDstRes, DWORD dwDstPixels, const T* pSrc, DWORD dwSrcRes, DWORD dwSrcPixels) {
  const ExactDivider div(dwSrcRes);
  std::uint32_t acc[kChannels] = {};
  // The last source pixel may be taken again after the line ran out; keep it,
  // since an in-place run may already have written over it.
  T last[kChannels] = {};
  if (dwSrcPixels) std::memcpy(last, pSrc + (dwSrcPixels - 1) * kChannels, sizeof last);
  DWORD dwCarry = 0, dwOut = 0;
  for (DWORD j = 0; dwOut < dwDstPixels; ++j) {
    T s[kChannels];
    if (j < dwSrcPixels)
      std::memcpy(s, pSrc + j * kChannels, sizeof s);
    else
      std::memcpy(s, last, sizeof s);
    const DWORD d = dwCarry + dwDstRes;
    if (d < dwSrcRes) {
      for (int c = 0; c < kChannels; ++c) acc[c] += dwDstRes * s[c];
      dwCarry = d;
      continue;
    }
    const DWORD dwRest = dwSrcRes - dwCarry, dwOver = d - dwSrcRes;
    for (int c = 0; c < kChannels; ++c) {
      pDst[dwOut * kChannels + c] = static_cast<T>(div(acc[c] + dwRest * s[c]));
      acc[c] = dwOver * s[c];
    }
    dwCarry = dwOver;
    ++dwOut;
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

template <typename T>
void Blend(BYTE* pDst, const BYTE* pPrev, const BYTE* pCur, DWORD dwSamples, DWORD dwDstRes, DWORD dwRemainder) {
  const ExactDivider div(dwDstRes);
  const DWORD wPrev = dwDstRes - dwRemainder;
  T* d = reinterpret_cast<T*>(pDst);
  const T* p = reinterpret_cast<const T*>(pPrev);
  const T* c = reinterpret_cast<const T*>(pCur);
  for (DWORD i = 0; i < dwSamples; ++i) d[i] = static_cast<T>(div(wPrev * p[i] + dwRemainder * c[i]));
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
  for (DWORD j = 0; j < dwDstBytes; ++j) {
    const BYTE* s = pSrc + j * 8;
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 1) | (s[k] > 128 ? 1u : 0u);
    pDst[j] = static_cast<BYTE>(v);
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
