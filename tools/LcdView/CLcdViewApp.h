// The panel text viewer: a dialog that shows the scanner's front-panel text,
// read at start and then as the driver sends it over the pipe
// "\\.\pipe\KQQLPanelEcho".
#pragma once

#include "afxwin.h"

class CLcdViewApp : public CWinApp {
 public:
  CLcdViewApp();

  // Runs the dialog with the pipe's reader, then ends the program (FALSE).
  BOOL InitInstance() override;

  HINSTANCE m_hResourceDll = nullptr;  // "LcdViewText.dll", when it loaded

 protected:
  DECLARE_MESSAGE_MAP()
};

// The server end of the panel-text pipe, first instance only;
// INVALID_HANDLE_VALUE when another viewer has it or it cannot be made.
HANDLE CreatePanelTextPipe();
