/*
 * Keeps the exposure and film switches behind blackboard keys. Puts store a value and, for some
 * keys, touch a key so that others react, but only when the value really changes. The two auto
 * flags latch until AfterClose clears them, so they last for one scan.
 */
#include "pipeline/stages/exposure_settings.h"

#include <cstring>

#include "pipeline/engine/keys.h"

namespace {
constexpr LONG kKeys[] = {kExposureAuto, kColorAuto, kExposureCurve, kExposureFlag20039,
                          kNegativeFilm, kTransparencyScan, kGammaEnabled};
}

TexposureSettings::TexposureSettings(RootSlot* pRoot) : TransformSW(pRoot) { TexposureSettings::RegisterKeys(); }

TexposureSettings::~TexposureSettings() { TexposureSettings::UnregisterKeys(); }

void TexposureSettings::RegisterKeys() {
  for (LONG nKey : kKeys) Provide(nKey);
}

void TexposureSettings::UnregisterKeys() {
  for (LONG nKey : kKeys) Unprovide(nKey);
}

LONGLONG TexposureSettings::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kExposureAuto: return m_bExposureAuto;
    case kColorAuto: return m_bColourAuto;
    case kExposureCurve: return m_bCurveSet ? reinterpret_cast<LONG_PTR>(m_aCurve) : 0;
    case kExposureFlag20039: return m_bExposureFlag;
    case kNegativeFilm: return m_bNegativeFilm;
    case kTransparencyScan: return m_bTransparency ? 1 : 0;
    case kGammaEnabled: return m_bGammaEnabled;
    default: return 0;
  }
}

void TexposureSettings::PutValue(LONG nKey, LONGLONG llValue) {
  switch (nKey) {
    // Any put sets the flag, even one of 0; only AfterClose takes it back.
    case kExposureAuto: m_bExposureAuto = 1; break;
    case kColorAuto: m_bColourAuto = 1; break;
    case kExposureCurve:
      m_bCurveSet = llValue != 0;
      // Copies the whole array, so the caller's memory must hold at least that many bytes and may
      // go away afterwards. A put of 0 only withdraws the curve.
      if (llValue) std::memcpy(m_aCurve, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue)), sizeof(m_aCurve));
      break;
    case kExposureFlag20039: m_bExposureFlag = static_cast<BYTE>(llValue); break;
    case kGammaEnabled:
      if ((llValue != 0) != (m_bGammaEnabled != 0)) {
        m_bGammaEnabled = llValue != 0;
        Touch(kGammaEnabled);
      }
      break;
    case kNegativeFilm:
      if (static_cast<BYTE>(llValue) != m_bNegativeFilm) {
        m_bNegativeFilm = static_cast<BYTE>(llValue);
        Touch(kCmdRebuildChain);
      }
      break;
    case kTransparencyScan:
      if ((llValue != 0) != (m_bTransparency != 0)) {
        m_bTransparency = llValue != 0;
        // Another nonzero value, such as 2, switches the flag on without asking for a rebuild.
        if (llValue == 0 || llValue == 1) Touch(kCmdRebuildChain);
      }
      break;
    default: break;
  }
}

void TexposureSettings::OnKeyChanged(LONG nKey) {
  if (nKey == kExposureAuto) m_bExposureAuto = 1;
  else if (nKey == kColorAuto) m_bColourAuto = 1;
}

StageStatus TexposureSettings::AfterClose() {
  m_bExposureAuto = 0;
  m_bColourAuto = 0;
  return kStatusOk;
}
