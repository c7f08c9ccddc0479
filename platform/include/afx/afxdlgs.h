// Property sheets and their pages. A sheet is a dialog with its pages (each
// made from its own template when first shown) above the OK, Cancel, Apply
// (ID_APPLY_NOW) and, with PSH_HASHELP, Help buttons. Switching pages (the
// user's tab click is PSM_SETCURSEL) asks the page being left
// (OnKillActive) and the page coming (OnSetActive); either can refuse.
#pragma once

#include <vector>

#include "afxwin.h"

constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr DWORD PSH_HASHELP = 0x00000200;
constexpr DWORD PSP_HASHELP = 0x00000020;
constexpr UINT PSM_SETCURSEL = WM_USER + 101;

struct PROPSHEETHEADER {
  DWORD dwSize = sizeof(PROPSHEETHEADER);
  DWORD dwFlags = 0;
  UINT nStartPage = 0;
};
struct PROPSHEETPAGE {
  DWORD dwSize = sizeof(PROPSHEETPAGE);
  DWORD dwFlags = 0;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT idd, UINT idCaption = 0);

  // The page is about to show; FALSE refuses it (it is asked again the next
  // time). Data goes to the controls on every activation but the first.
  virtual BOOL OnSetActive();
  // The page is about to be left; FALSE keeps it. Its controls' data goes
  // to the members.
  virtual BOOL OnKillActive();
  // OK or Apply: OnOK() and TRUE; FALSE keeps the sheet open on this page.
  virtual BOOL OnApply();
  // Cancel: OnCancel().
  virtual void OnReset();
  virtual BOOL OnQueryCancel() { return TRUE; }
  void OnOK() override {}
  void OnCancel() override {}
  // Marks the page changed; the sheet's Apply button is enabled while a page
  // is.
  void SetModified(BOOL changed = TRUE);
  CPropertySheet* GetSheet() const { return m_sheet; }

  PROPSHEETPAGE m_psp;
  CString m_caption;  // the tab's text

 private:
  friend class CPropertySheet;
  CPropertySheet* m_sheet = nullptr;
  bool m_firstActive = true;
  bool m_modified = false;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(UINT idCaption = 0, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const { return GetPage(m_active); }
  int GetActiveIndex() const { return m_active; }
  int GetPageIndex(CPropertyPage* page) const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  void SetTitle(LPCSTR title, UINT style = 0);

  // Runs the sheet until OK or Cancel ends it; then DestroyWindow() (the
  // virtual). IDOK or IDCANCEL; -1 when it could not be made.
  virtual INT_PTR DoModal();
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
  // Activates the start page (or the first that accepts).
  virtual BOOL OnInitDialog();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  PROPSHEETHEADER m_psh;

 private:
  friend class CPropertyPage;
  bool Apply();  // every page made so far; false when one refused
  void UpdateApplyButton();
  HWND CreatePage(CPropertyPage* page);
  std::vector<CPropertyPage*> m_pages;
  int m_active = -1;
  CString m_caption;
  CWnd* m_pParentWnd;
};
