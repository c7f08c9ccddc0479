// The engine object: construction, opening and closing the scanner, and
// destruction.
#include <new>

#include "profile/scan_attrib.h"
#include "scan/BornOnDate.h"
#include "scan/KQScan.h"
#include "scan/ScannerLockGuard.h"

namespace {

// Runs the life of a scanner connection, from taking a reference on the scanner object to giving
// it back. initDriver collects the optional interfaces, opens the session, reads the capability
// records under a process lock and prepares the lamp, the profile and the tone maps. Its helper
// steps share one trace object, so a failure in one keeps the later ones from asking the scanner
// further. closeDriver ends a job or reservation and, on request, the session, while the
// interfaces stay held until destruction. Each scanner call here works with m_hSession and leaves
// its code in m_dwErrorCode.
constexpr DWORD kLockTimeoutMs = 30000;
// The scanner object's profile text is outside input: a length beyond any
// real profile is refused before memory is taken for it.
constexpr DWORD kMaxProfileTextBytes = 1u << 20;

// Takes the pointer by reference and clears it, so a second release does nothing and later null
// tests see that the interface is gone.
template <typename I>
void ReleaseRef(I*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Drops the old reference first, so a repeated initDriver leaks none. When the scanner lacks the
// interface p stays null, which the rest of the engine reads as "not supported".
template <typename I>
void Query(IScanner* pScanner, REFIID riid, I*& p) {
  ReleaseRef(p);
  void* pv = nullptr;
  if (SUCCEEDED(pScanner->QueryInterface(riid, &pv))) p = static_cast<I*>(pv);
}

// Stops at the first zero byte or at the end of the field, so a model number that fills the field
// needs no terminator.
std::string ModelNumberText(const SCANNER_CAPABILITIES& caps) {
  const char* p = reinterpret_cast<const char*>(caps.byModelNumber);
  size_t n = 0;
  while (n < sizeof(caps.byModelNumber) && p[n]) ++n;
  return std::string(p, n);
}

}  // namespace

// Takes its own reference, given back in the destructor; the caller keeps its own. A null scanner
// is accepted here, and initDriver then returns E_FAIL.
CKQScan::CKQScan(IScanner* pScanner) {
  if (pScanner) pScanner->AddRef();
  m_pScanIntf = pScanner;
  m_pLog = new CZarnLog;
  m_pLog->PrintfAt(2, "CKQScan::CKQScan Constructor entry");
}

CKQScan::~CKQScan() {
  // The read-ahead thread calls into the scanner object; it ends first.
  if (m_ScanThreadNuvaro2.IsRunning()) m_ScanThreadNuvaro2.Stop(FALSE);
  delete m_lutControl.m_pToneMapRed;
  delete m_lutControl.m_pToneMapGreen;
  delete m_lutControl.m_pToneMapBlue;
  m_lutControl.m_pToneMapRed = m_lutControl.m_pToneMapGreen = m_lutControl.m_pToneMapBlue = nullptr;
  m_hwGamma = HW_GAMMA{};
  // Deleted while m_pNVRAM is still held, because the object was constructed with that pointer.
  delete m_pBornOnDate;
  delete m_pScanAttrib;
  m_pTemplates.reset();
  if (m_pScanIntf) {
    m_pLog->PrintfAt(2, "CKQScan::~CKQScan releasing m_pScanIntf");
    m_pScanIntf->CloseScannerSession(m_hSession, &m_dwErrorCode);
    ReleaseRef(m_pScanIntf);
  }
  // Code added below this line must not log, since m_pLog is no longer valid.
  delete m_pLog;
  m_ScanThreadNuvaro2.Stop(FALSE);
  // Each of these pointers carries its own COM reference from QueryInterface, so they can be
  // released after m_pScanIntf.
  ReleaseInterfaces();
  m_lutControl.Reset();
  m_halfControl.Reset();
}

void CKQScan::ReleaseInterfaces() {
  ReleaseRef(m_pResolution);
  ReleaseRef(m_pXPA4);
  ReleaseRef(m_pResCCD);
  ReleaseRef(m_pSPF);
  ReleaseRef(m_pReserveIntf);
  ReleaseRef(m_pRGBMatrix);
  ReleaseRef(m_pADF3);
  ReleaseRef(m_pHWProperty);
  ReleaseRef(m_pControlPanel);
  ReleaseRef(m_pLampTimer);
  ReleaseRef(m_pCompression);
  ReleaseRef(m_pNVRAM);
  ReleaseRef(m_pXPA3);
  ReleaseRef(m_pXPA2);
  ReleaseRef(m_pXPA);
  ReleaseRef(m_pADF4);
  ReleaseRef(m_pADF2);
}

// Returns a borrowed pointer without AddRef. Null means an unlisted id, an interface the scanner
// lacks, or one dropped during initDriver. A new interface needs a row here, a Query in initDriver
// and a release in ReleaseInterfaces.
IUnknown* CKQScan::HeldInterface(REFIID riid) const {
  const struct {
    const IID* piid;
    IUnknown* p;
  } held[] = {
      {&IID_IADF2, m_pADF2},         {&IID_IADF3, m_pADF3},          {&IID_IADF4, m_pADF4},
      {&IID_IXPA, m_pXPA},           {&IID_INVRAMWrapper, m_pNVRAM}, {&IID_ICompression, m_pCompression},
      {&IID_ILampTimer, m_pLampTimer}, {&IID_IControlPanel, m_pControlPanel},
      {&IID_IHWProperty, m_pHWProperty}, {&IID_IRGBMatrix, m_pRGBMatrix}, {&IID_IJobReserve, m_pReserveIntf},
      {&IID_IXPA2, m_pXPA2},         {&IID_IXPA3, m_pXPA3},          {&IID_ISPF, m_pSPF},
      {&IID_IResCCD, m_pResCCD},     {&IID_IXPA4, m_pXPA4},          {&IID_IResolution, m_pResolution},
  };
  for (const auto& h : held) {
    if (*h.piid == riid) return h.p;
  }
  return nullptr;
}

// Waits up to 30 seconds for the process lock. The result goes both to trace and to the caller;
// closeDriver uses the returned value to decide whether the scanner may be asked further.
HRESULT CKQScan::LockProcess(CZarnHRESULT& trace) {
  HRESULT hr = m_pScanIntf->LockScanner(m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  trace.SetResult(hr);
  return hr;
}

HRESULT CKQScan::UnlockProcess(CZarnHRESULT& trace) {
  HRESULT hr = m_pScanIntf->UnlockScanner(m_hSession, &m_dwErrorCode);
  trace.SetResult(hr);
  return hr;
}

void CKQScan::TraceCurrentLamp(CLog& log) {
  static constexpr const char* kLampNames[] = {"none", "Flatbed Lamp", "XPA Lamp"};
  // The bound keeps an unexpected lamp number from reading past the three names.
  log.PrintfAt(0x40, "Current Lamp = %s", m_currentLamp < 3 ? kLampNames[m_currentLamp] : "");
}

// May be called again on the same object: interfaces and tone maps from an earlier call are
// replaced. m_bOpened is set only when all required steps succeeded, and the geometry methods
// refuse to work without it.
HRESULT CKQScan::initDriver(LPCWSTR pszDeviceName, WORD wIOType) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::initDriver", &hrOp);
  if (!m_pScanIntf) return hrOp = E_FAIL;
  Query(m_pScanIntf, IID_IADF2, m_pADF2);
  Query(m_pScanIntf, IID_IADF3, m_pADF3);
  Query(m_pScanIntf, IID_IADF4, m_pADF4);
  Query(m_pScanIntf, IID_IXPA, m_pXPA);
  Query(m_pScanIntf, IID_INVRAMWrapper, m_pNVRAM);
  Query(m_pScanIntf, IID_ICompression, m_pCompression);
  Query(m_pScanIntf, IID_ILampTimer, m_pLampTimer);
  Query(m_pScanIntf, IID_IControlPanel, m_pControlPanel);
  Query(m_pScanIntf, IID_IHWProperty, m_pHWProperty);
  Query(m_pScanIntf, IID_IRGBMatrix, m_pRGBMatrix);
  Query(m_pScanIntf, IID_IJobReserve, m_pReserveIntf);
  Query(m_pScanIntf, IID_IXPA2, m_pXPA2);
  Query(m_pScanIntf, IID_IXPA3, m_pXPA3);
  Query(m_pScanIntf, IID_ISPF, m_pSPF);
  Query(m_pScanIntf, IID_IResCCD, m_pResCCD);
  Query(m_pScanIntf, IID_IXPA4, m_pXPA4);
  Query(m_pScanIntf, IID_IResolution, m_pResolution);

  m_pLog->PrintfAt(0x40, "initDriver: entry wIOType %d (1 USB, 5 IP) ", wIOType);
  trace.SetResult(m_pScanIntf->OpenScannerSession(pszDeviceName, wIOType, &m_hSession, &m_dwErrorCode));
  if (!trace.Succeeded()) return hrOp = MappedError();
  m_ioType = wIOType;
  m_pLog->PrintfAt(0x40, "initDriver: After OpenScannerSession m_ioType %d (1 USB, 5 IP) ", m_ioType);

  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  // Nothing is built for an engine that never had the scanner.
  if (!guard.locked) return hrOp = MappedError();

  trace.SetResult(m_pScanIntf->GetScannerCapabilities(m_hSession, &m_scannerCaps, &m_dwErrorCode));
  // In these flag arrays index 0 is the flatbed, 1 the feeder and 2 the adapter.
  m_bSixColor[0] = (m_scannerCaps.dwScanModesSupported & T_COLOR_S3L) != 0;
  m_bInfrared[0] = (m_scannerCaps.dwScanOptionsSupported & T_OPTION_IR) != 0;

  if (trace.Succeeded()) {
    BYTE bOn = 0;
    // m_currentLamp is the lamp argument plus 1: a lit lamp 0 gives 1, a lit lamp 1 gives 2. If
    // neither is lit, lamp 0 is switched on and 1 recorded.
    getLampStatus(&bOn, 0);
    if (bOn) {
      m_currentLamp = 1;
    } else {
      getLampStatus(&bOn, 1);
      if (bOn) {
        m_currentLamp = 2;
      } else {
        m_currentLamp = 1;
        lampOn(0);
      }
    }
    TraceCurrentLamp(*m_pLog);
  }
  // Feeder and adapter come before the resolution lists, because they release interfaces whose
  // hardware is absent and the lists are then read only for what remains.
  InitDriverFeeder(trace);
  InitDriverAdapter(trace);
  InitDriverDeviceRecords(trace);
  InitDriverResolutionLists(trace);
  InitDriverProfile(trace);
  // InitDriverProfile tries to make this object even after a failure, so null here means it could
  // not be created.
  if (!m_pScanAttrib) hrOp = E_OUTOFMEMORY;
  if (trace.Succeeded()) trace.SetResult(m_pScanIntf->ResetScanner(m_hSession, &m_dwErrorCode));
  if (!trace.Succeeded()) hrOp = MappedError();
  if (SUCCEEDED(hrOp)) m_bOpened = 1;

  // Reached after a failed step above too, so tone maps are prepared even if m_bOpened stays 0.
  // The old ones go first, as a repeated call would otherwise leak them.
  delete m_lutControl.m_pToneMapRed;
  delete m_lutControl.m_pToneMapGreen;
  delete m_lutControl.m_pToneMapBlue;
  m_lutControl.m_pToneMapRed = new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain);
  m_lutControl.m_pToneMapGreen = new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain);
  m_lutControl.m_pToneMapBlue = new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain);
  m_halfControl.m_bThresholdMode = 0;
  createScannerTonemap();
  return hrOp;
}

void CKQScan::InitDriverFeeder(CZarnHRESULT& trace) {
  if (trace.Succeeded() && m_pADF2) {
    HRESULT hr = m_pADF2->GetADF2Capabilities(m_hSession, &m_adf2Caps, &m_dwErrorCode);
    trace.SetResult(hr);
    if (FAILED(hr)) m_pLog->PrintfAt(0x40, "initDriver: GetADF2Capabilities failed %x", static_cast<DWORD>(hr));
    m_pLog->PrintfAt(0x40, "initDriver:GetADF2Caps HasADF %d", m_adf2Caps.byHasADF);
    // Having the interface does not prove that a feeder is attached. Releasing it lets later code
    // test the pointer alone.
    if (!m_adf2Caps.byHasADF) {
      ReleaseRef(m_pADF2);
    } else {
      // Combined with |= because the ADF2 and ADF3 records both describe the feeder, and either
      // one may report the feature.
      m_bSixColor[1] |= (m_adf2Caps.dwScanModesSupported & T_COLOR_S3L) != 0;
      m_bInfrared[1] |= (m_adf2Caps.dwScanOptionsSupported & T_OPTION_IR) != 0;
    }
  }
  if (trace.Succeeded() && m_pADF3) {
    HRESULT hr = m_pADF3->GetADF3Capabilities(m_hSession, &m_adf3Caps, &m_dwErrorCode);
    trace.SetResult(hr);
    if (FAILED(hr)) m_pLog->PrintfAt(0x40, "initDriver: GetADF3Capabilities failed %x", static_cast<DWORD>(hr));
    m_pLog->PrintfAt(0x40, "initDriver:GetADF3Caps HasADF %d", m_adf3Caps.byHasADF);
    if (!m_adf3Caps.byHasADF) {
      ReleaseRef(m_pADF3);
    } else {
      m_bSixColor[1] |= (m_adf3Caps.dwScanModesSupported & T_COLOR_S3L) != 0;
      m_bInfrared[1] |= (m_adf3Caps.dwScanOptionsSupported & T_OPTION_IR) != 0;
    }
  }
  if (trace.Succeeded() && m_pADF4) {
    HRESULT hr = m_pADF4->GetADF4Capabilities(m_hSession, &m_adf4Caps, &m_dwErrorCode);
    trace.SetResult(hr);
    if (FAILED(hr)) m_pLog->PrintfAt(0x40, "initDriver: GetADF4Capabilities failed %x", static_cast<DWORD>(hr));
    m_pLog->PrintfAt(0x40, "initDriver:GetADF4Caps HasADF %d", m_adf4Caps.byHasADF);
    if (!m_adf4Caps.byHasADF) ReleaseRef(m_pADF4);
  }
}

void CKQScan::InitDriverAdapter(CZarnHRESULT& trace) {
  if (trace.Succeeded() && m_pXPA) trace.SetResult(m_pXPA->GetXPACapabilities(m_hSession, &m_xpaCaps, &m_dwErrorCode));
  if (!trace.Succeeded()) {
    m_pLog->PrintfAt(0x40, "initDriver: GetXPACapabilities failed %x", static_cast<DWORD>(trace.GetResult()));
  }
  // Only m_pXPA3 is dropped when no adapter is present. QueryLimit then takes adapter extents from
  // m_xpaCaps instead of the templates.
  if (m_pXPA && m_pXPA3 && !m_xpaCaps.byHasXPA) {
    ReleaseRef(m_pXPA3);
  } else {
    m_bSixColor[2] |= (m_xpaCaps.dwScanModesSupported & T_COLOR_S3L) != 0;
    m_bInfrared[2] |= (m_xpaCaps.dwScanOptionsSupported & T_OPTION_IR) != 0;
  }
  if (!trace.Succeeded() || !m_pXPA3) return;
  HRESULT hr = m_pXPA3->GetXPA3Capabilities(m_hSession, &m_xpa3Caps, &m_dwErrorCode);
  trace.SetResult(hr);
  WORD n = m_xpa3Caps.wNumTemplates;
  if (FAILED(hr) || n == 0) return;
  // The records start zeroed. A failed allocation does not fail the opening; QueryLimit reports
  // E_FAIL later, when a template is asked for.
  m_pTemplates.reset(new (std::nothrow) XPA_TEMPLATE[n]());
  if (!m_pTemplates) return;
  // Counts down and stops at the first failure, so with three templates a failure at index 1
  // leaves record 0 zeroed. The signed counter lets the loop end below 0.
  for (int i = n - 1; i >= 0; --i) {
    hr = m_pXPA3->GetXPATemplate(m_hSession, static_cast<WORD>(i), &m_pTemplates[i], &m_dwErrorCode);
    trace.SetResult(hr);
    if (FAILED(hr)) break;
  }
}

void CKQScan::InitDriverDeviceRecords(CZarnHRESULT& trace) {
  if (!trace.Succeeded()) return;
  if (m_pControlPanel) {
    trace.SetResult(m_pControlPanel->GetControlPanelCapabilities(m_hSession, &m_panelCaps, &m_dwErrorCode));
  }
  if (trace.Succeeded() && m_pRGBMatrix) {
    trace.SetResult(m_pRGBMatrix->GetRGBMatrixCapabilities(m_hSession, &m_matrixCaps, &m_dwErrorCode));
  }
  if (trace.Succeeded() && m_pNVRAM) {
    HRESULT hr = m_pNVRAM->GetNVRAMWrapperCapabilities(m_hSession, &m_nvramCaps, &m_dwErrorCode);
    trace.SetResult(hr);
    if (SUCCEEDED(hr) && (m_nvramCaps.dwNVRAMSupportedValues & 8)) {
      delete m_pBornOnDate;
      m_pBornOnDate = new (std::nothrow) CKQSWBornOnDate(ModelNumberText(m_scannerCaps).c_str(), m_pNVRAM, m_hSession);
      // The date object is optional: if it cannot be allocated, opening goes on without it.
      if (m_pBornOnDate) m_pBornOnDate->syncDates();
    }
    if (trace.Succeeded() && (m_nvramCaps.dwNVRAMSupportedValues & T_NVRAM_VALUE_SCAN_COUNT)) {
      trace.SetResult(m_pNVRAM->GetNVRAMValue(m_hSession, 1, &m_dwScanCount, &m_dwErrorCode));
      // A count with all bits set is taken as no count and starts from 0.
      if (m_dwScanCount == 0xFFFFFFFF) m_dwScanCount = 0;
    }
  }
  if (trace.Succeeded() && m_pCompression) {
    HRESULT hr = m_pCompression->GetCompressionCapabilities(m_hSession, &m_compressionCaps, &m_dwErrorCode);
    trace.SetResult(hr);
    // The scanner's default applies until another type is chosen; a failed read leaves the member
    // unchanged.
    if (SUCCEEDED(hr)) m_compressionType = m_compressionCaps.dwDefaultCompressionType;
  }
}

// Fills the lists from one of two interfaces. IResolution is asked first, and releasing the one
// not used keeps the two sources from being mixed.
void CKQScan::InitDriverResolutionLists(CZarnHRESULT& trace) {
  // Tests the pointers left by the feeder and adapter steps, so absent feeders are not queried.
  const bool bAdapter = m_pXPA || m_pXPA3;
  const bool bFeeder = m_pADF2 || m_pADF3 || m_pADF4;
  if (trace.Succeeded() && m_pResolution) {
    HRESULT hr = m_pResolution->GetResolutionCapabilities(m_hSession, T_SCAN_FLATBED, &m_resLists[0], &m_dwErrorCode);
    trace.SetResult(hr);
    if (SUCCEEDED(hr) && m_resLists[0].bUseLegacyValues) {
      m_pLog->PrintfAt(0x40, "IResolution supported, but bUseLegacyValues is TRUE, so revert to IResCCD");
      // With m_pResolution gone and m_pResCCD kept, the block below reads the legacy lists.
      ReleaseRef(m_pResolution);
    } else if (SUCCEEDED(hr)) {
      m_pLog->PrintfAt(0x40, "IResolution found, not using legacy values, so ignore IResCCD if available");
      ReleaseRef(m_pResCCD);
      for (WORD method : {T_SCAN_XPA_POSITIVE, T_SCAN_XPA_NEGATIVE, T_SCAN_ADF}) {
        // The flatbed list is already read. With a feeder but no adapter, both adapter methods are
        // skipped and only T_SCAN_ADF is asked.
        if (method == T_SCAN_ADF ? !bFeeder : !bAdapter) continue;
        trace.SetResult(m_pResolution->GetResolutionCapabilities(m_hSession, method, &m_resLists[method], &m_dwErrorCode));
      }
    }
  }
  if (trace.Succeeded() && m_pResCCD) {
    for (WORD method : {T_SCAN_FLATBED, T_SCAN_XPA_POSITIVE, T_SCAN_XPA_NEGATIVE, T_SCAN_ADF}) {
      if (method == T_SCAN_ADF && !bFeeder) continue;
      if ((method == T_SCAN_XPA_POSITIVE || method == T_SCAN_XPA_NEGATIVE) && !bAdapter) continue;
      trace.SetResult(m_pResCCD->GetResCCDCapabilities(m_hSession, method, &m_legacyResLists[method], &m_dwErrorCode));
    }
  }
}

// The profile is optional: its failures do not reach trace, and the error code is put back at the
// end so that a failed read cannot hide the code of an earlier step.
void CKQScan::InitDriverProfile(CZarnHRESULT& trace) {
  const DWORD dwErrorBefore = m_dwErrorCode;
  bool bMade = false;
  if (trace.Succeeded() && m_pSPF &&
      SUCCEEDED(m_pSPF->GetSPFCapabilities(m_hSession, &m_spfCaps, &m_dwErrorCode))) {
    DWORD cb = m_spfCaps.dwProfileLength;
    if (cb != 0 && cb <= kMaxProfileTextBytes) {
      // One byte more than the text leaves room for the terminator. The size limit above also
      // keeps cb + 1 from wrapping to 0.
      std::unique_ptr<BYTE[]> text(new (std::nothrow) BYTE[cb + 1]());
      if (text && SUCCEEDED(m_pSPF->GetSPFData(m_hSession, cb, text.get(), &m_dwErrorCode))) {
        text[cb] = 0;
        createScanAttrib(reinterpret_cast<const char*>(text.get()), cb);
        bMade = true;
      }
    } else if (cb > kMaxProfileTextBytes) {
      m_pLog->PrintfAt(0x40, "initDriver: profile text of %u bytes refused", cb);
    }
  }
  // An absent, refused or unreadable profile still leads to a scan attribute object, made from no
  // text.
  if (!bMade) createScanAttrib(nullptr, 0);
  m_dwErrorCode = dwErrorBefore;
}

// Keeps going after failures so that as much as possible is given back. The first error code from
// the reservation or session steps is kept in code; a failure while ending the feeder job goes
// only to trace.
HRESULT CKQScan::closeDriver(BYTE bCloseSession) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::closeDriver", &hrOp);
  m_pLog->PrintfAt(0x40, "CKQScan::closeDriver entry: m_bReserved %d ioType %d (1=usb, 5=IP)", m_bReserved, m_ioType);
  DWORD code = 0;
  if (!m_pScanIntf) {
    m_pLog->PrintfAt(2, "closeDriver: no  m_pScanIntf");
  } else {
    if (m_scanProps.useADF && m_bJobLocked) {
      // The job is ended before the media is ejected. The unlock follows whatever these two
      // return, so a failed eject does not leave the scanner locked.
      if (m_pADF3) trace.SetResult(m_pADF3->ADFEndJob(m_hSession, &m_dwErrorCode));
      if (trace.Succeeded() && m_pADF2) trace.SetResult(m_pADF2->ADFEjectMedia(m_hSession, &m_dwErrorCode));
      UnlockProcess(trace);
      m_bJobLocked = 0;
    }
    // Only a network connection, type 5, has a reservation to give back. JobReleaseHW needs the
    // process lock and is skipped when locking failed.
    if (m_bReserved && m_ioType == 5) {
      if (FAILED(LockProcess(trace))) code = m_dwErrorCode;
      if (m_pReserveIntf && code == 0) {
        HRESULT hr = m_pReserveIntf->JobReleaseHW(m_hSession, &m_dwErrorCode);
        trace.SetResult(hr);
        if (FAILED(hr)) code = m_dwErrorCode;
        m_pLog->PrintfAt(0x40, "CKQScan::closeDriver JobReleaseHW: return code (0 is fine) %d", code);
      }
      m_bReserved = 0;
      if (FAILED(UnlockProcess(trace)) && code == 0) code = m_dwErrorCode;
    }
    // Any value other than 1 leaves the session open; m_bOpened is cleared all the same, so
    // initDriver must run before geometry can be set again.
    if (bCloseSession == 1) {
      HRESULT hr = m_pScanIntf->CloseScannerSession(m_hSession, &m_dwErrorCode);
      trace.SetResult(hr);
      if (FAILED(hr) && code == 0) code = m_dwErrorCode;
    }
  }
  m_bOpened = 0;
  m_pLog->PrintfAt(2, "closeDriver: Exiting m_ioType %d nuvaroError %d ", m_ioType, code);
  // A kept scanner code takes precedence over the trace result.
  return hrOp = code ? mapNuvaroError(code) : trace.GetResult();
}

HRESULT CZarnKalvex::needsGammaTable(BYTE* pb) {
  if (!pb) return E_POINTER;
  *pb = 1;
  return S_OK;
}

// Adapter and feeder together are refused, as in QueryLimit. Without the adapter the answer is 200
// for both feeder and flatbed.
HRESULT CZarnKalvex::getDefaultResolution(BYTE bXPA, BYTE bADF, DWORD* pdw) {
  if (bXPA && bADF) return E_INVALIDARG;
  if (!pdw) return E_POINTER;
  *pdw = bXPA ? 600 : 200;
  return S_OK;
}

// The cast does not query the object, so the caller must pass a pointer that really is an
// IScanner. Null comes back when the engine object itself cannot be allocated.
CZarnKalvex* CreateZarnKalvex(IUnknown* pScanner) {
  return new (std::nothrow) CZarnKalvex(static_cast<IScanner*>(pScanner));
}
