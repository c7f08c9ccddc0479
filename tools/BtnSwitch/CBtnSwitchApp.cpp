/*
 * Runs one modal dialog as the whole program; InitInstance returns FALSE afterwards, so no message
 * loop starts.
 */
#include "CBtnSwitchApp.h"

#include <string>

#include "CBtnSwitchDlg.h"
#include "ProgramFolder.h"

namespace {

constexpr const char* kResourceDll = "BtnSwitchText.dll";

}  // namespace

BEGIN_MESSAGE_MAP(CBtnSwitchApp, CWinApp)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBtnSwitchApp::CBtnSwitchApp() : CWinApp("BtnSwitch") {}

BOOL CBtnSwitchApp::InitInstance() {
  // The library stays loaded until the process ends.
  m_hResourceDll = LoadLibraryBesideProgram(kResourceDll);
  if (m_hResourceDll) AfxSetResourceHandle(m_hResourceDll);
  CoInitialize(nullptr);
  {
    // The inner scope destroys the dialog before CoUninitialize, since its destructor may still
    // release a COM object.
    CBtnSwitchDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    CoTaskMemFree(dlg.TakeDevices());
  }
  CoUninitialize();
  return FALSE;
}
