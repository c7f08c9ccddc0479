#include "tracelog/LogSettings.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "win/registry.h"

namespace {

// One instance per module: these have internal linkage, and the library is
// built with hidden symbols, so `scanlib` and `imgdrv` each keep their own.
// Every traced call takes and gives back the settings, so the guard is a
// plain spin flag: uncontended it costs one atomic exchange.
class SpinGuard {
 public:
  SpinGuard() {
    while (g_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SpinGuard() { g_flag.clear(std::memory_order_release); }

 private:
  static inline std::atomic_flag g_flag = ATOMIC_FLAG_INIT;
};
CLogSettings* g_pSettings = nullptr;

DWORD ReadDword(HKEY key, const char* name, DWORD fallback) {
  DWORD value = 0, type = 0, size = sizeof(value);
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof(value)) {
    return fallback;
  }
  return value;
}

}  // namespace

BOOL LogFilterAccepts(DWORD dwLogEnabled, DWORD dwLogLevel, DWORD dwLogDestination, DWORD a) {
  if (dwLogEnabled == 0 || dwLogDestination == 0) return FALSE;
  if ((a & 0xF0000000) == 0) a |= LOG_INFO;
  if ((a & 0x0FFFFFFF) == 0) a |= LOG_UNCATEGORISED;
  if (dwLogLevel == 0) return FALSE;
  DWORD m = dwLogLevel & a;
  if (m & LOG_ERROR) return TRUE;
  return (m & ~LOG_ERROR) == a;
}

CLogSettings::CLogSettings(REFCLSID owner) {
  OLECHAR wide[39] = {};
  StringFromGUID2(owner, wide, 39);
  WideCharToMultiByte(CP_ACP, 0, wide, -1, m_szOwnerKey, sizeof(m_szOwnerKey), nullptr, nullptr);
  ReadRegistry();
  if (m_dwLogDestination & LOGDEST_SINK) CreateSink();
}

CLogSettings::~CLogSettings() {
  if (m_pGIT) {
    if (m_dwSinkCookie) m_pGIT->RevokeInterfaceFromGlobal(m_dwSinkCookie);
    m_pGIT->Release();
  }
  if (m_pSink) m_pSink->Release();
}

void CLogSettings::ReadRegistry() {
  char path[400];
  snprintf(path, sizeof(path), "Software\\Orvane\\Lumora\\Nuvaro\\%s", m_szOwnerKey);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  m_dwLogEnabled = ReadDword(key, "LogEnabled", m_dwLogEnabled);
  m_dwLogLevel = ReadDword(key, "LogLevel", m_dwLogLevel);
  m_dwLogDestination = ReadDword(key, "LogDestination", m_dwLogDestination);
  char file[260] = {};
  DWORD type = 0, size = sizeof(file) - 1;  // keep room for a NUL the value may lack
  if (RegQueryValueExA(key, "LogFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    file[size < sizeof(file) ? size : sizeof(file) - 1] = '\0';
    std::memcpy(m_szLogFile, file, sizeof(m_szLogFile));
  }
  RegCloseKey(key);
}

void CLogSettings::CreateSink() {
  m_dwSinkThread = GetCurrentThreadId();
  if (FAILED(CoCreateInstance(CLSID_LogSink, nullptr, CLSCTX_ALL, IID_ILogSink, reinterpret_cast<void**>(&m_pSink)))) {
    m_pSink = nullptr;
    return;
  }
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                              reinterpret_cast<void**>(&m_pGIT)))) {
    m_pGIT = nullptr;
    return;
  }
  if (FAILED(m_pGIT->RegisterInterfaceInGlobal(m_pSink, IID_ILogSink, &m_dwSinkCookie))) m_dwSinkCookie = 0;
}

BOOL CLogSettings::IsEnabled(DWORD dwAttribute) const {
  return LogFilterAccepts(m_dwLogEnabled, m_dwLogLevel, m_dwLogDestination, dwAttribute);
}

BOOL CLogSettings::GetLogFile(char* pszBuffer260) const {
  std::memcpy(pszBuffer260, m_szLogFile, sizeof(m_szLogFile));
  return m_szLogFile[0] != '\0';
}

ILogSink* CLogSettings::GetSink() const {
  if (GetCurrentThreadId() != m_dwSinkThread && m_dwSinkCookie && m_pGIT) {
    ILogSink* sink = nullptr;
    if (FAILED(m_pGIT->GetInterfaceFromGlobal(m_dwSinkCookie, IID_ILogSink, reinterpret_cast<void**>(&sink)))) {
      return nullptr;
    }
    return sink;
  }
  if (m_pSink) m_pSink->AddRef();
  return m_pSink;
}

CLogSettings* GetLogSettings(REFCLSID owner) {
  {
    SpinGuard guard;
    if (g_pSettings) {
      g_pSettings->m_cRef.fetch_add(1, std::memory_order_relaxed);
      return g_pSettings;
    }
  }
  // Made outside the guard (it reads the registry and may create the sink);
  // of two threads racing here the first to publish wins.
  auto* made = new CLogSettings(owner);
  CLogSettings* doomed = nullptr;
  CLogSettings* result;
  {
    SpinGuard guard;
    if (g_pSettings) {
      doomed = made;
    } else {
      g_pSettings = made;
    }
    result = g_pSettings;
    result->m_cRef.fetch_add(1, std::memory_order_relaxed);
  }
  delete doomed;
  return result;
}

void ReleaseLogSettings() {
  CLogSettings* doomed = nullptr;
  {
    SpinGuard guard;
    if (!g_pSettings) return;
    if (--g_pSettings->m_cRef == 0) {
      doomed = g_pSettings;
      g_pSettings = nullptr;
    }
  }
  delete doomed;  // outside the lock: releasing the sink may trace
}
