// The wide-character COsInfo of the button switch utility: only the version
// tests it needs.
#pragma once

#include "win/types.h"

class COsInfo {
 public:
  COsInfo();
  virtual ~COsInfo() = default;

  void Init();
  bool IsVista() const;
  bool IsLaterThanVista() const;

 private:
  WCHAR m_szCSDVersion[64];
  LONG m_dwNTVersion;
  LONG m_dw9xVersion;
  BYTE m_bHasWow64;
};
