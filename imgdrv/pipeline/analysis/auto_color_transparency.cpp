/*
 * Measures a slide from its channel histograms and turns the result into one tone map per channel.
 * AnalyseSlide rebuilds from neutral settings, takes percentiles, fixes the white level, searches
 * the midtone and then deepens the shadow; the midtone comes first because the darkening step
 * builds its gamma from it. The searches work on members the maps are built from, so the maps are
 * marked stale before the closing Rebuild. With colour correction on, Rebuild leaves the maps to
 * the positive analysis.
 */
#include "pipeline/analysis/auto_color_transparency.h"

#include <algorithm>

#include "pipeline/engine/keys.h"

namespace {

// 10^-3.4 of full scale: the level the darkest pixels of a slide must reach.
constexpr LONG kBlackEnough = 26;

}  // namespace

TautoColorTransparency::TautoColorTransparency(RootSlot* pRoot) : TautoColorPositive(pRoot) {
  m_adStrength[kCastHighlight] = 0.22;
}

void TautoColorTransparency::Rebuild() {
  if (m_bColorCorrection) {
    TautoColorPositive::Rebuild();
    return;
  }
  if (!m_bChanged) return;
  // The white point of a slide is set by the stage's neutralisation; the maps
  // carry the channel gammas, the black level and the output black.
  CastsToLevels();
  ApplyHighlight();
  ApplyShadow();
  // Composition starts from identity, so repeated rebuilds do not pile up.
  for (Ttonemap& map : m_aMap) map.SetIdentity();
  ComposeChannelGammas();
  if (m_nBlackLevel != 0) {
    // The limit of 65534 keeps the black below the white of 65535.
    m_scratch.SetLevels(std::min<LONG>(m_nBlackLevel, 65534), 65535);
    for (Ttonemap& map : m_aMap) map.Compose(m_scratch);
  }
  if (m_wOutputBlack != 0) {
    m_scratch.SetSegment(0, m_wOutputBlack, 65535, 65535, true);
    for (Ttonemap& map : m_aMap) map.Compose(m_scratch);
  }
  m_bChanged = 0;
}

void TautoColorTransparency::ComputeLevels(LONG) { AnalyseSlide(); }

// Moves to the cheapest of four neighbours while one beats the current cost, otherwise cuts the
// step to a third. A first step of 1 shrinks through 0.333, 0.111 and 0.037 to 0.012, and the next
// cut ends the search.
double TautoColorTransparency::SearchCast(double* pX, double* pY, double h) {
  double x = *pX, y = *pY;
  double dBest = CastError(x, y);
  // Every move lowers the cost; the cap only guards against endless tiny gains.
  for (int nMoves = 0; h >= 0.01 && nMoves < 1000;) {
    const double aTry[4][2] = {{x + h, y}, {x - h, y}, {x, y + h}, {x, y - h}};
    int nPick = -1;
    for (int i = 0; i < 4; ++i) {
      const double f = CastError(aTry[i][0], aTry[i][1]);
      if (f < dBest) {
        dBest = f;
        nPick = i;
      }
    }
    if (nPick < 0) {
      h /= 3;
      continue;
    }
    x = aTry[nPick][0];
    y = aTry[nPick][1];
    ++nMoves;
  }
  *pX = x;
  *pY = y;
  // The last probe was often a rejected one; this call makes the returned point the last one
  // evaluated.
  return CastError(x, y);
}

void TautoColorTransparency::SearchMidtoneBounded(LONG* pValue, LONG nStep, LONG nUpper, LONG nLower, bool bApply) {
  const SHORT nSaved = m_nMidtone;
  LONG v = *pValue;
  double dBest = MidtoneError(v, bApply);
  // Steps up start only below the bound, so this keeps the value under 100. A lower bound can be
  // overstepped by less than one step: 36 with step 8 from 0 allows 40.
  if (nUpper >= 100) nUpper = 100 - nStep;
  bool bRose = nStep <= 0;
  while (!bRose && v < nUpper) {
    v += nStep;
    const double f = MidtoneError(v, bApply);
    // Only a real rise stops the walk; a flat cost runs on to the bound.
    if (f > dBest) {
      v -= nStep;
      bRose = true;
    } else {
      dBest = f;
    }
  }
  bRose = nStep <= 0;
  // The walk down starts where the walk up ended and can take back steps of equal cost. The second
  // bound keeps the value above -100: with step 20, no step starts at -60 or below.
  while (!bRose && v > nLower && v > 2 * nStep - 100) {
    v -= nStep;
    const double f = MidtoneError(v, bApply);
    if (f > dBest) {
      v += nStep;
      bRose = true;
    } else {
      dBest = f;
    }
  }
  m_nMidtone = nSaved;
  // Marks the maps stale, so the next Rebuild does not keep any made for a probe.
  m_bChanged = 1;
  *pValue = v;
}

SHORT TautoColorTransparency::DarkenUntilBlack() {
  m_darkGamma.SetGammaWithToe(m_nMidtone > 0 ? m_nMidtone / 100.0 + 1 : 1.0, 6);
  auto darkest = [&]() {
    // Without mapped histograms the level counts as 0, which ends the darkening.
    if (!MapHistograms(&m_darkGamma)) return 0.0;
    double L = 0;
    for (const Histogram& h : m_aMapped) L += h.LowPercentileScaled(0.1, 65536) / 3.0;
    return L;
  };
  double L = darkest();
  // From a shadow of 0 this takes nine steps at most, the last one starting at -80.
  for (int n = 0; n < 70 && L > kBlackEnough && m_nShadow >= -80; ++n) {
    SetShadow(static_cast<SHORT>(m_nShadow - 10));
    Rebuild();
    L = darkest();
  }
  return m_nShadow;
}

void TautoColorTransparency::SnapshotLow() {
  const Histogram* a[3] = {Channel(0), Channel(1), Channel(2)};
  m_percentiles.SnapshotLow(a);
}

void TautoColorTransparency::SnapshotLowWide() {
  const Histogram* a[3] = {Channel(0), Channel(1), Channel(2)};
  m_percentiles.SnapshotLowWide(a);
}

void TautoColorTransparency::SnapshotHigh() {
  const Histogram* a[3] = {Channel(0), Channel(1), Channel(2)};
  m_percentiles.SnapshotHigh(a);
}

void TautoColorTransparency::AnalyseSlide() {
  SetStrengths(0.22, 0.2, 0.05);
  m_nHighlight = m_nMidtone = m_nShadow = 0;
  for (LONG k = 0; k < 3; ++k) CastToLevels(k, CAST_VECTOR{0, 0});
  for (LONG k = 0; k < 3; ++k) LevelsToCast(k);
  m_bChanged = 1;
  Rebuild();
  SnapshotLow();
  SnapshotLowWide();
  SnapshotHigh();
  for (int c = 0; c < 3; ++c) m_anLevel[kCastHighlight][c] = m_percentiles.high[c];
  m_nMidtone = 0;
  const LONG n = m_aMap[0].Count();
  m_nWhiteLevel = std::max({m_percentiles.high[0], m_percentiles.high[1], m_percentiles.high[2]});
  // A dim slide is lifted halfway to mid scale, then to at least a third: with 65536 entries,
  // 20000 becomes 26384, while 5000 becomes 18884 and then 21845.
  if (m_nWhiteLevel < n / 2) m_nWhiteLevel += (n / 2 - m_nWhiteLevel) / 2;
  m_nWhiteLevel = std::max(m_nWhiteLevel, n / 3);
  UpdateHighlightValue();
  m_nMidtone = 0;
  m_aCast[kCastHighlight] = {0, 0};
  CastToLevels(kCastHighlight, m_aCast[kCastHighlight]);
  for (int c = 0; c < 3; ++c) m_anLevel[kCastShadow][c] = 0;
  m_nBlackLevel = 0;
  UpdateShadowValue();
  m_aCast[kCastShadow] = m_aCast[kCastMidtone] = {0, 0};
  CastToLevels(kCastShadow, m_aCast[kCastShadow]);
  CastToLevels(kCastMidtone, m_aCast[kCastMidtone]);
  double dLimit = GetDouble(kTransparencyParam);
  // Get answers 0 for a key without a provider, so 0 selects the default, a midtone limit of 40.
  if (dLimit == 0) dLimit = 0.4;
  LONG nMidtone = m_nMidtone;
  SearchMidtoneBounded(&nMidtone, 8, static_cast<LONG>(dLimit * 100), 0, true);
  m_nMidtone = ClampTone(nMidtone);
  DarkenUntilBlack();
  for (LONG k = 0; k < 3; ++k) LevelsToCast(k);
  m_bChanged = 1;
  Rebuild();
}
