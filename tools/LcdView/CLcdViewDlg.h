// The viewer's one dialog: the panel text in a read-only edit, read from
// the scanner at start and replaced by every text the driver sends.
#pragma once

#include <mutex>
#include <string>

#include "afxwin.h"
#include "resource.h"

class CLcdViewDlg : public CDialog {
 public:
  enum { IDD = IDD_LCDVIEW_DIALOG };
  explicit CLcdViewDlg(CWnd* pParent = nullptr);

  // From any thread: the text goes to the edit on the dialog's own thread.
  // A text that comes while the window does not exist is dropped: the
  // initial text read when the window opens is newer.
  void PostPanelText(const std::string& text);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnPanelText(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // The scanner's current panel text, or FALSE.
  static BOOL ReadInitialText(CString* text);
  void ShowInitialText();

  HICON m_hIcon;
  CEdit m_editText;
  std::mutex m_textLock;
  HWND m_hLiveWnd = nullptr;  // the window while it exists (under m_textLock)
  std::string m_strPendingText;
};
