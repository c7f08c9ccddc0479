/*
 * Equips the photo tone stage with an analyser for colour negatives and decides which pixels that
 * analyser gets to see. Four keys read and write the analyser's offsets as fixed-point numbers;
 * other keys go to the base class. FeedAnalyser works strip by strip and relies on a line counter
 * that carries on between calls.
 */
#include "pipeline/stages/phot_neg.h"

#include <algorithm>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"

namespace {

constexpr LONG kNegAnalysisKeys[4] = {kNegAnalysis1, kNegAnalysis2, kNegAnalysis3, kNegAnalysis4};

// Both limits belong to the range, so right and bottom name the last column and line, not the ones
// after them.
bool Inside(LONG v, LONG first, LONG last) { return v >= first && v <= last; }

}  // namespace

TphotNeg::TphotNeg(RootSlot* pRoot) : Tphoto(pRoot) {
  m_pNegative = new TautoColorNegative(pRoot, FixedToDouble(static_cast<LONG>(Get(kNegScanValue))));
  AttachAnalysis(m_pNegative);
  // Keys are registered last, because GetValue and PutValue use m_pNegative without a check.
  TphotNeg::RegisterKeys();
}

TphotNeg::~TphotNeg() { TphotNeg::UnregisterKeys(); }

void TphotNeg::RegisterKeys() {
  for (LONG nKey : {kAutoHighlight, kAutoShadow, kAutoMidtone, kHueX, kHueY}) Provide(nKey);
  for (LONG nKey : kNegAnalysisKeys) Provide(nKey);
  Listen(kAutoAnalysisChanged);
  Listen(kAnalysisDirty);
  ListenSync(kExposureAuto);
  ListenSync(kColorAuto);
  ListenSync(kInvert);
}

void TphotNeg::UnregisterKeys() {
  for (LONG nKey : {kAutoHighlight, kAutoShadow, kAutoMidtone, kHueX, kHueY}) Unprovide(nKey);
  for (LONG nKey : kNegAnalysisKeys) Unprovide(nKey);
}

LONGLONG TphotNeg::GetValue(LONG nKey, LONGLONG* pOut) {
  const TautoColorNegative& a = *m_pNegative;
  if (nKey == kNegAnalysis1) return DoubleToFixed(a.GetOverallOffset());
  if (nKey == kNegAnalysis2) return DoubleToFixed(a.GetRedOffset());
  if (nKey == kNegAnalysis3) return DoubleToFixed(a.GetGreenOffset());
  if (nKey == kNegAnalysis4) return DoubleToFixed(a.GetBlueOffset());
  return Tphoto::GetValue(nKey, pOut);
}

void TphotNeg::PutValue(LONG nKey, LONGLONG llValue) {
  const double v = FixedToFloat(static_cast<LONG>(llValue));
  if (nKey == kNegAnalysis1) m_pNegative->SetOverallOffset(v);
  else if (nKey == kNegAnalysis2) m_pNegative->SetRedOffset(v);
  else if (nKey == kNegAnalysis3) m_pNegative->SetGreenOffset(v);
  else if (nKey == kNegAnalysis4) m_pNegative->SetBlueOffset(v);
  else Tphoto::PutValue(nKey, llValue);
}

const WORD* TphotNeg::FetchCurvesAndCommon() {
  FetchCurves();
  // Read the map only after FetchCurves has run. Callers must be ready for null when there is no
  // common map.
  return m_pCommonMap ? m_pCommonMap->Entries() : nullptr;
}

void TphotNeg::BeforeFeed(LONG nLines, LineBuffer* pBuffer) {
  // The averaging overwrites the buffer itself, so whatever reads these lines later finds greys.
  if (m_bGreyImage && m_descInput.channels == 3)
    AverageToGrey(reinterpret_cast<WORD*>(pBuffer->pData), static_cast<size_t>(nLines) * m_descInput.width);
}

void TphotNeg::FeedAnalyser(LONG nLines, LineBuffer* pBuffer) {
  const ImageDescriptor& desc = m_descInput;
  if (desc.channels != 3) {
    Tphoto::FeedAnalyser(nLines, pBuffer);
    return;
  }
  TrgbMaxList& bright = m_pNegative->BrightList();
  // The rectangle may reach beyond the image, so its right edge is limited here and its left edge
  // at the start of the column loop.
  const LONG nLastColumn = std::min<LONG>(m_rect.right, desc.width - 1);
  LONG nSparse = 0;
  // m_nFeedLine also advances for lines that are skipped. It has to, since the tests below compare
  // it with positions in the whole frame and not in the current strip.
  for (LONG i = 0; i < nLines; ++i, ++m_nFeedLine) {
    const LONG y = m_nFeedLine;
    if (!Inside(y, m_rect.top, m_rect.bottom)) continue;
    const bool bAreaLine = Inside(y, m_area.top, m_area.bottom);
    const WORD* p = reinterpret_cast<const WORD*>(pBuffer->Row(i));
    for (LONG x = std::max<LONG>(m_rect.left, 0); x <= nLastColumn; ++x) {
      const WORD r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
      if (bAreaLine && Inside(x, m_area.left, m_area.right)) {
        m_pNegative->AddSample(r, g, b);
      } else if (++nSparse > 4) {
        m_pNegative->AddSample(r, g, b);
        nSparse = 0;
      } else if (bright.Takes(r, g, b)) {
        bright.Insert(r, g, b);
      }
    }
  }
}
