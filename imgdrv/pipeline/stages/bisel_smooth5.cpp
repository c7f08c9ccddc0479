/*
 * Smooths the middle row of a window with table responses to second differences in four
 * directions, taken on gamma-encoded samples and decoded on output. Configure prepares the table,
 * the two tone maps and the first-line flag that FilterLine depends on. The rows themselves are
 * encoded in place, so FilterLine has to see them in order, one step of the window per call.
 */
#include "pipeline/stages/bisel_smooth5.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/engine/keys.h"

TbiselSmooth5::TbiselSmooth5(RootSlot* pRoot) : Tbuf5(pRoot) {
  Provide(kSmoothingOn);
  ListenSync(kBiselSmoothParam1);
  ListenSync(kBiselSmoothParam2);
}

TbiselSmooth5::~TbiselSmooth5() {
  Unprovide(kSmoothingOn);
  Unlisten(kBiselSmoothParam1);
  Unlisten(kBiselSmoothParam2);
}

LONGLONG TbiselSmooth5::GetValue(LONG nKey, LONGLONG*) { return nKey == kSmoothingOn ? m_bSmoothingOn : 0; }

// The switch is only stored here; Configure reads it when it decides on pass-through.
void TbiselSmooth5::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kSmoothingOn) m_bSmoothingOn = llValue != 0;
}

void TbiselSmooth5::OnKeyChanged(LONG nKey) {
  if (nKey == kBiselSmoothParam1) m_dGain = GetDouble(kBiselSmoothParam1);
  else if (nKey == kBiselSmoothParam2) m_dThreshold = GetDouble(kBiselSmoothParam2);
}

// Small differences pull the centre towards its neighbours in proportion to b; past c the pull
// shrinks, reaches zero at g = 6c and then reverses, down to -M. With b = 1, c = 5 and a large M,
// d = 1280 (g = 5) stores 142, d = 3840 (g = 15) stores 85 and d = 7680 (g = 30) stores 0.
void TbiselSmooth5::BuildResponse() {
  const double b = m_dGain, c = m_dThreshold, M = m_dLimit;
  for (LONG d = -kResponseHalf; d <= kResponseHalf; ++d) {
    const double g = d / 256.0;
    const double v = d < 0 ? std::max(g * b, std::min(M, (-g - c) * 0.2 * b - b * c))
                           : std::min(g * b, std::max(-M, (c - g) * 0.2 * b + b * c));
    m_pResponse[d + kResponseHalf] = static_cast<LONG>(v / 9 * 256);
  }
}

StageStatus TbiselSmooth5::Configure() {
  m_bPassThrough = !m_bSmoothingOn || m_descInput.layout != kLayoutWorking || m_descInput.format == kFormatBilevel ||
                   m_descInput.format == kFormatBilevel2;
  if (!m_bPassThrough) {
    // The response table is kept from image to image but refilled each time, since the parameters
    // may have changed; the tone maps are made anew.
    if (!m_pResponse) m_pResponse.reset(new (std::nothrow) LONG[2 * kResponseHalf + 1]);
    m_pEncode.reset(new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain));
    m_pDecode.reset(new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain));
    if (!m_pResponse || !m_pEncode || !m_pDecode || !m_pEncode->CoversSamples() || !m_pDecode->CoversSamples()) {
      m_pEncode.reset();
      m_pDecode.reset();
      return kStatusFailure;
    }
    BuildResponse();
    // Without this, rows 1 and 2 of the next image would be filtered unencoded.
    m_bFirstLine = 1;
    m_pEncode->SetGammaWithToe(2.2, 4);
    m_pDecode->Invert(*m_pEncode);
  }
  return Tbuf5::Configure();
}

StageStatus TbiselSmooth5::AfterClose() {
  m_pEncode.reset();
  m_pDecode.reset();
  return Tbuf5::AfterClose();
}

// A row must pass through here once only, as a second pass would apply the curve twice.
void TbiselSmooth5::EncodeInPlace(WORD* pRow, size_t nSamples) const {
  const WORD* pE = m_pEncode->Entries();
  for (size_t i = 0; i < nSamples; ++i) pRow[i] = pE[pRow[i]];
}

// Each line is encoded once, in place, when it first becomes row 3 (rows 1 to
// 3 on the first line); the window hands it on encoded as it moves up.
int TbiselSmooth5::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  if (m_descInput.layout != kLayoutWorking || !m_pEncode || !m_pDecode) return 1;
  const size_t nStep = m_descInput.channels;
  const size_t nWidth = static_cast<size_t>(std::max<LONG>(m_descInput.width, 0));
  const size_t nSamples = nWidth * nStep;
  if (m_bFirstLine) {
    EncodeInPlace(pRow1, nSamples);
    EncodeInPlace(pRow2, nSamples);
    m_bFirstLine = 0;
  }
  EncodeInPlace(pRow3, nSamples);
  const WORD* pX = m_pDecode->Entries();
  const LONG* T = m_pResponse.get() + kResponseHalf;
  for (size_t x = 0; x < nSamples; ++x) pOut[x] = pX[pRow2[x]];  // the end pixels: the decoded centre
  // Narrower lines have no pixel with neighbours on both sides; for an empty line this also keeps
  // the unsigned nSamples - nStep below from wrapping around.
  if (nWidth < 3) return 1;
  for (size_t x = nStep; x < nSamples - nStep; ++x) {
    // The index can be as low as -131070, hence the signed arithmetic and a T that points at the
    // middle of the table.
    const LONG a2 = 2 * static_cast<LONG>(pRow2[x]);
    const LONG nSum = pRow2[x] + T[pRow1[x - nStep] + pRow3[x + nStep] - a2] + T[pRow1[x] + pRow3[x] - a2] +
                      T[pRow1[x + nStep] + pRow3[x - nStep] - a2] + T[pRow2[x - nStep] + pRow2[x + nStep] - a2];
    pOut[x] = pX[std::clamp<LONG>(nSum, 0, 65535)];
  }
  return 1;
}
