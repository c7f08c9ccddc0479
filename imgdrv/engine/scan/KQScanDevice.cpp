// Device information, settings of the lamp and the panel, the born-on date
// and the network reservation.
#include <cstring>
#include <new>
#include <string>

#include "NuvaroError.h"
#include "scan/BornOnDate.h"
#include "scan/KQScan.h"
#include "scan/ScannerLockGuard.h"
#include "win/strings.h"

namespace {

constexpr DWORD kLockTimeoutMs = 30000;
constexpr DWORD T_URS_START = 3;
constexpr DWORD T_URS_GIVE_UP = 1;

// The largest entry of a bit-depth list, which ends at its first 0.
DWORD LargestDepth(const BYTE (&depths)[8]) {
  DWORD best = 0;
  for (BYTE d : depths) {
    // Entries after the first 0 are not looked at: {1, 8, 16, 0, ...} gives 16, and a list that
    // starts with 0 gives 0.
    if (!d) break;
    if (d > best) best = d;
  }
  return best;
}

}  // namespace

HRESULT CKQScan::maxOpticalResolution(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::maxOpticalResolution", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_scannerCaps.wOpticalResolution;
  return hrOp;
}

HRESULT CKQScan::maxPixelDepth(BYTE bXPA, BYTE bADF, DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::maxPixelDepth", &hrOp);
  // A page comes from the adapter or the feeder, not both. With neither flag set the flatbed's
  // list is used.
  if (bXPA && bADF) return hrOp = E_INVALIDARG;
  if (!pdw) return hrOp = E_POINTER;
  *pdw = LargestDepth(bXPA   ? m_xpaCaps.byColorBitsPerChannel
                      : bADF ? m_adf2Caps.byColorBitsPerChannel
                             : m_scannerCaps.byColorBitsPerChannel);
  m_pLog->PrintfAt(0x40, "Max Pixel Depth: %d", *pdw);
  return hrOp;
}

HRESULT CKQScan::scannerHasColor(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::scannerHasColor", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = (m_scannerCaps.dwScanModesSupported & T_COLOR) ? 1 : 0;
  m_pLog->PrintfAt(0x40, "Scanner Has Color = %s", *pb ? "TRUE" : "FALSE");
  return hrOp;
}

HRESULT CKQScan::getScanCount(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getScanCount", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_dwScanCount;
  return hrOp;
}

HRESULT CKQScan::getBornOnDate(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getBornOnDate", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  if (!m_pBornOnDate) return hrOp = E_FAIL;
  // getDate reads the scanner's NVRAM, so the process lock is taken around it. A lock failure is
  // reported as the mapped scanner error, a missing or invalid date as E_FAIL.
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return hrOp = MappedError();
  return hrOp = m_pBornOnDate->getDate(pdw) ? S_OK : E_FAIL;
}

HRESULT CKQScan::getCompressionTypesAvailable(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getCompressionTypesAvailable", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_pCompression ? m_compressionCaps.dwCompressionTypes : COMPRESS_NONE;
  return hrOp;
}

HRESULT CKQScan::setLampTimeout(DWORD dwSetting) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setLampTimeout", &hrOp);
  // A scanner without a lamp timer accepts any setting and does nothing, so this test comes before
  // the range check.
  if (!m_pLampTimer) return hrOp;
  static constexpr WORD kMinutes[] = {1, 13, 60};
  // The setting is an index into the table and not a time: 0, 1 and 2 send 1, 13 and 60.
  if (dwSetting >= 3) return hrOp = E_INVALIDARG;
  WORD wMinutes = kMinutes[dwSetting];
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return hrOp = MappedError();
  trace.SetResult(m_pLampTimer->SetLampTimer(m_hSession, wMinutes, &m_dwErrorCode));
  if (!trace.Succeeded()) return hrOp = MappedError();
  m_pLog->PrintfAt(0x40, "Lamp Timeout: %d", wMinutes);
  return hrOp;
}

HRESULT CKQScan::setLCDScanToString(BSTR bstrText) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setLCDScanToString", &hrOp);
  // Bit 0 of the supported strings belongs to string number 1, the one set below. A panel without
  // it is no error.
  if (!m_pControlPanel || !(m_panelCaps.dwSupportedStrings & 1)) return hrOp;
  std::u16string text;
  // Copying may throw, and the caller expects an HRESULT, so the exception is turned into one
  // here. The copy is made before the lock is taken, and a null text becomes an empty string.
  try {
    text = bstrText ? std::u16string(bstrText) : std::u16string();
  } catch (const std::bad_alloc&) {
    return hrOp = E_OUTOFMEMORY;
  }
  // scanlib refuses panel strings without the lock, so the engine takes it.
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return hrOp = MappedError();
  // The size is in bytes and includes the ending zero: four characters give (4 + 1) * 2 = 10.
  DWORD cb = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  trace.SetResult(m_pControlPanel->SetControlPanelString(m_hSession, 1, text.c_str(), cb, &m_dwErrorCode));
  if (!trace.Succeeded()) return hrOp = MappedError();
  return hrOp;
}

HRESULT CKQScan::getXPARotation(WORD wTemplate, DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getXPARotation", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  // With IXPA3 each template has its own rotation, and the index must lie inside the list.
  // Otherwise the template is ignored and the adapter's single rotation is used, or 0 without an
  // adapter.
  if (m_pXPA3) {
    if (wTemplate >= m_xpa3Caps.wNumTemplates || !m_pTemplates) return hrOp = E_INVALIDARG;
    *pdw = m_pTemplates[wTemplate].wRotation;
  } else {
    *pdw = m_pXPA ? m_xpaCaps.wRotation : 0;
  }
  m_pLog->PrintfAt(0x40, "XPA Template = %d, XPA rotation: %d", wTemplate, *pdw);
  return hrOp;
}

// Returns a string in COM task memory, which the caller frees. Once the lock is held, a version
// that cannot be read is replaced by a made-up one, so callers need not handle a scanner without
// this property.
HRESULT CKQScan::getFirmwareVersion(LPWSTR* ppsz) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getFirmwareVersion", &hrOp);
  if (!ppsz) return hrOp = E_POINTER;
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) {
    m_pLog->PrintfAt(0x40, "getFirmwareVersion: NuvaroLock failed m_dwErrorCode %d", m_dwErrorCode);
    return hrOp = MappedError();
  }
  HRESULT hr = 0;
  *ppsz = nullptr;
  if (m_pHWProperty) {
    hr = m_pHWProperty->GetHWPropString(m_hSession, u"Firmware Version", ppsz, &m_dwErrorCode);
    trace.SetResult(hr);
  }
  if (!m_pHWProperty || FAILED(hr) || !*ppsz) {
    m_pLog->PrintfAt(0x40, "initDriver: GetHWPropString make up firmware version %x", static_cast<DWORD>(hr));
    static constexpr WCHAR kMadeUp[] = u"1.0.na";
    static_assert(sizeof(kMadeUp) == 14);
    *ppsz = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kMadeUp)));
    if (!*ppsz) return hrOp = E_FAIL;
    std::memcpy(*ppsz, kMadeUp, sizeof(kMadeUp));
    // The fallback counts as success, so the failure of the property call is cleared from the
    // running result.
    trace.SetResult(S_OK);
  }
  m_pLog->Printf("Firmware Version: %s", lumora::WideToAnsi(*ppsz).c_str());
  return hrOp;
}

// Returns the scanner's model number in a new block of 16 wide characters that the caller frees:
// at most 15 characters, with the rest filled with zeros.
HRESULT CKQScan::ModelNumberString(const char* pszName, LPWSTR* ppsz) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace(pszName, &hrOp);
  if (!ppsz) return hrOp = E_POINTER;
  constexpr int kChars = 16;
  *ppsz = static_cast<LPWSTR>(CoTaskMemAlloc(kChars * sizeof(WCHAR)));
  if (!*ppsz) return hrOp = E_FAIL;
  const char* pModel = reinterpret_cast<const char*>(m_scannerCaps.byModelNumber);
  // The length is bounded by the field because a model number that fills it has no ending zero.
  int n = static_cast<int>(strnlen(pModel, sizeof(m_scannerCaps.byModelNumber)));
  WCHAR wide[kChars + 1] = {};
  // An empty number skips the conversion, since MultiByteToWideChar treats a length of 0 as an
  // error. A failed conversion returns 0 and gives an empty string.
  int cch = n ? MultiByteToWideChar(CP_ACP, 0, pModel, n, wide, kChars) : 0;
  if (cch < 0) cch = 0;
  // Leaves room for the ending zero: 16 converted characters are cut to 15.
  if (cch > kChars - 1) cch = kChars - 1;
  for (int i = 0; i < kChars; ++i) (*ppsz)[i] = i < cch ? wide[i] : 0;
  return hrOp;
}

HRESULT CKQScan::getScannerModelNumber(LPWSTR* ppsz) { return ModelNumberString("CKQScan::getScannerModelNumber", ppsz); }

HRESULT CKQScan::getXPAModelNumber(LPWSTR* ppsz) { return ModelNumberString("CKQScan::getXPAModelNumber", ppsz); }

// Meant to be called repeatedly while a job waits for the scanner. The first call locks the
// scanner and asks for the reservation; later calls see m_bReserved and only ask for the job's
// state. The lock and the reservation last until this method sees state 1 or putNetworkState
// releases them.
HRESULT CKQScan::getNetworkState(DWORD* pdwState) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getNetworkState", &hrOp);
  if (!pdwState) return hrOp = E_POINTER;
  *pdwState = NETWORK_SCAN_READY;
  // Without the reservation interface there is nothing to wait for, so the scanner counts as
  // ready.
  if (!m_pReserveIntf) {
    m_pLog->PrintfAt(8, "CKQScan::getNetworkState !m_pReserveIntf");
    return hrOp;
  }
  *pdwState = NETWORK_SCAN_WAITING;
  bool bFailed = false;
  if (m_bReserved) {
    m_pLog->PrintfAt(0x40, "CKQScan::getNetworkState did not Call JobReserveHW m_bReserved &d");
  } else {
    if (FAILED(LockProcess(trace))) return hrOp = MappedError();
    HRESULT hr = m_pReserveIntf->JobReserveHW(m_hSession, 0, &m_dwErrorCode);
    trace.SetResult(hr);
    if (FAILED(hr)) {
      bFailed = true;
      // The unlock writes to its own error variable, so m_dwErrorCode still holds the
      // reservation's error when it is mapped at the end.
      DWORD dwUnlockError = 0;
      m_pScanIntf->UnlockScanner(m_hSession, &dwUnlockError);
    } else {
      m_bReserved = 1;  // the scanner stays locked while the reservation is held
    }
    m_pLog->PrintfAt(0x40, "CKQScan::getNetworkState Called JobReserveHW m_bReserved &d");
  }
  if (!bFailed) {
    DWORD dwJobState = 0;
    HRESULT hr = m_pReserveIntf->GetJobState(m_hSession, &dwJobState, &m_dwErrorCode);
    trace.SetResult(hr);
    // A failed query leaves m_bReserved set, so the reservation is still known and putNetworkState
    // can give it back.
    if (FAILED(hr)) {
      bFailed = true;
    } else if (dwJobState == 1) {
      *pdwState = NETWORK_SCAN_RELEASED;
      trace.SetResult(m_pReserveIntf->JobReleaseHW(m_hSession, &m_dwErrorCode));
      m_bReserved = 0;
      if (!trace.Succeeded()) bFailed = true;
      if (FAILED(UnlockProcess(trace))) bFailed = true;
    } else if (dwJobState == 2) {
      *pdwState = NETWORK_SCAN_WAITING;
    } else if (dwJobState == 3) {
      *pdwState = NETWORK_SCAN_READY;
    } else {
      *pdwState = NETWORK_SCAN_FAILED;
    }
  }
  if (bFailed) {
    *pdwState = NETWORK_SCAN_FAILED;
    return hrOp = MappedError();
  }
  return hrOp;
}

// The user's answer to a reservation: ready starts the job, released gives it up. Other states, or
// a call without a reservation, succeed and do nothing.
HRESULT CKQScan::putNetworkState(DWORD dwState) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::putNetworkState", &hrOp);
  if (dwState != NETWORK_SCAN_RELEASED && dwState != NETWORK_SCAN_READY) return hrOp;
  if (!m_pReserveIntf || !m_bReserved) return hrOp;
  if (dwState == NETWORK_SCAN_READY) {
    m_pLog->PrintfAt(0x40, "putNetworkState: SetUserReadyToScanState T_URS_START");
    trace.SetResult(m_pReserveIntf->SetUserReadyToScanState(m_hSession, T_URS_START, &m_dwErrorCode));
    return hrOp = trace.Succeeded() ? S_OK : MappedError();
  }
  // Each of the three release steps runs even if an earlier one failed, so that one error does not
  // leave the scanner locked. They share m_dwErrorCode, so the first failure's code is kept apart
  // here.
  DWORD dwFirst = 0;
  auto keepFirst = [&](HRESULT hr) {
    trace.SetResult(hr);
    // A failure that left no code is stored as TERR_UNKNOWN, because 0 in dwFirst means that all
    // steps succeeded.
    if (FAILED(hr) && dwFirst == 0) dwFirst = m_dwErrorCode ? m_dwErrorCode : TERR_UNKNOWN;
  };
  keepFirst(m_pReserveIntf->SetUserReadyToScanState(m_hSession, T_URS_GIVE_UP, &m_dwErrorCode));
  keepFirst(m_pReserveIntf->JobReleaseHW(m_hSession, &m_dwErrorCode));
  keepFirst(m_pScanIntf->UnlockScanner(m_hSession, &m_dwErrorCode));
  m_bReserved = 0;
  return hrOp = dwFirst ? mapNuvaroError(dwFirst) : S_OK;
}

// Answers for the feeder, by passing 1 as getRescanCapable2's feeder flag.
HRESULT CKQScan::getRescanCapable(BYTE* pb) { return getRescanCapable2(pb, 1); }

// This getter and the threshold getters below copy a stored member, without asking the scanner or
// taking a lock.
HRESULT CKQScan::getScannerLocked(BYTE* pb) {
  if (!pb) return E_POINTER;
  *pb = m_bScanLocked;
  return S_OK;
}

HRESULT CKQScan::getHWThresholdActive(BYTE* pb) {
  if (!pb) return E_POINTER;
  *pb = m_bHWThresholdActive;
  return S_OK;
}

HRESULT CKQScan::getHWThresholdLevel(DWORD* pdw) {
  if (!pdw) return E_POINTER;
  *pdw = m_dwHWThresholdLevel;
  return S_OK;
}

HRESULT CKQScan::getReservedCapability(BYTE* pb) {
  if (!pb) return E_POINTER;
  *pb = 0;
  return S_OK;
}
