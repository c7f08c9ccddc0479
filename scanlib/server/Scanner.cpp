/*
 * Runs the steps common to the scanner's session methods and carries single commands to the
 * device. A method makes a CScannerCall, whose Begin checks the pointers, takes the object's lock,
 * finds the session and tests the session's lock. Send then builds m_Cmd and dispatches it, by
 * default leaving the answer in m_Status, which BusyWait and Succeeded read. The two log methods
 * at the end need no session.
 */
#include "Scanner.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "NuvaroError.h"

// A null pointer gives E_POINTER and no error code is written, even when pdwErrorCode itself is
// valid.
bool CScannerCall::Begin(bool bPointersSet, bool bNeedLock, bool bSerialise) {
  if (!m_pdwErrorCode || !bPointersSet) {
    m_Trace.SetResult(E_POINTER);
    return false;
  }
  *m_pdwErrorCode = TERR_NONE;
  // Taken before the lookup and kept after a failure too, until the CScannerCall is destroyed.
  if (bSerialise) Serialise();
  m_pSession = CSessionRegistry::Instance().FindSessionById(m_hSession);
  if (!m_pSession || m_pSession->m_dwMagic != kSessionMagic) {
    SetFailed(TERR_INVALID_SESSION);
    return false;
  }
  if (bNeedLock && !m_pSession->m_Lock.IsUsableByCaller()) {
    SetFailed(TERR_SCANNER_NOT_LOCKED);
    return false;
  }
  return true;
}

void CScannerCall::Serialise() {
  if (!m_Guard.owns_lock()) m_Guard = std::unique_lock(m_Scanner.m_CallLock);
}

CScanner::CScanner() {
  m_pLogSettings = GetLogSettings(CLSID_SCANLIB);
  m_pLog = std::make_unique<CLog>();
  m_pLog->WriteLineAt(2, "scanlib::Constructor");
  m_strModel = "5130";
}

CScanner::~CScanner() {
  m_pLog->WriteLineAt(2, "scanlib::Destructor");
  // The log goes first, while the settings taken in the constructor are still held.
  m_pLog.reset();
  ReleaseLogSettings();
}

void CScanner::BuildDeviceCommand(BYTE byOP, BYTE byCode, WORD wQualifier, DWORD dwDataLength) {
  m_Cmd.dwSignature = zsc::kCommandSignature;
  m_Cmd.byOP = byOP;
  m_Cmd.byReserved1 = 0;
  m_Cmd.byDTC = byCode;
  m_Cmd.byReserved2 = 0;
  m_Cmd.wDTQ = wQualifier;
  m_Cmd.byReserved3 = 0;
  m_Cmd.byReserved4 = 0;
  m_Cmd.dwDataLength = dwDataLength;
}

void CScanner::TraceDevice(const char* pszFormat, ...) {
  // Skips the formatting when the attribute is off; longer lines are cut at 1023 characters.
  if (!m_pLog->IsEnabled(0x10000040)) return;
  char szLine[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(szLine, sizeof(szLine), pszFormat, args);
  va_end(args);
  m_pLog->WriteLineAt(0x10000040, szLine);
}

DWORD CScanner::MapDeviceError(DWORD dwHostError) {
  bool bKnown = false;
  DWORD dwCode = MapHostError(dwHostError, &bKnown);
  if (!bKnown) TraceDevice("## ZSC : dwZSCLastErr = 0x%.4X ", dwHostError);
  return dwCode;
}

BOOL CScanner::Send(CSession& session, BYTE byOP, BYTE byCode, WORD wQualifier, DWORD dwLength, const void* pIn,
                    void* pOut, DEVICE_REPLY* pReply) {
  DEVICE_REPLY& reply = pReply ? *pReply : m_Status;
  // Cleared first so that no host error of an earlier command survives a dispatch that writes
  // nothing.
  reply = {};
  BuildDeviceCommand(byOP, byCode, wQualifier, dwLength);
  m_bLastOk = session.m_Device.Dispatch(m_Cmd, pIn, pOut, &reply);
  return m_bLastOk;
}

// Sends up to 200 inquiries with 500 ms between them, about 100 seconds of sleeping. The host
// error is tested before bOk, so a failed dispatch that carries one gives kHostError.
CScanner::BusyResult CScanner::BusyWait(CScannerCall& call, bool bTraceDetails) {
  for (int i = 0; i < 200; ++i) {
    TraceDevice("## ZSC : ==> IqyDeviceStatus <%d>", i);
    BOOL bOk = Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr);
    if (m_Status.dwHostError != 0) {
      if (bTraceDetails) TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
      call.SetResult(E_FAIL);
      return BusyResult::kHostError;
    }
    if (!bOk) {
      call.SetResult(E_FAIL);
      return BusyResult::kFailed;
    }
    if (m_Status.byBusy == 0) return BusyResult::kIdle;
    if (bTraceDetails) TraceDevice("## ZSC : byFWInfo = 0x%.2X ", m_Status.byBusy);
    Sleep(500);
  }
  return BusyResult::kIdle;
}

bool CScanner::Succeeded(BOOL bOk) {
  // Reads m_Status, so the command must have been sent without a reply record of its own.
  if (m_Status.dwHostError) TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
  if (bOk && !m_Status.dwHostError) return true;
  TraceDevice("## ZSC : @@ FALSE @@ ");
  return false;
}

HRESULT CScanner::CheckOnly(const char* pszName, DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, pszName, hSession, pdwErrorCode, 0);
  // The return value can be ignored, as Result() holds the answer either way.
  call.Begin(true, true);
  return call.Result();
}

HRESULT CScanner::LogString(DWORD dwFunctionAttribute, LPCWSTR pszString) {
  if (!pszString) return S_OK;
  // A length of -1 counts the terminator, so even an empty string gives 1 and 0 means failure.
  int cb = WideCharToMultiByte(CP_ACP, 0, pszString, -1, nullptr, 0, nullptr, nullptr);
  if (cb <= 0) return S_OK;
  std::vector<char> text(static_cast<size_t>(cb));
  if (WideCharToMultiByte(CP_ACP, 0, pszString, -1, text.data(), cb, nullptr, nullptr) <= 0) return S_OK;
  m_pLog->WriteLineAt(dwFunctionAttribute, text.data());
  return S_OK;
}

HRESULT CScanner::IsEnabled(DWORD dwFunctionAttribute, BYTE* pbyEnabled) {
  if (!pbyEnabled) return E_POINTER;
  *pbyEnabled = m_pLogSettings && m_pLogSettings->IsEnabled(dwFunctionAttribute) ? 1 : 0;
  return S_OK;
}
