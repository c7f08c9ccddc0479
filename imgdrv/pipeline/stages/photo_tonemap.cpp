/*
 * Turns a table of film densities into a lookup curve. Each row is bent towards one of its
 * extremes, converted from density to table index and joined to the row before by a segment;
 * entries outside the rows are held at the end values. An optional inverse gamma map first shifts
 * the input positions of the segment ends, and a call with unchanged parameters leaves the curve
 * alone.
 */
#include "pipeline/stages/photo_tonemap.h"

#include <algorithm>
#include <cmath>
#include <new>

TphotoTonemap::TphotoTonemap(LONG nCount, const FilmRow* pFilmTable, double dStep, SHORT nRows, SHORT nSplitRow)
    : Ttonemap(nCount, kTypePlain), m_pFilmTable(pFilmTable), m_dStep(dStep), m_nRows(nRows), m_nSplitRow(nSplitRow) {}

TphotoTonemap::~TphotoTonemap() { delete m_pInnerMap; }

double TphotoTonemap::FilmBlend(int nRow, double p, double q) const {
  const FilmRow& row = m_pFilmTable[nRow];
  // The two sides read the sign in opposite ways: from the split row on, a positive bend leads to
  // the first extreme, below it to the second. With neutral 1.0, first 1.4 and p = 0.25, a row on
  // the p side gives 0.75 + 0.35 = 1.1.
  const double t = std::clamp(nRow < m_nSplitRow ? q : p, -1.0, 1.0);
  const double dOther = nRow < m_nSplitRow ? (t >= 0 ? row.second : row.first) : (t >= 0 ? row.first : row.second);
  return (1 - std::fabs(t)) * row.neutral + std::fabs(t) * dOther;
}

// The inverse of a gamma-g curve, remade only when g changes; none when no
// memory could be had (the segment ends then stay as they are).
const Ttonemap* TphotoTonemap::InnerGammaMap(double dGamma) {
  if (!m_pInnerMap) m_pInnerMap = new (std::nothrow) Ttonemap(m_nCount, kTypePlain);
  if (!m_pInnerMap || m_pInnerMap->Count() != m_nCount) return nullptr;
  if (dGamma != m_dInnerGamma) {
    m_pInnerMap->SetIdentity();
    m_pInnerMap->SetGamma(dGamma);
    m_pInnerMap->Invert(*m_pInnerMap);
    m_dInnerGamma = dGamma;
  }
  return m_pInnerMap;
}

bool TphotoTonemap::BuildCurve(double dOffset, double dHighlight, double dShadow, double dGamma) {
  if (!m_nCount || !m_pFilmTable || m_nRows < 2) return false;
  // The remembered values start at -2, outside the -1 to 1 range of the bends, so a first call
  // with bends in that range does build.
  if (dHighlight == m_dLastHighlight && dShadow == m_dLastShadow && dOffset == m_dLastOffset &&
      dGamma == m_dLastCurveGamma)
    return false;
  const Ttonemap* pInner = dGamma == 1.0 ? nullptr : InnerGammaMap(dGamma);
  auto index = [&](double dDensity) {
    const LONG x = DensityToIndex(dDensity);
    return pInner ? static_cast<LONG>((*pInner)[x]) : x;
  };
  LONG xPrev = index(-dOffset);
  LONG yPrev = DensityToIndex(FilmBlend(0, dHighlight, dShadow));
  for (int i = 1; i < m_nRows; ++i) {
    const LONG x = index(i * m_dStep - dOffset);
    const LONG y = DensityToIndex(FilmBlend(i, dHighlight, dShadow));
    SetSegment(xPrev, yPrev, x, y, true);
    xPrev = x;
    yPrev = y;
  }
  // Hold the ends: below the densest row and above the clearest one.
  const LONG xLow = std::clamp<LONG>(index((m_nRows - 1) * m_dStep - dOffset), 0, m_nCount - 1);
  const LONG xHigh = std::clamp<LONG>(index(-dOffset), 0, m_nCount - 1);
  // Density rises with the row, so the last row has the lowest index. The clamps keep both ends
  // inside the table when the offset pushes a row past it.
  std::fill(m_pEntries, m_pEntries + xLow, m_pEntries[xLow]);
  std::fill(m_pEntries + xHigh, m_pEntries + m_nCount, m_pEntries[xHigh]);
  m_dLastHighlight = dHighlight;
  m_dLastShadow = dShadow;
  m_dLastOffset = dOffset;
  m_dLastCurveGamma = dGamma;
  return true;
}

bool TphotoTonemap::BuildWithGamma(double dOffset, double dHighlight, double dShadow, double dGamma) {
  return BuildCurve(dOffset, dHighlight, dShadow, dGamma);
}

bool TphotoTonemap::Build(double dOffset, double dHighlight, double dShadow) {
  return BuildCurve(dOffset, dHighlight, dShadow, 1.0);
}
