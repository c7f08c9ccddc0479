// Item properties into keys and back, and the profile records' keys.
#include <cmath>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"
#include "pipeline/engine/vellux.h"
#include "pipeline/engine/vellux_records.h"
#include "win/wia.h"

namespace {

// The item's private properties the facade reads and writes.
constexpr PROPID kPropTmaMethod = 71685;
// Non-zero makes the highlight, shadow and midtone properties count; zero makes brightness and
// contrast count.
constexpr PROPID kPropExposureMethod = 71689;
constexpr PROPID kPropHighlight = 71692;
constexpr PROPID kPropShadow = 71693;
constexpr PROPID kPropMidtone = 71694;
// Gamma and saturation are kept in thousandths, the two hue values in hundredths.
constexpr PROPID kPropGamma = 71695;
constexpr PROPID kPropHueX = 71696;
constexpr PROPID kPropHueY = 71697;
constexpr PROPID kPropSharpenLevel = 71698;
constexpr PROPID kPropSaturation = 71699;
constexpr PROPID kPropDefaults = 71701;
constexpr PROPID kPropSmoothing = 71722;

// A real written back to the item: the nearest integer, so that a value
// that went through 16.16 comes back as it was set.
LONG Nearest(double x) { return static_cast<LONG>(std::lround(x)); }

}  // namespace

bool CVellux::ProfileValue(LONG nKey, LONGLONG* pValue) const {
  // The feeder flag is passed on each call, so the same key can answer differently after the
  // source changes.
  return m_pProfile->Value(nKey, m_bFeederSelected != 0, pValue);
}

void CVellux::SetItemKey(LONG nKey, LONGLONG llValue) {
  Set(nKey, llValue);
  // One entry is kept per key, with its latest value and its first position, so a replay sends
  // each key once in the order first set.
  for (auto& entry : m_itemKeys) {
    if (entry.first == nKey) {
      entry.second = llValue;
      return;
    }
  }
  m_itemKeys.emplace_back(nKey, llValue);
}

void CVellux::ReplayItemKeys() {
  // Uses Set rather than SetItemKey, since the list is being walked and already holds these
  // values.
  for (const auto& [nKey, llValue] : m_itemKeys) Set(nKey, llValue);
}

// A failed read of the data type or the exposure method ends the call with that error, and the
// keys set before it stay set. The other reads are optional: a missing property leaves its key
// unchanged, apart from the threshold, which falls back to 0.
HRESULT CVellux::CopyItemPropertiesToKeys(CBaseProperty* pProperties) {
  if (!pProperties) return E_POINTER;
  LONG lPlace[4] = {0, 0, 0, 0};  // x, y, x extent, y extent
  const PROPID placeIds[4] = {WIA_IPS_XPOS, WIA_IPS_YPOS, WIA_IPS_XEXTENT, WIA_IPS_YEXTENT};
  // The first failed read ends the loop, so the places after it stay 0 while those before it are
  // kept.
  for (int i = 0; i < 4; ++i) {
    if (FAILED(pProperties->ReadLong(placeIds[i], &lPlace[i]))) {
      lPlace[i] = 0;
      break;
    }
  }
  // Stored as top, left, bottom, right: x 100, y 200 with extents 850 and 1100 gives 200, 100,
  // 1300, 950.
  m_scanRect[0] = lPlace[1];
  m_scanRect[1] = lPlace[0];
  m_scanRect[2] = lPlace[1] + lPlace[3];
  m_scanRect[3] = lPlace[0] + lPlace[2];

  LONG lValue = 0;
  HRESULT hr = pProperties->ReadLong(WIA_IPA_DATATYPE, &lValue);
  if (FAILED(hr)) return hr;
  // Any other data type is ignored and the key keeps its earlier value.
  if (lValue == WIA_DATA_THRESHOLD || lValue == WIA_DATA_GRAYSCALE || lValue == WIA_DATA_COLOR) SetItemKey(kDataType, lValue);

  LONG lMethod = 0;
  hr = pProperties->ReadLong(kPropExposureMethod, &lMethod);
  if (FAILED(hr)) return hr;
  if (lMethod != 0) {
    if (SUCCEEDED(pProperties->ReadLong(kPropHighlight, &lValue))) SetItemKey(kHighlight, lValue);
    if (SUCCEEDED(pProperties->ReadLong(kPropShadow, &lValue))) SetItemKey(kShadow, lValue);
    if (SUCCEEDED(pProperties->ReadLong(kPropMidtone, &lValue))) SetItemKey(kMidtone, lValue);
  } else {
    // Scales -1000..1000 to -128..128, truncating toward zero: 500 becomes 64, and -250 becomes
    // -32.
    if (SUCCEEDED(pProperties->ReadLong(WIA_IPS_BRIGHTNESS, &lValue))) SetItemKey(kBrightness, lValue * 128 / 1000);
    if (SUCCEEDED(pProperties->ReadLong(WIA_IPS_CONTRAST, &lValue))) SetItemKey(kContrast, lValue * 128 / 1000);
  }

  static constexpr struct {
    PROPID propId;
    LONG nKey;
    double dDivisor;
  } kReals[] = {{kPropGamma, kGamma, 1000}, {kPropHueX, kHueX, 100}, {kPropHueY, kHueY, 100}, {kPropSaturation, kSaturation, 1000}};
  // The divisor turns the property into a real before the fixed-point step: gamma 1800 is 1.8,
  // sent as 117965.
  for (const auto& r : kReals)
    if (SUCCEEDED(pProperties->ReadLong(r.propId, &lValue))) SetItemKey(r.nKey, DoubleToFixed(lValue / r.dDivisor));
  if (SUCCEEDED(pProperties->ReadLong(kPropSharpenLevel, &lValue))) SetItemKey(kSharpenLevel, lValue);
  if (SUCCEEDED(pProperties->ReadLong(kPropSmoothing, &lValue))) SetItemKey(kSmoothingOn, lValue);

  // 0 is WIA_DATA_THRESHOLD. The key is read rather than the property, so a type that was ignored
  // above does not count here.
  if (Get(kDataType) == 0) {
    LONG lBrightness = 0;
    if (FAILED(pProperties->ReadLong(WIA_IPS_BRIGHTNESS, &lBrightness))) lBrightness = 0;
    if (lBrightness != 0) {
      // A set brightness takes the place of the threshold property: -1000..1000 maps to 1.0..0 in
      // 16.16, so 200 gives 800 * 65536 / 2000 = 26214, and a brighter setting lowers the
      // threshold.
      SetItemKey(kThreshold, (static_cast<LONGLONG>(1000 - lBrightness) * 65536) / 2000);
    } else {
      LONG lThreshold = 0;
      if (FAILED(pProperties->ReadLong(WIA_IPS_THRESHOLD, &lThreshold))) lThreshold = 0;
      // A threshold of 128 becomes 128 * 512 + 511 = 66047. PushValuesToWia undoes this exactly,
      // so both formulas must change together.
      SetItemKey(kThreshold, static_cast<LONGLONG>(lThreshold) * 512 + 511);
    }
  }
  if (SUCCEEDED(pProperties->ReadLong(kPropTmaMethod, &lValue))) SetItemKey(kNegativeFilm, lValue == 1);
  // DeliverEnd pads short images only for callback transfers, and DeliverHeader picks the row
  // order in the dump's header by this flag.
  if (SUCCEEDED(pProperties->ReadLong(WIA_IPA_TYMED, &lValue))) m_bCallbackTransfer = lValue == TYMED_CALLBACK;

  pProperties->ReadBinary(kPropDefaults, sizeof(m_pProfile->defaults), m_pProfile->defaults);
  // The profile records are read once; later calls refresh only the defaults block above.
  if (!m_bProfileLoaded && m_pProfile->HasProfile()) {
    m_pProfile->ReadBinaries(pProperties);
    // The flag must be set before the keys are provided and touched, because GetValue consults the
    // records only when it is set and listeners would otherwise read 0.
    m_bProfileLoaded = 1;
    ProvideProfileKeys();
    TouchProfileKeys();
  }
  return S_OK;
}

void CVellux::ProvideProfileKeys() {
  // Providing a key that stages already listen to tells them at once.
  for (size_t i = 0; i < ProfileKeyCount(); ++i) Provide(ProfileKeyAt(i));
}

void CVellux::TouchProfileKeys() {
  // Runs after loading and after each change of source. A profile key missing from this list would
  // not be announced when the feeder is switched.
  static constexpr LONG kOrder[] = {
      kPrintMatrix, 20260, 20261, 20262, 20263, 20264, 20265, 20266, 20267, 20268, kNegScanValue, kNegMatrix6x3,
      kNegMatrix3x3, 20269, 20270, 20271, 20272, 20273, 20274, 20275, 20276, 20277, 20278, 20279, 20280, 20281,
      20282, 20283, 20284, 20285, 20286, 20235, 20236, 20237, 20241, 20242, 20243, 20238, 20239, 20240, 20372,
      20373, 20374, kPrintMatrixB, kSmoothParam1, kSmoothParam2, kSlideMatrix, kThresholdParam};
  for (LONG nKey : kOrder) Touch(nKey);
}

HRESULT CVellux::PushValuesToWia(CBaseProperty* pProperties) {
  if (!pProperties) return E_POINTER;
  // Reverses the scaling of CopyItemPropertiesToKeys, but the truncation there is not recovered:
  // 501 was stored as 64 and comes back as 500.
  pProperties->WriteLong(WIA_IPS_BRIGHTNESS, static_cast<LONG>(Get(kBrightness) * 1000 / 128));
  pProperties->WriteLong(WIA_IPS_CONTRAST, static_cast<LONG>(Get(kContrast) * 1000 / 128));
  pProperties->WriteLong(kPropHighlight, static_cast<LONG>(Get(kHighlight)));
  pProperties->WriteLong(kPropMidtone, static_cast<LONG>(Get(kMidtone)));
  pProperties->WriteLong(kPropShadow, static_cast<LONG>(Get(kShadow)));
  // The fixed-point value 117965 reads back as about 1.800003, and rounding to the nearest integer
  // restores 1800.
  pProperties->WriteLong(kPropGamma, Nearest(GetDouble(kGamma) * 1000));
  pProperties->WriteLong(kPropSaturation, Nearest(GetDouble(kSaturation) * 1000));
  pProperties->WriteLong(kPropHueX, Nearest(GetDouble(kHueX) * 100));
  pProperties->WriteLong(kPropHueY, Nearest(GetDouble(kHueY) * 100));
  pProperties->WriteLong(kPropSharpenLevel, static_cast<LONG>(Get(kSharpenLevel)));
  // For 66047 this gives 66048 / 512 - 1 = 128, the threshold that was set.
  pProperties->WriteLong(WIA_IPS_THRESHOLD, static_cast<LONG>((Get(kThreshold) + 1) / 512 - 1));
  return S_OK;
}
