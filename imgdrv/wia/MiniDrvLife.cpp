// The driver object's life: construction, the per-session initialisation and
// its counterpart, and the teardown.
#include <cstring>
#include <new>

#include "MiniDrv.h"
#include "pipeline/engine/filter_stream.h"
#include "scan/KQScan.h"
#include "win/kernel.h"

namespace {

// Creates the driver object's events and log, opens the engines for a session and gives everything
// back at the end. FinalConstruct reports what the constructor failed to make. drvInitializeWia
// brings up the scan engine, item tree, capabilities, filter stream and image engine in that
// order, reuses the engines and tree of an earlier session, and counts the session once all of it
// has worked. drvUnInitializeWia closes the engines and the stream when the count reaches zero;
// the tree and the names stay until the destructor.
bool IsHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Leaves the variable null, so a second call on it does nothing.
void CloseIfHandle(HANDLE& h) {
  if (IsHandle(h)) CloseHandle(h);
  h = nullptr;
}

// A BSTR copy of a BSTR (its length kept); false when out of memory.
bool CopyBstr(BSTR src, BSTR* pDest) {
  *pDest = SysAllocStringLen(src, src ? SysStringLen(src) : 0);
  // A null source yields an allocated empty BSTR, so null here means out of memory and nothing
  // else.
  return *pDest != nullptr;
}

bool IsEmpty(BSTR s) { return !s || SysStringLen(s) == 0; }

}  // namespace

CKQwiaMiniDrv::CKQwiaMiniDrv() {
  // The shutdown and thread-stop events are manual-reset: once set, they stay set for every
  // waiter. The scan-complete and cancel events reset themselves after releasing one waiter. All
  // four start unset.
  m_hShutdownEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_hScanCompleteEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hCancelEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hEventThreadStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_pLogSettings = GetLogSettings(CLSID_MiniDrv);
  m_pLog = new (std::nothrow) CLog;
  if (m_pLog) LogModuleVersion(m_pLog, 0x40);
  CHRESULT trace("CKQwiaMiniDrv::Constructor", 0, nullptr, 0);
}

HRESULT CKQwiaMiniDrv::FinalConstruct() {
  CHRESULT trace("CKQwiaMiniDrv::FinalConstruct", 0, nullptr, 0);
  // A constructor has no return value, so its failed allocations surface here, before the object
  // is put to use.
  if (!m_pLog || !IsHandle(m_hShutdownEvent) || !IsHandle(m_hScanCompleteEvent) || !IsHandle(m_hCancelEvent) ||
      !IsHandle(m_hEventThreadStop))
    trace.SetResult(E_OUTOFMEMORY);
  return trace.GetResult();
}

// Releases the scanner object that only this call holds, and returns hr.
static HRESULT ReleaseAnd(IUnknown*& pScanner, HRESULT hr) {
  if (pScanner) pScanner->Release();
  pScanner = nullptr;
  return hr;
}

// On success m_pKQScan holds an opened engine; on failure it is null, so the next session tries
// again. Each exit goes through ReleaseAnd, which drops this call's reference to the scanner
// object.
HRESULT CKQwiaMiniDrv::OpenScannerEngine(LONG* plDevErrVal, CHRESULT& trace) {
  char szRoot[260] = {};
  // One byte less than the buffer is offered, so the last zero stays as terminator even when the
  // name does not fit.
  if (m_bstrRootFullItemName)
    WideCharToMultiByte(CP_ACP, 0, m_bstrRootFullItemName, -1, szRoot, sizeof(szRoot) - 1, nullptr, nullptr);
  IUnknown* pScanner = nullptr;
  HRESULT hr = CreateScannerInterface(&pScanner);
  // A success code with a null pointer also counts as a failure and becomes E_FAIL.
  if (FAILED(hr) || !pScanner) {
    trace.Log().PrintfAt(0x80000000, "CreateScannerInterface failed bstrRootFullItemName = %s", szRoot);
    return ReleaseAnd(pScanner, FAILED(hr) ? hr : E_FAIL);
  }
  m_pKQScan = CreateZarnKalvex(pScanner);
  if (!m_pKQScan) {
    *plDevErrVal = E_OUTOFMEMORY;
    trace.Log().PrintfAt(0x80000000, "WIA: drvInitializeWia: KQScanClassFactory failed bstrRootFullItemName = %s",
                         szRoot);
    return ReleaseAnd(pScanner, E_FAIL);
  }
  hr = m_pKQScan->initDriver(m_szDeviceName, static_cast<WORD>(m_dwIOType));
  if (FAILED(hr)) {
    char szDevice[260] = {};
    WideCharToMultiByte(CP_ACP, 0, m_szDeviceName, -1, szDevice, sizeof(szDevice) - 1, nullptr, nullptr);
    trace.Log().PrintfAt(0x80000000, "initDriver failed m_szDeviceName = %s ", szDevice);
    // A failed engine is not kept: the next session makes a fresh one
    // instead of working on with one that never opened.
    m_pKQScan->closeDriver(1);
    delete m_pKQScan;
    m_pKQScan = nullptr;
    // MapErrorStr also stores hr as the device error for the service.
    return ReleaseAnd(pScanner, MapErrorStr(hr, plDevErrVal));
  }
  // The engine gets the driver's own event handles, which the destructor closes.
  m_pKQScan->SetShutdownEvent(m_hShutdownEvent);
  m_pKQScan->SetCancelEvent(m_hCancelEvent);
  return ReleaseAnd(pScanner, S_OK);
}

HRESULT CKQwiaMiniDrv::drvInitializeWia(BYTE* pWiasContext, LONG, BSTR bstrDeviceID, BSTR bstrRootFullItemName,
                                        IUnknown*, IUnknown*, IWiaDrvItem** ppIDrvItemRoot, IUnknown** ppIUnknownInner,
                                        LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvInitializeWia", 0, nullptr, 0);
  if (!pWiasContext || !plDevErrVal || !ppIDrvItemRoot || !ppIUnknownInner) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  *plDevErrVal = 0;
  // The names of the first session are kept; a later session fills in only one that is still null
  // or empty. The comma expression frees the old string before CopyBstr overwrites the pointer. If
  // the copy fails, the member is null and not left pointing at freed memory.
  if ((IsEmpty(m_bstrDeviceID) && !CopyBstr(bstrDeviceID, (SysFreeString(m_bstrDeviceID), &m_bstrDeviceID))) ||
      (IsEmpty(m_bstrRootFullItemName) &&
       !CopyBstr(bstrRootFullItemName, (SysFreeString(m_bstrRootFullItemName), &m_bstrRootFullItemName)))) {
    trace.SetResult(E_OUTOFMEMORY);
    return trace.GetResult();
  }
  *ppIDrvItemRoot = nullptr;
  *ppIUnknownInner = GetUnknown();

  char szText[260] = {};
  WideCharToMultiByte(CP_ACP, 0, m_bstrDeviceID ? m_bstrDeviceID : u"", -1, szText, sizeof(szText) - 1, nullptr,
                      nullptr);
  trace.Log().PrintfAt(0x40, "CKQwiaMiniDrv::drvInitializeWia: m_bstrDeviceID %s", szText);
  WideCharToMultiByte(CP_ACP, 0, m_szDeviceName, -1, szText, sizeof(szText) - 1, nullptr, nullptr);
  trace.Log().PrintfAt(0x40, "CKQwiaMiniDrv::drvInitializeWia: Device Name1:  %s", szText);
  trace.Log().PrintfAt(0x40, "CKQwiaMiniDrv::drvInitializeWia: m_dwIOType %d", static_cast<int>(m_dwIOType));

  if (!m_pKQScan) {
    HRESULT hr = OpenScannerEngine(plDevErrVal, trace);
    if (FAILED(hr)) {
      trace.SetResult(hr);
      return trace.GetResult();
    }
  }

  // A session without a tree would hand the service nothing to show.
  HRESULT hr = BuildItemTree();
  // A null root is turned into a failure even when the build reported success.
  if (SUCCEEDED(hr) && !m_pRootItem) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = BuildCapabilities();
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  *ppIDrvItemRoot = m_pRootItem;  // the service borrows the driver's reference

  // A scan that runs on another session keeps the stream it writes into.
  if (!m_pFilterStream || !std::atomic_ref<LONG>(m_bScan).load()) {
    // The new stream is made before the old one is released, so running out of memory leaves the
    // old one in place.
    auto* pStream = new (std::nothrow) CKQFilterStream;
    if (!pStream) {
      trace.SetResult(E_OUTOFMEMORY);
      return trace.GetResult();
    }
    // This is the driver's own reference, given back when a later session replaces the stream,
    // when the last session ends or in the destructor.
    pStream->AddRef();
    if (m_pFilterStream) m_pFilterStream->Release();
    m_pFilterStream = pStream;
  }
  if (!m_pVellux) {
    HRESULT hrEngine = OpenImageEngine();
    if (FAILED(hrEngine)) {
      trace.SetResult(hrEngine);
      return trace.GetResult();
    }
  }
  // Counted last, so a failed call needs no matching drvUnInitializeWia. What it had already
  // opened stays for the next attempt.
  ++m_lWiaInitCount;
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvUnInitializeWia(BYTE*) {
  CHRESULT trace("CKQwiaMiniDrv::drvUnInitializeWia", 0, nullptr, 0);
  // With two sessions open, the first call goes from 2 to 1 and closes nothing; the second reaches
  // 0 and closes the engines. A surplus call gives -1, which is set back to 0, and the steps below
  // then find null pointers.
  if (--m_lWiaInitCount < 0) m_lWiaInitCount = 0;
  if (m_lWiaInitCount == 0) {
    trace.Log().PrintfAt(0x40, "Freeing Vellux and KQScan classes");
    CloseImageEngine();
    if (m_pKQScan) {
      m_pKQScan->closeDriver(0);
      trace.Log().PrintfAt(0x40, "CKQScan::drvUnInitializeWia free m_pKQScan");
      delete m_pKQScan;
      m_pKQScan = nullptr;
    } else {
      trace.Log().PrintfAt(0x40, "CKQScan::drvUnInitializeWia NO m_pKQScan to free");
    }
    if (m_pFilterStream) m_pFilterStream->Release();
    m_pFilterStream = nullptr;
  }
  return S_OK;
}

// A failed start of the image engine fails the session: a session without
// one could never deliver an image.
HRESULT CKQwiaMiniDrv::OpenImageEngine() {
  auto* pVellux = new (std::nothrow) CVellux;
  if (!pVellux) return E_OUTOFMEMORY;
  // The engine's own error code is not passed on: a failed Initialize becomes E_FAIL, while a
  // failed Advise below keeps its code.
  if (FAILED(pVellux->Initialize())) {
    delete pVellux;
    return E_FAIL;
  }
  HRESULT hr = pVellux->Advise(this, &m_dwAdviseCookie);
  if (FAILED(hr)) {
    delete pVellux;
    return hr;
  }
  // Stored only after both steps worked, so a non-null m_pVellux is an initialised engine with a
  // valid cookie for CloseImageEngine.
  m_pVellux = pVellux;
  return S_OK;
}

void CKQwiaMiniDrv::CloseImageEngine() {
  if (!m_pVellux) return;
  // The callback link to this object is cut first, before the scan is ended and the engine
  // deleted.
  m_pVellux->Unadvise(m_dwAdviseCookie);
  m_pVellux->ScanEnd();
  delete m_pVellux;
  m_pVellux = nullptr;
  m_dwAdviseCookie = 0;
}

CKQwiaMiniDrv::~CKQwiaMiniDrv() {
  {
    // The inner block ends the trace's life before m_pLog is deleted below, as traces are written
    // through that log.
    CHRESULT trace("CKQwiaMiniDrv::Destructor", 0, nullptr, 0);
    CLog& log = trace.Log();
    // Taking the notification handle away stops the event thread, so this precedes freeing the
    // button tables and closing the events. Inside a destructor the virtual call resolves to this
    // class's own version.
    SetNotificationHandle(nullptr);
    delete[] m_pButtonEvents;
    m_pButtonEvents = nullptr;
    delete[] m_plButtonMasks;
    m_plButtonMasks = nullptr;
    CloseIfHandle(m_hShutdownEvent);
    CloseIfHandle(m_hScanCompleteEvent);
    log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: m_hScanCompleteEvent set to NULL");
    CloseIfHandle(m_hCancelEvent);
    CloseIfHandle(m_hEventThreadStop);
    if (m_pIStiDevControl) {
      log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: m_pIStiDevControl->Release");
      m_pIStiDevControl->Release();
      m_pIStiDevControl = nullptr;
    } else {
      log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: m_pIStiDevControl already null");
    }
    if (m_pRootItem) DeleteItemTree();
    // This array belongs to the COM task allocator, so delete must not be used on it.
    if (m_pFormats) CoTaskMemFree(m_pFormats);
    m_pFormats = nullptr;
    FreeCapabilities();
    // Still set when the object goes while a session is counted, or after an initialisation that
    // failed later on.
    if (m_pKQScan) {
      log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: Call m_pKQScan->closeDriver()");
      m_pKQScan->closeDriver(1);
      delete m_pKQScan;
      m_pKQScan = nullptr;
    } else {
      log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: m_pKQScan already null");
    }
    if (m_pIScanner) {
      CloseScannerSessionHeld();
      log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: deleted m_pIScanner");
    } else {
      log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor:  m_pIScanner already null");
    }
    CloseImageEngine();
    if (m_pFilterStream) m_pFilterStream->Release();
    m_pFilterStream = nullptr;
    log.PrintfAt(0x40, "CKQwiaMiniDrv::Destructor: About to delete the log");
  }
  delete m_pLog;
  m_pLog = nullptr;
  if (m_pLogSettings) ReleaseLogSettings();
  m_pLogSettings = nullptr;
  SysFreeString(m_bstrDeviceID);
  SysFreeString(m_bstrRootFullItemName);
}

void CKQwiaMiniDrv::CloseScannerSessionHeld() {
  DWORD dwErr = 0;
  if (!m_pIScanner) return;
  // The session is closed through the interface, so this must come before Release. An error in
  // dwErr is ignored and the teardown goes on.
  m_pIScanner->CloseScannerSession(m_dwSessionId, &dwErr);
  m_pIScanner->Release();
  m_pIScanner = nullptr;
  m_dwSessionId = 0;
}
