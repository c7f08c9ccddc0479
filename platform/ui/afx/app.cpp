// The application object and the framework's global calls.
#include "afxwin.h"

namespace {
// The application object constructed last; null before the first one and after that one is
// destroyed.
CWinApp* g_app = nullptr;
// While this is null, AfxGetResourceHandle falls back to the application's instance.
HINSTANCE g_resource = nullptr;
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) : m_appName(appName ? appName : "") {
  g_app = this;
  m_hInstance = GetModuleHandleA(nullptr);
  m_pszAppName = m_appName.c_str();
  // The command line after the program's own (quoted or not) name.
  LPSTR line = GetCommandLineA();
  if (line) {
    bool quoted = false;
    // A blank inside quotes does not end the program name: "C:\a b\x.exe" /s leaves /s.
    while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
      if (*line == '"') quoted = !quoted;
      ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
  }
  // Points into the string from GetCommandLineA, not at a copy.
  m_lpCmdLine = line;
}

CWinApp::~CWinApp() {
  // An object that registered itself later stays registered.
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  MSG m;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error, so both end the loop; a plain truth test
  // would keep going on -1.
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  m_exitCode = static_cast<int>(m.wParam);
  return ExitInstance();
}

void CWinApp::WinHelp(DWORD_PTR, UINT) {}

void CWinApp::OnHelp() {
  UINT context = 0;
  // The cast gives null for a missing main window or one that is not a dialog, which leaves the
  // context at 0.
  if (auto* dialog = dynamic_cast<CDialog*>(m_pMainWnd)) context = dialog->m_nIDHelp;
  if (m_pMainWnd) m_pMainWnd->WinHelp(HID_BASE_RESOURCE + context, HELP_CONTEXT);
  else WinHelp(HID_BASE_RESOURCE, HELP_CONTEXT);
}

CWinApp* AfxGetApp() { return g_app; }
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : GetModuleHandleA(nullptr); }
HINSTANCE AfxGetResourceHandle() { return g_resource ? g_resource : AfxGetInstanceHandle(); }
void AfxSetResourceHandle(HINSTANCE resource) { g_resource = resource; }

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  // An InitInstance that returns FALSE skips the message loop, but ExitInstance still runs and
  // supplies the exit code.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  CWinApp* app = AfxGetApp();
  return MessageBoxA(app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr, text,
                     app ? app->m_pszAppName : "", type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
  CString text;
  text.LoadString(idPrompt);
  return AfxMessageBox(text, type, helpId);
}

// S_FALSE, meaning OLE was already initialised on this thread, counts as success.
BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(nullptr)) ? TRUE : FALSE; }
