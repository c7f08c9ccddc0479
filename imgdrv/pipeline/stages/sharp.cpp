/*
 * Sharpens 16-bit lines by weighing each sample against its four direct neighbours, the weights
 * picked by variant and level and, for variants 2 and 3, by brightness. Key writes set level and
 * variant; Configure lets the window base decide first, then may add a pass-through, and
 * FilterLine gives the middle rows to the kernel. Keys provided at construction are withdrawn at
 * destruction, so both lists must match. A second small stage only answers keys.
 */
#include "pipeline/stages/sharp.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"

namespace {

enum Op : BYTE { kCopy, kK12, kK8, kK6, kK5, kM, kN, kN8, kZero };

// By kind (grey, colour low, colour high), level 1 .. 4 and band of the
// centre sample: above t3, t2 < c <= t3, t1 < c <= t2, 0 < c <= t1, c = 0.
constexpr Op kBandOps[3][4][5] = {
    {{kK12, kCopy, kCopy, kCopy, kCopy}, {kK8, kK12, kCopy, kCopy, kCopy},
     {kK6, kK8, kK12, kCopy, kCopy}, {kK5, kK6, kK8, kK12, kZero}},
    {{kK12, kM, kM, kM, kM}, {kK8, kK12, kM, kM, kM}, {kK6, kK8, kK12, kM, kM}, {kK5, kK6, kK8, kK12, kZero}},
    {{kK12, kM, kN, kN, kN}, {kK8, kK12, kM, kN, kN}, {kK6, kK8, kK12, kN, kN}, {kK5, kK6, kK8, kK12, kN8}},
};
constexpr Op kPlainOps[4] = {kK12, kK8, kK6, kK5};
constexpr LONG kLowBounds[3] = {240, 480, 720};
constexpr LONG kHighBounds[3] = {800, 1200, 1440};

inline WORD Clamp16(LONG v) { return static_cast<WORD>(std::clamp<LONG>(v, 0, 65535)); }

// The four kK ops add 1/8, 1/4, 1/2 or all of 4c - s to the centre, where s sums the four
// neighbours: c = 1000 and s = 3600 give 1050, 1100, 1200 and 1400. A flat area has s = 4c and
// keeps its value.
inline WORD Apply(Op op, LONG c, LONG s) {
  switch (op) {
    case kK12: return Clamp16((12 * c - s) >> 3);
    case kK8: return Clamp16((8 * c - s) >> 2);
    case kK6: return Clamp16((6 * c - s) >> 1);
    case kK5: return Clamp16(5 * c - s);
    case kM: return Clamp16((4 * c + s) >> 3);
    case kN: return Clamp16(s >> 2);
    case kN8: return Clamp16(s >> 3);
    case kZero: return 0;
    default: return static_cast<WORD>(c);
  }
}

// The bounds must ascend. A value equal to a bound falls in the darker band: with kLowBounds, 480
// gives 2 and 481 gives 1.
inline int Band(LONG c, const LONG* pBounds) {
  if (c > pBounds[2]) return 0;
  if (c > pBounds[1]) return 1;
  if (c > pBounds[0]) return 2;
  return c > 0 ? 3 : 4;
}

}  // namespace

void SharpenFixedKernel(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth, int nChannels,
                        LONG nVariant, LONG nLevel) {
  const size_t nSamples = static_cast<size_t>(nWidth) * nChannels;
  // The copy supplies the first and last pixel, which the loop skips, and the whole line on the
  // early return. pOut must overlap no input row.
  std::memcpy(pOut, pLine, nSamples * sizeof(WORD));
  if (nLevel < 1 || nLevel > 4 || nWidth < 3) return;
  const int nKind = nChannels == 1 ? 0 : (nVariant == 3 ? 2 : 1);
  const LONG* pBounds = nVariant == 3 ? kHighBounds : kLowBounds;
  for (size_t i = nChannels; i + nChannels < nSamples; ++i) {
    const LONG c = pLine[i], left = pLine[i - nChannels], right = pLine[i + nChannels];
    const LONG s = pUp[i] + pDown[i] + left + right;
    Op op;
    // Variant 4 keeps a sample that equals the truncated mean of its left and right neighbours,
    // whatever lies above and below: 100 between 90 and 111 stays.
    if (nVariant == 2 || nVariant == 3) op = kBandOps[nKind][nLevel - 1][Band(c, pBounds)];
    else if (nVariant == 4 && ((left + right) >> 1) == c) op = kCopy;
    else op = kPlainOps[nLevel - 1];
    pOut[i] = Apply(op, c, s);
  }
}

Tsharp::Tsharp(RootSlot* pRoot) : Tbuf5(pRoot) { Tsharp::RegisterKeys(); }

Tsharp::~Tsharp() { Tsharp::UnregisterKeys(); }

void Tsharp::RegisterKeys() {
  Provide(kSharpenLevel);
  Provide(kSharpParam1);
  Provide(kSharpParam2);
}

void Tsharp::UnregisterKeys() {
  Unprovide(kSharpenLevel);
  Unprovide(kSharpParam1);
  Unprovide(kSharpParam2);
}

LONGLONG Tsharp::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kSharpenLevel) return m_nLevel;
  if (nKey == kSharpParam1) return m_bApplyDefault;
  if (nKey == kSharpParam2) return m_nVariant;
  return 0;
}

void Tsharp::PutValue(LONG nKey, LONGLONG llValue) {
  const LONG v = static_cast<LONG>(llValue);
  if (nKey == kSharpenLevel) {
    // Runs before the comparison, so the new level is measured against 2: from level 0, putting 3
    // leaves 2, not 0, as the previous level.
    if (m_bApplyDefault) ForceDefaultLevel();
    if (v == m_nLevel) return;
    m_nPreviousLevel = m_nLevel;
    m_nLevel = v;
    m_bApplyDefault = 0;
  } else if (nKey == kSharpParam1) {
    m_bApplyDefault = static_cast<BYTE>(v);
    ForceDefaultLevel();
  } else if (nKey == kSharpParam2) {
    m_nVariant = v;
  }
}

void Tsharp::ForceDefaultLevel() {
  if (m_nLevel == 2) return;
  m_nPreviousLevel = m_nLevel;
  m_nLevel = 2;
  Touch(kSharpenLevel);
}

StageStatus Tsharp::Configure() {
  const StageStatus st = Tbuf5::Configure();
  if (st) return st;
  const ImageDescriptor& in = m_descInput;
  if (in.width < 5 || in.lines < 5 || in.layout != kLayoutWorking || in.bitsPerPixel == 1) m_bPassThrough = 1;
  m_bActive = !m_bPassThrough;
  return kStatusOk;
}

// The kernel reaches one row up and down, so the outer two rows go unused. An unsupported layout
// or format returns with pOut unwritten.
int Tsharp::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  const ImageDescriptor& in = m_descInput;
  if (in.layout != kLayoutWorking || IsBilevelFormat(in.format)) return 1;
  SharpenFixedKernel(pOut, pRow1, pRow2, pRow3, in.width, in.channels == 3 ? 3 : 1, m_nVariant, m_nLevel);
  return 1;
}

TsharpListener::TsharpListener(RootSlot* pRoot) : TransformSW(pRoot) {
  m_bActive = 1;
  TsharpListener::RegisterKeys();
}

TsharpListener::~TsharpListener() { TsharpListener::UnregisterKeys(); }

void TsharpListener::RegisterKeys() {
  Provide(kSharpListenerValue);
  Provide(kSharpMapSource);
}

void TsharpListener::UnregisterKeys() {
  Unprovide(kSharpListenerValue);
  Unprovide(kSharpMapSource);
}

LONGLONG TsharpListener::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kSharpListenerValue) return m_bListenerValue;
  // Reports the stage's own active flag, set in the constructor; PutValue ignores this key.
  if (nKey == kSharpMapSource) return m_bActive;
  return 0;
}

void TsharpListener::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kSharpListenerValue && static_cast<BYTE>(llValue) != m_bListenerValue)
    m_bListenerValue = static_cast<BYTE>(llValue);
}
