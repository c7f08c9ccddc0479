/*
 * Measures levels from the channel histograms, turns them into tone and cast settings, and builds
 * three channel maps from those settings. Analyse picks one of two level measurements; both set
 * white and black, then search for a midtone cast by trial: set a candidate, Rebuild, push the
 * histograms through the maps, score the channel means. Rebuild derives levels from the tones and
 * casts, so a measured level must be converted back to a tone or cast before the next Rebuild or
 * it is overwritten. m_bChanged gates Rebuild, so code that alters a setting must raise it.
 */
#include "pipeline/analysis/auto_color_positive.h"

#include <algorithm>
#include <cmath>

#include "pipeline/analysis/search_step.h"

// Works for a descending source range too: v = 5 with a = 10, b = 0, u = 0, w = 1 gives 0.5. The a
// == b test comes first because the division below would otherwise be by zero.
double LinearMapReal(double v, double a, double b, double u, double w) {
  if (a == b) return w;
  if ((a < b && v < a) || (a > b && v > a)) return u;
  if ((a < b && v > b) || (a > b && v < b)) return w;
  return (v - a) / (b - a) * (w - u) + u;
}

TautoColorPositive::TautoColorPositive(RootSlot* pRoot)
    : TautoAnalysis(pRoot),
      m_aMapped{Histogram(4096), Histogram(4096), Histogram(4096)},
      m_preMapped(4096),
      m_brightList(100, 52428),
      m_darkList(30, 65535) {
  SetStrengths(0.5, 0.5, 0.03);
  SetLists(&m_brightList, &m_darkList);
}

TautoColorPositive::~TautoColorPositive() = default;

// An out-of-range channel is clamped to the nearest one, and a map without entries comes back as
// null, so callers must test the result.
Ttonemap* TautoColorPositive::ChannelCurve(int nChannel) {
  Ttonemap* p = &m_aMap[std::clamp(nChannel, 0, 2)];
  return p->Count() ? p : nullptr;
}

void TautoColorPositive::ResetStatistics() {
  ClearHistograms();
  m_brightList.Reset();
  m_darkList.Reset();
}

void TautoColorPositive::Analyse(LONG nMode) {
  RememberSettings();
  m_nAnalysisMode = nMode;
  if (m_bColorCorrection) ComputeLevelsNeutral(nMode);
  else ComputeLevels(nMode);
  SaveCurrent();
  KeepUnanalysed(nMode);
  // Both level computations end in a Rebuild that clears the flag. Without raising it again, the
  // Rebuild below could return at once and miss settings changed since.
  m_bChanged = 1;
  Rebuild();
}

void TautoColorPositive::SetLevelOptions(BYTE bFixed, LONG nKind) {
  m_bFixedLevels = bFixed;
  // The divisor is 7 for a nonzero kind, otherwise 10 with colour correction and 30 without. It
  // reads m_bColorCorrection at the time of the call, so a later change of that option needs
  // another call.
  const LONG d = std::max<LONG>(nKind ? 7 : m_bColorCorrection ? 10 : 30, 1);
  // The shadow levels depend on the divisor: a new one asks for new maps.
  if (d != m_nShadowDivisor) m_bChanged = 1;
  m_nShadowDivisor = d;
}

// One tone drives two ends: a negative value lowers the output white, down to 49152 at -100, and a
// positive one lowers the input white level, down to 16384 at 100. The end not in use is reset to
// 65535.
void TautoColorPositive::ApplyHighlight() {
  const SHORT h = m_nHighlight;
  if (h < 0) {
    m_nWhiteLevel = 65535;
    m_wOutputWhite = static_cast<WORD>(LinearMap(h, -100, 0, 49152, 65535));
  } else {
    m_wOutputWhite = 65535;
    m_nWhiteLevel = LinearMap(h, 0, 100, 65535, 16384);
  }
}

// With divisor 30, a shadow of -100 raises the input black level to 2184, while +100 raises the
// output black to 4369. The other end returns to 0.
void TautoColorPositive::ApplyShadow() {
  const SHORT s = m_nShadow;
  if (s <= 0) {
    m_nBlackLevel = LinearMap(s, -100, 0, 65536 / m_nShadowDivisor, 0);
    m_wOutputBlack = 0;
  } else {
    m_nBlackLevel = 0;
    m_wOutputBlack = static_cast<WORD>(LinearMap(s, 0, 100, 0, 131072 / m_nShadowDivisor));
  }
}

void TautoColorPositive::CastsToLevels() {
  for (LONG k = 0; k < 3; ++k) CastToLevels(k, m_aCast[k]);
}

// With levels 60000, 61000, 62000 and both whites at 65535, the results are 64535, 65535 and
// 66535, so a value may exceed 16 bits. Null outputs are skipped.
void TautoColorPositive::WhitePointsRelative(LONG* pRed, LONG* pGreen, LONG* pBlue) const {
  const LONG* w = m_anLevel[kCastHighlight];
  const LONG m = (w[0] + w[1] + w[2]) / 3;
  LONG* aOut[3] = {pRed, pGreen, pBlue};
  for (int c = 0; c < 3; ++c)
    if (aOut[c]) *aOut[c] = w[c] + m_nWhiteLevel - m_wOutputWhite - m + 65535;
}

void TautoColorPositive::BlackPoints(LONG* pRed, LONG* pGreen, LONG* pBlue) const {
  LONG* aOut[3] = {pRed, pGreen, pBlue};
  for (int c = 0; c < 3; ++c)
    if (aOut[c]) *aOut[c] = m_anLevel[kCastShadow][c];
}

// With base and factor at 1, a midtone of 40 gives gamma 1.4 but -40 gives 0.8, because the
// negative side is halved.
double TautoColorPositive::MidtoneGamma() const {
  const double g = m_nMidtone / 100.0;
  return GammaBase() * m_dGammaFactor + (g < 0 ? g / 2 : g);
}

void TautoColorPositive::ComposeGammaInto(Ttonemap* pMaps, double dGamma, double dSlope) {
  m_scratch.SetGammaWithToe(dGamma, dSlope);
  for (int c = 0; c < 3; ++c) pMaps[c].Compose(m_scratch);
}

void TautoColorPositive::ComposeChannelGammas() {
  const LONG* f = m_anLevel[kCastMidtone];
  // A level of 32768 stands for gamma 1, so three such levels leave the maps as they are.
  if (f[0] == 32768 && f[1] == 32768 && f[2] == 32768) return;
  for (int c = 0; c < 3; ++c) {
    m_scratch.SetGammaWithToe(f[c] / 32768.0, 4);
    m_aMap[c].Compose(m_scratch);
  }
}

void TautoColorPositive::Rebuild() {
  if (!m_bChanged) return;
  CastsToLevels();
  ApplyHighlight();
  ApplyShadow();
  const LONG* w = m_anLevel[kCastHighlight];
  const LONG* b = m_anLevel[kCastShadow];
  // The channel with the highest black gets the common black level and the others start lower by
  // their difference: level 1000 with blacks 300, 500, 400 gives 800, 1000, 900. Likewise the
  // channel with the lowest white gets the common white level and the others end higher in
  // proportion.
  const LONG nMaxBlack = std::max({b[0], b[1], b[2]});
  const LONG nMinWhite = std::min({w[0], w[1], w[2]});
  for (int c = 0; c < 3; ++c) {
    const LONG nLow = std::clamp<LONG>(m_nBlackLevel + b[c] - nMaxBlack, 0, 65534);
    const LONG nHigh = static_cast<LONG>(m_nWhiteLevel + static_cast<double>(m_nWhiteLevel) * (w[c] - nMinWhite) / 65535);
    // Keeps the input range at least one level wide even when white falls to or below black.
    m_aMap[c].SetLevels(nLow, std::max(nHigh, nLow + 1));
  }
  ComposeChannelGammas();
  if (m_wOutputBlack != 0 || m_wOutputWhite != 65535)
    for (Ttonemap& map : m_aMap) map.Remap(0, 65535, m_wOutputBlack, m_wOutputWhite);
  const double dGamma = MidtoneGamma();
  if (dGamma != 1.0) ComposeGammaInto(m_aMap, dGamma, 4);
  m_bChanged = 0;
}

void TautoColorPositive::ApplyMidtoneGamma() { ComposeGammaInto(m_aMap, MidtoneGamma(), 4); }

// With pPre the histogram passes through m_preMapped, which is reused for the next channel. The
// maps must be up to date, so callers run Rebuild first.
bool TautoColorPositive::MapHistograms(const Ttonemap* pPre) {
  for (int c = 0; c < 3; ++c) {
    if (!m_aMapped[c].BinCount() || !m_aMap[c].Count()) return false;
    if (pPre) {
      if (!m_preMapped.BinCount()) return false;
      m_preMapped.Remap(*pPre, *Channel(c));
      m_aMapped[c].Remap(m_aMap[c], m_preMapped);
    } else {
      m_aMapped[c].Remap(m_aMap[c], *Channel(c));
    }
  }
  return true;
}

double TautoColorPositive::CastError(double x, double y) {
  const CAST_VECTOR saved = m_aCast[kCastMidtone];
  m_aCast[kCastMidtone] = {x, y};
  m_bChanged = 1;
  Rebuild();
  double dError = 0;
  if (MapHistograms()) {
    const double r = MappedMean(0), g = MappedMean(1), b = MappedMean(2);
    // The cost is the sum of squared distances from the common mean: 30000, 33000, 36000 gives
    // 18000000. If mapping fails it stays 0, the gradient is then flat and SearchCast keeps its
    // starting point.
    const double m = -(r + g + b) / 3;
    dError = (r + m) * (r + m) + (g + m) * (g + m) + (b + m) * (b + m);
  }
  m_aCast[kCastMidtone] = saved;
  // The cast is restored, but the maps still hold the trial, so the next Rebuild must run in full.
  m_bChanged = 1;
  return dError;
}

double TautoColorPositive::MidtoneError(LONG k, bool bApply) {
  const SHORT nMidtone = ClampTone(k);
  m_nMidtone = nMidtone;
  m_bChanged = 1;
  Rebuild();
  if (bApply) ApplyMidtoneGamma();
  double dError = 0;
  if (MapHistograms())
    for (int c = 0; c < 3; ++c) dError += (MappedMean(c) - 11796.48) * (MappedMean(c) - 11796.48);
  // The trial midtone stays in the field; SearchMidtone puts the former value back when it
  // finishes.
  m_nMidtone = nMidtone;
  m_bChanged = 1;
  return dError;
}

bool TautoColorPositive::Gradient(double x, double y, double h, double* pDx, double* pDy, double* pMean) {
  const double c1 = CastError(x + h, y);
  const double c2 = CastError(x, y + h);
  const double c3 = CastError(x - 0.707 * h, y - 0.707 * h);
  // The three probes lie on a circle of radius h. Weighting c2 by 0.707 and c3 by 1 interpolates
  // the cost at -0.414h on the x axis, which is 1.414h away from the first probe; gy does the same
  // on the y axis.
  const double gx = (c1 - (0.707 * c2 + c3) / 1.707) / (1.414 * h);
  const double gy = (c2 - (0.707 * c1 + c3) / 1.707) / (1.414 * h);
  const double g = std::sqrt(gx * gx + gy * gy);
  if (!(g >= 0.005)) {
    *pDx = *pDy = *pMean = 0;
    return false;
  }
  *pDx = -gx / g;
  *pDy = -gy / g;
  *pMean = (c1 + c2 + c3) / 3;
  // True for a slope above about 31600. The outputs are a unit downhill direction and the mean
  // probe cost, which LineSearch takes as its starting cost.
  return std::log10(g) > 4.5;
}

void TautoColorPositive::LineSearch(double* pX, double* pY, double sx, double sy, double f0) {
  double x = *pX, y = *pY;
  double cPrev = f0, cCur = CastError(x + sx, y + sy);
  // If the first step goes uphill, the search starts from its far end and runs backwards, so that
  // cPrev is again the cost at (x, y) and cCur the lower cost one step on.
  if (cCur > cPrev) {
    x += sx;
    y += sy;
    sx = -sx;
    sy = -sy;
    std::swap(cPrev, cCur);
  }
  double v = cCur;
  for (int i = 0; i < 10; ++i) {
    v = CastError(x + 2 * sx, y + 2 * sy);
    if (v >= cCur) break;
    x += sx;
    y += sy;
    cPrev = cCur;
    cCur = v;
  }
  // The costs belong to the points 0, 1 and 2 steps from (x, y), and t is counted in those steps.
  const double t = ParabolaStep(cPrev, cCur, v);
  *pX = x + t * sx;
  *pY = y + t * sy;
}

// The third argument is ignored. The probe radius grows from 0.04 to 0.14 until the slope is
// steep; if it never is, one move of 0.1 follows the last direction. Otherwise up to three line
// searches with shrinking steps run while the slope stays steep.
double TautoColorPositive::SearchCast(double* pX, double* pY, double) {
  double x = *pX, y = *pY, dx = 0, dy = 0, dMean = 0;
  bool bSteep = Gradient(x, y, 0.04, &dx, &dy, &dMean);
  for (double h = 0.06; !bSteep && h < 0.145; h += 0.02) bSteep = Gradient(x, y, h, &dx, &dy, &dMean);
  if (!bSteep) {
    x += 0.1 * dx;
    y += 0.1 * dy;
  } else {
    LineSearch(&x, &y, 0.3 * dx, 0.3 * dy, dMean);
    if (Gradient(x, y, 0.04, &dx, &dy, &dMean)) {
      LineSearch(&x, &y, 0.2 * dx, 0.2 * dy, dMean);
      if (Gradient(x, y, 0.02, &dx, &dy, &dMean)) LineSearch(&x, &y, 0.05 * dx, 0.05 * dy, dMean);
    }
  }
  *pX = x;
  *pY = y;
  return CastError(x, y);
}

void TautoColorPositive::SearchMidtone(LONG* pValue, LONG nStep, bool bApply) {
  const SHORT nSaved = m_nMidtone;
  LONG v = *pValue;
  double dBest = MidtoneError(v, bApply);
  // Up, then down, while the cost falls; at most 100 moves each way.
  for (int n = 0; nStep > 0 && n < 100 && v < 100 - nStep; ++n) {
    const double f = MidtoneError(v + nStep, bApply);
    if (f >= dBest) break;
    dBest = f;
    v += nStep;
  }
  // After a successful climb the first trial down is normally the value just left, which costs
  // more, so the loop ends at once. From 0 with step 20 the trials stay within -60 and 80.
  for (int n = 0; nStep > 0 && n < 100 && v > 2 * nStep - 100; ++n) {
    const double f = MidtoneError(v - nStep, bApply);
    if (f >= dBest) break;
    dBest = f;
    v -= nStep;
  }
  m_nMidtone = nSaved;
  m_bChanged = 1;
  *pValue = v;
}

void TautoColorPositive::ComputeLevels(LONG nMode) {
  LONG aWhite[3] = {0, 0, 0}, aBlack[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    aWhite[c] = Channel(c)->HighPercentileScaled(0.5, 65536);
    aBlack[c] = Channel(c)->LowPercentileScaled(0.1, 65536);
  }
  const LONG nMaxWhite = std::max({aWhite[0], aWhite[1], aWhite[2]});
  if (m_bFixedLevels) {
    // The fixed white gives way to a brighter image: 0.8 means 52428, but a measured 60000 is
    // kept.
    m_nWhiteLevel = m_dFixedWhite < nMaxWhite / 65536.0 ? nMaxWhite : static_cast<LONG>(m_dFixedWhite * 65536);
    m_nBlackLevel = static_cast<LONG>(m_dFixedBlack * 65536);
  } else {
    m_nWhiteLevel = nMaxWhite;
    LONG bin[3];
    for (int c = 0; c < 3; ++c) bin[c] = aWhite[c] * 4096 / 65536;
    // An empty channel borrows the smaller of the other two bins: 0, 3000, 3200 becomes 3000,
    // 3000, 3200. If a zero remains, red gets a default.
    for (int c = 0; c < 3; ++c)
      if (!bin[c]) bin[c] = std::min(bin[(c + 1) % 3], bin[(c + 2) % 3]);
    if (!bin[0] || !bin[1] || !bin[2]) bin[0] = 3264;
    const LONG e = (bin[2] + 2 * bin[1] + 2 * bin[0]) / 5;
    bool bMinimumRule = e * 16 <= 32767;
    if (!bMinimumRule) {
      const LONG nWidth = 500 + (bin[1] == 4095 ? 12 : 0) + (bin[0] == 4095 ? 24 : 0);
      const Histogram& g = *Channel(1);
      const double dTotal = static_cast<double>(g.Sum());
      auto share = [&](LONG from, LONG to) {
        LONGLONG n = 0;
        for (LONG i = std::max<LONG>(from, 0); i <= to && i < g.BinCount(); ++i) n += g.Bin(i);
        return dTotal > 0 ? 100.0 * n / dTotal : 0.0;
      };
      // These are percentages of green pixels just below the estimate e and in a fixed bright
      // band. With e = 3000, a white of 52000 and v = 40 in a colour image, white becomes 48000 -
      // 7680 = 40320, and the floor below does not apply.
      const double v = share(e - nWidth, e - 1);
      const double w = share(3100, 3599);
      const bool bGrey = m_bGreyImage != 0;
      const double dLimit = bGrey ? 55 : 35;
      const LONG nSmall = bGrey ? 1280 : 3840;
      if (v > dLimit) m_nWhiteLevel = std::min(m_nWhiteLevel, 16 * e) - 7680;
      else if (v > 18) m_nWhiteLevel = std::min(m_nWhiteLevel, 16 * e) - nSmall;
      else if (w > 18 && e > 3600) m_nWhiteLevel -= nSmall;
      else bMinimumRule = true;
    }
    if (bMinimumRule && m_nWhiteLevel < 45874.5) m_nWhiteLevel = 45874;
    m_nBlackLevel = std::min<LONG>(std::min({aBlack[0], aBlack[1], aBlack[2]}), 1507);
  }
  for (LONG k = 0; k < 3; ++k) {
    m_aCast[k] = {0, 0};
    CastToLevels(k, m_aCast[k]);
  }
  m_wOutputBlack = 0;
  m_wOutputWhite = 65535;
  // Rebuild recomputes both levels from these tones, so the measured levels survive just to the
  // precision of a tone step.
  SetHighlight(static_cast<SHORT>(WhiteToHighlight(m_nWhiteLevel)));
  SetShadow(static_cast<SHORT>(BlackToShadow(m_nBlackLevel)));
  if (nMode == kAnalyseAll || nMode == kAnalyseColor) {
    double x = 0, y = 0;
    SearchCast(&x, &y, 0.1);
    // A third of the cast found is used here, whereas the neutral variant applies it whole.
    CastToLevels(kCastMidtone, CAST_VECTOR{x / 3, y / 3});
    LevelsToCast(kCastMidtone);
  }
  for (LONG k = 0; k < 3; ++k) LevelsToCast(k);
  m_nMidtone = 0;
  m_bChanged = 1;
  Rebuild();
}

void TautoColorPositive::ComputeLevelsNeutral(LONG) {
  SetStrengths(NeutralHighlightStrength(), 0.5, 0.1);
  m_nHighlight = m_nMidtone = m_nShadow = 0;
  for (CAST_VECTOR& c : m_aCast) c = {0, 0};
  m_bChanged = 1;
  Rebuild();
  LONG aBlack[3];
  for (int c = 0; c < 3; ++c) {
    m_anLevel[kCastHighlight][c] = Channel(c)->HighPercentileScaled(2, 65536);
    aBlack[c] = Channel(c)->LowPercentileScaled(0.1, 65536);
    m_anLevel[kCastShadow][c] = aBlack[c];
  }
  // The measured highlight and shadow levels must become casts before SearchCast, whose rebuilds
  // derive the levels from the casts again.
  LevelsToCast(kCastHighlight);
  CastToLevels(kCastMidtone, CAST_VECTOR{0, 0});
  LevelsToCast(kCastShadow);
  const LONG* w = m_anLevel[kCastHighlight];
  m_nWhiteLevel = std::max({w[0], w[1], w[2], m_aMap[0].Count() / 4});
  // Half the largest channel black is used: 800, 1200, 1000 gives 600.
  m_nBlackLevel = std::max({aBlack[0] / 2, aBlack[1] / 2, aBlack[2] / 2});
  SetHighlight(static_cast<SHORT>(WhiteToHighlight(m_nWhiteLevel)));
  SetShadow(static_cast<SHORT>(BlackToShadow(m_nBlackLevel)));
  m_nMidtone = 0;
  double x = 0, y = 0;
  SearchCast(&x, &y, 0.1);
  CastToLevels(kCastMidtone, CAST_VECTOR{x, y});
  LevelsToCast(kCastMidtone);
  // The midtone search follows the cast search so that it measures with the cast in place. It
  // hands its answer back through the variable, hence the SetMidtone call.
  LONG nMidtone = m_nMidtone;
  SearchNeutralMidtone(&nMidtone);
  SetMidtone(static_cast<SHORT>(nMidtone));
  for (LONG k = 0; k < 3; ++k) LevelsToCast(k);
  m_bChanged = 1;
  Rebuild();
}
