/*
 * Holds the tone values and colour casts that the automatic analysers work on and converts casts
 * to channel target levels and back. The setters limit a value and mark the object changed, and
 * the subclass's Rebuild turns the values into curves. RememberSettings must run before an
 * analysis touches anything, because KeepUnanalysed later puts back the part the mode leaves alone
 * from that copy. Values stored by SaveCurrent come back through RestoreTone and RestoreCurves.
 */
#include "pipeline/analysis/auto_analysis.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "pipeline/engine/keys.h"

namespace {

// Keeps the direction and limits the length to 1: (3, 4) has the squared length 25 and becomes
// (0.6, 0.8). Shorter vectors stay as they are.
void Shorten(CAST_VECTOR* p) {
  const double d = p->x * p->x + p->y * p->y;
  if (d > 1.0) {
    const double n = std::sqrt(d);
    p->x /= n;
    p->y /= n;
  }
}

constexpr double kSin60 = 0.866025;

}  // namespace

TautoAnalysis::TautoAnalysis(RootSlot* pRoot)
    : cCollaborator(pRoot), m_histRed(4096), m_histGreen(4096), m_histBlue(4096) {}

TautoAnalysis::~TautoAnalysis() = default;

void TautoAnalysis::ClearHistograms() {
  m_histRed.Clear();
  m_histGreen.Clear();
  m_histBlue.Clear();
  if (m_pOddBins) std::fill_n(m_pOddBins.get(), 3 * kBins, 0);
  m_bOddPending = false;
}

// Made zeroed on first use, as red, green and blue blocks of kBins each. Returns null when memory
// runs out, and a later call tries again.
LONG* TautoAnalysis::OddBins() {
  if (!m_pOddBins) m_pOddBins.reset(new (std::nothrow) LONG[3 * kBins]());
  return m_pOddBins.get();
}

// Needs the odd bins to exist. They are zeroed once added, so a second merge does not count them
// twice.
void TautoAnalysis::MergeOddBins() const {
  Histogram* aHist[3] = {&m_histRed, &m_histGreen, &m_histBlue};
  for (int c = 0; c < 3; ++c) {
    LONG* pBins = aHist[c]->Bins();
    LONG* pOdd = m_pOddBins.get() + c * kBins;
    for (LONG i = 0; i < kBins; ++i) pBins[i] += pOdd[i];
    std::fill_n(pOdd, kBins, 0);
  }
  m_bOddPending = false;
}

void TautoAnalysis::RememberSettings() {
  m_anBefore[0] = m_nHighlight;
  m_anBefore[1] = m_nMidtone;
  m_anBefore[2] = m_nShadow;
  for (int k = 0; k < 3; ++k) m_aCastBefore[k] = m_aCast[k];
}

// Writes the fields directly without marking a change, so the caller has to set m_bChanged before
// Rebuild. kAnalyseAll puts nothing back.
void TautoAnalysis::KeepUnanalysed(LONG nMode) {
  if (nMode == kAnalyseTone)
    for (int k = 0; k < 3; ++k) m_aCast[k] = m_aCastBefore[k];
  if (nMode == kAnalyseColor) {
    m_nHighlight = m_anBefore[0];
    m_nMidtone = m_anBefore[1];
    m_nShadow = m_anBefore[2];
  }
}

void TautoAnalysis::SetHighlight(SHORT v) {
  m_bChanged = 1;
  m_nHighlight = ClampTone(v);
}

void TautoAnalysis::SetShadow(SHORT v) {
  m_bChanged = 1;
  m_nShadow = ClampTone(v);
}

void TautoAnalysis::SetMidtone(SHORT v) {
  m_bChanged = 1;
  m_nMidtone = ClampTone(v);
}

void TautoAnalysis::SetCast(LONG nIndex, CAST_VECTOR* pCast) {
  if (!pCast) return;
  Shorten(pCast);
  m_aCast[CastSlot(nIndex)] = *pCast;
  m_bChanged = 1;
}

void TautoAnalysis::SetColorCorrection(BYTE b) {
  // Compares truth values, so going from 1 to 2 is no change and causes no rebuild.
  if ((b != 0) == (m_bColorCorrection != 0)) return;
  m_bColorCorrection = b != 0;
  m_bChanged = 1;
}

void TautoAnalysis::SetGreyImage(BYTE b) {
  if ((b != 0) == (m_bGreyImage != 0)) return;
  m_bGreyImage = b != 0;
  m_bChanged = 1;
}

void TautoAnalysis::ResetCurves() {
  for (LONG k = 0; k < 3; ++k) {
    CAST_VECTOR none{0, 0};
    SetCast(k, &none);
  }
  Rebuild();
}

void TautoAnalysis::ResetTone() {
  SetHighlight(0);
  SetMidtone(0);
  SetShadow(0);
  Rebuild();
}

void TautoAnalysis::RestoreTone() {
  if (!m_bToneSaved || Get(kOptColorCorrection)) {
    ResetTone();
    return;
  }
  SetHighlight(m_nSavedHighlight);
  SetMidtone(m_nSavedMidtone);
  SetShadow(m_nSavedShadow);
  Rebuild();
}

void TautoAnalysis::RestoreCurves() {
  if (!m_bCastsSaved || Get(kOptColorCorrection)) {
    ResetCurves();
    return;
  }
  for (LONG k = 0; k < 3; ++k) {
    CAST_VECTOR c = m_aSavedCast[k];
    SetCast(k, &c);
  }
  Rebuild();
}

void TautoAnalysis::SaveCurrent() {
  if (m_nAnalysisMode != kAnalyseColor) {
    m_nSavedHighlight = m_nHighlight;
    m_nSavedShadow = m_nShadow;
    m_nSavedMidtone = m_nMidtone;
    m_bToneSaved = 1;
  }
  if (m_nAnalysisMode != kAnalyseTone) {
    for (int k = 0; k < 3; ++k) m_aSavedCast[k] = m_aCast[k];
    m_bCastsSaved = 1;
  }
}

// Full scale gives 0 and a tenth of it gives 1. The floor of 1 keeps the logarithm finite and
// limits the result to about 4.82.
double TautoAnalysis::Density(double v) { return -std::log10(std::max(v, 1.0) / 65535.0); }

void TautoAnalysis::SetStrengths(double s0, double s1, double s2) {
  m_adStrength[0] = s0;
  m_adStrength[1] = s1;
  m_adStrength[2] = s2;
}

// The three factors sum to 3, so the largest is at least 1 and the division is defined. A
// highlight cast (1, 0) at strength 0.5 gives 0.5, 1.25, 1.25 and the levels 26214, 65535, 65535.
// Shadows are counted from the other end, and midtones are not normalised.
void TautoAnalysis::CastToLevels(LONG k, CAST_VECTOR cast) {
  k = CastSlot(k);
  m_bChanged = 1;
  Shorten(&cast);
  const double s = m_adStrength[k];
  const double x = (k == kCastHighlight ? -s : s) * cast.x;
  const double y = (k == kCastHighlight ? -s : s) * cast.y;
  double c[3] = {1 + x, 1 - x / 2 - kSin60 * y, 1 - x / 2 + kSin60 * y};
  const double m = k == kCastMidtone ? 1.0 : std::max({c[0], c[1], c[2]});
  const double dFull = k == kCastMidtone ? 32768.0 : 65535.0;
  for (int i = 0; i < 3; ++i) {
    const LONG v = static_cast<LONG>(dFull / m * std::max(c[i], 0.0) + 0.5);
    m_anLevel[k][i] = k == kCastShadow ? 65535 - v : v;
  }
}

// Dividing by the sum cancels the scaling by the largest factor: 26214, 65535, 65535 at strength
// 0.5 give a = -0.5 and f = -2, hence (1, 0) again.
void TautoAnalysis::LevelsToCast(LONG k) {
  k = CastSlot(k);
  double l[3];
  for (int i = 0; i < 3; ++i) l[i] = k == kCastShadow ? 65535.0 - m_anLevel[k][i] : m_anLevel[k][i];
  const double S = l[0] + l[1] + l[2];
  const double s = m_adStrength[k];
  CAST_VECTOR v{0, 0};
  // All-zero levels or a zero strength name no direction: no cast.
  if (S != 0 && s != 0) {
    const double a = 3 * l[0] / S - 1;
    const double c = (1 - a / 2 - 3 * l[1] / S) / kSin60;
    const double f = k == kCastHighlight ? -1 / s : 1 / s;
    v = {a * f, c * f};
  }
  Shorten(&v);
  m_aCast[k] = v;
  m_bChanged = 1;
}

void CHANNEL_PERCENTILES::SnapshotLow(const Histogram* const aHist[3]) {
  for (int c = 0; c < 3; ++c) low[c] = aHist[c]->LowPercentileScaled(0.1, 65536);
  // The mean decides, not the single channel: 0, 0, 2000 has the mean 667 and is kept, although
  // one level is above 873.
  if ((low[0] + low[1] + low[2]) / 3.0 > 873) std::fill(low, low + 3, 873);
}

void CHANNEL_PERCENTILES::SnapshotLowWide(const Histogram* const aHist[3]) {
  for (int c = 0; c < 3; ++c) lowWide[c] = aHist[c]->LowPercentileScaled(0.3, 65536);
}

void CHANNEL_PERCENTILES::SnapshotHigh(const Histogram* const aHist[3]) {
  for (int c = 0; c < 3; ++c) high[c] = aHist[c]->HighPercentileScaled(0.05, 65536);
}
