/*
 * Runs the photo tone stage: an analyser supplies the lookup maps, and the pass that applies them
 * can also gather samples for the next correction. Opening resets the statistics and fetches the
 * curves, and configuring picks the area to sample. While a request is pending, each batch of
 * lines is fed to the analyser and then goes through the maps. Closing a complete pass turns the
 * samples into new values and announces them by touching the keys, whose values live in the
 * analyser.
 */
#include "pipeline/stages/photo.h"

#include <algorithm>
#include <cmath>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"

void Inset(CropRect* pRect, LONG nColumns, LONG nLines) {
  pRect->top += nLines;
  pRect->bottom = std::max(pRect->bottom - nLines, pRect->top);
  pRect->left += nColumns;
  pRect->right = std::max(pRect->right - nColumns, pRect->left);
}

void Offset(CropRect* pRect, LONG nColumns, LONG nLines) {
  pRect->top += nLines;
  pRect->bottom += nLines;
  pRect->left += nColumns;
  pRect->right += nColumns;
}

void ScaleExtent(CropRect* pRect, float fFactor) {
  auto scaled = [&](LONG nExtent) {
    return static_cast<LONG>(std::clamp(std::lround(nExtent * static_cast<double>(fFactor)), 0L, 65535L));
  };
  pRect->bottom = pRect->top + scaled(pRect->bottom - pRect->top);
  pRect->right = pRect->left + scaled(pRect->right - pRect->left);
}

void AverageToGrey(WORD* p, size_t nPixels) {
  for (size_t i = 0; i < nPixels; ++i, p += 3)
    p[0] = p[1] = p[2] = static_cast<WORD>((static_cast<ULONG>(p[0]) + 2u * p[1] + p[2]) >> 2);
}

void CopyFirstToAll(WORD* p, size_t nPixels) {
  for (size_t i = 0; i < nPixels; ++i, p += 3) p[1] = p[2] = p[0];
}

Tphoto::Tphoto(RootSlot* pRoot) : Tlut(pRoot) { m_nMode = kModePerSample; }

// The borrowed map pointers are cleared here because the analyser, a member, is destroyed before
// the Tlut base, which would otherwise be left with pointers to freed curves.
Tphoto::~Tphoto() { ReleaseCurves(); }

void Tphoto::ReleaseCurves() {
  for (Ttonemap*& p : m_pSampleMap) p = nullptr;
  m_pCommonMap = nullptr;
}

// Rebuild comes first so that the pointers taken belong to the current curves. A missing common
// curve is tolerated; a missing channel curve makes OnOpen fail.
bool Tphoto::FetchCurves() {
  m_pAnalysis->Rebuild();
  ReleaseCurves();
  for (int c = 0; c < 3; ++c) m_pSampleMap[c] = m_pAnalysis->ChannelCurve(c);
  m_pCommonMap = m_pAnalysis->CommonCurve();
  return m_pSampleMap[0] && m_pSampleMap[1] && m_pSampleMap[2];
}

void Tphoto::SetColorCorrection(BYTE b) {
  m_pAnalysis->SetColorCorrection(b);
  if (b) m_bCorrectionRequested = 1;
}

StageStatus Tphoto::OnOpen() {
  m_bActive = 1;
  m_bBypass = 0;
  m_nLinesProcessed = 0;
  m_nFeedLine = 0;
  m_pAnalysis->ResetStatistics();
  m_pAnalysis->SetGreyImage(m_bGreyImage);
  return FetchCurves() ? kStatusOk : kStatusFailure;
}

StageStatus Tphoto::Configure() {
  ChooseAnalysisArea();
  return kStatusOk;
}

void Tphoto::ChooseAnalysisArea() {
  const LONG nWidth = m_descInput.width, nLines = m_descInput.lines;
  if (nWidth <= 0 || nLines <= 0) return;
  // Each pass starts from the key's rectangle, never from the area an earlier
  // pass cut out of it.
  m_rect = {0, 0, 0, 0};
  Get16(kAnalysisRect, &m_rect);
  if (m_rect.bottom <= m_rect.top || m_rect.right <= m_rect.left) {
    m_rect = {0, 0, nLines, nWidth};
  } else if (!m_bImageCoordinates) {
    CropRect scan = {0, 0, 0, 0}, reference = {0, 0, 0, 0};
    Get16(kScanRect, &scan);
    Get16(kCropRect2, &reference);
    const LONGLONG llRotation = Get(kDeviceRotation20361);
    if (Get(kTransparencyScan) && (llRotation == 90 || llRotation == 270)) std::swap(scan.bottom, scan.right);
    // A reference rectangle without extent gives no scale: the rectangle stays.
    auto factor = [](LONG nScan, LONG nReference) {
      return nReference > 0 ? static_cast<double>(nScan) / nReference : 1.0;
    };
    const double fLines = factor(scan.bottom - scan.top, reference.bottom - reference.top);
    const double fColumns = factor(scan.right - scan.left, reference.right - reference.left);
    auto scale = [](LONG v, double f) { return static_cast<LONG>(v * f + 0.5); };
    m_rect = {scale(m_rect.top, fLines), scale(m_rect.left, fColumns), scale(m_rect.bottom, fLines),
              scale(m_rect.right, fColumns)};
  }
  const LONG nLineAmount = static_cast<LONG>((m_rect.bottom - m_rect.top) * 0.125 + 0.5);
  const LONG nColumnAmount = static_cast<LONG>((m_rect.right - m_rect.left) * 0.125 + 0.5);
  // With 800 lines the margin is 100. Negative film cuts m_rect itself to 100 to 700 and samples
  // two thirds of that, moved by a sixth (100) to stay centred: 200 to 600. The move is taken
  // before ScaleExtent shrinks the extent it derives from. Other material keeps m_rect whole and
  // samples 100 to 700.
  if (Get(kNegativeFilm)) {
    Inset(&m_rect, nColumnAmount, nLineAmount);
    m_area = m_rect;
    const LONG nColumnMove = (m_area.right - m_area.left) / 6, nLineMove = (m_area.bottom - m_area.top) / 6;
    ScaleExtent(&m_area, 0.667f);
    Offset(&m_area, nColumnMove, nLineMove);
  } else {
    m_area = m_rect;
    Inset(&m_area, nColumnAmount, nLineAmount);
  }
}

void Tphoto::FeedAnalyser(LONG nLines, LineBuffer* pBuffer) {
  const ImageDescriptor& desc = m_descInput;
  // Both edges of the area count as inside, hence the limit of width - 1 here and the + 1 in the
  // sample count.
  const LONG nFirst = std::max<LONG>(m_area.left, 0), nLast = std::min<LONG>(m_area.right, desc.width - 1);
  for (LONG i = 0; i < nLines; ++i, ++m_nFeedLine) {
    // m_nFeedLine also advances over skipped lines, since it is the position in the image, carried
    // from call to call.
    if (m_nFeedLine < m_area.top || m_nFeedLine > m_area.bottom || nFirst > nLast) continue;
    const WORD* p = reinterpret_cast<const WORD*>(pBuffer->Row(i));
    const int nStep = desc.channels == 3 ? 3 : 1;
    m_pAnalysis->AddSamples(p + static_cast<size_t>(nFirst) * nStep, nLast - nFirst + 1, nStep);
  }
}

StageStatus Tphoto::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
  if (st || !m_bActive) return st;
  const LONG nImage = m_descInput.lines;
  // Lines beyond the end of the image are dropped: with 96 of 100 lines done, a batch of 8 is cut
  // to 4.
  if (nImage > 0) nLines = std::clamp<LONG>(nImage - m_nLinesProcessed, 0, nLines);
  LONG nHeld = pBuffer->pData ? std::min(nLines, pBuffer->LinesThatFit(m_descInput.bytesPerLine)) : 0;
  if (nHeld > 0 && m_descInput.Is16Bit()) {
    // Feeding comes before the maps, so the analyser measures samples the curves have not yet
    // changed; the hooks let a derived stage work on either side of it.
    BeforeFeed(nHeld, pBuffer);
    // Without a request the line position still moves on, so a request that arrives during the
    // pass finds the right rows.
    if (Pending()) FeedAnalyser(nHeld, pBuffer);
    else m_nFeedLine += nHeld;
    AfterFeed(nHeld, pBuffer);
  }
  const StageStatus stMap = Tlut::ProcessLines(nHeld, pBuffer);
  m_nLinesProcessed += nLines;
  return stMap;
}

StageStatus Tphoto::AfterClose() {
  // A pass that did not cover the whole image leaves the requests pending.
  if (Pending() && m_descInput.lines > 0 && m_nLinesProcessed >= m_descInput.lines) {
    // Both requests are copied and cleared before a key is touched, so a listener reacting to the
    // touch sees no analysis pending.
    const bool bExposure = m_bExposurePending, bColor = m_bColorPending;
    m_pAnalysis->Analyse(bExposure && bColor ? kAnalyseAll : bExposure ? kAnalyseTone : kAnalyseColor);
    m_bExposurePending = m_bColorPending = 0;
    if (bExposure) TouchToneKeys();
    if (bColor) TouchHueKeys();
  }
  m_nLinesProcessed = 0;
  return Tlut::AfterClose();
}

void Tphoto::TouchToneKeys() {
  Touch(kAutoHighlight);
  Touch(kAutoShadow);
  Touch(kAutoMidtone);
}

void Tphoto::TouchHueKeys() {
  Touch(kHueX);
  Touch(kHueY);
}

LONGLONG Tphoto::GetValue(LONG nKey, LONGLONG*) {
  const TautoAnalysis& a = *m_pAnalysis;
  switch (nKey) {
    // Inversion swaps the ends and their signs: a highlight of 10 and a shadow of -20 read as
    // highlight 20 and shadow -10. PutValue applies the same exchange on the way in.
    case kAutoHighlight: case kHighlight: return m_bInverted ? -a.GetShadow() : a.GetHighlight();
    case kAutoShadow: case kShadow: return m_bInverted ? -a.GetHighlight() : a.GetShadow();
    case kAutoMidtone: case kMidtone: return m_bInverted ? -a.GetMidtone() : a.GetMidtone();
    case kHueX: return DoubleToFixed(a.GetCast(HueCast()).x);
    case kHueY: return DoubleToFixed(a.GetCast(HueCast()).y);
    default: return 0;
  }
}

void Tphoto::PutValue(LONG nKey, LONGLONG llValue) {
  TautoAnalysis& a = *m_pAnalysis;
  const SHORT v = static_cast<SHORT>(llValue);
  const SHORT nNegated = static_cast<SHORT>(-v);
  switch (nKey) {
    case kAutoHighlight: case kHighlight: m_bInverted ? a.SetShadow(nNegated) : a.SetHighlight(v); break;
    case kAutoShadow: case kShadow: m_bInverted ? a.SetHighlight(nNegated) : a.SetShadow(v); break;
    case kAutoMidtone: case kMidtone: a.SetMidtone(m_bInverted ? nNegated : v); break;
    case kHueX: case kHueY: {
      CAST_VECTOR c = a.GetCast(HueCast());
      (nKey == kHueX ? c.x : c.y) = FixedToDouble(static_cast<LONG>(llValue));
      a.SetCast(HueCast(), &c);
      break;
    }
    default: break;
  }
}

void Tphoto::OnKeyChanged(LONG nKey) {
  switch (nKey) {
    case kExposureAuto: m_bExposurePending = Get(kExposureAuto) != 0; break;
    case kColorAuto: m_bColorPending = Get(kColorAuto) != 0; break;
    case kAutoAnalysisChanged:
      m_pAnalysis->RestoreTone();
      m_bCorrectionRequested = 0;
      TouchToneKeys();
      break;
    case kAnalysisDirty:
      m_pAnalysis->RestoreCurves();
      TouchHueKeys();
      break;
    case kInvert:
      m_bInverted = Get(kInvert) != 0;
      // The analyser's values stay the same, but what the tone keys show changes sign and side.
      TouchToneKeys();
      break;
    default: break;
  }
}
