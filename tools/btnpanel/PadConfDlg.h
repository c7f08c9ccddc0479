// CPadConfDlg: the program's property sheet, with the button mapping page
// (when the document-scan application was reached) and the information page.
#pragma once

#include <memory>

#include "GenericButton.h"
#include "InfoButton.h"
#include "afxdlgs.h"

class CPadConfDlg : public CPropertySheet {
 public:
  CPadConfDlg(LPCSTR caption, CWnd* parent, UINT selectPage, int sheetKind);
  ~CPadConfDlg() override;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL DestroyWindow() override;
  void WinHelp(DWORD_PTR data, UINT cmd = HELP_CONTEXT) override;

  // Null when the sheet has no button mapping page.
  CGenericButton* ButtonPage() const { return m_pButtonPage.get(); }
  CInfoButton& InfoPage() { return m_InfoPage; }
  UINT RegisteredMessage() const { return m_nRegisteredMessage; }

 private:
  std::unique_ptr<CGenericButton> m_pButtonPage;
  CInfoButton m_InfoPage;
  UINT m_nRegisteredMessage = 0;
  DWORD m_dwHelpCookie = 0;
  bool m_bHelpInitialised = false;
};
