// The analyser of colour negative film: chooses where on the film's
// characteristic curves the scan lies (an overall density, the highlight and
// shadow bends), decides once whether the film is normal or difficult, and
// balances the channels grey-world against the film base.
#pragma once

#include "pipeline/analysis/auto_analysis.h"
#include "pipeline/stages/photo_tonemap.h"

class TautoColorNegative : public TautoAnalysis {
 public:
  enum : LONG { kFilmUnclassified = 1, kFilmNormal = 2, kFilmDifficult = 3 };

  // dFilmStep: the row step of the film curves; 0 selects 0.069 for the
  // channel curves and 0.095 for the difficult-film curve.
  TautoColorNegative(RootSlot* pRoot, double dFilmStep);
  ~TautoColorNegative() override;

  void ResetStatistics() override;
  void Analyse(LONG nMode) override;
  void Rebuild() override;
  Ttonemap* ChannelCurve(int nChannel) override;
  Ttonemap* CommonCurve() override { return &m_greenCurve; }

  // The neutral balance of the colour-correction option.
  virtual void NeutralBalance();
  virtual void SnapshotLow();
  virtual void SnapshotLowWide();
  virtual void SnapshotHigh();
  // Classifies the film once; true for normal film.
  virtual bool ClassifyFilm();
  virtual void SearchDensityAndBalance();
  virtual void SearchDensity();

  TphotoTonemap& GetRedCurve() { return m_redCurve; }
  TphotoTonemap& GetGreenCurve() { return m_greenCurve; }
  TphotoTonemap& GetBlueCurve() { return m_blueCurve; }
  TphotoTonemap& GetDifficultCurve() { return m_difficultCurve; }

  double GetOverallOffset() const { return m_adOffset[0]; }
  double GetRedOffset() const { return m_adOffset[1]; }
  double GetGreenOffset() const { return m_adOffset[2]; }
  double GetBlueOffset() const { return m_adOffset[3]; }
  void SetOverallOffset(double d) { SetOffset(0, d); }
  void SetRedOffset(double d) { SetOffset(1, d); }
  void SetGreenOffset(double d) { SetOffset(2, d); }
  void SetBlueOffset(double d) { SetOffset(3, d); }
  void SetClip(int nChannel, double dFraction);

  // midtone := (g - 0.35) x 100 truncated, saturated to 16 bits and not
  // clamped; true when it lies within -100 .. 100.
  bool SetMidtoneFromGamma(double g);
  static double MidtoneToGamma(SHORT m) { return m / 100.0 + 0.35; }
  // The midtone from g, then highlight and shadow from the midtone.
  void SetToneFromGamma(double g);
  static double Luma(double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; }

  // The grey-world error of a balance given as three channel densities;
  // leaves the balance as the midtone cast.
  double BalanceError(double r, double g, double b);
  // The balance search; returns the final error.
  double BalanceSearch(double* pRed, double* pGreen, double* pBlue, double dStepSize, bool bContinue);

  LONG FilmClass() const { return m_nFilmClass; }
  bool IsUnusualFilm() const { return m_bUnusualFilm != 0; }
  double FilmStep() const { return m_dStep; }
  double DifficultStep() const { return m_dDifficultStep; }
  const CHANNEL_PERCENTILES& Percentiles() const { return m_percentiles; }
  double BracketDensity() const { return m_dBracketDensity; }
  double FinalDensity() const { return m_dFinalDensity; }

 private:
  struct MEASURE {
    double bright;
    double dark;
    double mean[3];
  };
  void SetOffset(int i, double d);
  // The channel histograms through the channel maps; false without scratch.
  bool MapHistograms();
  MEASURE Measure(double d);
  MEASURE MeasureGrey(double d);
  // Moves the density by 0.02 steps until the measured mean lies in the
  // mid-level window; keeps the start when the budget runs out going down.
  double Bracket(double d, bool bGrey);
  bool Gradient(const double p[3], double h, double dir[3], double* pEstimate);
  bool LineSearch(double p[3], double e0, const double step[3]);

  TrgbMaxList m_baseList;
  TrgbMinList m_lowList;
  double m_dStep;
  double m_dDifficultStep;
  TphotoTonemap m_redCurve;
  TphotoTonemap m_greenCurve;
  TphotoTonemap m_blueCurve;
  TphotoTonemap m_difficultCurve;
  Ttonemap m_gammaMap;
  Histogram m_aMapped[3];
  double m_adOffset[4] = {0, 0, 0, 0};  // overall, red, green, blue
  double m_dCastOffsetX = 0.1;
  double m_dCastOffsetY = -0.15;
  double m_adClip[3] = {0, 0, 0};
  double m_adBase[3] = {0, 0, 0};
  double m_adBalance[3] = {0, 0, 0};
  double m_dBracketDensity = 0;
  double m_dFinalDensity = 0;
  double m_dBrightShare = 0;
  double m_dDarkShare = 0;
  CHANNEL_PERCENTILES m_percentiles;
  BYTE m_bUnusualFilm = 0;
  LONG m_nFilmClass = kFilmUnclassified;
  double m_adLastBalance[3] = {0, 0, 0};
  int m_nBudget = 0;  // density steps left in the current analysis
};
