// The scanner profile text: read from every source that has one, the one
// with the highest "VERSION" kept, an earlier source winning a tie.
#pragma once

#include <memory>
#include <string>

#include "win/types.h"

class CLog;

class CScannerProfile {
 public:
  // pszName is the full profile name ("kqql5130"); pszText the plain text
  // the scanner object handed over (or null), cbLength its length.
  CScannerProfile(const char* pszName, const char* pszText, DWORD cbLength);
  virtual ~CScannerProfile();
  CScannerProfile(const CScannerProfile&) = delete;
  CScannerProfile& operator=(const CScannerProfile&) = delete;

  // The chosen text, or null.
  const char* GetText() const { return m_pszText.get(); }

 private:
  std::unique_ptr<char[]> m_pszText;
  std::unique_ptr<CLog> m_pLog;
};

// A version as log lines show it: the integer part, a point, and the
// fraction times 1000 truncated, printed "%d.%04d" (1.25 is "1.0250").
std::string FormatProfileVersion(double version);
