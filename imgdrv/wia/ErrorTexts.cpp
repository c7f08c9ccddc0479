// The device errors: the error-name trace line, the device error and the
// texts the service shows for them.
#include <cstring>

#include "MiniDrv.h"
#include "scan/ZarnError.h"
#include "win/strings.h"

namespace {

// The platform's own failures the driver names; the scan engine's codes
// come with their texts from its table.
constexpr struct {
  HRESULT hr;
  const char* pszName;
  const char* pszText;
} kCommonErrors[] = {
    {E_POINTER, "E_POINTER", "Error: invalid pointer passed to function call"},
    {E_FAIL, "E_FAIL", "Error: function call failed"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Error: failed to allocate memory"},
    {E_INVALIDARG, "E_INVALIDARG", "Error: invalid argument passed to function call"},
};

// The cast to ULONG matters because an HRESULT is signed and failure codes are negative. Both ends
// belong to the range: 0x80040015 passes, 0x80040016 does not. ZarnErrorName and ZarnErrorMessage
// are called here for codes inside it only.
bool IsNamedEngineCode(HRESULT hr) {
  const auto u = static_cast<ULONG>(hr);
  return u >= 0x80040001u && u <= 0x80040015u;
}

void TraceErrorName(CLog& log, HRESULT hr) {
  if (hr == S_OK) {
    log.PrintfAt(0x40, "No Error:");
    return;
  }
  for (const auto& e : kCommonErrors) {
    if (e.hr == hr) {
      log.PrintfAt(0x40, "ERROR: %s", e.pszName);
      return;
    }
  }
  // Tested ahead of the range, so this code is logged with its hex value wherever it lies.
  if (hr == ZARN_E_UNKNOWN) {
    log.PrintfAt(0x40, "ERROR: ZARN_E_UNKNOWN, 0x%x", static_cast<unsigned>(hr));
  } else if (IsNamedEngineCode(hr)) {
    log.PrintfAt(0x40, "ERROR: %s", ZarnErrorName(hr));
  } else {
    log.PrintfAt(0x40, "ERROR: UNKNOWN 0x%x", static_cast<unsigned>(hr));
  }
}

// Looks in the platform table first, then in the engine's. Null means that there is no text for
// the code, which the caller must handle.
const char* ErrorText(HRESULT hr) {
  for (const auto& e : kCommonErrors)
    if (e.hr == hr) return e.pszText;
  return IsNamedEngineCode(hr) ? ZarnErrorMessage(hr) : nullptr;
}

}  // namespace

// Failures pass through unchanged, while success codes other than S_OK, such as S_FALSE, are
// folded into S_OK.
HRESULT CKQwiaMiniDrv::MapErrorStr(HRESULT hr, LONG* plDevErrVal) {
  if (m_pLog) TraceErrorName(*m_pLog, hr);
  const HRESULT result = FAILED(hr) ? hr : S_OK;
  if (plDevErrVal) *plDevErrVal = result;
  return result;
}

HRESULT CKQwiaMiniDrv::MapErrorStr(HRESULT hr, LPOLESTR* ppszText) {
  if (m_pLog) TraceErrorName(*m_pLog, hr);
  if (hr == S_OK || !ppszText) return S_OK;
  *ppszText = nullptr;
  // A code without a text is no failure: the caller gets S_OK and a null string.
  const char* pszText = ErrorText(hr);
  if (!pszText) return S_OK;
  // The count includes the terminator, which the length of -1 below makes the conversion write
  // too. One wide character per source byte is enough room. The block comes from CoTaskMemAlloc
  // because the receiver releases it with CoTaskMemFree.
  const size_t cch = std::strlen(pszText) + 1;
  auto* psz = static_cast<LPOLESTR>(CoTaskMemAlloc(cch * sizeof(OLECHAR)));
  if (!psz) return E_OUTOFMEMORY;
  MultiByteToWideChar(CP_ACP, 0, pszText, -1, psz, static_cast<int>(cch));
  *ppszText = psz;
  return S_OK;
}

HRESULT CKQwiaMiniDrv::drvGetDeviceErrorStr(LONG, LONG lDevErrVal, LPOLESTR* ppszDevErrStr, LONG* plDevErr) {
  CHRESULT trace("CKQwiaMiniDrv::drvGetDeviceErrorStr", 0, nullptr, 0);
  if (plDevErr) *plDevErr = 0;
  MapErrorStr(static_cast<HRESULT>(lDevErrVal), ppszDevErrStr);
  return trace.GetResult();
}
