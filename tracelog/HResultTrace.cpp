/*
 * Logs a "+++" line when a traced call begins and a "---" line with result and elapsed time when
 * it ends. The constructor writes the first and the destructor the second, so the object's
 * lifetime is the measured span. Both share the module's depth count, which indents nested calls.
 */
#include <cstdio>

#include "NuvaroError.h"
#include "tracelog/Log.h"

LONG TraceDepthIncrement();
LONG TraceDepthDecrement();

// The standard asctime form without its line feed: "Thu Dec 17 11:50:14 2026".
void AppendAscTime(std::string& s) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[64];
  // Months run from 1 to 12 and the table from 0: January gives (1 + 11) % 12 = 0, December 23 %
  // 12 = 11.
  snprintf(buf, sizeof(buf), "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[st.wDayOfWeek % 7],
           kMonths[(st.wMonth + 11) % 12], st.wDay, st.wHour, st.wMinute, st.wSecond, st.wYear);
  s += buf;
}

namespace {

void AppendSession(std::string& s, DWORD dwSessionId) {
  if (dwSessionId == 0) return;
  char buf[32];
  snprintf(buf, sizeof(buf), "SessionID=0x%x : ", dwSessionId);
  s += buf;
}

}  // namespace

// The error code behind pdwErrorCode is read only on leaving, so it must outlive this object.
CHRESULT::CHRESULT(const char* pszFunction, DWORD dwSessionId, DWORD* pdwErrorCode, DWORD dwTraceClass)
    : m_pszFunction(pszFunction),
      m_dwStart(GetTickCount()),
      m_dwSessionId(dwSessionId),
      m_pdwErrorCode(pdwErrorCode),
      m_dwTraceClass(dwTraceClass) {
  TraceEnter();
}

CHRESULT::~CHRESULT() { TraceLeave(); }

void CHRESULT::TraceEnter() { WriteEnter(nullptr); }
// Null becomes empty text, because a null passed on would drop the parentheses altogether.
void CHRESULT::TraceEnterArgs(const char* pszArgs) { WriteEnter(pszArgs ? pszArgs : ""); }

void CHRESULT::WriteEnter(const char* pszArgs) {
  // Read before the increment, so this line sits at the caller's depth and the matching decrement
  // in TraceLeave() yields the same number.
  LONG depth = TraceDepth();
  if (CLogEntry* e = m_Log.NewEntryAt(m_dwTraceClass | 0x10000002)) {
    std::string& s = e->text;
    AppendIndent(s, depth);
    s += "+++";
    s += m_pszFunction;
    if (pszArgs) {
      s += "(";
      s += pszArgs;
      s += ") : ";
    } else {
      s += " : ";
    }
    AppendSession(s, m_dwSessionId);
    AppendAscTime(s);
    s += '\n';
    // Added as a real character, so the entry's size counts it and it is written to the file too.
    s += '\0';
    m_Log.Commit(e, FALSE);
  }
  // Counts even when the filter refused the line, since TraceLeave() always counts down.
  TraceDepthIncrement();
}

void CHRESULT::TraceLeave() {
  LONG depth = TraceDepthDecrement();
  // A failing HRESULT or a non-zero error code selects the other attribute, so the filter can
  // judge failed calls differently from successful ones.
  bool failed = m_hr < 0 || (m_pdwErrorCode && *m_pdwErrorCode != 0);
  DWORD attribute = m_dwTraceClass | (failed ? 0x80000002 : 0x10000002);
  if (!m_Log.IsEnabled(attribute)) return;
  // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 0x20, 32
  // ms.
  DWORD elapsed = GetTickCount() - m_dwStart;
  CLogEntry* e = m_Log.NewEntryAt(attribute);
  if (!e) return;
  std::string& s = e->text;
  AppendIndent(s, depth);
  s += "---";
  s += m_pszFunction;
  s += " : ";
  AppendSession(s, m_dwSessionId);
  if (m_hr != 0) s += " ERROR:";
  char buf[160];
  snprintf(buf, sizeof(buf), " Returned 0x%x", static_cast<DWORD>(m_hr));
  s += buf;
  if (m_pdwErrorCode) {
    snprintf(buf, sizeof(buf), ", NuvaroError=%s (%x)", NuvaroErrorName(*m_pdwErrorCode), *m_pdwErrorCode);
    s += buf;
  }
  snprintf(buf, sizeof(buf), ": Elapsed Time = %u MS", elapsed);
  s += buf;
  s += "\n\n";
  s += '\0';
  // Commit() deletes the entry, so neither e nor s may be used after it.
  m_Log.Commit(e, FALSE);
}
