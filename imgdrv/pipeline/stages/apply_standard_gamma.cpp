/*
 * Serves one 65536-entry tone map as the standard gamma table and lets two keys reshape it: a
 * value put through kGamma and the switch kGammaEnabled, where the later change decides the curve.
 * The map is made before the keys are registered, and the handlers check for a failed allocation.
 */
#include "pipeline/stages/apply_standard_gamma.h"

#include <new>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"

TapplyStandardGamma::TapplyStandardGamma(RootSlot* pRoot) : Tlut(pRoot) {
  Ttonemap* pMap = new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain);
  if (pMap) pMap->SetSRGB();
  SetCommonMap(pMap);
  RegisterKeys();
}

TapplyStandardGamma::~TapplyStandardGamma() { UnregisterKeys(); }

void TapplyStandardGamma::RegisterKeys() {
  Provide(kStandardGammaLut);
  Provide(kGamma);
  ListenSync(kGammaEnabled);
}

void TapplyStandardGamma::UnregisterKeys() {
  Unprovide(kStandardGammaLut);
  Unprovide(kGamma);
  Unlisten(kGammaEnabled);
}

LONGLONG TapplyStandardGamma::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kStandardGammaLut) return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(m_pCommonMap));
  if (nKey == kGamma) return m_pCommonMap ? DoubleToFixed(m_pCommonMap->Gamma()) : 0;
  return 0;
}

void TapplyStandardGamma::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey != kGamma || !m_pCommonMap) return;
  // 2.2 has no exact binary form, so a value strictly between 2.19 and 2.21 counts as 2.2 and
  // selects the sRGB curve.
  const double x = FixedToDouble(static_cast<LONG>(llValue));
  if (x > 2.19 && x < 2.21) m_pCommonMap->SetSRGB();
  else m_pCommonMap->SetGammaWithToe(x, 16);
}

void TapplyStandardGamma::OnKeyChanged(LONG nKey) {
  if (nKey != kGammaEnabled || !m_pCommonMap) return;
  const BYTE bOn = Get(kGammaEnabled) != 0;
  // A repeated notice stops here, so a curve put through kGamma survives it.
  if (bOn == m_bGammaOn) return;
  m_bGammaOn = bOn;
  if (bOn) m_pCommonMap->SetGammaWithToe(1.8, 16);
  else m_pCommonMap->SetSRGB();
  Provide(kStandardGammaLut);  // tells its listeners of the new map
}
