// CDialog and data exchange.
#include <cstdlib>
#include <string>
#include <utility>

#include "afx_internal.h"
#include "lumora/dialog_driver.h"

// The slot is per thread, so dialogs being made on two threads at once cannot take each other's
// object. It is returned by reference because the creating code sets and clears it in place.
CWnd*& lumora::afx::DialogBeingMade() {
  thread_local CWnd* dialog = nullptr;
  return dialog;
}

// Joins a new window to its C++ object. The creating code puts the object in the slot, the
// window's first message takes it out here and subclasses the window, and from then on the lookup
// by handle succeeds and this procedure returns FALSE.
INT_PTR AfxDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (CWnd::FromHandlePermanent(hwnd) || !lumora::afx::DialogBeingMade()) return FALSE;  // attached: AfxWndProc routes it
  // The slot is emptied before any handler runs, so a dialog created inside that handler can use
  // it for its own object.
  CWnd* dlg = std::exchange(lumora::afx::DialogBeingMade(), nullptr);
  if (!dlg->SubclassWindow(hwnd)) return FALSE;
  // This message arrived before the window was subclassed, so it has to be routed by hand or the
  // object would miss it.
  LRESULT result = AfxCallWndProc(dlg, hwnd, msg, wParam, lParam);
  // Windows reads the answer to WM_INITDIALOG straight from the return value, where it decides the
  // default focus. For other messages the result goes into DWLP_MSGRESULT and TRUE says it was
  // handled.
  if (msg == WM_INITDIALOG) return result;
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
  return TRUE;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // When validation fails the dialog stays open.
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

HWND CDialog::CreateFromResource(HWND parent) {
  lumora::afx::DialogBeingMade() = this;
  HWND hwnd = CreateDialogParamA(AfxGetResourceHandle(), m_lpszTemplateName, parent, AfxDlgProc, 0);
  // Needed when creation fails before any message arrives: a leftover pointer would be attached to
  // the next unrelated window.
  lumora::afx::DialogBeingMade() = nullptr;
  return hwnd;
}

INT_PTR CDialog::DoModal() {
  // The window is created modeless and then run in a modal loop, so -1 stands for a dialog that
  // was never made.
  if (!CreateFromResource(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr)) return -1;
  INT_PTR result = lumora::ui::RunModalLoop(m_hWnd);
  DestroyWindow();
  return result;
}

BOOL CDialog::Create(UINT idd, CWnd* parent) {
  m_lpszTemplateName = MAKEINTRESOURCEA(idd);
  // The template number doubles as the help context that CWinApp::OnHelp adds to
  // HID_BASE_RESOURCE.
  m_nIDHelp = idd;
  m_pParentWnd = parent;
  return CreateFromResource(parent ? parent->m_hWnd : nullptr) != nullptr;
}

// A missing control marks the exchange as failed and gives null; the callers test for that and
// leave their value alone.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!control) Fail();
  return control;
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) CWnd::FromHandle(control)->GetWindowText(value);
  else SetWindowTextA(control, value);
}

namespace {
// A number in a control: FALSE (the exchange failed) when it is not one.
bool ReadNumber(CDataExchange* dx, int id, long long min, long long max, long long* out) {
  CString text;
  DDX_Text(dx, id, text);
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  // The whole text must be a number: "12x" and "12 " fail because parsing stops before the end,
  // while leading blanks pass. A number too big for long long is clamped by strtoll to its limit,
  // which the range check then rejects.
  if (text.IsEmpty() || *end || v < min || v > max) {
    dx->Fail();
    return false;
  }
  *out = v;
  return true;
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  long long v = 0;
  if (!dx->m_bSaveAndValidate) {
    CString text = std::to_string(value);
    DDX_Text(dx, id, text);
  } else if (ReadNumber(dx, id, -0x80000000ll, 0x7FFFFFFFll, &v)) {
    value = static_cast<int>(v);
  }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  long long v = 0;
  if (!dx->m_bSaveAndValidate) {
    CString text = std::to_string(value);
    DDX_Text(dx, id, text);
  } else if (ReadNumber(dx, id, 0, 0xFFFFFFFFll, &v)) {
    value = static_cast<UINT>(v);
  }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) value = static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0));
  else SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  // Stays -1 when no button of the group is checked. In the other direction, a value of -1
  // unchecks the buttons.
  if (dx->m_bSaveAndValidate) value = -1;
  // The group: this button and the radio buttons after it up to the next
  // control that starts a group.
  int index = 0;
  for (HWND b = control; b; b = GetWindow(b, GW_HWNDNEXT), ++index) {
    auto style = static_cast<DWORD>(GetWindowLongPtrA(b, GWL_STYLE));
    // The first button usually carries WS_GROUP itself, so the test must leave it out or the loop
    // would end at once.
    if (b != control && (style & WS_GROUP)) break;
    DWORD type = style & BS_TYPEMASK;
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    if (dx->m_bSaveAndValidate) {
      if (SendMessageA(b, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      SendMessageA(b, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

namespace {
// Shared by list and combo boxes, whose messages differ in number but not in meaning: -1 is read
// when nothing is selected, and sending -1 clears the selection.
void ListIndex(CDataExchange* dx, int id, int& index, UINT get, UINT set) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) index = static_cast<int>(SendMessageA(control, get, 0, 0));
  else SendMessageA(control, set, static_cast<WPARAM>(index), 0);
}
}  // namespace

void DDX_LBIndex(CDataExchange* dx, int id, int& index) { ListIndex(dx, id, index, LB_GETCURSEL, LB_SETCURSEL); }
void DDX_CBIndex(CDataExchange* dx, int id, int& index) { ListIndex(dx, id, index, CB_GETCURSEL, CB_SETCURSEL); }

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else if (SendMessageA(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.operator const char*())) == CB_ERR) {
    SetWindowTextA(control, value);
  }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Data exchange runs many times over a dialog's life, but a control is attached just once.
  if (control.m_hWnd) return;
  HWND hwnd = dx->PrepareCtrl(id);
  if (hwnd) control.SubclassWindow(hwnd);
}
