// What decides whether a trace line is written and where it goes: the
// module's shared settings from the registry, and the cross-process lock on a
// log file.
#pragma once

#include <atomic>

#include "tracelog/ILogSink.h"
#include "win/objidl.h"
#include "windows.h"

// Attribute word of a trace line: severity in the top four bits, category below.
constexpr DWORD LOG_INFO = 0x10000000;
constexpr DWORD LOG_WARNING = 0x20000000;
constexpr DWORD LOG_ERROR = 0x80000000;
constexpr DWORD LOG_POLLED = 0x00000001;
constexpr DWORD LOG_CALLS = 0x00000002;
constexpr DWORD LOG_LOCK = 0x00000004;
constexpr DWORD LOG_UNCATEGORISED = 0x00000008;
constexpr DWORD LOG_DUMP = 0x00000010;
constexpr DWORD LOG_PLAIN = 0x00000040;

constexpr DWORD LOGDEST_FILE = 0x1;
constexpr DWORD LOGDEST_DEBUGGER = 0x2;
constexpr DWORD LOGDEST_SINK = 0x4;

class CLogSettings {
 public:
  explicit CLogSettings(REFCLSID owner);
  virtual ~CLogSettings();
  CLogSettings(const CLogSettings&) = delete;
  CLogSettings& operator=(const CLogSettings&) = delete;

  BOOL IsEnabled(DWORD dwAttribute) const;
  BOOL IsLogging() const { return m_dwLogEnabled != 0 && m_dwLogDestination != 0; }
  DWORD GetDestination() const { return m_dwLogDestination; }
  BOOL GetLogFile(char* pszBuffer260) const;
  // The sink usable on the calling thread, with a reference, or null.
  ILogSink* GetSink() const;
  const char* GetOwnerKey() const { return m_szOwnerKey; }

  std::atomic<LONG> m_cRef{0};

 private:
  void ReadRegistry();
  void CreateSink();

  IGlobalInterfaceTable* m_pGIT = nullptr;
  char m_szOwnerKey[260] = {};
  DWORD m_dwLogEnabled = 0;
  DWORD m_dwLogLevel = 0x80000040;
  DWORD m_dwLogDestination = 0;
  DWORD m_dwSinkThread = 0;
  char m_szLogFile[260] = {};
  DWORD m_dwSinkCookie = 0;
  ILogSink* m_pSink = nullptr;
};

// The module's settings, made (and read from the registry) by the first call;
// every call counts a reference that ReleaseLogSettings gives back.
CLogSettings* GetLogSettings(REFCLSID owner);
void ReleaseLogSettings();

// The filter rule on its own, for the settings and their tests.
BOOL LogFilterAccepts(DWORD dwLogEnabled, DWORD dwLogLevel, DWORD dwLogDestination, DWORD dwAttribute);

// A named semaphore per log file, so processes append to one file in turn.
class CLockableResource {
 public:
  explicit CLockableResource(const char* pszPath);
  virtual ~CLockableResource();
  CLockableResource(const CLockableResource&) = delete;
  CLockableResource& operator=(const CLockableResource&) = delete;

  BOOL Lock(DWORD dwTimeout);
  BOOL Unlock();

 private:
  HANDLE m_hSemaphore = nullptr;
  DWORD m_dwOwnerProcess = 0;
};

// The semaphore's name for a log path: the path without '\' and ':'.
void LockNameForPath(const char* pszPath, char* pszName, size_t cchName);
