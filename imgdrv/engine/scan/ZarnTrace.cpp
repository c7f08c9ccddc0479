/*
 * Writes an entry line and an exit line around an operation, indented by a shared trace depth that
 * the constructor raises and the destructor lowers. The exit line is built from results read at
 * destruction, so it shows how the operation ended. The module line is assembled from the file
 * path and the version resource, and stays shorter when a step fails.
 */
#include "scan/ZarnTrace.h"

#include <cstdio>
#include <cstring>

#include "scan/ZarnError.h"
#include "windows.h"

LONG TraceDepthIncrement();
LONG TraceDepthDecrement();


// Only the pointers are kept: the function name and the result variable must outlive this object,
// so the result has to be declared before it.
CZarnHRESULT::CZarnHRESULT(const char* pszFunction, const HRESULT* phrResult, DWORD dwTraceClass)
    : m_pszFunction(pszFunction), m_dwStart(GetTickCount()), m_phrResult(phrResult), m_dwTraceClass(dwTraceClass) {
  LONG depth = TraceDepth();
  if (CLogEntry* e = m_Log.NewEntryAt(m_dwTraceClass | 0x10000002)) {
    AppendIndent(e->text, depth);
    e->text += "+++";
    e->text += m_pszFunction;
    e->text += " : ";
    AppendAscTime(e->text);
    e->text += '\n';
    e->text += '\0';
    m_Log.Commit(e, FALSE);
  }
  // Done even when the entry line was not written, because the destructor lowers the depth in
  // either case.
  TraceDepthIncrement();
}

CZarnHRESULT::~CZarnHRESULT() {
  LONG depth = TraceDepthDecrement();
  // The two results are judged differently: m_hr fails only when negative, but any nonzero
  // operation result counts, so ZARN_S_WAITING (0x00040001) also selects the failure attribute.
  bool failed = m_hr < 0 || (m_phrResult && *m_phrResult != 0);
  DWORD attribute = m_dwTraceClass | (failed ? 0x80000002 : 0x10000002);
  if (!m_Log.IsEnabled(attribute)) return;
  DWORD elapsed = GetTickCount() - m_dwStart;
  CLogEntry* e = m_Log.NewEntryAt(attribute);
  if (!e) return;
  std::string& s = e->text;
  AppendIndent(s, depth);
  s += "---";
  s += m_pszFunction;
  s += " : ";
  if (m_hr != 0) s += " ERROR:";
  char buf[160];
  snprintf(buf, sizeof(buf), " Returned 0x%x", static_cast<DWORD>(m_hr));
  s += buf;
  if (m_phrResult) {
    snprintf(buf, sizeof(buf), ", ZarnError=%s (%x)", ZarnErrorName(*m_phrResult), static_cast<DWORD>(*m_phrResult));
    s += buf;
  }
  snprintf(buf, sizeof(buf), ": Elapsed Time = %u MS", elapsed);
  s += buf;
  s += "\n\n";
  s += '\0';
  m_Log.Commit(e, FALSE);
}

std::string LogModuleInfo() {
  HMODULE hKernel = LoadLibraryA("kernel32.dll");
  using GetModuleHandleExAFn = BOOL (*)(DWORD, LPCSTR, HMODULE*);
  auto pfn = hKernel ? reinterpret_cast<GetModuleHandleExAFn>(GetProcAddress(hKernel, "GetModuleHandleExA")) : nullptr;
  if (!pfn) return "Module information not available";
  HMODULE hModule = nullptr;
  // With the address flag the second argument is an address inside the module, not a name. The
  // unchanged count means hModule needs no release.
  if (!pfn(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
           reinterpret_cast<LPCSTR>(&LogModuleInfo), &hModule)) {
    return "Cannot load module";
  }
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(hModule, path, MAX_PATH);
  std::string text = "Module: ";
  text += path;
  text += ", Version: ";
  HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(1), RT_VERSION);
  HGLOBAL hData = hInfo ? LoadResource(hModule, hInfo) : nullptr;
  const void* pBlock = hData ? LockResource(hData) : nullptr;
  DWORD cbBlock = hInfo ? SizeofResource(hModule, hInfo) : 0;
  // The block's own length must lie inside the resource before it is walked.
  if (!pBlock || cbBlock < 6 || *static_cast<const WORD*>(pBlock) > cbBlock) return text;
  LPVOID pValue = nullptr;
  UINT cbValue = 0;
  if (!VerQueryValueA(pBlock, "\\", &pValue, &cbValue) || cbValue < sizeof(VS_FIXEDFILEINFO)) return text;
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, pValue, sizeof(fixed));  // resource bytes need not be aligned
  if (fixed.dwSignature != VS_FFI_SIGNATURE) return text;
  char version[64];
  // Each DWORD holds two 16-bit parts, high part first: 0x00020005 prints as 2.5.
  snprintf(version, sizeof(version), "%d.%d.%d.%d", static_cast<int>(fixed.dwFileVersionMS >> 16),
           static_cast<int>(fixed.dwFileVersionMS & 0xFFFF), static_cast<int>(fixed.dwFileVersionLS >> 16),
           static_cast<int>(fixed.dwFileVersionLS & 0xFFFF));
  text += version;
  return text;
}

void LogModuleVersion(CLog* pLog, DWORD dwAttribute) {
  if (!pLog) return;
  LONG depth = TraceDepth();
  CLogEntry* e = pLog->NewEntryAt(dwAttribute);
  if (!e) return;
  AppendIndent(e->text, depth);
  e->text += LogModuleInfo();
  e->text += '\n';
  e->text += '\0';
  pLog->Commit(e, FALSE);
}
