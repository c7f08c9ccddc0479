// Feeder, transparency adapter, duplex and lamp state.
#include "scan/KQScan.h"
#include "scan/ScannerLockGuard.h"
#include "scan/TickCount60.h"

namespace {

// Passed to ScannerLockGuard by getLampStatus and lampOn, the two methods here that lock through
// the guard: 30 seconds.
constexpr DWORD kLockTimeoutMs = 30000;
// Stands in when a feeder is present but m_pADF3 is absent or reports a capacity of 0.
constexpr DWORD kDefaultFeederCapacity = 50;

const char* TrueFalse(BYTE b) { return b ? "TRUE" : "FALSE"; }

}  // namespace

HRESULT CKQScan::adfAvailable(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::adfAvailable", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = FeederPresent() ? 1 : 0;
  m_pLog->PrintfAt(0x40, "ADF available: %d", *pb);
  return hrOp;
}

HRESULT CKQScan::adfReady(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::adfReady", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  // No feeder interface is an answer, not an error: the caller gets 0 with S_OK, and the device is
  // not touched.
  if (!m_pADF2) {
    *pb = 0;
    m_pLog->Printf("ADF ready: %d", 0);
    return hrOp;
  }
  // A scanner can offer the interface and still have no feeder. The capabilities settle that case,
  // so the process lock is taken only when the device has to be asked.
  if (!m_adf2Caps.byHasADF) {
    *pb = 0;
  } else {
    if (FAILED(LockProcess(trace))) return hrOp = MappedError();
    HRESULT hr = m_pADF2->ADFIsReady(m_hSession, pb, &m_dwErrorCode);
    trace.SetResult(hr);
    // The code is copied before the unlock, and the unlock reports into a variable of its own, so
    // the error mapped below is the one from ADFIsReady.
    DWORD dwError = m_dwErrorCode;
    DWORD dwUnlockError = 0;
    m_pScanIntf->UnlockScanner(m_hSession, &dwUnlockError);
    if (FAILED(hr)) return hrOp = mapNuvaroError(dwError);
  }
  m_pLog->PrintfAt(0x40, "ADF ready: %d", *pb);
  return hrOp = trace.GetResult();
}

// Three answers in order of precedence: 0 without a feeder, the capacity from the ADF3
// capabilities if it is not 0, otherwise the default of 50.
HRESULT CKQScan::adfMaxPages(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::adfMaxPages", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  if (!FeederPresent()) {
    *pdw = 0;
  } else if (m_pADF3 && m_adf3Caps.wMaxFeederCapacity) {
    *pdw = m_adf3Caps.wMaxFeederCapacity;
  } else {
    *pdw = kDefaultFeederCapacity;
  }
  m_pLog->PrintfAt(0x40, "adfMaxPages = %d", *pdw);
  return hrOp;
}

// Does nothing and succeeds unless a job holds the lock. The order is eject, unlock, clear the
// flag: a failure in either call returns early with m_bJobLocked still set, so the job continues
// to count as locked and a later call tries again.
HRESULT CKQScan::adfAbortStack() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::adfAbortStack", &hrOp);
  if (!m_bJobLocked) return hrOp;
  // Without a feeder interface there is nothing to eject. That counts as success, so the job lock
  // is still given up.
  HRESULT hr = m_pADF2 ? m_pADF2->ADFEjectMedia(m_hSession, &m_dwErrorCode) : S_OK;
  trace.SetResult(hr);
  if (FAILED(hr)) return hrOp = MappedError();
  if (FAILED(UnlockProcess(trace))) return hrOp = MappedError();
  m_bJobLocked = 0;
  return hrOp;
}

HRESULT CKQScan::getADFType(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getADFType", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  // The other feeder queries answer 0 when the interface is missing; this one fails with
  // ZARN_E_PROGRAMMER and leaves *pdw unwritten.
  if (!m_pADF2) return hrOp = ZARN_E_PROGRAMMER;
  *pdw = m_adf2Caps.wADFType;
  return hrOp;
}

HRESULT CKQScan::getADFRotation(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getADFRotation", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_pADF3 ? m_adf3Caps.wRotation : 0;
  m_pLog->PrintfAt(0x40, "ADF rotation: %d", *pdw);
  return hrOp;
}

HRESULT CKQScan::getADFCanDetectEndOfPage(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getADFCanDetectEndOfPage", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = m_pADF2 ? m_adf2Caps.byADFCanDetectEndOfPage : 0;
  m_pLog->PrintfAt(0x40, "Can Detect EOP: %s", TrueFalse(*pb));
  return hrOp;
}

// Answers 0 in two cases: m_ioType is 5, or the page comes from the feeder (bADF) and bit 0 of
// wADFType is set. With wADFType 3, bADF 1 gives 0, while bADF 0 gives 1 unless m_ioType is 5.
HRESULT CKQScan::getRescanCapable2(BYTE* pb, BYTE bADF) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getRescanCapable2", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = (m_ioType == 5 || (m_pADF2 && bADF && (m_adf2Caps.wADFType & 1))) ? 0 : 1;
  m_pLog->PrintfAt(0x40, "Rescan Capable: %s", TrueFalse(*pb));
  return hrOp;
}

// Until scan properties have been set the answer is 0, whatever m_scanProps holds.
HRESULT CKQScan::getScannerPageFedFromADF(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getScannerPageFedFromADF", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = m_bScanPropsSet ? m_scanProps.useADF : 0;
  m_pLog->PrintfAt(0x40, "scanner page fed from ADF: %s", TrueFalse(*pb));
  return hrOp;
}

// Only a wPaperPath of exactly 1 is reported as scroll fed; every other value comes back as 0,
// flatbed.
HRESULT CKQScan::getScannerType(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getScannerType", &hrOp);
  *pdw = m_scannerCaps.wPaperPath == 1 ? 1 : 0;
  m_pLog->PrintfAt(0x40, *pdw ? "Type = SCROLL FED" : "Type = FLATBED");
  return hrOp;
}

HRESULT CKQScan::getDuplexAvailable(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getDuplexAvailable", &hrOp);
  *pb = (m_adf2Caps.dwADFOptionsSupported & T_ADF_DUPLEX) ? 1 : 0;
  m_pLog->PrintfAt(0x40, "duplex available: %s", TrueFalse(*pb));
  return hrOp;
}

HRESULT CKQScan::getDuplexSWControlAvailable(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getDuplexSWControlAvailable", &hrOp);
  BYTE bDuplex = 0;
  getDuplexAvailable(&bDuplex);
  // A hardware toggle takes control away from software only when bit 0 of its type is clear. Type
  // 2 makes the answer 0; type 3, or no toggle, leaves it to getDuplexAvailable.
  bool bFixedToggle = m_pADF3 && m_adf3Caps.byHasHWDuplexToggle && !(m_adf3Caps.wHWDuplexToggleType & 1);
  *pb = bDuplex == 1 && !bFixedToggle ? 1 : 0;
  m_pLog->PrintfAt(0x40, "duplex SW control available: %s", TrueFalse(*pb));
  return hrOp;
}

// Picks the first source that applies: the value held for a locked job, 0 when the feeder has no
// duplex, the position of a hardware toggle whose type has bit 1 set, and last the duplex scan
// property. A readable toggle therefore overrides the property, and a locked job keeps its setting
// even if the toggle is moved.
HRESULT CKQScan::getDuplexEnabled(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getDuplexEnabled", &hrOp);
  if (m_bJobLocked) {
    *pb = m_bDuplexEnabled;
  } else if (!(m_adf2Caps.dwADFOptionsSupported & T_ADF_DUPLEX)) {
    *pb = 0;
  } else if (m_pADF3 && m_adf3Caps.byHasHWDuplexToggle && (m_adf3Caps.wHWDuplexToggleType & 2)) {
    // Both failure paths in this branch set *pb to 0 before returning, so a caller that ignores
    // the result reads duplex as off.
    if (FAILED(LockProcess(trace))) {
      *pb = 0;
      return hrOp = MappedError();
    }
    HRESULT hr = m_pADF3->GetHWDuplexToggleState(m_hSession, pb, &m_dwErrorCode);
    trace.SetResult(hr);
    // Saved before the unlock so that the error mapped below belongs to the toggle query.
    DWORD dwError = m_dwErrorCode;
    DWORD dwUnlockError = 0;
    m_pScanIntf->UnlockScanner(m_hSession, &dwUnlockError);
    if (FAILED(hr)) {
      *pb = 0;
      return hrOp = mapNuvaroError(dwError);
    }
  } else {
    *pb = m_scanProps.duplex;
  }
  m_pLog->PrintfAt(0x40, "duplex enabled: %s", TrueFalse(*pb));
  return hrOp;
}

HRESULT CKQScan::tmaAvailable(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::tmaAvailable", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  *pb = AdapterPresent() ? 1 : 0;
  m_pLog->PrintfAt(0x40, "tmaAvailable = %d", *pb);
  return hrOp;
}

HRESULT CKQScan::putTMAReady(BYTE bReady) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::putTMAReady", &hrOp);
  // Without an adapter the request is dropped and the call still succeeds. The flag matters beyond
  // the lamp: createScannerTonemap uses identity maps when useXPA is set.
  if (AdapterPresent()) m_scanProps.useXPA = bReady;
  m_pLog->PrintfAt(0x40, "putTMAReady = %d", bReady);
  return hrOp;
}

HRESULT CKQScan::getTMAReady(BYTE* pb) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getTMAReady", &hrOp);
  if (!pb) return hrOp = E_POINTER;
  if (AdapterPresent()) *pb = m_scanProps.useXPA;
  m_pLog->PrintfAt(0x40, "getTMAReady = %d", *pb);
  return hrOp;
}

// Tells whether the scanner lamp (bXPA 0) or the adapter lamp (bXPA not 0) is on. If lampOn has
// recorded a lamp, that record decides which device query is needed. If not, the state is worked
// out from IXPA2, then IHWProperty, then IScanner, and this path can switch a lamp on as well as
// read it.
HRESULT CKQScan::getLampStatus(BYTE* pbOn, BYTE bXPA) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getLampStatus", &hrOp);
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return hrOp = MappedError();
  m_pLog->PrintfAt(0x40, "getLampStatus: bXPA = %d", bXPA);
  TraceCurrentLamp(*m_pLog);
  auto scannerLamp = [&] {
    m_pLog->PrintfAt(0x40, "getLampStatus: uxing IScanner::GetLampStatus()");
    return m_pScanIntf->GetLampStatus(m_hSession, pbOn, &m_dwErrorCode);
  };
  auto adapterLamp = [&](BYTE* pb) {
    m_pLog->PrintfAt(0x40, "getLampStatus: uxing IXPA2::GetXPALampStatus()");
    return m_pXPA2->GetXPALampStatus(m_hSession, pb, &m_dwErrorCode);
  };
  // lampOn stores 1 for the scanner lamp and 2 for the adapter lamp. Asking for the lamp that is
  // not the recorded one yields 0 without a status query.
  if (m_currentLamp == 1 || m_currentLamp == 2) {
    if (!bXPA) {
      if (m_currentLamp == 2) *pbOn = 0;
      else trace.SetResult(scannerLamp());
    } else if (m_currentLamp == 1) {
      *pbOn = 0;
    } else {
      // Without IXPA2 the adapter lamp has no query of its own, so the scanner's general lamp
      // status answers for it.
      trace.SetResult(m_pXPA2 ? adapterLamp(pbOn) : scannerLamp());
    }
  } else {
    *pbOn = 0;
    // Stays true only if neither IXPA2 nor a successful property read has dealt with the question;
    // the fallback at the end depends on it.
    bool bAskDevice = true;
    if (m_pXPA2) {
      // Cleared before the query, so even a failed IXPA2 call does not lead to the fallback; *pbOn
      // then stays 0.
      bAskDevice = false;
      BYTE bAdapterOn = 0;
      HRESULT hr = adapterLamp(&bAdapterOn);
      trace.SetResult(hr);
      if (SUCCEEDED(hr)) {
        // Only two combinations go further: adapter lamp on and asked for, or adapter lamp off and
        // the scanner lamp asked for. In the two mixed cases *pbOn stays 0.
        if (bAdapterOn && bXPA) {
          m_pLog->PrintfAt(0x40, "getLampStatus: calling redundant XPALampOn() to force lamp on");
          *pbOn = 1;
          if (m_pXPA) trace.SetResult(m_pXPA->XPALampOn(m_hSession, &m_dwErrorCode));
        } else if (!bAdapterOn && !bXPA) {
          m_pLog->PrintfAt(0x40, "getLampStatus: XPA lamp off, uxing IScanner::GetLampStatus() and forxing LampOn()");
          hr = m_pScanIntf->GetLampStatus(m_hSession, pbOn, &m_dwErrorCode);
          trace.SetResult(hr);
          // LampOn follows whichever state was read, and *pbOn keeps the value from before the
          // call.
          if (SUCCEEDED(hr)) trace.SetResult(m_pScanIntf->LampOn(m_hSession, &m_dwErrorCode));
        }
      }
    } else if (m_pHWProperty) {
      m_pLog->PrintfAt(0x40, "getLampStatus: no XPA2 interface, reverting to IHWProperty");
      DWORD dwLamp = 0;
      DWORD dwError = 0;
      // A failed read is not recorded in trace, and its code goes to a local, so it only leaves
      // the question to the fallback below.
      if (SUCCEEDED(m_pHWProperty->GetHWPropValue(m_hSession, u"CurrentLampOn", &dwLamp, &dwError))) {
        bAskDevice = false;
        // The property numbers the lamps like m_currentLamp. A value of 1 with bXPA set is a
        // mismatch and leaves *pbOn at 0.
        if (dwLamp == (bXPA ? 2u : 1u)) {
          *pbOn = 1;
          if (bXPA) {
            m_pLog->PrintfAt(0x40, "getLampStatus: IHWProperty lamps match, forcing XPALampOn()");
            if (m_pXPA) trace.SetResult(m_pXPA->XPALampOn(m_hSession, &m_dwErrorCode));
          } else {
            m_pLog->PrintfAt(0x40, "getLampStatus: IHWProperty lamps match, forcing LampOn()");
            trace.SetResult(m_pScanIntf->LampOn(m_hSession, &m_dwErrorCode));
          }
        }
      }
    }
    if (bAskDevice && !bXPA) {
      m_pLog->PrintfAt(0x40, "getLampStatus: cannot detect current lamp state, assume check is for FB lamp");
      trace.SetResult(m_pScanIntf->GetLampStatus(m_hSession, pbOn, &m_dwErrorCode));
    } else if (bAskDevice) {
      m_pLog->PrintfAt(0x40, "getLampStatus: using XPA, but cannot tell default lamp, therefore assume XPA lamp is off");
      *pbOn = 0;
    }
  }
  m_pLog->PrintfAt(0x40, "Lamp On: %d", *pbOn);
  return hrOp = trace.Succeeded() ? trace.GetResult() : MappedError();
}

HRESULT CKQScan::lampOn(BYTE bXPA) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::lampOn", &hrOp);
  // Checked up front because m_pXPA is used without a further test once the lock is held.
  if (bXPA && !m_pXPA) return hrOp = E_INVALIDARG;
  BYTE bOn = 0;
  // getLampStatus takes the process lock itself, so it runs before the guard below is created and
  // not under it.
  HRESULT hr = getLampStatus(&bOn, bXPA);
  if (FAILED(hr)) return hrOp = hr;
  // A lamp already on needs no switching; m_currentLamp and m_dwLampOnTime keep their earlier
  // values.
  if (bOn) return hrOp = trace.GetResult();
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return hrOp = MappedError();
  if (bXPA) {
    trace.SetResult(m_pXPA->XPALampOn(m_hSession, &m_dwErrorCode));
    m_currentLamp = 2;
  } else {
    trace.SetResult(m_pScanIntf->LampOn(m_hSession, &m_dwErrorCode));
    m_currentLamp = 1;
  }
  m_dwLampOnTime = TickCount60();
  return hrOp = trace.Succeeded() ? trace.GetResult() : MappedError();
}
