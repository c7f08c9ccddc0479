/*
 * Shows the panel text from three sources: the scanner's own text read once in OnInitDialog, texts
 * from the reader thread, and WM_COPYDATA blocks. PostPanelText may run on another thread, so it
 * only stores the text and posts a message, and OnPanelText moves it to the edit on the dialog's
 * thread. m_textLock guards the stored text and m_hLiveWnd, which OnInitDialog sets and OnDestroy
 * clears to open and close that path.
 */
#include "CLcdViewDlg.h"

#include "MinimizedIcon.h"
#include "PanelText.h"
#include "ScannerInterfaces.h"
#include "lumora/fixed_text.h"
#include "scanmanager/ScanManager.h"

namespace {

// The reader's text is waiting in m_strPendingText.
constexpr UINT WM_PANEL_TEXT = WM_APP + 1;
// Its result tells the sender the text was taken.
constexpr LRESULT kCopyDataHandled = 42;
constexpr DWORD kPanelStringVariable = 1;
constexpr DWORD kPanelValueVariable = 4;
constexpr DWORD kLockTimeoutMs = 30000;

template <class T>
void ReleaseOf(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CLcdViewDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_COPYDATA()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_PANEL_TEXT, OnPanelText)
END_MESSAGE_MAP()

CLcdViewDlg::CLcdViewDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_hIcon(AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr) {}

void CLcdViewDlg::PostPanelText(const std::string& text) {
  // Held over the test, the store and the post, so OnDestroy cannot clear the handle in between.
  // Only the newest text is kept: if two come before the dialog handles the first message, both
  // messages show the second.
  std::lock_guard guard(m_textLock);
  if (!m_hLiveWnd) return;
  m_strPendingText = text;
  ::PostMessageA(m_hLiveWnd, WM_PANEL_TEXT, 0, 0);
}

LRESULT CLcdViewDlg::OnPanelText(WPARAM, LPARAM) {
  std::string text;
  {
    // Held for the copy alone, so the reader thread does not wait while the edit is updated.
    std::lock_guard guard(m_textLock);
    text = m_strPendingText;
  }
  SetDlgItemText(IDC_PANEL_TEXT, text.c_str());
  return 0;
}

BOOL CLcdViewDlg::OnCopyData(CWnd*, COPYDATASTRUCT* pCopyDataStruct) {
  if (!pCopyDataStruct) return FALSE;
  // The sender's block is valid only while this message is handled, so the text is copied out and
  // shown at once.
  std::string text = PanelTextFrom(pCopyDataStruct->lpData, pCopyDataStruct->cbData);
  SetDlgItemText(IDC_PANEL_TEXT, text.c_str());
  return static_cast<BOOL>(kCopyDataHandled);
}

void CLcdViewDlg::OnDestroy() {
  {
    std::lock_guard guard(m_textLock);
    m_hLiveWnd = nullptr;
  }
  CDialog::OnDestroy();
}

void CLcdViewDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PANEL_TEXT, m_editText);
}

void CLcdViewDlg::OnPaint() {
  if (IsIconic())
    PaintMinimizedIcon(this, m_hIcon);
  else
    CDialog::OnPaint();
}

HCURSOR CLcdViewDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

BOOL CLcdViewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  {
    // Opened before the scanner is read, so a text that comes during the read is posted and not
    // dropped.
    std::lock_guard guard(m_textLock);
    m_hLiveWnd = m_hWnd;
  }
  ShowInitialText();
  // FALSE keeps the dialog manager from setting its default focus over the one ShowInitialText may
  // have given the edit.
  return 0;
}

void CLcdViewDlg::ShowInitialText() {
  CString text;
  if (!ReadInitialText(&text)) return;
  text.TrimLeft();  // the bytes 0x14 stay in the initial text
  m_editText.SetWindowText(text);
  m_editText.SetSel(0, 0xFFFF);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->ShowWindow(SW_HIDE);
  m_editText.SetFocus();
}

BOOL CLcdViewDlg::ReadInitialText(CString* text) {
  IKQScnMgr* manager = nullptr;
  if (FAILED(CoCreateInstance(CLSID_KQScnMgr, nullptr, CLSCTX_ALL, IID_IKQScnMgr, reinterpret_cast<void**>(&manager))) ||
      !manager) {
    return FALSE;
  }
  SCNMGR_DEVICE_INFO device{};
  IScanner* scanner = nullptr;
  DWORD session = 0;
  DWORD error = 0;
  BOOL shown = FALSE;
  if (SUCCEEDED(manager->GetCurrentScannerInterface(&device, &scanner)) && scanner) {
    // A device name that fills its field without ending was cut: no session on it.
    if (lumora::EndsInField(device.wszDevName) &&
        SUCCEEDED(scanner->OpenScannerSession(device.wszDevName, device.wDevIOType, &session, &error))) {
      // A refused lock does not end the attempt: the string is still asked for, and the unlock and
      // close below still follow.
      scanner->LockScanner(session, T_LOCK_PROCESS, kLockTimeoutMs, &error);
      IControlPanel* panel = nullptr;
      if (SUCCEEDED(scanner->QueryInterface(IID_IControlPanel, reinterpret_cast<void**>(&panel))) && panel) {
        LPWSTR panelString = nullptr;
        DWORD bytes = 0;
        error = 0;
        HRESULT hr = panel->GetControlPanelString(session, kPanelStringVariable, &panelString, &bytes, &error);
        // An empty string that was read successfully leads to the numeric value, shown with at
        // least two digits: 7 becomes "07", 123 stays "123". A failed string read takes neither
        // branch.
        if (SUCCEEDED(hr) && panelString && panelString[0]) {
          *text = lumora::WideToAnsi(panelString).c_str();
        } else if (SUCCEEDED(hr)) {
          DWORD value = 0;
          hr = panel->GetControlPanelValue(session, kPanelValueVariable, &value, &error);
          text->Format("%02d", static_cast<int>(value));
        }
        // The string is the caller's to free; a null pointer is allowed here.
        CoTaskMemFree(panelString);
        shown = SUCCEEDED(hr);
        ReleaseOf(panel);
      }
      // Cleared so that the test below sees only the unlock's own error, which makes the whole
      // read count as failed even when a text was obtained.
      error = 0;
      scanner->UnlockScanner(session, &error);
      if (error) shown = FALSE;
      scanner->CloseScannerSession(session, &error);
    }
  }
  ReleaseOf(scanner);
  ReleaseOf(manager);
  return shown;
}
