// The analyser of slides: the positive analysis with the slide's own levels
// measurement (measured white points, a bounded midtone search, a shadow
// deepened until the darkest pixels are black) and a compass cast search.
#pragma once

#include "pipeline/analysis/auto_color_positive.h"

class TautoColorTransparency : public TautoColorPositive {
 public:
  explicit TautoColorTransparency(RootSlot* pRoot);

  void Rebuild() override;
  // Without the colour-correction option a slide is measured by AnalyseSlide.
  void ComputeLevels(LONG nMode) override;
  // The compass search from (x, y) with first step h.
  double SearchCast(double* pX, double* pY, double h) override;

  void AnalyseSlide();
  // Lowers the shadow by 10 until the darkest 0.1 % are black; the shadow.
  SHORT DarkenUntilBlack();
  void SearchMidtoneBounded(LONG* pValue, LONG nStep, LONG nUpper, LONG nLower, bool bApply);
  void SnapshotLow();
  void SnapshotLowWide();
  void SnapshotHigh();
  const CHANNEL_PERCENTILES& Percentiles() const { return m_percentiles; }

 protected:
  double NeutralHighlightStrength() const override { return 1.3; }
  void SearchNeutralMidtone(LONG* pValue) override { SearchMidtoneBounded(pValue, 20, 100, -100, false); }

 private:
  CHANNEL_PERCENTILES m_percentiles;
  Ttonemap m_darkGamma;
};
