// CPadConfApp: btnpanel's application object. It runs one copy at a time,
// finds the scanner through the scan manager, prepares the button map and
// the document-scan application's profiles, and runs the property sheet.
#pragma once

#include <string>

#include "DocScanApp.h"
#include "RegistryKey.h"
#include "afxdisp.h"
#include "afxwin.h"
#include "scanmanager/ScanManager.h"

class CPadConfApp : public CWinApp {
 public:
  CPadConfApp();
  ~CPadConfApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  bool initDriver();
  bool initPWS();
  bool CreateProfileDatabase();
  bool UpdateProfiles();
  void CreateDefaultMap();
  bool IsDocProcAvailable();

  // One line of "c:\pvu.log" when the log is on.
  void WriteLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Text `id` in a box with the program's title and OK.
  void ShowMessage(UINT id);
  // Text `id` in a box with caption 124 and OK, owned by no window.
  static void ShowBox(UINT id);

  DWORD m_bLogging = 0;
  HINSTANCE m_hResources = nullptr;
  CRegistryKey m_Settings;
  COleDispatchDriver m_profiles;
  IKQScnMgr* m_pIKQScnMgr = nullptr;
  SCNMGR_DEVICE_INFO m_DeviceInfo{};
  CString m_Index;
  CString m_Model;
  int m_nButtons = 0;
  int m_nProfiles = 1;
  BOOL m_bDocProcAvailable = FALSE;
  BOOL m_bDocSoft = FALSE;
  int m_nSheetKind = 1;

 private:
  void ReadLogSwitch();
  void LoadResourceLibrary();
  bool FindSupportedScanner();
  HANDLE m_hInstanceMutex = nullptr;
};

// The program's application object.
CPadConfApp* PadConfApp();

// Text `id` of the program's strings (the resource library's when loaded).
CString LoadText(UINT id);
// UTF-16 text of a record as ANSI text.
CString NarrowText(const WCHAR* text, size_t capacity);
// ANSI text as UTF-16.
std::u16string WideText(const char* text);
