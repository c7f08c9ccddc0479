// The Windows version the set-up code runs on, and the facts it branches on.
#pragma once

#include "win/types.h"

class COsInfo {
 public:
  COsInfo();
  virtual ~COsInfo() = default;

  void Init();

  bool IsWin98() const;
  bool IsWin98SE() const;
  bool IsWin98Any() const;
  bool IsWinMe() const;
  bool IsWin2000() const;
  bool IsWinXP() const;
  bool IsXP64() const;
  bool IsVista() const;
  bool IsLaterThanVista() const;
  bool HasWow64() const;
  bool IsXPWithWow64() const;
  bool IsXPWithoutWow64() const;
  bool IsXP64WithWow64() const;
  bool IsXP64WithoutWow64() const;
  bool IsVistaOrLaterWithWow64() const;
  bool IsVistaOrLaterWithoutWow64() const;
  bool IsAdmin() const;

 private:
  // Filled on Windows 9x only and cut to 63 characters; it alone tells 98 SE from 98.
  char m_szCSDVersion[64];
  LONG m_dwNTVersion;
  LONG m_dw9xVersion;
  // 1 when kernel32 exports IsWow64Process, which does not say that this process runs under WOW64.
  BYTE m_bHasWow64;
};
