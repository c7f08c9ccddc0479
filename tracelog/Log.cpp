#include "tracelog/Log.h"

#include <cstdio>
#include <cstring>

#include "win/crt.h"

namespace {

// Every lock wait on the log file is bounded: a holder that hangs must not
// hang every traced call of every process.
constexpr DWORD kFileLockTimeoutMs = 5000;

}  // namespace

CLog::CLog() {
  m_szLogPath[0] = '\0';
  m_pSettings = GetLogSettings(GUID_NULL);
  m_dwDestination = m_pSettings->GetDestination();
  if (!m_pSettings->IsLogging()) return;
  if (!m_pSettings->GetLogFile(m_szLogPath)) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof(temp), temp);
    snprintf(m_szLogPath, sizeof(m_szLogPath), "%snuvaro.log", temp);
  }
  if (m_dwDestination & LOGDEST_SINK) m_pSink = m_pSettings->GetSink();
}

CLog::~CLog() {
  std::unique_ptr<std::list<CLogEntry*>> open;
  {
    std::lock_guard guard(m_listLock);
    open = std::move(m_pOpenEntries);
  }
  if (open) {
    for (CLogEntry* e : *open) Commit(e, TRUE);
  }
  if (m_pSink) m_pSink->Release();
  ReleaseLogSettings();
}

CLogEntry* CLog::NewEntryAt(DWORD dwAttribute) {
  if (!IsEnabled(dwAttribute)) return nullptr;
  auto* e = new CLogEntry;
  {
    std::lock_guard guard(m_listLock);
    if (!m_pOpenEntries) m_pOpenEntries = std::make_unique<std::list<CLogEntry*>>();
    m_pOpenEntries->push_back(e);
  }
  WriteBanner(e);
  return e;
}

void CLog::Commit(CLogEntry* pEntry, BOOL bKeep) {
  if (!pEntry) return;
  if (!bKeep) {
    std::lock_guard guard(m_listLock);
    if (m_pOpenEntries) m_pOpenEntries->remove(pEntry);
  }
  const std::string& text = pEntry->text;  // ends with the entry's NUL
  if (m_dwDestination & LOGDEST_FILE) CommitToFile(*pEntry);
  if (m_dwDestination & LOGDEST_DEBUGGER) OutputDebugStringA(text.c_str());
  if ((m_dwDestination & LOGDEST_SINK) && m_pSink) {
    // The sink is told one more than the entry's length: hand it a buffer
    // that really holds that extra zero byte.
    std::string padded = text;
    padded.push_back('\0');
    m_pSink->WriteEntry(GetCurrentProcessId(), padded.data(), static_cast<DWORD>(text.size() + 1));
  }
  delete pEntry;
}

void CLog::CommitToFile(const CLogEntry& entry) {
  CLockableResource lock(m_szLogPath);
  lock.Lock(kFileLockTimeoutMs);  // appended whatever the lock answers
  if (FILE* f = _fsopen(m_szLogPath, "a", _SH_DENYNO)) {
    fwrite(entry.text.data(), 1, entry.text.size(), f);
    fflush(f);
    fclose(f);
  }
  lock.Unlock();
}

void CLog::WriteLineAt(DWORD dwAttribute, const char* pszText) {
  LONG depth = TraceDepth();
  CLogEntry* e = NewEntryAt(dwAttribute);
  if (!e) return;
  AppendIndent(e->text, depth);
  e->text += pszText ? pszText : "";
  e->text += '\n';
  e->text += '\0';
  Commit(e, FALSE);
}

void CLog::VPrintfAt(DWORD dwAttribute, const char* pszFormat, va_list args) {
  if (!IsEnabled(dwAttribute)) return;  // nothing is formatted for a refused line
  std::lock_guard guard(m_formatLock);
  if (!m_pFormatBuffer) m_pFormatBuffer = std::make_unique<char[]>(kFormatBufferSize);
  // Cut at the buffer's 16,383 characters, never past it.
  vsnprintf(m_pFormatBuffer.get(), kFormatBufferSize, pszFormat, args);
  WriteLineAt(dwAttribute, m_pFormatBuffer.get());
}

void CLog::Printf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  VPrintfAt(0x10000040, pszFormat, args);
  va_end(args);
}

void CLog::PrintfAt(DWORD dwAttribute, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  VPrintfAt(dwAttribute, pszFormat, args);
  va_end(args);
}

void AppendIndent(std::string& s, LONG depth) {
  if (depth > 0) s.append(static_cast<size_t>(depth) * 5, ' ');
}
