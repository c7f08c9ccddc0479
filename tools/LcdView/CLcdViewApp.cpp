#include "CLcdViewApp.h"

#include <cstring>
#include <string>

#include "CLcdViewDlg.h"
#include "CReaderThread.h"
#include "ProgramFolder.h"
#include "win/pipes.h"
#include "win/security.h"

namespace {

constexpr const char* kWindowClass = "KQQLPanelEcho";
constexpr const char* kPipeName = "\\\\.\\pipe\\KQQLPanelEcho";
constexpr const char* kResourceDll = "LcdViewText.dll";
constexpr DWORD kInBufferSize = 512;
// Only the system, the imaging service's account, administrators and the
// owner may open the pipe: any local user could otherwise put text on the
// user's screen.
constexpr const char* kPipeSddl = "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;LS)(A;OICI;GA;;;BA)(A;OICI;GA;;;OW)";

using ConvertSddlFn = BOOL (*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, ULONG*);

// The pipe's descriptor, or null for the process's default security.
PSECURITY_DESCRIPTOR PipeSecurity() {
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  if (!advapi) return nullptr;
  auto convert =
      reinterpret_cast<ConvertSddlFn>(GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA"));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!convert || !convert(kPipeSddl, SDDL_REVISION_1, &descriptor, nullptr)) descriptor = nullptr;
  return descriptor;
}

}  // namespace

BEGIN_MESSAGE_MAP(CLcdViewApp, CWinApp)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CLcdViewApp::CLcdViewApp() : CWinApp("LcdView") {}

HANDLE CreatePanelTextPipe() {
  PSECURITY_DESCRIPTOR descriptor = PipeSecurity();
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, TRUE};
  HANDLE pipe = CreateNamedPipeA(kPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0,
                                 kInBufferSize, 0, &sa);
  if (descriptor) LocalFree(descriptor);
  return pipe;
}

BOOL CLcdViewApp::InitInstance() {
  // The library stays loaded until the process ends.
  m_hResourceDll = LoadLibraryBesideProgram(kResourceDll);
  if (m_hResourceDll) AfxSetResourceHandle(m_hResourceDll);

  WNDCLASSA wc{};
  BOOL registered = FALSE;
  if (GetClassInfoA(nullptr, WC_DIALOG, &wc)) {
    wc.hInstance = m_hInstance;
    wc.lpszClassName = kWindowClass;
    registered = RegisterClassA(&wc) != 0;
  }

  // A second viewer meets the first-instance rule and runs without a reader.
  HANDLE pipe = CreatePanelTextPipe();
  {
    CLcdViewDlg dlg;
    CReaderThread reader(pipe, &dlg);
    if (pipe != INVALID_HANDLE_VALUE) reader.Start();
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    if (registered) UnregisterClassA(kWindowClass, m_hInstance);
    // Joined before the pipe is closed and the dialog object goes.
    reader.Stop();
  }
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  return FALSE;
}
