#include "ZEM_ImgPrcs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Blending works in floating point so that the sample loop vectorises with
// the base instruction set. 8-bit: the numerator (below 255 * d < 2^24) is
// exact in a float; the reciprocal raised by 2^-20 never falls short of an
// exact quotient (float rounding is 2^-24) and its excess, below 255 * 2^-19,
// stays under 1 / d for d below 2048. 16-bit: the same in doubles, with
// numerators below 2^32 and the reciprocal raised by 2^-40.
constexpr std::uint32_t kFloatDivisorLimit = 2048;
constexpr std::uint32_t kDoubleDivisorLimit = 65536;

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
    if (dwDstRes < kDoubleDivisorLimit)
      Blend16(d, p, c, dwSamples, dwDstRes, *pdwRemainder);
    else
      BlendExact(d, p, c, dwSamples, dwDstRes, *pdwRemainder);
  }
  return TRUE;
}
