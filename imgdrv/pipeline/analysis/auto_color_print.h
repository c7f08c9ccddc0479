// The analyser of reflective prints: the positive analysis, a grey print
// curve for one-sample data, and the user's brightness, contrast and exposure
// presets as views of its highlight and shadow.
#pragma once

#include "pipeline/analysis/auto_color_positive.h"

// The three identity curves all print analysers of a process share. They are
// made by the first user and freed by the last, under a lock, and never
// written after they are made, so analysers on several threads may read them.
class CPrintCurves {
 public:
  CPrintCurves();
  ~CPrintCurves();
  CPrintCurves(const CPrintCurves&) = delete;
  CPrintCurves& operator=(const CPrintCurves&) = delete;
  const Ttonemap* Curve(int nChannel) const;
};

class TautoColorPrint : public TautoColorPositive {
 public:
  explicit TautoColorPrint(RootSlot* pRoot);
  ~TautoColorPrint() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void ResetTone() override;
  void Rebuild() override;
  Ttonemap* CommonCurve() override { return GetPrintCurve(); }

  Ttonemap* GetPrintCurve() { return m_printCurve.Count() ? &m_printCurve : nullptr; }
  const Ttonemap* SharedCurve(int nChannel) const { return m_shared.Curve(nChannel); }
  void SetBrightness(LONG v);
  void SetContrast(LONG v);
  LONG GetBrightness();
  LONG GetContrast();
  void ApplyExposurePreset(LONG nPreset);

  bool IsFeederSelected() const { return m_bFeederSelected != 0; }
  LONG HighlightReference() const { return m_nHighlightRef; }
  LONG ShadowReference() const { return m_nShadowRef; }

 private:
  CPrintCurves m_shared;
  BYTE m_bFeederSelected = 0;
  LONG m_nHighlightRef = 52428;
  LONG m_nShadowRef = 0;
  Ttonemap m_printCurve;
};
