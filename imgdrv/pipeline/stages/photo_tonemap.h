// The film-curve tone map of the photo stages: a density curve of rows
// (first extreme, neutral, second extreme) bent towards one extreme on the
// shadow side and the other on the highlight side.
#pragma once

#include "pipeline/stages/tonemap.h"

// One row of a film table: densities of the first extreme, the neutral
// curve and the second extreme.
struct FilmRow {
  double first;
  double neutral;
  double second;
};

class TphotoTonemap : public Ttonemap {
 public:
  TphotoTonemap(LONG nCount, const FilmRow* pFilmTable, double dStep, SHORT nRows, SHORT nSplitRow);
  ~TphotoTonemap() override;

  // Builds the curve for the offset, highlight and shadow bends with the
  // segment ends first taken through an inverse gamma-g curve; false when
  // nothing changed.
  virtual bool BuildWithGamma(double dOffset, double dHighlight, double dShadow, double dGamma);
  // The same with no gamma.
  virtual bool Build(double dOffset, double dHighlight, double dShadow);

  // The density of row `nRow` bent by p (highlight side, from the split row
  // on) or q (shadow side, below it); both limited to -1 .. 1.
  double FilmBlend(int nRow, double p, double q) const;

 private:
  bool BuildCurve(double dOffset, double dHighlight, double dShadow, double dGamma);
  const Ttonemap* InnerGammaMap(double dGamma);

  const FilmRow* m_pFilmTable;
  double m_dStep;
  SHORT m_nRows;
  SHORT m_nSplitRow;
  double m_dLastHighlight = -2;
  double m_dLastShadow = -2;
  double m_dLastOffset = -2;
  double m_dLastCurveGamma = 1.0;
  Ttonemap* m_pInnerMap = nullptr;
  double m_dInnerGamma = 0;
};
