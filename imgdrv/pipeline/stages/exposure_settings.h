// A pass-through stage that keeps the exposure and media switches of a scan
// on the blackboard; a change of media asks for a new chain.
#pragma once

#include "pipeline/stages/transform.h"

class TexposureSettings : public TransformSW {
 public:
  explicit TexposureSettings(RootSlot* pRoot);
  ~TexposureSettings() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  // Each request holds for one pass of the chain.
  StageStatus AfterClose() override;

 private:
  BYTE m_bExposureAuto = 0;
  BYTE m_bColourAuto = 0;
  BYTE m_bCurveSet = 0;
  BYTE m_aCurve[16] = {};
  BYTE m_bExposureFlag = 0;
  BYTE m_bNegativeFilm = 0;
  BYTE m_bTransparency = 0;
  BYTE m_bGammaEnabled = 0;
};
