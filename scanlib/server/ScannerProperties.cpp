// The device property interfaces: calibration, colour matrix, lamp timer,
// hardware properties, convolution, lamp instant warm-up and the resolution
// list.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "NuvaroError.h"
#include "Scanner.h"
#include "win/com.h"

namespace {

// The same code serves reading and writing the calibration block; the qualifier picks which set is
// meant.
constexpr BYTE kCalibCode = 17;
constexpr BYTE kMatrixCode = 15;
constexpr BYTE kConvolutionCode = 16;
constexpr BYTE kCapabilityCode = 3;
constexpr WORD kWarmupAddress = 0x104D;  // NVRAM byte 0x4D
constexpr DWORD kCapInfoSize = 212;
// The four bytes at 200 to 203 lie inside the 212-byte block; a change to either number must keep
// offset plus 4 within the size.
constexpr DWORD kFirmwareWordOffset = 200;
// Ten fraction bits, so 1.0 is the coefficient 1024 and the smallest step is 1/1024.
constexpr int kMatrixShift = 10;

// The 80-byte calibration parameters: gains in bytes 4 to 6, switches in 16 to 19.
struct CALIB_PARAM {
  BYTE byBytes[80];
};

struct CALIB_SET {
  WORD wQualifier;
  const char* pszName;
};
// SetCalibrationType writes the sets in this order. GetCurrentCalibrationGain repeats the
// qualifiers 0x21 and 0x11 in its own table, so the two must stay in step.
constexpr CALIB_SET kCalibSets[] = {{0x11, "1200C"}, {0x12, "1200G"}, {0x21, "600C"}, {0x22, "600G"},
                                    {0x31, "300C"},  {0x32, "300G"},  {0x41, "200C"}, {0x42, "200G"},
                                    {0x51, "150C"},  {0x52, "150G"}};

struct CALIB_SWITCHES {
  DWORD dwType;
  BYTE bySwitch[4];
};
// The type is matched exactly and not as bits: 3 is not in the table and is refused, although 1
// and 2 are. Type 2 puts 0, 0, 1, 0 into bytes 16 to 19 of the block.
constexpr CALIB_SWITCHES kCalibTypes[] = {
    {0, {1, 1, 1, 1}}, {1, {1, 1, 1, 0}}, {2, {0, 0, 1, 0}}, {4, {0, 1, 1, 1}}, {0xFFFFFFFF, {0, 0, 0, 0}}};

// One colour's kernel: four coefficients, a zero word, the scale.
struct CONVOLUTION_KERNEL {
  DWORD dwCoef[4];
  DWORD dwZero;
  DWORD dwScale;
};
// The struct goes to the device as it lies in memory, so padding or an added field would change
// the record: 4 x 4 + 4 + 4 bytes.
static_assert(sizeof(CONVOLUTION_KERNEL) == 24);

struct HW_PROPERTY {
  const char16_t* pszTag;
  const char16_t* pszAnswer;  // null: the firmware version
};
// GetHWPropString copies each answer into a 48-byte buffer without a length test and narrows it
// character by character, so a new answer must be plain ASCII of at most 47 characters.
constexpr HW_PROPERTY kHWProperties[] = {
    {u"PROPSTR_CCDTYPE", u"TOSHIBA"},    {u"PROPSTR_ACTIVELAMP", u"ADF"},
    {u"PROPSTR_SUPPORTXPA", u"FALSE"},   {u"PROPSTR_SUPPORTADF", u"TRUE"},
    {u"PROPSTR_ADFFWVERSION", u"0.0.0.1"}, {u"Firmware Version", nullptr},
    {u"PROPSTR_FWVERSION", nullptr},
};

// Exact, case-sensitive comparison; neither pointer may be null. The loop stops at the first
// difference or at the end of a, and comparing the two characters there also tells a text from a
// longer one that begins with it.
bool SameText(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// A matrix value as the device's fixed-point coefficient (truncated; values
// beyond the s32 range are held at its ends).
int32_t ToCoefficient(double dValue) {
  // Rounds towards zero: 0.5 gives 512, and -1.2345 gives -1264.128, which becomes -1264.
  const double d = std::trunc(dValue * (1 << kMatrixShift));
  // NaN would pass both range tests below, as its comparisons are false, and converting it to an
  // integer is undefined.
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// GetResCCDCapabilities copies one of these lists into wDiscreteRes, so that array must hold at
// least as many entries as the longer list, eight.
constexpr WORD kResolutionsNew[] = {75, 150, 200, 240, 300, 400, 600, 1200};
constexpr WORD kResolutionsOld[] = {150, 200, 300, 600, 1200};
// Compared with bits 13 to 22 of the firmware word, the number that GetHWPropString prints last.
constexpr DWORD kFirstEightResolutionFirmware = 100;

}  // namespace

// Finds the switches for the type and writes the same block to all ten calibration sets. It stops
// at the first failed write, and the sets written before that keep the new switches.
HRESULT CScanner::SetCalibrationType(DWORD hSession, DWORD dwType, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetCalibrationType", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  const CALIB_SWITCHES* pType = nullptr;
  for (const CALIB_SWITCHES& t : kCalibTypes)
    if (t.dwType == dwType) pType = &t;
  // An unknown type is refused before anything is sent, so no set is changed.
  if (!pType) return call.Fail(TERR_NONE);
  CALIB_PARAM block{};
  std::memcpy(block.byBytes + 16, pType->bySwitch, 4);
  for (const CALIB_SET& set : kCalibSets) {
    TraceDevice("## ZSC : ==> SetCalibParam : %s", set.pszName);
    if (!Succeeded(Send(call, zsc::ZOP_WRITE, kCalibCode, set.wQualifier, sizeof(block), &block, nullptr)))
      return call.Fail(TERR_NONE);
  }
  return S_OK;
}

HRESULT CScanner::SetCalibrationArea(DWORD hSession, const CALIBRATION_AREA* pArea, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetCalibrationArea", hSession, pdwErrorCode, 0);
  if (!call.Begin(pArea != nullptr, true)) return call.Result();
  return call.Fail(TERR_NONE);  // the scanner calibrates over its own area
}

// Reads the 600C set and then the 1200C set. If the second read fails, the three 600 outputs are
// already filled in while the 1200 ones are untouched.
HRESULT CScanner::GetCurrentCalibrationGain(DWORD hSession, DWORD* pdw600RedGain, DWORD* pdw600GreenGain,
                                            DWORD* pdw600BlueGain, DWORD* pdw1200RedGain, DWORD* pdw1200GreenGain,
                                            DWORD* pdw1200BlueGain, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetCurrentCalibrationGain", hSession, pdwErrorCode, 0);
  if (!call.Begin(pdw600RedGain && pdw600GreenGain && pdw600BlueGain && pdw1200RedGain && pdw1200GreenGain &&
                      pdw1200BlueGain,
                  true))
    return call.Result();
  // Ties a qualifier to its three outputs in the order red, green, blue, which is the order of
  // gain bytes 4, 5 and 6.
  struct GAIN_SET {
    WORD wQualifier;
    const char* pszName;
    DWORD* pdwGain[3];
  };
  const GAIN_SET sets[] = {{0x21, "600C", {pdw600RedGain, pdw600GreenGain, pdw600BlueGain}},
                           {0x11, "1200C", {pdw1200RedGain, pdw1200GreenGain, pdw1200BlueGain}}};
  for (const GAIN_SET& set : sets) {
    TraceDevice("## ZSC : ==> GetCalibParam : %s", set.pszName);
    CALIB_PARAM block{};
    if (!Succeeded(Send(call, zsc::ZOP_READ, kCalibCode, set.wQualifier, sizeof(block), nullptr, &block)))
      return call.Fail(TERR_NONE);
    for (int i = 0; i < 3; ++i) *set.pdwGain[i] = block.byBytes[4 + i];
  }
  return S_OK;
}

// ServeRecord gets two callbacks: the first fills the record, the second receives the log and the
// record and adds nothing here.
HRESULT CScanner::GetRGBMatrixCapabilities(DWORD hSession, RGB_MATRIX_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord(
      "scanlib::GetRGBMatrixCapabilities", hSession, pCaps, pdwErrorCode,
      [](RGB_MATRIX_CAPABILITIES& c) {
        c.wScanModesSupported = 1;
        c.byCanUploadMatrix = c.byCanDownloadMatrix = 1;
        return false;
      },
      [](CLog&, const RGB_MATRIX_CAPABILITIES&) {});
}

// Reads the nine coefficients and scales them to doubles. On a failed read or an unusable shift
// all nine outputs become 0.0, so the caller never gets a half-filled matrix.
HRESULT CScanner::GetRGBMatrix(DWORD hSession, RGB_MATRIX* pMatrix, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetRGBMatrix", hSession, pdwErrorCode, 0);
  if (!call.Begin(pMatrix != nullptr, true)) return call.Result();
  TraceDevice("## ZSC : ==> GetRGBMatrix ");
  zsc::ZSC_RGBMatrix record{};
  const bool bOk = Succeeded(Send(call, zsc::ZOP_READ, kMatrixCode, 1, sizeof(record), nullptr, &record));
  // A shift the scale cannot take is a record the device did not mean.
  const bool bShiftOk = record.lShift >= 0 && record.lShift <= 31;
  // Row by row, the same order as dValues in SetRGBMatrix; if only one of them changed, a matrix
  // would not come back as it was written.
  double* pOut[9] = {&pMatrix->dm11, &pMatrix->dm12, &pMatrix->dm13, &pMatrix->dm21, &pMatrix->dm22,
                     &pMatrix->dm23, &pMatrix->dm31, &pMatrix->dm32, &pMatrix->dm33};
  // Uses the shift from the record and not kMatrixShift, so a matrix stored at another scale is
  // also read correctly. With shift 10, a coefficient of 1536 gives 1.5.
  for (int i = 0; i < 9; ++i) *pOut[i] = bOk && bShiftOk ? std::ldexp(record.lCoef[i], -record.lShift) : 0.0;
  if (!bOk || !bShiftOk) return call.Fail(TERR_NONE);
  return S_OK;
}

// Converts each value through ToCoefficient, which also replaces NaN by 0 and holds extremes at
// the range ends. Reading the matrix back can therefore differ from the input by just under 1/1024
// for values in range.
HRESULT CScanner::SetRGBMatrix(DWORD hSession, const RGB_MATRIX* pMatrix, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetRGBMatrix", hSession, pdwErrorCode, 0);
  if (!call.Begin(pMatrix != nullptr, true)) return call.Result();
  const double dValues[9] = {pMatrix->dm11, pMatrix->dm12, pMatrix->dm13, pMatrix->dm21, pMatrix->dm22,
                             pMatrix->dm23, pMatrix->dm31, pMatrix->dm32, pMatrix->dm33};
  zsc::ZSC_RGBMatrix record{};
  for (int i = 0; i < 9; ++i) record.lCoef[i] = ToCoefficient(dValues[i]);
  // Must match the scale that ToCoefficient applied, since GetRGBMatrix undoes the scaling with
  // this field.
  record.lShift = kMatrixShift;
  TraceDevice("## ZSC : ==> SetRGBMatrix ");
  if (!Succeeded(Send(call, zsc::ZOP_WRITE, kMatrixCode, 1, sizeof(record), &record, nullptr)))
    return call.Fail(TERR_NONE);
  return S_OK;
}

HRESULT CScanner::SetLampTimer(DWORD hSession, WORD wMinutes, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetLampTimer", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  // One minute count fills all four entries, so they cannot be set apart through this method.
  const zsc::ZSC_LampRecord timer{{wMinutes, wMinutes, wMinutes, wMinutes}};
  TraceDevice("## ZSC : ==> SetLampTimer ");
  if (!Succeeded(Send(call, zsc::ZOP_WRITE, 22, 2, sizeof(timer), &timer, nullptr))) return call.Fail(TERR_NONE);
  return S_OK;
}

// Makes a status inquiry, then reads the capability block and takes the firmware word from it.
// Shared by GetHWPropString and GetResCCDCapabilities. On failure *pdwWord is left alone, and the
// caller must turn FALSE into its own error.
BOOL CScanner::ReadFirmwareWord(CScannerCall& call, DWORD* pdwWord) {
  TraceDevice("## ZSC : ==> IqyDeviceStatus");
  if (!Succeeded(Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr))) return FALSE;
  TraceDevice("## ZSC : ==> GetCapability");
  BYTE byCapInfo[kCapInfoSize] = {};
  if (!Succeeded(Send(call, zsc::ZOP_READ, kCapabilityCode, 1, sizeof(byCapInfo), nullptr, byCapInfo))) return FALSE;
  // Copied by bytes because the buffer has no guaranteed DWORD alignment; the word is taken in the
  // host's byte order.
  std::memcpy(pdwWord, byCapInfo + kFirmwareWordOffset, sizeof(*pdwWord));
  return TRUE;
}

// Looks the tag up, takes either the fixed answer or the firmware version, and returns it in
// memory that the caller must release with CoTaskMemFree. Once Begin has passed, the output is
// null on every failure. The device is asked only for the two version tags.
HRESULT CScanner::GetHWPropString(DWORD hSession, LPCWSTR pszTagString, LPWSTR* ppszString, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetHWPropString", hSession, pdwErrorCode, 0);
  if (!call.Begin(pszTagString && ppszString, true)) return call.Result();
  *ppszString = nullptr;
  const HW_PROPERTY* pProperty = nullptr;
  for (const HW_PROPERTY& p : kHWProperties)
    if (SameText(pszTagString, p.pszTag)) pProperty = &p;
  if (!pProperty) return call.Fail(TERR_INVALID_PROPERTY);

  char szAnswer[48] = {};
  if (pProperty->pszAnswer) {
    for (int i = 0; pProperty->pszAnswer[i]; ++i) szAnswer[i] = static_cast<char>(pProperty->pszAnswer[i]);
  } else {
    DWORD w = 0;
    if (!ReadFirmwareWord(call, &w)) return call.Fail(TERR_NONE);
    std::snprintf(szAnswer, sizeof(szAnswer), "%u.%u.%u.%u", w >> 23, (w >> 5) & 0xF, w & 0x1F, (w >> 13) & 0x3FF);
  }
  const size_t nLength = std::strlen(szAnswer);
  auto* pszOut = static_cast<LPWSTR>(CoTaskMemAlloc((nLength + 1) * sizeof(WCHAR)));
  if (!pszOut) return call.Fail(TERR_OUT_OF_MEMORY);
  // Runs up to and including nLength, so the terminator is copied too. Plain widening is enough
  // because the answers are ASCII.
  for (size_t i = 0; i <= nLength; ++i) pszOut[i] = static_cast<WCHAR>(szAnswer[i]);
  *ppszString = pszOut;
  return S_OK;
}

// Knows just the two yes-or-no properties, and its numbers must agree with the "FALSE" and "TRUE"
// texts in kHWProperties. Tags that have only a text answer are refused here.
HRESULT CScanner::GetHWPropValue(DWORD hSession, LPCWSTR pszTagString, DWORD* pdwValue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetHWPropValue", hSession, pdwErrorCode, 0);
  if (!call.Begin(pszTagString && pdwValue, true)) return call.Result();
  *pdwValue = 0;
  // Succeeds with the 0 stored just above, which is the answer for this tag.
  if (SameText(pszTagString, u"PROPSTR_SUPPORTXPA")) return S_OK;
  if (SameText(pszTagString, u"PROPSTR_SUPPORTADF")) {
    *pdwValue = 1;
    return S_OK;
  }
  return call.Fail(TERR_INVALID_PROPERTY);
}

// The shape reported here, one row of nine, is the only one that SetConvolutionMatrices accepts;
// change both together.
HRESULT CScanner::GetConvolutionCapabilities(DWORD hSession, CONVOLUTION_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord(
      "scanlib::GetConvolutionCapabilities", hSession, pCaps, pdwErrorCode,
      [](CONVOLUTION_CAPABILITIES& c) {
        c.wRows = 1;
        c.wColumns = 9;
        return false;
      },
      [](CLog&, const CONVOLUTION_CAPABILITIES&) {});
}

// Sends one record per colour. The first four bytes of each matrix are widened to DWORD and sent
// with the colour's scale; the other five are not read.
HRESULT CScanner::SetConvolutionMatrices(DWORD hSession, WORD wRows, WORD wColumns, const BYTE* pbyRedMatrix,
                                         BYTE wRedScale, const BYTE* pbyGreenMatrix, BYTE wGreenScale,
                                         const BYTE* pbyBlueMatrix, BYTE wBlueScale, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetConvolutionMatrices", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyRedMatrix && pbyGreenMatrix && pbyBlueMatrix, true)) return call.Result();
  // Checked before the first write, so a wrong shape leaves all the kernels as they were.
  if (wRows != 1 || wColumns != 9) return call.Fail(TERR_INVALID_PARAMETER);
  struct KERNEL_SOURCE {
    const BYTE* pbyMatrix;
    BYTE byScale;
    WORD wQualifier;
    const char* pszTrace;
  };
  const KERNEL_SOURCE kernels[] = {{pbyRedMatrix, wRedScale, 2, "## ZSC : ==> SetConvolution : R"},
                                   {pbyGreenMatrix, wGreenScale, 3, "## ZSC : ==> SetConvolution : G"},
                                   {pbyBlueMatrix, wBlueScale, 4, "## ZSC : ==> SetConvolution : B"}};
  // The colours are written one after another with no undo: if green fails, red already has its
  // new kernel and blue keeps its old one.
  for (const KERNEL_SOURCE& k : kernels) {
    CONVOLUTION_KERNEL record{{k.pbyMatrix[0], k.pbyMatrix[1], k.pbyMatrix[2], k.pbyMatrix[3]}, 0, k.byScale};
    TraceDevice("%s", k.pszTrace);
    if (!Succeeded(Send(call, zsc::ZOP_WRITE, kConvolutionCode, k.wQualifier, sizeof(record), &record, nullptr)))
      return call.Fail(TERR_NONE);
  }
  return S_OK;
}

// Waits for the device, then reads one NVRAM byte and reports any non-zero value as 1. *pbyState
// is written only after a successful read.
HRESULT CScanner::GetLampInstantWarmupState(DWORD hSession, BYTE* pbyState, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetLampInstantWarmupState", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyState != nullptr, true)) return call.Result();
  // The failure is already recorded in the call, so it is passed on and not replaced by another
  // code.
  if (BusyWait(call, true) == BusyResult::kFailed) return call.Result();
  BYTE bySwitch = 0;
  // A failed read is a failure, not a switch that is off.
  if (!Succeeded(Send(call, zsc::ZOP_READ, 18, kWarmupAddress, 1, nullptr, &bySwitch)))
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  *pbyState = bySwitch != 0 ? 1 : 0;
  return call.Result();
}

// Stores the byte as given: a 5 is written as 5, without a trace line, and
// GetLampInstantWarmupState would then report it as 1.
HRESULT CScanner::SetLampInstantWarmupState(DWORD hSession, BYTE byState, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetLampInstantWarmupState", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  if (BusyWait(call, true) == BusyResult::kFailed) return call.Result();
  if (byState == 1) TraceDevice("## ZSC : ==> SetNVRAM : INST = ON ");
  if (byState == 0) TraceDevice("## ZSC : ==> SetNVRAM : INST = OFF ");
  if (!Succeeded(Send(call, zsc::ZOP_WRITE, 18, kWarmupAddress, 1, &byState, nullptr))) return call.Fail(TERR_NONE);
  return call.Result();
}

// Chooses the resolution list by firmware version. The scan method is only traced, so it has no
// influence on the list.
HRESULT CScanner::GetResCCDCapabilities(DWORD hSession, WORD wScanMethod, RESCCD_CAPABILITIES* pCaps,
                                        DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetResCCDCapabilities", hSession, pdwErrorCode, 0);
  // Comes before Begin so that a refused call leaves a count of 0 and not an old list.
  if (pCaps && pdwErrorCode) *pCaps = {};
  if (!call.Begin(pCaps != nullptr, true)) return call.Result();
  TraceDevice("## ZSC ScanMethod = %u", static_cast<unsigned>(wScanMethod));
  DWORD w = 0;
  if (!ReadFirmwareWord(call, &w)) return call.Fail(TERR_NONE);
  const DWORD n = (w >> 13) & 0x3FF;
  TraceDevice("## ZSC : FW version = %u ", n);
  // Firmware number 99 still gets the five-entry list, 100 gets eight.
  const bool bEight = n >= kFirstEightResolutionFirmware;
  TraceDevice(bEight ? "## ZSC : ==> 8 Resolutions supported" : "## ZSC : ==> 5 Resolutions supported");
  const WORD* pList = bEight ? kResolutionsNew : kResolutionsOld;
  const WORD wCount = bEight ? std::size(kResolutionsNew) : std::size(kResolutionsOld);
  pCaps->wDiscreteResCount = wCount;
  // Each entry holds the resolution twice and then 1, or 2 for 1200: 600 gives {600, 600, 1} and
  // 1200 gives {1200, 1200, 2}.
  for (WORD i = 0; i < wCount; ++i)
    pCaps->wDiscreteRes[i] = {pList[i], pList[i], static_cast<WORD>(pList[i] == 1200 ? 2 : 1)};
  return S_OK;
}
