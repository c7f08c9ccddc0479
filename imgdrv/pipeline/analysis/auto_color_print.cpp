/*
 * Offers brightness, contrast and exposure presets as controls over the highlight, midtone and
 * shadow of the positive analysis. Writes arrive through PutValue, become input levels or output
 * limits, and end as highlight or shadow values; GetValue turns the current levels back into
 * control numbers. OnKeyChanged moves the reference white and black that the tone starts from, and
 * Rebuild turns the result into the print curve. The three identity curves belong to the process
 * and are counted by their users under one lock.
 */
#include "pipeline/analysis/auto_color_print.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "pipeline/engine/keys.h"

namespace {

std::mutex g_curveLock;
int g_nCurveUsers = 0;
Ttonemap* g_apCurve[3] = {nullptr, nullptr, nullptr};

LONG Trunc(double v) { return static_cast<LONG>(v); }

}  // namespace

CPrintCurves::CPrintCurves() {
  std::lock_guard<std::mutex> guard(g_curveLock);
  ++g_nCurveUsers;
  // A curve that could not be allocated stays null, and the next user tries it again.
  for (Ttonemap*& p : g_apCurve)
    if (!p) p = new (std::nothrow) Ttonemap(65536);
}

CPrintCurves::~CPrintCurves() {
  std::lock_guard<std::mutex> guard(g_curveLock);
  if (--g_nCurveUsers > 0) return;
  // Each analyser holds one count through m_shared, so a pointer from SharedCurve stays valid
  // until that analyser goes. Nulling the slots lets a later first user build the curves anew.
  for (Ttonemap*& p : g_apCurve) {
    delete p;
    p = nullptr;
  }
}

const Ttonemap* CPrintCurves::Curve(int nChannel) const {
  std::lock_guard<std::mutex> guard(g_curveLock);
  return nChannel >= 0 && nChannel < 3 ? g_apCurve[nChannel] : nullptr;
}

TautoColorPrint::TautoColorPrint(RootSlot* pRoot) : TautoColorPositive(pRoot) {
  m_adStrength[kCastHighlight] = 0.45;
  m_nHighlight = ClampTone(WhiteToHighlight(52428));
  m_nShadow = ClampTone(BlackToShadow(0));
  Provide(kExposurePreset);
  Provide(kBrightness);
  Provide(kContrast);
  // ListenSync may call OnKeyChanged before it returns, and that handler compares against the
  // highlight and shadow, so both are set first.
  ListenSync(kFeederSelected);
  ListenSync(kAutoPrintParam1);
  ListenSync(kAutoPrintParam2);
}

TautoColorPrint::~TautoColorPrint() {
  Unprovide(kExposurePreset);
  Unprovide(kBrightness);
  Unprovide(kContrast);
}

LONGLONG TautoColorPrint::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kBrightness) return GetBrightness();
  if (nKey == kContrast) return GetContrast();
  return 0;
}

void TautoColorPrint::PutValue(LONG nKey, LONGLONG llValue) {
  // Clamping before the cast stops a wide value from wrapping: 4294967301 would become 5, but
  // arrives as 2147483647 and ends as 128 in SetBrightness.
  const LONG v = static_cast<LONG>(std::clamp<LONGLONG>(llValue, -2147483647, 2147483647));
  if (nKey == kBrightness) SetBrightness(v);
  else if (nKey == kContrast) SetContrast(v);
  else if (nKey == kExposurePreset) ApplyExposurePreset(v);
}

void TautoColorPrint::OnKeyChanged(LONG nKey) {
  if (nKey == kAutoPrintParam1) {
    const double v = static_cast<double>(Get(kAutoPrintParam1));
    // A parameter of 1200 gives 52428, the starting reference; larger values lower it.
    m_nHighlightRef = static_cast<WORD>(Trunc(LinearMapReal(v, 0, 2000, 131070, 0) + 0.5));
    // The highlight follows the new reference only while it still has its starting value, so a
    // different setting survives.
    if (m_nHighlight == WhiteToHighlight(52428) && m_nHighlightRef != 52428)
      SetHighlight(static_cast<SHORT>(WhiteToHighlight(m_nHighlightRef)));
  } else if (nKey == kAutoPrintParam2) {
    const double v = static_cast<double>(Get(kAutoPrintParam2));
    // 1000 maps to black level 0 and 500 to 32768.
    m_nShadowRef = static_cast<WORD>(Trunc(LinearMapReal(v, 0, 2000, 65535, -65535) + 0.5));
    if (m_bFeederSelected && m_nShadow == BlackToShadow(0) && m_nShadowRef != 0)
      SetShadow(static_cast<SHORT>(BlackToShadow(m_nShadowRef)));
  } else if (nKey == kFeederSelected) {
    if ((Get(kFeederSelected) != 0) != (m_bFeederSelected != 0)) m_bFeederSelected = !m_bFeederSelected;
    // Without the feeder the shadow stands for black level 0; the reference is kept for when the
    // feeder is selected.
    const LONG s = BlackToShadow(m_bFeederSelected ? m_nShadowRef : 0);
    if (s != m_nShadow) SetShadow(static_cast<SHORT>(s));
  }
}

void TautoColorPrint::ResetTone() {
  SetHighlight(static_cast<SHORT>(WhiteToHighlight(m_nHighlightRef)));
  SetMidtone(0);
  SetShadow(static_cast<SHORT>(BlackToShadow(m_bFeederSelected ? m_nShadowRef : 0)));
  Rebuild();
}

void TautoColorPrint::Rebuild() {
  if (!m_bChanged) return;
  TautoColorPositive::Rebuild();
  if (!m_printCurve.Count()) return;
  // White stays at least one step above black, so the input span is never empty or reversed.
  m_printCurve.SetLevels(std::clamp<LONG>(m_nBlackLevel, 0, 65534), std::max(m_nWhiteLevel, m_nBlackLevel + 1));
  if (m_wOutputBlack != 0 || m_wOutputWhite != 65535) m_printCurve.Remap(0, 65535, m_wOutputBlack, m_wOutputWhite);
  const double dGamma = MidtoneGamma();
  if (dGamma != 1.0) {
    m_scratch.SetGammaWithToe(dGamma, 4);
    m_printCurve.Compose(m_scratch);
  }
}

void TautoColorPrint::SetBrightness(LONG v) {
  v = std::clamp<LONG>(v, -127, 128);
  const double r = m_nHighlightRef;
  LONG h;
  if (v >= 1) {
    // The input white falls from the reference to a quarter of full scale, which brightens: with
    // reference 52428, a brightness of 64 gives 34406.
    m_nWhiteLevel = Trunc(LinearMapReal(v, 0, 128, r, 16383.75) + 0.5);
    m_wOutputWhite = 65535;
    h = WhiteToHighlight(m_nWhiteLevel);
  } else if (v > -25.4) {
    m_nWhiteLevel = Trunc(LinearMapReal(v, 0, -25.4, r, 65535) + 0.5);
    m_wOutputWhite = 65535;
    h = WhiteToHighlight(m_nWhiteLevel);
  } else {
    // From -26 down the input white has no room left above it, so the output white falls instead,
    // to 49151 at -127.
    m_wOutputWhite = static_cast<WORD>(Trunc(LinearMapReal(v, -25.4, -127, 65535, 49151.25) + 0.5));
    m_nWhiteLevel = 65535;
    h = OutputWhiteToHighlight(m_wOutputWhite);
  }
  SetHighlight(static_cast<SHORT>(h));
}

void TautoColorPrint::SetContrast(LONG v) {
  v = std::clamp<LONG>(v, -127, 128);
  const double d = m_nShadowDivisor;
  LONG s;
  // Positive contrast raises the input black, up to 65535 / d at 128; zero and below raise the
  // output black, up to twice that at -127. The one not in use goes back to 0.
  if (v >= 1) {
    m_nBlackLevel = Trunc(LinearMapReal(v, 0, 128, 0, 65535 / d) + 0.5);
    m_wOutputBlack = 0;
    s = BlackToShadow(m_nBlackLevel);
  } else {
    m_wOutputBlack = static_cast<WORD>(Trunc(LinearMapReal(v, 0, -127, 0, 2 * 65535 / d) + 0.5));
    m_nBlackLevel = 0;
    s = OutputBlackToShadow(m_wOutputBlack);
  }
  SetShadow(static_cast<SHORT>(s));
}

LONG TautoColorPrint::GetBrightness() {
  ApplyHighlight();
  const double r = m_nHighlightRef;
  // A white level at full scale means the output white carries the setting: 49151 reads back as
  // -127.
  if (m_nWhiteLevel == 65535) return Trunc(LinearMapReal(m_wOutputWhite, 65535, 49151.25, -25.4, -127));
  if (m_nWhiteLevel < r) return Trunc(LinearMapReal(m_nWhiteLevel, r, 16383.75, 0, 128) + 0.5);
  return Trunc(LinearMapReal(m_nWhiteLevel, r, 65535, 0, -25.4));
}

LONG TautoColorPrint::GetContrast() {
  ApplyShadow();
  const double d = m_nShadowDivisor;
  if (m_nBlackLevel == 0) return Trunc(LinearMapReal(m_wOutputBlack, 0, 2 * 65535 / d, 0, -127) + 0.5);
  return Trunc(LinearMapReal(m_nBlackLevel, 0, 65535 / d, 0, 128) + 0.5);
}

void TautoColorPrint::ApplyExposurePreset(LONG nPreset) {
  // Touch runs its listeners before it returns, so the white level read below is the one they
  // leave.
  Touch(kAutoAnalysisChanged);
  SetShadow(static_cast<SHORT>(BlackToShadow(m_nShadowRef)));
  Touch(kAutoShadow);
  SHORT nMidtone = 0;
  switch (nPreset) {
    case 1:
      // A higher input white darkens: 50000 becomes 60000 here and 55000 for preset 2. Presets 4
      // and 5 move only the midtone, and other numbers stop after the shadow.
      SetHighlight(static_cast<SHORT>(WhiteToHighlight(Trunc(m_nWhiteLevel * 1.2))));
      nMidtone = -67;
      break;
    case 2:
      SetHighlight(static_cast<SHORT>(WhiteToHighlight(Trunc(m_nWhiteLevel * 1.1))));
      nMidtone = -33;
      break;
    case 4: nMidtone = 33; break;
    case 5: nMidtone = 67; break;
    default: return;
  }
  SetMidtone(nMidtone);
  if (nPreset <= 2) Touch(kAutoHighlight);
  Touch(kAutoMidtone);
}
