// The scan engine's trace writer and the trace object of every engine
// operation, and the line naming the module the engine runs in.
#pragma once

#include <string>

#include "tracelog/Log.h"

// A CLog of the null class identifier's settings.
class CZarnLog : public CLog {
 public:
  CZarnLog() = default;
  ~CZarnLog() override = default;
};

// Traces one engine operation: the entry line when made; the exit line with
// the running result, the operation's ZARN_E_ result and the elapsed time
// when destroyed.
class CZarnHRESULT {
 public:
  CZarnHRESULT(const char* pszFunction, const HRESULT* phrResult, DWORD dwTraceClass = 0);
  virtual ~CZarnHRESULT();
  CZarnHRESULT(const CZarnHRESULT&) = delete;
  CZarnHRESULT& operator=(const CZarnHRESULT&) = delete;

  void SetResult(HRESULT hr) { m_hr = hr; }
  HRESULT GetResult() const { return m_hr; }
  bool Succeeded() const { return m_hr >= 0; }
  CLog& Log() { return m_Log; }

 private:
  HRESULT m_hr = S_OK;
  const char* m_pszFunction;
  DWORD m_dwStart;
  const HRESULT* m_phrResult;
  DWORD m_dwTraceClass;
  CZarnLog m_Log;
};

// "Module: <path>, Version: a.b.c.d" for the module holding the engine's code.
std::string LogModuleInfo();
// That text as one trace line at the attribute.
void LogModuleVersion(CLog* pLog, DWORD dwAttribute);
