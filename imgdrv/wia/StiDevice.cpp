// The still-image face of the driver besides its start-up and its events:
// capabilities, diagnostics, errors, and the operations this scanner has no
// use for.
#include <cstring>

#include "MiniDrv.h"

// Answers the still-image service's routine queries with fixed values, without touching the
// scanner or any member. Each query checks its out pointer first and gives E_INVALIDARG for null;
// otherwise it fills the caller's record and returns the result held by its local trace object.
// The remaining entries refuse with E_NOTIMPL, so a caller can't take them for done.
HRESULT CKQwiaMiniDrv::GetCapabilities(PSTI_USD_CAPS pDevCaps) {
  CHRESULT trace("STI:CKQwiaMiniDrv::GetCapabilities", 0, nullptr, 0);
  if (!pDevCaps) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  pDevCaps->dwVersion = STI_VERSION_REAL;
  pDevCaps->dwGenericCaps = STI_GENCAP_NOTIFICATIONS | STI_GENCAP_WIA;
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::Diagnostic(LPSTI_DIAG pBuffer) {
  CHRESULT trace("STI:CKQwiaMiniDrv::Diagnostic", 0, nullptr, 0);
  if (!pBuffer) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  // Clears the whole record, the caller's own inputs included, so no stale error information can
  // be read back as a finding.
  std::memset(pBuffer, 0, sizeof(*pBuffer));
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::GetLastError(LPDWORD pdwLastDeviceError) {
  CHRESULT trace("STI:CKQwiaMiniDrv::GetLastError", 0, nullptr, 0);
  if (!pdwLastDeviceError) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  *pdwLastDeviceError = 0;
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::GetLastErrorInfo(STI_ERROR_INFO* pLastErrorInfo) {
  CHRESULT trace("STI:CKQwiaMiniDrv::GetLastErrorInfo", 0, nullptr, 0);
  if (!pLastErrorInfo) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  pLastErrorInfo->dwGenericError = 0;
  // A terminator in the first character makes the text empty; the characters after it keep what
  // they held.
  pLastErrorInfo->szExtendedErrorText[0] = 0;
  return trace.GetResult();
}

// Not used by this scanner: the service never needs them.
HRESULT CKQwiaMiniDrv::DeviceReset() { return E_NOTIMPL; }
HRESULT CKQwiaMiniDrv::Escape(STI_RAW_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) { return E_NOTIMPL; }
// PollButtons takes and frees the scanner's lock for itself and doesn't rely on this pair.
HRESULT CKQwiaMiniDrv::LockDevice() { return E_NOTIMPL; }
HRESULT CKQwiaMiniDrv::UnLockDevice() { return E_NOTIMPL; }
HRESULT CKQwiaMiniDrv::RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) { return E_NOTIMPL; }
HRESULT CKQwiaMiniDrv::RawWriteData(LPVOID, DWORD, LPOVERLAPPED) { return E_NOTIMPL; }
HRESULT CKQwiaMiniDrv::RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) { return E_NOTIMPL; }
HRESULT CKQwiaMiniDrv::RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) { return E_NOTIMPL; }
