#include "CBtnSwitchApp.h"

#include <string>

#include "CBtnSwitchDlg.h"

namespace {

constexpr const char* kResourceDll = "BtnSwitchText.dll";

HINSTANCE LoadResourceDll() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string dll(path);
  const std::size_t slash = dll.find_last_of('\\');
  dll = (slash == std::string::npos ? std::string() : dll.substr(0, slash + 1)) + kResourceDll;
  return LoadLibraryA(dll.c_str());
}

}  // namespace

BEGIN_MESSAGE_MAP(CBtnSwitchApp, CWinApp)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CBtnSwitchApp::CBtnSwitchApp() : CWinApp("BtnSwitch") {}

BOOL CBtnSwitchApp::InitInstance() {
  // The library stays loaded until the process ends.
  m_hResourceDll = LoadResourceDll();
  if (m_hResourceDll) AfxSetResourceHandle(m_hResourceDll);
  CoInitialize(nullptr);
  {
    CBtnSwitchDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    CoTaskMemFree(dlg.TakeDevices());
  }
  CoUninitialize();
  return FALSE;
}
