// The trace writer: entries built as text and committed to the destinations
// the settings chose, and the scope object that traces one call.
#pragma once

#include <cstdarg>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "tracelog/LogSettings.h"

// One entry: its lines followed by the NUL that travels with it.
struct CLogEntry {
  std::string text;
};

class CLog {
 public:
  CLog();
  virtual ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  virtual CLogEntry* NewEntryAt(DWORD dwAttribute);
  virtual CLogEntry* NewEntry() { return NewEntryAt(0x10000040); }
  virtual void Commit(CLogEntry* pEntry, BOOL bKeep);

  void WriteLine(const char* pszText) { WriteLineAt(0x10000040, pszText); }
  void WriteLineAt(DWORD dwAttribute, const char* pszText);
  void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void PrintfAt(DWORD dwAttribute, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
  void VPrintfAt(DWORD dwAttribute, const char* pszFormat, va_list args);

  BOOL IsEnabled(DWORD dwAttribute) const { return m_pSettings && m_pSettings->IsEnabled(dwAttribute); }
  const char* GetLogPath() const { return m_szLogPath; }

  static constexpr size_t kFormatBufferSize = 16384;

 private:
  void WriteBanner(CLogEntry* pEntry);
  void CommitToFile(const CLogEntry& entry);

  CLogSettings* m_pSettings = nullptr;
  DWORD m_dwDestination = 0;
  std::mutex m_listLock;  // several threads may write through one CLog
  std::unique_ptr<std::list<CLogEntry*>> m_pOpenEntries;
  ILogSink* m_pSink = nullptr;
  char m_szLogPath[MAX_PATH];  // set when logging is on
  std::mutex m_formatLock;  // the format buffer is shared by the threads using this CLog
  std::unique_ptr<char[]> m_pFormatBuffer;  // made by the first formatted line
};

// The nesting depth of traced calls, one counter for all threads of the module.
LONG TraceDepth();
// Adds d times five spaces to s.
void AppendIndent(std::string& s, LONG depth);
// Adds the local time in the asctime form, without its line feed.
void AppendAscTime(std::string& s);

// Traces one call: the entry line when made, the exit line with the result,
// the error code's name and the elapsed time when destroyed.
class CHRESULT {
 public:
  CHRESULT(const char* pszFunction, DWORD dwSessionId, DWORD* pdwErrorCode, DWORD dwTraceClass);
  virtual ~CHRESULT();
  CHRESULT(const CHRESULT&) = delete;
  CHRESULT& operator=(const CHRESULT&) = delete;

  virtual void TraceEnterArgs(const char* pszArgs);
  virtual void TraceEnter();
  virtual void TraceLeave();

  void SetResult(HRESULT hr) { m_hr = hr; }
  HRESULT GetResult() const { return m_hr; }
  CLog& Log() { return m_Log; }

 private:
  void WriteEnter(const char* pszArgs);

  HRESULT m_hr = S_OK;
  const char* m_pszFunction;
  DWORD m_dwStart;
  DWORD m_dwSessionId;
  DWORD* m_pdwErrorCode;
  DWORD m_dwTraceClass;
  CLog m_Log;
};
