/*
 * Finds the density and colour balance of colour negative film from the channel histograms and
 * builds the red, green and blue curves. Analyse classifies the film, then searches density and
 * balance together, or density alone for difficult film. A trial sets the midtone or a cast,
 * rebuilds the curves and maps the histograms through them, so the pixels are not read again.
 * Trials leave their settings behind, which makes the order of calls matter. Rebuild does nothing
 * unless m_bChanged is set, so code that writes the fields directly must set it.
 */
#include "pipeline/analysis/auto_color_negative.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "pipeline/analysis/film_tables.h"
#include "pipeline/analysis/search_step.h"

namespace {

constexpr double kSin60 = 0.866025;
constexpr double kDensityStep = 0.02;
constexpr int kDensityBudget = 50;
// The mid-level window of the mean, as a fraction of full scale.
constexpr double kWindowHigh = 0.25666666666666665;
// In 16-bit levels the window runs from about 15437 to 16821.
constexpr double kWindowLow = 0.23555555555555555;

}  // namespace

// The curves read the two film steps while they are constructed, and members are initialised in
// declaration order, so the class must declare the steps ahead of the curves. A step of 0 selects
// 0.069 and 0.095.
TautoColorNegative::TautoColorNegative(RootSlot* pRoot, double dFilmStep)
    : TautoAnalysis(pRoot),
      m_baseList(10),
      m_lowList(10, 65535),
      m_dStep(dFilmStep != 0 ? dFilmStep : 0.069),
      m_dDifficultStep(dFilmStep != 0 ? dFilmStep : 0.095),
      m_redCurve(65536, kFilmTableA, m_dStep, kFilmRows, kFilmSplitRow),
      m_greenCurve(65536, kFilmTableA, m_dStep, kFilmRows, kFilmSplitRow),
      m_blueCurve(65536, kFilmTableA, m_dStep, kFilmRows, kFilmSplitRow),
      m_difficultCurve(65536, kFilmTableB, m_dDifficultStep, kFilmRows, kFilmSplitRow),
      m_gammaMap(65536),
      m_aMapped{Histogram(4096), Histogram(4096), Histogram(4096)} {
  // The strengths of the colour analysis; the cast conversions never see 0.
  SetStrengths(1.3, 0.5, 0.1);
  SetLists(&m_baseList, &m_lowList);
}

TautoColorNegative::~TautoColorNegative() = default;

Ttonemap* TautoColorNegative::ChannelCurve(int nChannel) {
  TphotoTonemap* p = nChannel == 0 ? &m_redCurve : nChannel == 1 ? &m_greenCurve : &m_blueCurve;
  return p->Count() ? p : nullptr;
}

void TautoColorNegative::ResetStatistics() {
  ClearHistograms();
  m_baseList.Reset();
  m_lowList.Reset();
}

void TautoColorNegative::SetOffset(int i, double d) {
  m_adOffset[i] = d;
  m_bChanged = 1;
}

void TautoColorNegative::SetClip(int nChannel, double dFraction) {
  if (nChannel < 0 || nChannel > 2) return;
  m_adClip[nChannel] = dFraction;
  m_bChanged = 1;
}

// 0.35 gives midtone 0 and 1.0 gives 65. The value is not limited to 100, so a search can pass the
// user's range; the result tells whether it is still inside. NaN becomes 0, because converting it
// to an integer is undefined.
bool TautoColorNegative::SetMidtoneFromGamma(double g) {
  m_bChanged = 1;
  const double v = std::trunc((g - 0.35) * 100);
  m_nMidtone = static_cast<SHORT>(std::isnan(v) ? 0 : std::clamp(v, double(SHRT_MIN), double(SHRT_MAX)));
  return m_nMidtone >= -100 && m_nMidtone <= 100;
}

// Sets the bends along with the midtone. At or below 0 both get the same value, above 0 each has
// its own. The setters limit the bends to -100 .. 100, but the midtone stays as
// SetMidtoneFromGamma left it.
void TautoColorNegative::SetToneFromGamma(double g) {
  SetMidtoneFromGamma(g);
  const SHORT m = m_nMidtone;
  if (m <= 0) {
    const LONG v = LinearMap(m, -20, -80, 0, 30);
    SetHighlight(static_cast<SHORT>(v));
    SetShadow(static_cast<SHORT>(v));
  } else {
    SetHighlight(static_cast<SHORT>(LinearMap(m, 20, 50, 0, -25)));
    SetShadow(static_cast<SHORT>(LinearMap(m, 20, 50, 0, -20)));
  }
}

void TautoColorNegative::Rebuild() {
  if (!m_bChanged) return;
  const double d = MidtoneToGamma(m_nMidtone);
  // Difficult film balances by the highlight cast alone; normal film by the
  // midtone cast moved by the film's own cast offset.
  double f = m_aCast[kCastHighlight].x, e = m_aCast[kCastHighlight].y;
  if (!m_bUnusualFilm) {
    f = m_aCast[kCastMidtone].x + m_dCastOffsetX;
    e = m_aCast[kCastMidtone].y + m_dCastOffsetY;
  }
  e *= kSin60;
  const double q = -0.5 * f;
  // The shifts sum to 0, so a cast moves the channels against each other without changing their
  // mean density. f = 1 with e = 0 gives 0.3, -0.15, -0.15.
  const double shift[3] = {0.3 * f, 0.3 * (q - e), 0.3 * (e + q)};
  const double h = m_nHighlight / 100.0, sh = m_nShadow / 100.0;
  TphotoTonemap* aCurve[3] = {&m_redCurve, &m_greenCurve, &m_blueCurve};
  if (m_bUnusualFilm) {
    // One curve is built and copied to the channels, which then differ by a gamma alone: a shift
    // of 0.3 gives 1.6 and one of -0.15 gives 0.7.
    m_difficultCurve.Build(d + m_adOffset[0], h, sh);
    for (int c = 0; c < 3; ++c) {
      aCurve[c]->CopyFrom(m_difficultCurve);
      m_gammaMap.SetGamma(2 * shift[c] + 1);
      aCurve[c]->Compose(m_gammaMap);
    }
  } else {
    bool bAny = false;
    for (int c = 0; c < 3; ++c)
      bAny |= aCurve[c]->BuildWithGamma(d + m_adOffset[c + 1] + m_adOffset[0] + shift[c], h, sh, 1.0);
    for (int c = 0; bAny && c < 3; ++c) {
      if (m_adClip[c] == 0 || !aCurve[c]->Count()) continue;
      // The curve moves o entries toward higher inputs; a fraction outside
      // 0 .. 1 would index outside the map.
      const LONG o = static_cast<LONG>(std::clamp(m_adClip[c] * 65536, 0.0, 65535.0));
      WORD* p = aCurve[c]->Entries();
      const WORD wFirst = p[0];
      // Source and target overlap, hence memmove. A clip of 0.01 moves the curve by 655 entries,
      // and the gap takes the first value.
      std::memmove(p + o, p, static_cast<size_t>(65536 - o) * sizeof(WORD));
      std::fill(p, p + o, wFirst);
    }
  }
  m_bChanged = 0;
}

// Maps from the untouched channel histograms each time, so trials do not build on one another. On
// false, some channels may already have been mapped.
bool TautoColorNegative::MapHistograms() {
  for (int c = 0; c < 3; ++c) {
    Ttonemap* pCurve = ChannelCurve(c);
    if (!pCurve || !m_aMapped[c].BinCount()) return false;
    m_aMapped[c].Remap(*pCurve, *Channel(c));
  }
  return true;
}

// Leaves the midtone and curves at d. The dark share is the mean over the channels, while the
// bright share is that of the channel with the least above 90 % of full scale. Without curves the
// measure is zero throughout.
TautoColorNegative::MEASURE TautoColorNegative::Measure(double d) {
  MEASURE m{};
  SetMidtoneFromGamma(d);
  Rebuild();
  if (!MapHistograms()) return m;
  double dLargest = 0;
  for (int c = 0; c < 3; ++c) {
    m.dark += m_aMapped[c].PercentUpToFraction(393, 65536) / 3;
    dLargest = std::max(dLargest, m_aMapped[c].PercentUpToFraction(58982, 65536));
    m.mean[c] = m_aMapped[c].MeanScaled(65536);
  }
  m.bright = 100 - dLargest;
  return m;
}

// Judges by the mapped red histogram alone and counts as bright what lies above 85 % of full
// scale, not 90 %.
TautoColorNegative::MEASURE TautoColorNegative::MeasureGrey(double d) {
  MEASURE m{};
  SetMidtoneFromGamma(d);
  Rebuild();
  if (!MapHistograms()) return m;
  m.dark = m_aMapped[0].PercentUpToFraction(393, 65536);
  m.bright = 100 - m_aMapped[0].PercentUpToFraction(55705, 65536);
  m.mean[0] = m.mean[1] = m.mean[2] = m_aMapped[0].MeanScaled(65536);
  return m;
}

// Walks the density down while the mean is above the window, then up while it is below. The shared
// budget also ends a walk that would jump back and forth across the window. Running out on the way
// down returns the start; running out on the way up keeps the last step.
double TautoColorNegative::Bracket(double d0, bool bGrey) {
  auto measure = [&](double d) {
    const MEASURE m = bGrey ? MeasureGrey(m_adOffset[0] + d) : Measure(d);
    return (bGrey ? m.mean[0] : Luma(m.mean[0], m.mean[1], m.mean[2])) / 65536;
  };
  // Each step moves the highlight and shadow bends with the density, so the
  // curve measured is the one the density would really get.
  auto step = [&](double d) {
    SetToneFromGamma(bGrey ? m_adOffset[0] + d : d);
    return measure(d);
  };
  const SHORT nStartHighlight = m_nHighlight, nStartShadow = m_nShadow;
  double d = d0;
  double v = measure(d);
  while (v > kWindowHigh) {
    if (m_nBudget <= 0) {
      // The start is kept as it was measured, bends included.
      SetHighlight(nStartHighlight);
      SetShadow(nStartShadow);
      SetMidtoneFromGamma(bGrey ? m_adOffset[0] + d0 : d0);
      return d0;
    }
    --m_nBudget;
    d -= kDensityStep;
    v = step(d);
  }
  while (v < kWindowLow && m_nBudget > 0) {
    --m_nBudget;
    d += kDensityStep;
    v = step(d);
  }
  return d;
}

void TautoColorNegative::SearchDensity() {
  m_nBudget = kDensityBudget;
  ResetCurves();
  SetMidtoneFromGamma(m_adOffset[0] + 0.35);
  Rebuild();
  double h = Bracket(0.35, true);
  if (m_nBudget > 0) {
    MEASURE m = MeasureGrey(m_adOffset[0] + h);
    // Bright and dark shares are balanced within a band: above 1 point more bright the density
    // falls, above 4 points more dark it rises. Bright 3 and dark 1 differ by 2, so h drops by
    // 0.02. These steps draw on what Bracket left of the budget.
    while (m_nBudget > 0 && (m.bright - m.dark > 1 || (m.bright > 0.15 && m.dark <= 0))) {
      --m_nBudget;
      h -= kDensityStep;
      m = MeasureGrey(m_adOffset[0] + h);
    }
    while (m_nBudget > 0 && (m.dark - m.bright > 4 || (m.dark > 0 && m.bright <= 0))) {
      --m_nBudget;
      h += kDensityStep;
      m = MeasureGrey(m_adOffset[0] + h);
    }
  }
  SetMidtoneFromGamma(m_adOffset[0] + h);
  Rebuild();
}

void TautoColorNegative::SearchDensityAndBalance() {
  m_nBudget = kDensityBudget;
  double r = 0, g = 0, b = 0;
  // A first balance comes before the density search, which measures the luma of the three channels
  // and so depends on their balance.
  BalanceSearch(&r, &g, &b, 0.2, false);
  Rebuild();
  double o = Bracket(0.35, false);
  const bool bBudgetLeft = m_nBudget > 0;
  SetToneFromGamma(o);
  MEASURE m = Measure(o);
  m_dBracketDensity = m_adOffset[0] + o;
  m_dBrightShare = m.bright;
  m_dDarkShare = m.dark;
  // Aims at a dark share twice the bright one, within 1 point. Bright 2 and dark 1 give 3, so o
  // falls by 0.02. The loop has its own count of 50 and does not draw on m_nBudget.
  for (int n = 0; bBudgetLeft && n < kDensityBudget && std::fabs(2 * m.bright - m.dark) > 1; ++n) {
    o += m.dark < 2 * m.bright ? -kDensityStep : kDensityStep;
    SetToneFromGamma(o);
    m = Measure(o);
  }
  m_dFinalDensity = m_adOffset[0] + o;
  SetMidtoneFromGamma(m_adOffset[0] + o);
  SetToneFromGamma(o);
  Rebuild();
  BalanceSearch(&r, &g, &b, o < 0.08 ? 0.05 : 0.2, true);
}

// Turns three density values into the midtone cast that makes Rebuild shift each channel by the
// mean minus its value, unless SetCast has to shorten it. The error is the squared spread of the
// mapped mean densities: 0.5, 0.6, 0.7 give 0.02. The cast and curves stay in place afterwards.
double TautoColorNegative::BalanceError(double r, double g, double b) {
  const double c = (r + g + b) / 3;
  const double f = (c - r) / 0.3;
  CAST_VECTOR v{f - m_dCastOffsetX, (-0.5 * f - (c - g) / 0.3) / kSin60 - m_dCastOffsetY};
  SetCast(kCastMidtone, &v);
  Rebuild();
  if (!MapHistograms()) return 0;
  double dd[3];
  for (int k = 0; k < 3; ++k) dd[k] = Density(m_aMapped[k].MeanScaled(65536));
  const double t = -(dd[0] + dd[1] + dd[2]) / 3;
  return (dd[0] + t) * (dd[0] + t) + (dd[1] + t) * (dd[1] + t) + (dd[2] + t) * (dd[2] + t);
}

bool TautoColorNegative::Gradient(const double p[3], double h, double dir[3], double* pEstimate) {
  std::fill(dir, dir + 3, 0.0);
  *pEstimate = 0;
  if (h == 0) return false;
  const double eR = BalanceError(p[0] + h, p[1], p[2]);
  const double eG = BalanceError(p[0], p[1] + h, p[2]);
  const double eB = BalanceError(p[0], p[1], p[2] + h);
  // The fourth sample lies on the opposite side of p from the other three, so their average can
  // stand for the error at p.
  const double eN = BalanceError(p[0] - 0.707 * h, p[1] - 0.707 * h, p[2] - 0.707 * h);
  const double dEstimate = (eR + eG + eB + eN) / 4;
  if (dEstimate == 0) return false;
  const double m = 0.707 * eN, k = 1.2 * h;
  const double gR = (eR - ((eB + eG) / 2 + m) / 1.707) / k;
  const double gG = (eG - ((eB + eR) / 2 + m) / 1.707) / k;
  const double gB = (eB - ((eG + eR) / 2 + m) / 1.707) / k;
  const double n = std::sqrt(gR * gR + gG * gG + gB * gB);
  // Written as a negation so that NaN also counts as no direction. An error that is the same at
  // all four points gives a zero gradient and ends here.
  if (!(n >= 0.005)) return false;
  dir[0] = -gR / n;
  dir[1] = -gG / n;
  dir[2] = -gB / n;
  *pEstimate = dEstimate;
  return true;
}

// Looks for the lowest error along the step and moves p there. Returns false when the error was
// still falling at the last try; p then sits at the farthest point, and the caller goes on with
// the same step size. An e0 of 0 means not known and is measured here.
bool TautoColorNegative::LineSearch(double p[3], double e0, const double step[3]) {
  auto at = [&](const double* q, double k, const double* s) {
    return BalanceError(q[0] + k * s[0], q[1] + k * s[1], q[2] + k * s[2]);
  };
  if (e0 == 0) e0 = at(p, 0, step);
  const double e1 = at(p, 1, step);
  double start[3] = {p[0], p[1], p[2]};
  double s[3] = {step[0], step[1], step[2]};
  double F = e0, J = e1;
  // If the step made things worse, the search turns round: it starts at p + step and heads back,
  // so its first new point is p - step.
  if (e1 > e0) {
    for (int i = 0; i < 3; ++i) {
      start[i] += step[i];
      s[i] = -step[i];
    }
    F = e1;
    J = e0;
  }
  double e2 = J;
  for (int i = 3; i <= 5; ++i) {
    e2 = at(start, 2, s);
    if (e2 >= J) break;
    if (i == 5) {
      for (int c = 0; c < 3; ++c) p[c] = start[c] + 2 * s[c];
      return false;
    }
    for (int c = 0; c < 3; ++c) start[c] += s[c];
    F = J;
    J = e2;
  }
  const double k = ParabolaStep(F, J, e2);
  for (int c = 0; c < 3; ++c) p[c] = start[c] + k * s[c];
  return true;
}

double TautoColorNegative::BalanceSearch(double* pRed, double* pGreen, double* pBlue, double dStepSize,
                                         bool bContinue) {
  double p[3] = {*pRed, *pGreen, *pBlue};
  int nPasses = 2;
  if (bContinue) {
    std::copy(m_adLastBalance, m_adLastBalance + 3, p);
    nPasses = 1;
  }
  double d = dStepSize / 2;
  for (int nRound = 0; nRound < 10 && nPasses > 0; ++nRound) {
    double dir[3], dEstimate;
    // With a step size of 0.2 the first line searches use 0.1 and, after one has found its
    // minimum, 0.05. Continuing needs one such minimum, a new search two, within 10 rounds.
    if (!Gradient(p, d / 2, dir, &dEstimate)) break;
    const double step[3] = {d * dir[0], d * dir[1], d * dir[2]};
    if (LineSearch(p, dEstimate, step)) {
      d /= 2;
      --nPasses;
    }
  }
  // Stored before the film base corrections below, so a continued search resumes from the measured
  // optimum and not from the adjusted one.
  std::copy(p, p + 3, m_adLastBalance);
  // The film base: the densities of the brightest colours, when they are
  // bright enough to be film base rather than image.
  double mb[3];
  m_baseList.Mean(&mb[0], &mb[1], &mb[2]);
  double base[3] = {0, 0, 0};
  if (m_baseList.Count() && mb[0] > 8191 && mb[1] > 8191 && mb[2] > 8191)
    for (int c = 0; c < 3; ++c) base[c] = Density(mb[c]);
  const double dBaseMean = (base[0] + base[1] + base[2]) / 3;
  const double dMean = (p[0] + p[1] + p[2]) / 3;
  for (int c = 0; c < 3; ++c) {
    m_adBase[c] = base[c] - dBaseMean;
    m_adBalance[c] = p[c] - dMean;
  }
  double v[3] = {m_adBalance[0], m_adBalance[1], m_adBalance[2]};
  const double* bb = m_adBase;
  const double gOld = v[1];
  // Limits green that stands out against red and blue, then lifts red that falls short. With a
  // base of 0, the balance -0.05, 0.1, -0.05 gives K = 0.2 and green 0.03, then K2 = -0.1 and red
  // 0.01. K2 uses the old green, so the first correction does not affect the second.
  const double K = (v[1] - bb[1]) - ((v[2] - bb[2]) + (v[0] - bb[0]));
  if (K > 0) v[1] -= 0.35 * K;
  const double K2 = (v[0] - bb[0]) - ((v[2] - bb[2]) + (gOld - bb[1]));
  if (K2 < 0) v[0] -= 0.6 * K2;
  const double dist = std::sqrt((v[0] - bb[0]) * (v[0] - bb[0]) + (v[1] - bb[1]) * (v[1] - bb[1]) +
                                (v[2] - bb[2]) * (v[2] - bb[2]));
  // The farther the balance lies from the film base, the less it counts: a distance of 0.1 leaves
  // it 0.7, and from about 0.23 on it keeps 0.3.
  const double w = std::clamp(1 - 3 * dist, 0.3, 1.0);
  for (int c = 0; c < 3; ++c) v[c] = (1 - w) * bb[c] + w * v[c];
  *pRed = v[0];
  *pGreen = v[1];
  *pBlue = v[2];
  // Also applies the result, since the call sets the midtone cast and rebuilds the curves.
  return BalanceError(v[0], v[1], v[2]);
}

// Returns true for normal film. A class already set is kept, and one found here is stored, so a
// later call gives the same answer. Blue above three times red, or less than 97 % of blue within
// 125/128 of full scale, makes the film difficult. A red mean of 0 counts as normal.
bool TautoColorNegative::ClassifyFilm() {
  if (m_nFilmClass == kFilmNormal || m_nFilmClass == kFilmDifficult) {
    m_bUnusualFilm = m_nFilmClass == kFilmDifficult;
    return !m_bUnusualFilm;
  }
  const double mR = Channel(0)->MeanScaled(65536);
  const double mB = Channel(2)->MeanScaled(65536);
  const double P = Channel(2)->PercentUpToFraction(125, 128);
  m_bUnusualFilm = mR > 0 && (mB / mR > 3 || P < 97);
  m_nFilmClass = kFilmNormal + m_bUnusualFilm;
  return !m_bUnusualFilm;
}

void TautoColorNegative::NeutralBalance() {
  SetStrengths(1.3, 0.5, 0.1);
  // These assignments bypass the setters, so m_bChanged is set by hand before Rebuild.
  m_nHighlight = m_nShadow = m_nMidtone = 0;
  for (LONG k = 0; k < 3; ++k) CastToLevels(k, CAST_VECTOR{0, 0});
  m_bChanged = 1;
  Rebuild();
  SetHighlight(0);
  SetShadow(0);
  if (ClassifyFilm()) SearchDensityAndBalance();
  else SearchDensity();
  SetMidtone(m_nMidtone);
  double r = 0, g = 0, b = 0;
  BalanceSearch(&r, &g, &b, 0.1, false);
  CastToLevels(kCastMidtone, CAST_VECTOR{0, 0});
  for (LONG k : {kCastMidtone, kCastHighlight, kCastMidtone, kCastShadow}) LevelsToCast(k);
  m_bChanged = 1;
  Rebuild();
}

void TautoColorNegative::SnapshotLow() {
  const Histogram* a[3] = {Channel(0), Channel(1), Channel(2)};
  m_percentiles.SnapshotLow(a);
}

void TautoColorNegative::SnapshotLowWide() {
  const Histogram* a[3] = {Channel(0), Channel(1), Channel(2)};
  m_percentiles.SnapshotLowWide(a);
}

void TautoColorNegative::SnapshotHigh() {
  const Histogram* a[3] = {Channel(0), Channel(1), Channel(2)};
  m_percentiles.SnapshotHigh(a);
}

void TautoColorNegative::Analyse(LONG nMode) {
  // Must come first, as the next lines already overwrite the highlight and shadow.
  RememberSettings();
  m_nAnalysisMode = nMode;
  SetHighlight(0);
  SetShadow(0);
  if (ClassifyFilm()) SearchDensityAndBalance();
  else SearchDensity();
  SetMidtone(m_nMidtone);  // the film search may leave -100 .. 100
  if (m_bColorCorrection) NeutralBalance();
  SaveCurrent();
  KeepUnanalysed(nMode);
  // KeepUnanalysed may have put old values back without marking a change; without this the curves
  // would stay as the search left them.
  m_bChanged = 1;
  Rebuild();
}
