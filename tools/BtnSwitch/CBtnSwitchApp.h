// The button switch utility: one modal dialog in a COM apartment, then the
// program ends.
#pragma once

#include "afxwin.h"

class CBtnSwitchApp : public CWinApp {
 public:
  CBtnSwitchApp();
  BOOL InitInstance() override;

  HINSTANCE m_hResourceDll = nullptr;  // "BtnSwitchText.dll", when it loaded

 protected:
  DECLARE_MESSAGE_MAP()
};
