#include "pipeline/stages/smooth5.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/cpu_features.h"

Tsmooth5::Tsmooth5(RootSlot* pRoot) : Tbuf5(pRoot) {
  Provide(kSmoothingOn);
  ListenSync(kSmoothParam1);
  ListenSync(kSmoothParam2);
}

Tsmooth5::~Tsmooth5() {
  Unprovide(kSmoothingOn);
  Unlisten(kSmoothParam1);
  Unlisten(kSmoothParam2);
}

LONGLONG Tsmooth5::GetValue(LONG nKey, LONGLONG*) { return nKey == kSmoothingOn ? m_bSmoothingOn : 0; }

void Tsmooth5::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kSmoothingOn) m_bSmoothingOn = llValue != 0;
}

void Tsmooth5::OnKeyChanged(LONG nKey) {
  if (nKey == kSmoothParam1) SetStrengthOn(static_cast<LONG>(Get(kSmoothParam1)));
  else if (nKey == kSmoothParam2) SetStrengthOff(static_cast<LONG>(Get(kSmoothParam2)));
}

StageStatus Tsmooth5::Configure() {
  m_bPassThrough = m_nStrengthOn <= 0 || (!m_bSmoothingOn && m_nStrengthOff <= 0) ||
                   m_descInput.layout != kLayoutWorking || m_descInput.format == kFormatBilevel ||
                   m_descInput.format == kFormatBilevel2;
  // 64 bits: in 32 the product overflows from strength 4097 on.
  const LONGLONG llLimit = static_cast<LONGLONG>(WorkingStrength()) * 524280 / 4095;
  m_nClipLimit = static_cast<LONG>(std::clamp<LONGLONG>(llLimit, 0, kClipRange));
  return Tbuf5::Configure();
}

namespace {

// Sum of the eight neighbours of sample x (same channel, `step` samples apart)
// minus eight times the centre.
inline LONG Laplace8(const WORD* r1, const WORD* r2, const WORD* r3, size_t x, size_t step) {
  const LONG nSum = static_cast<LONG>(r1[x - step]) + r1[x] + r1[x + step] + r2[x - step] + r2[x + step] + r3[x - step] +
                    r3[x] + r3[x + step];
  return nSum - 8 * static_cast<LONG>(r2[x]);
}

// The two pixels at each end stay: copies them, or the whole line when it is
// narrower than five pixels. True when the inner samples are still to do.
bool CopyEnds(WORD* pOut, const WORD* pRow2, size_t nWidth, size_t nChannels) {
  const size_t nSamples = nWidth * nChannels;
  if (nWidth < 5) {
    std::memcpy(pOut, pRow2, nSamples * sizeof(WORD));
    return false;
  }
  const size_t nEnd = 2 * nChannels;
  std::memcpy(pOut, pRow2, nEnd * sizeof(WORD));
  std::memcpy(pOut + nSamples - nEnd, pRow2 + nSamples - nEnd, nEnd * sizeof(WORD));
  return true;
}

// The inner samples of a line; the body of both the portable loop and the
// AVX2 kernel, which the compiler vectorises for each target.
__attribute__((always_inline)) inline void SmoothInner(WORD* pOut, const WORD* pRow1, const WORD* pRow2,
                                                       const WORD* pRow3, size_t nWidth, size_t nChannels, LONG nLimit) {
  const size_t nFirst = 2 * nChannels;
  const size_t nEnd = nWidth * nChannels - 2 * nChannels;
  if (nChannels == 1) {
    for (size_t x = nFirst; x < nEnd; ++x) {
      const LONG e = std::clamp<LONG>(Laplace8(pRow1, pRow2, pRow3, x, 1) >> 3, -nLimit, nLimit);
      pOut[x] = static_cast<WORD>(std::clamp<LONG>(pRow2[x] + e, 0, 65535));
    }
  } else {
    // Arithmetic rather than a table lookup, and rows that do not overlap,
    // so that the loop vectorises.
    const LONG m = nLimit;
    const WORD* __restrict r1 = pRow1;
    const WORD* __restrict r2 = pRow2;
    const WORD* __restrict r3 = pRow3;
    WORD* __restrict out = pOut;
    const size_t c = nChannels;
    for (size_t x = nFirst; x < nEnd; ++x) {
      const LONG nSum = static_cast<LONG>(r1[x - c]) + r1[x] + r1[x + c] + r2[x - c] + r2[x + c] + r3[x - c] + r3[x] + r3[x + c];
      const LONG s = std::clamp<LONG>(nSum - 8 * static_cast<LONG>(r2[x]), -m, m);
      out[x] = static_cast<WORD>(std::clamp<LONG>(r2[x] + 3 * s / 32, 0, 65535));
    }
  }
}

}  // namespace

void Smooth5LinePortable(WORD* pOut, const WORD* pRow1, const WORD* pRow2, const WORD* pRow3, size_t nWidth,
                         size_t nChannels, LONG nLimit) {
  if (CopyEnds(pOut, pRow2, nWidth, nChannels)) SmoothInner(pOut, pRow1, pRow2, pRow3, nWidth, nChannels, nLimit);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) bool Smooth5LineAvx2(WORD* pOut, const WORD* pRow1, const WORD* pRow2,
                                                      const WORD* pRow3, size_t nWidth, size_t nChannels, LONG nLimit) {
  if (!CpuHasAvx2()) return false;
  if (CopyEnds(pOut, pRow2, nWidth, nChannels)) SmoothInner(pOut, pRow1, pRow2, pRow3, nWidth, nChannels, nLimit);
  return true;
}
#else
bool Smooth5LineAvx2(WORD*, const WORD*, const WORD*, const WORD*, size_t, size_t, LONG) { return false; }
#endif

void Smooth5Line(WORD* pOut, const WORD* pRow1, const WORD* pRow2, const WORD* pRow3, size_t nWidth, size_t nChannels,
                 LONG nLimit) {
  if (!Smooth5LineAvx2(pOut, pRow1, pRow2, pRow3, nWidth, nChannels, nLimit))
    Smooth5LinePortable(pOut, pRow1, pRow2, pRow3, nWidth, nChannels, nLimit);
}

int Tsmooth5::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  if (m_descInput.layout != kLayoutWorking) return 1;
  const size_t nChannels = m_descInput.channels;
  const size_t nWidth = static_cast<size_t>(std::max<LONG>(m_descInput.width, 0));
  if (!pRow1 || !pRow3) {
    std::memcpy(pOut, pRow2, nWidth * nChannels * sizeof(WORD));
    return 1;
  }
  const LONG nLimit = nChannels == 1 ? WorkingStrength() * 65535 / 4095 : m_nClipLimit;
  Smooth5Line(pOut, pRow1, pRow2, pRow3, nWidth, nChannels, nLimit);
  return 1;
}
