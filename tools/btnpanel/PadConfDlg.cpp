/*
 * Builds the property sheet and keeps it in step with the document-scan application. The
 * constructor chooses the pages and registers the profile-change message; WindowProc answers that
 * message by rereading the profiles into the registry and then refreshing the mapping page from
 * them. Closing the sheet sends the pending lamp choice before the windows go.
 */
#include "PadConfDlg.h"

#include "DocScanApp.h"
#include "PadConfApp.h"
#include "htmlhelp.h"
#include "resource.h"

namespace {
constexpr char kHelpFile[] = "QL_pvu.chm";
}  // namespace

CPadConfDlg::CPadConfDlg(LPCSTR caption, CWnd* parent, UINT selectPage, int sheetKind)
    : CPropertySheet(caption, parent, selectPage) {
  PadConfApp()->WriteLog("CPadConfDlg -- constructor");
  if (sheetKind == 2) {
    m_pButtonPage = std::make_unique<CGenericButton>();
    // The sheet keeps just the pointer, so the pages are members and live as long as it does.
    AddPage(m_pButtonPage.get());
  }
  AddPage(&m_InfoPage);
  m_nRegisteredMessage = RegisterWindowMessageA(docscan::kProfileChangeMessage);
}

CPadConfDlg::~CPadConfDlg() {
  PadConfApp()->WriteLog("CPadConfDlg -- destructor");
  if (m_bHelpInitialised) HtmlHelpA(nullptr, nullptr, HH_UNINITIALIZE, m_dwHelpCookie);
}

BOOL CPadConfDlg::OnInitDialog() {
  CPadConfApp* app = PadConfApp();
  app->WriteLog("CPadConfDlg -- OnInitDialog() -- registeredMesssage = %d", static_cast<int>(m_nRegisteredMessage));
  BOOL result = CPropertySheet::OnInitDialog();
  app->WriteLog("CPadConfDlg -- OnInitDialog() -- out of the base class");
  if (CWnd* apply = GetDlgItem(IDC_SHEET_APPLY)) apply->ShowWindow(SW_HIDE);
  SetIcon(app->LoadIcon(IDI_PROGRAM), TRUE);
  if (m_pButtonPage) m_pButtonPage->SetModified(TRUE);
  app->WriteLog("CPadConfDlg -- OnInitDialog() exiting");
  return result;
}

LRESULT CPadConfDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Registration gives 0 on failure, and 0 is also WM_NULL; without the second test each such
  // message would reload the profiles.
  if (msg == m_nRegisteredMessage && m_nRegisteredMessage != 0) {
    CPadConfApp* app = PadConfApp();
    app->WriteLog("CPadConfDlg -- WindowProc received message = %d", static_cast<int>(msg));
    app->UpdateProfiles();
    // A page has no window until it is first shown, and its controls can't be filled before that.
    if (m_pButtonPage && m_pButtonPage->m_hWnd) {
      m_pButtonPage->CreateProfileList1();
      m_pButtonPage->UpdateMappedProfilesTree();
      m_pButtonPage->SelectProfileForCaret(TRUE);
    }
    // The map was changed already: Cancel could not undo it.
    if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
  }
  return CPropertySheet::WindowProc(msg, wParam, lParam);
}

BOOL CPadConfDlg::DestroyWindow() {
  PadConfApp()->WriteLog("CPadConfDlg -- DestroyWindow() function");
  m_InfoPage.ApplyLampChoice();
  return CPropertySheet::DestroyWindow();
}

void CPadConfDlg::WinHelp(DWORD_PTR, UINT) {
  if (!m_bHelpInitialised) {
    // Done once, at the first help request; the cookie received here is what the destructor hands
    // back to end the help session.
    HtmlHelpA(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&m_dwHelpCookie));
    m_bHelpInitialised = true;
  }
  char program[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  if (n == 0 || n >= sizeof program) return;
  std::string folder(program);
  const size_t slash = folder.find_last_of('\\');
  // Keeps the backslash: "C:\Tools\btnpanel.exe" becomes "C:\Tools\", ready for the help file's
  // name.
  folder.erase(slash == std::string::npos ? 0 : slash + 1);
  if (folder.empty()) return;
  HtmlHelpA(nullptr, (folder + kHelpFile).c_str(), HH_DISPLAY_TOC, 0);
}
