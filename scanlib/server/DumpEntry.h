// One record dump being built: a header line, then a line per item, committed
// to the log as one entry at attribute 0x10 when the object goes.
#pragma once

#include <initializer_list>
#include <string>

#include "tracelog/Log.h"

struct FLAG_NAME {
  DWORD dwBit;
  const char* pszName;
};

class CDump {
 public:
  CDump(CLog& log, const char* pszHeader) : m_Log(log), m_pEntry(log.NewEntryAt(0x10)) { Line(pszHeader); }
  ~CDump() {
    if (!m_pEntry) return;
    m_pEntry->text += '\0';
    m_Log.Commit(m_pEntry, FALSE);
  }
  CDump(const CDump&) = delete;
  CDump& operator=(const CDump&) = delete;

  void Line(const std::string& text) {
    if (m_pEntry) m_pEntry->text += text + '\n';
  }
  void Number(const char* pszLabel, unsigned long value) { Line(pszLabel + std::to_string(value)); }
  void Bool(const char* pszLabel, unsigned value) { Line(std::string(pszLabel) + (value ? "TRUE" : "FALSE")); }
  // The names of the set bits, in the order of the list.
  void Flags(const char* pszLabel, DWORD value, std::initializer_list<FLAG_NAME> names) {
    std::string s = pszLabel;
    for (const FLAG_NAME& n : names)
      if (value & n.dwBit) s += n.pszName;
    Line(s);
  }
  // A bit-depth list: each entry up to the first zero, each followed by ", ".
  void Depths(const char* pszLabel, const BYTE* pbyList) {
    std::string s = pszLabel;
    for (int i = 0; i < 8 && pbyList[i]; ++i) s += std::to_string(pbyList[i]) + ", ";
    Line(s);
  }
  bool Active() const { return m_pEntry != nullptr; }

 private:
  CLog& m_Log;
  CLogEntry* m_pEntry;
};

// The value in lower-case hexadecimal.
std::string HexText(DWORD value);
// The name of a value from a table, or the fallback.
std::string NamedValue(DWORD value, std::initializer_list<FLAG_NAME> names, const std::string& fallback);
