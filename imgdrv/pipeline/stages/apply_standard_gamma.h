// The output gamma of the chain: the sRGB curve, gamma 1.8 with a slope-16
// toe while kGammaEnabled is on, or a gamma put through kGamma.
#pragma once

#include "pipeline/stages/tlut.h"

class TapplyStandardGamma : public Tlut {
 public:
  explicit TapplyStandardGamma(RootSlot* pRoot);
  ~TapplyStandardGamma() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;

 private:
  BYTE m_bGammaOn = 0;
};
