// The analyser of positive images: three channel tone maps built from a white
// and a black level, per-channel target levels, an output range and a midtone
// gamma; a colour balance found by minimising a cast cost and a midtone by
// bringing the mean toward 18 % grey.
#pragma once

#include "pipeline/analysis/auto_analysis.h"

// v mapped from a..b onto u..w in double precision, held at the ends; w when
// a = b.
double LinearMapReal(double v, double a, double b, double u, double w);

class TautoColorPositive : public TautoAnalysis {
 public:
  explicit TautoColorPositive(RootSlot* pRoot);
  ~TautoColorPositive() override;

  void ResetStatistics() override;
  void Analyse(LONG nMode) override;
  void Rebuild() override;
  Ttonemap* ChannelCurve(int nChannel) override;
  Ttonemap* CommonCurve() override { return ChannelCurve(1); }

  // The levels measurement without and with the colour-correction option.
  virtual void ComputeLevels(LONG nMode);
  virtual void ComputeLevelsNeutral(LONG nMode);
  void SetLevelOptions(BYTE bFixed, LONG nKind);
  // Per channel: its white level + whiteLevel - output white - their mean + 65535.
  void WhitePointsRelative(LONG* pRed, LONG* pGreen, LONG* pBlue) const;
  void BlackPoints(LONG* pRed, LONG* pGreen, LONG* pBlue) const;
  // The spread of the channel means with (x, y) as the midtone cast.
  virtual double CastError(double x, double y);
  // The distance of the channel means from 18 % grey with midtone k.
  virtual double MidtoneError(LONG k, bool bApply);
  // Moves (x, y) to the least cast cost; h is the first step of the slide's
  // compass search. Returns the cost there.
  virtual double SearchCast(double* pX, double* pY, double h);
  // Moves the midtone by `step` while the cost falls; the midtone field keeps
  // its value, the answer comes back in *pValue.
  virtual void SearchMidtone(LONG* pValue, LONG nStep, bool bApply);
  virtual void ApplyMidtoneGamma();
  virtual double GammaBase() const { return 1.0; }
  void CastsToLevels();

  LONG WhiteToHighlight(LONG nLevel) const { return LinearMap(nLevel, 16384, 65535, 100, 0); }
  LONG OutputWhiteToHighlight(LONG nLevel) const { return LinearMap(nLevel, 65535, 49152, 0, -100); }
  LONG BlackToShadow(LONG nLevel) const { return LinearMap(nLevel, 0, 65536 / m_nShadowDivisor, 0, -100); }
  LONG OutputBlackToShadow(LONG nLevel) const { return LinearMap(nLevel, 131072 / m_nShadowDivisor, 0, 100, 0); }
  void UpdateHighlightValue() { m_nHighlight = ClampTone(WhiteToHighlight(m_nWhiteLevel)); }
  void UpdateShadowValue() { m_nShadow = ClampTone(BlackToShadow(m_nBlackLevel)); }
  void ApplyHighlight();
  void ApplyShadow();

  LONG WhiteLevel() const { return m_nWhiteLevel; }
  LONG BlackLevel() const { return m_nBlackLevel; }
  WORD OutputWhite() const { return m_wOutputWhite; }
  WORD OutputBlack() const { return m_wOutputBlack; }
  LONG ShadowDivisor() const { return m_nShadowDivisor; }
  double Strength(int k) const { return m_adStrength[k]; }

 protected:
  // The channel histograms through the channel maps (and first through
  // pPre when given); false without scratch memory.
  bool MapHistograms(const Ttonemap* pPre = nullptr);
  double MappedMean(int c) const { return m_aMapped[c].MeanScaled(65536); }
  // The midtone gamma: GammaBase x gamma factor + midtone / 100, the
  // midtone halved when negative.
  double MidtoneGamma() const;
  void ComposeGammaInto(Ttonemap* pMaps, double dGamma, double dSlope);
  // The per-channel gammas of the midtone levels, when any differs from 1.
  void ComposeChannelGammas();
  // The search of the gradient method along s from p, starting at cost f0.
  void LineSearch(double* pX, double* pY, double sx, double sy, double f0);
  bool Gradient(double x, double y, double h, double* pDx, double* pDy, double* pMean);
  // What the neutral levels variant differs in: the highlight strength and
  // how it finds the midtone.
  virtual double NeutralHighlightStrength() const { return 0.5; }
  virtual void SearchNeutralMidtone(LONG* pValue) { SearchMidtone(pValue, 20, false); }

  Ttonemap m_aMap[3];
  Ttonemap m_scratch;
  Histogram m_aMapped[3];
  Histogram m_preMapped;
  TrgbMaxNoclipList m_brightList;
  TrgbMinList m_darkList;
  LONG m_nShadowDivisor = 30;
  LONG m_nWhiteLevel = 65535;
  LONG m_nBlackLevel = 0;
  WORD m_wOutputBlack = 0;
  WORD m_wOutputWhite = 65535;
  double m_dGammaFactor = 1.0;
  double m_dFixedWhite = 0.8;
  double m_dFixedBlack = 0;
  BYTE m_bFixedLevels = 0;
};
