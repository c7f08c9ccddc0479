// Opening, closing and locking sessions.
#include <vector>

#include "NuvaroError.h"
#include "Scanner.h"

// Counts an open of the named session and returns its id. Only the open that brings the count to 1
// connects the device; later ones just share the record. *phSession stays 0 until success, and
// each failure after the acquire closes the session again to take its count back.
HRESULT CScanner::OpenScannerSession(LPCWSTR pszDevName, DWORD, DWORD* phSession, DWORD* pdwErrorCode) {
  CHRESULT trace("scanlib::OpenScannerSession", 0, pdwErrorCode, 0);
  if (!pszDevName || !phSession || !pdwErrorCode) {
    trace.SetResult(E_POINTER);
    return E_POINTER;
  }
  *pdwErrorCode = TERR_NONE;
  *phSession = 0;
  auto fail = [&](DWORD dwCode) {
    *pdwErrorCode = dwCode;
    trace.SetResult(E_FAIL);
    return E_FAIL;
  };

  // The record keeps 259 characters: a longer name would key a session that
  // no later open of the same name could find.
  char szDevice[MAX_PATH] = {};
  if (pszDevName[0] && WideCharToMultiByte(CP_ACP, 0, pszDevName, -1, szDevice, MAX_PATH, nullptr, nullptr) <= 0)
    return fail(TERR_INVALID_PARAMETER);
  const bool bDevice = szDevice[0] != '\0';
  // An empty name keys the session by the model string; such a session gets an id but connects no
  // device.
  const char* pszSession = bDevice ? szDevice : m_strModel.c_str();

  LONG lRefCount = 0;
  CSessionRef pSession = CSessionRegistry::Instance().AcquireSession(pszSession, &lRefCount);
  const DWORD dwId = pSession->m_dwSessionId;
  m_pLog->Printf("Session ID is 0x%lx", static_cast<unsigned long>(dwId));
  if (lRefCount == 1) {
    DWORD dwIgnored = 0;
    // The failure paths below never call Unlock: their close brings the count to 0, where
    // ReleaseSession gives the lock back.
    if (!pSession->m_Lock.Lock(CScannerLock::kThread, 5000)) {
      CloseScannerSession(dwId, &dwIgnored);
      return fail(TERR_SCANNER_LOCK_FAILED);
    }
    if (bDevice) {
      HANDLE hDevice = CreateFileA(szDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
      if (hDevice == INVALID_HANDLE_VALUE) {
        CloseScannerSession(dwId, &dwIgnored);
        return fail(TERR_SCANNER_NOT_FOUND);
      }
      std::unique_lock self(m_CallLock);
      TraceDevice("## ZSC : ==> CmdInitializeDriver ");
      BOOL bOk = Send(*pSession, zsc::ZOP_COMMAND, 1, 0, 0, nullptr, nullptr);
      if (bOk) {
        TraceDevice("## ZSC : ==> SendScannerHandle ");
        TraceDevice("## ZSC : hDevice = 0x%.8X ", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(hDevice)));
        // The handle is sent by address, as the data of the write, and only after the initialize
        // command succeeded.
        bOk = Send(*pSession, zsc::ZOP_WRITE, 2, 0, 0, &hDevice, nullptr);
      }
      if (!bOk) {
        TraceDevice("## ZSC : @@ FALSE @@ ");
        // Closing the session leads to EndSession, which takes m_CallLock itself, so it must be
        // released first.
        self.unlock();
        // The handle is not the session's yet: close it here, not leak it.
        CloseHandle(hDevice);
        CloseScannerSession(dwId, &dwIgnored);
        return fail(TERR_SCANNER_NOT_FOUND);
      }
      // Gamma data still pending from earlier use is not carried over to the newly connected
      // device.
      m_pPendingGamma.reset();
      m_dwPendingGammaSize = 0;
      // From here the session owns the handle, and EndSession closes it.
      pSession->m_State.hDevice = hDevice;
    }
    pSession->m_Lock.Unlock();
  }
  *phSession = dwId;
  return S_OK;
}

// Closes the device handle, if there is one, and then sends the terminate command. The handle is
// gone and cleared even when the command fails; FALSE reports the command alone.
BOOL CScanner::EndSession(CSession& session) {
  HANDLE hDevice = session.m_State.hDevice;
  if (hDevice && hDevice != INVALID_HANDLE_VALUE) CloseHandle(hDevice);
  session.m_State.hDevice = nullptr;
  std::unique_lock self(m_CallLock);
  TraceDevice("## ZSC : ==> CmdTerminateDriver ");
  if (Send(session, zsc::ZOP_COMMAND, 29, 0, 0, nullptr, nullptr)) return TRUE;
  TraceDevice("## ZSC : @@ FALSE @@ ");
  return FALSE;
}

// Counts one close. While other opens remain it just returns S_OK; the last one takes the record
// out of the registry and ends the session.
HRESULT CScanner::CloseScannerSession(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::CloseScannerSession", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, false, false)) return call.Result();
  // This reference keeps the record usable for EndSession after the registry has dropped its own
  // two.
  CSessionRef pSession = call.SessionRef();
  LONG lRemaining = 0;
  if (!CSessionRegistry::Instance().ReleaseSession(pSession, &lRemaining))
    return call.Fail(TERR_INVALID_SESSION);
  if (lRemaining > 0) return S_OK;
  // The record left both maps; it goes with the last reference, whatever the
  // terminate command answers.
  if (!EndSession(*pSession)) return call.Fail(TERR_SCANNER_NOT_FOUND);
  return S_OK;
}

// Takes the lock of the session record, so all scanner objects that opened the same name in this
// process compete for the same lock.
HRESULT CScanner::LockScanner(DWORD hSession, WORD wLockType, DWORD dwTimeout, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::LockScanner", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, false, false)) return call.Result();
  if (!call.Session().m_Lock.Lock(wLockType, dwTimeout)) return call.Fail(TERR_SCANNER_LOCK_FAILED);
  return S_OK;
}

// Gives back a lock taken by LockScanner; a refused unlock is reported as not locked.
HRESULT CScanner::UnlockScanner(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::UnlockScanner", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, false, false)) return call.Result();
  if (!call.Session().m_Lock.Unlock()) return call.Fail(TERR_SCANNER_NOT_LOCKED);
  return S_OK;
}
