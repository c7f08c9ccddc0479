// The dialog framework the desktop programs are written against: the
// application object, windows wrapped in C++ objects with message maps,
// dialogs with data exchange, and the standard controls. Narrow (ANSI) texts
// throughout. Windows of the framework are subclassed: every message goes to
// the object's WindowProc first, then its message map, then the window's own
// procedure.
#pragma once

#include <cstdarg>
#include <map>
#include <memory>
#include <string>

#include "windows.h"
#include "win/com.h"
#include "win/commctrl.h"

#define afx_msg
#define AFXAPI
#ifndef PASCAL
#define PASCAL
#endif

constexpr UINT ID_HELP = 0xE146;
constexpr UINT ID_APPLY_NOW = 0x3021;
constexpr DWORD HID_BASE_RESOURCE = 0x20000;

// A narrow string in the manner of the framework's own.
class CString {
 public:
  CString() = default;
  CString(const char* s) : m_s(s ? s : "") {}  // NOLINT: converts as the framework's does
  CString(const std::string& s) : m_s(s) {}    // NOLINT
  explicit CString(char c, int repeat = 1) : m_s(static_cast<std::size_t>(repeat > 0 ? repeat : 0), c) {}

  operator const char*() const { return m_s.c_str(); }  // NOLINT
  const std::string& str() const { return m_s; }
  int GetLength() const { return static_cast<int>(m_s.size()); }
  BOOL IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  char GetAt(int i) const { return m_s.at(static_cast<std::size_t>(i)); }
  char operator[](int i) const { return GetAt(i); }

  CString& operator=(const char* s) { m_s = s ? s : ""; return *this; }
  CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
  CString& operator+=(const char* s) { m_s += s ? s : ""; return *this; }
  CString& operator+=(char c) { m_s += c; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.m_s + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.m_s); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }

  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;
  int Find(const char* s, int start = 0) const;
  int Find(char c, int start = 0) const;
  int ReverseFind(char c) const;
  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first, int n = -1) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim() { TrimRight(); return TrimLeft(); }
  int Replace(const char* from, const char* to);
  // printf-style formatting into the string.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  // String `id` of the resource handle's string table; FALSE when missing.
  BOOL LoadString(UINT id);
  // A writable buffer of at least `minLength` characters; ReleaseBuffer
  // takes the text up to its NUL (or `length` characters).
  char* GetBuffer(int minLength);
  void ReleaseBuffer(int length = -1);

 private:
  std::string m_s;
};

class CCmdTarget;
class CWnd;
class CDataExchange;

// Message maps. Each entry handles one message (or a WM_COMMAND / WM_NOTIFY
// code from a range of control ids) through a typed thunk to the member.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  const UINT* pRegistered;  // ON_REGISTERED_MESSAGE: the number, known at run time
  BOOL (*pfn)(CCmdTarget* target, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace lumora::afx {

template <class>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...) const> {
  using type = C;
};
template <auto F>
using ClassOf = typename MemberOf<decltype(F)>::type;

template <auto F>
ClassOf<F>* Target(CCmdTarget* t) {
  return static_cast<ClassOf<F>*>(t);
}

template <auto F>
BOOL Void(CCmdTarget* t, UINT, WPARAM, LPARAM, LRESULT*) {
  (Target<F>(t)->*F)();
  return TRUE;
}
template <auto F>
BOOL Range(CCmdTarget* t, UINT id, WPARAM, LPARAM, LRESULT*) {
  (Target<F>(t)->*F)(id);
  return TRUE;
}
template <auto F>
BOOL Notify(CCmdTarget* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
  (Target<F>(t)->*F)(reinterpret_cast<NMHDR*>(l), r);
  return TRUE;
}
template <auto F>
BOOL Message(CCmdTarget* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
  *r = (Target<F>(t)->*F)(w, l);
  return TRUE;
}
template <auto F>
BOOL SysCommand(CCmdTarget* t, UINT, WPARAM w, LPARAM l, LRESULT*) {
  (Target<F>(t)->*F)(static_cast<UINT>(w), l);
  return TRUE;
}
template <auto F>
BOOL QueryDragIcon(CCmdTarget* t, UINT, WPARAM, LPARAM, LRESULT* r) {
  *r = reinterpret_cast<LRESULT>((Target<F>(t)->*F)());
  return TRUE;
}
template <auto F>
BOOL ShowWindowMsg(CCmdTarget* t, UINT, WPARAM w, LPARAM l, LRESULT*) {
  (Target<F>(t)->*F)(static_cast<BOOL>(w), static_cast<UINT>(l));
  return TRUE;
}
// Defined after CWnd.
template <auto F>
BOOL CopyData(CCmdTarget* t, UINT, WPARAM w, LPARAM l, LRESULT* r);

}  // namespace lumora::afx

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                    \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                               \
    using ThisClass [[maybe_unused]] = theClass;                                  \
    using TheBaseClass = baseClass;                                               \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                            \
  {0, 0, 0, 0, nullptr, nullptr}};                                                   \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                \
  }

#define ON_COMMAND(id, fn) {WM_COMMAND, 0, (id), (id), nullptr, &lumora::afx::Void<&ThisClass::fn>},
#define ON_COMMAND_RANGE(first, last, fn) {WM_COMMAND, 0, (first), (last), nullptr, &lumora::afx::Range<&ThisClass::fn>},
#define ON_CONTROL(code, id, fn) {WM_COMMAND, (code), (id), (id), nullptr, &lumora::afx::Void<&ThisClass::fn>},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_LBN_SETFOCUS(id, fn) ON_CONTROL(LBN_SETFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, static_cast<UINT>(code), (id), (id), nullptr, &lumora::afx::Notify<&ThisClass::fn>},
#define ON_MESSAGE(msg, fn) {(msg), 0, 0, 0, nullptr, &lumora::afx::Message<&ThisClass::fn>},
#define ON_REGISTERED_MESSAGE(var, fn) {0xFFFFFFFF, 0, 0, 0, &(var), &lumora::afx::Message<&ThisClass::fn>},
#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, 0, nullptr, &lumora::afx::SysCommand<&ThisClass::OnSysCommand>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, nullptr, &lumora::afx::Void<&ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON() {WM_QUERYDRAGICON, 0, 0, 0, nullptr, &lumora::afx::QueryDragIcon<&ThisClass::OnQueryDragIcon>},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, nullptr, &lumora::afx::Void<&ThisClass::OnDestroy>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, nullptr, &lumora::afx::Void<&ThisClass::OnClose>},
#define ON_WM_SHOWWINDOW() {WM_SHOWWINDOW, 0, 0, 0, nullptr, &lumora::afx::ShowWindowMsg<&ThisClass::OnShowWindow>},
#define ON_WM_COPYDATA() {WM_COPYDATA, 0, 0, 0, nullptr, &lumora::afx::CopyData<&ThisClass::OnCopyData>},

// Objects that take commands through a message map.
class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // Runs the map's handler for the message; FALSE when there is none.
  BOOL DispatchMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CMenu {
 public:
  HMENU m_hMenu = nullptr;
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) { return ::AppendMenuA(m_hMenu, flags, id, text); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
  operator HMENU() const { return m_hMenu; }  // NOLINT
};

struct CRect : RECT {
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }  // NOLINT
};

// Device contexts: headless there is nothing to draw on, so drawing is
// accepted and does nothing.
class CDC {
 public:
  HDC m_hDC = nullptr;
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawIcon(POINT p, HICON icon) { return DrawIcon(p.x, p.y, icon); }
  HDC GetSafeHdc() const { return m_hDC; }
};
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd*) {}
};

class CWnd : public CCmdTarget {
 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  operator HWND() const { return m_hWnd; }  // NOLINT
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object of a framework window, else a wrapper kept while the window
  // lives (NULL for NULL).
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes the window's messages through this object.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);

  virtual BOOL DestroyWindow();
  // Every message of the window, first: the message map, then Default().
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // The window's own procedure (the one the framework replaced).
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // The message now being handled, to the window's own procedure.
  LRESULT Default();
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Help for a context: the application's help by default.
  virtual void WinHelp(DWORD_PTR data, UINT cmd = HELP_CONTEXT);
  virtual void PostNcDestroy() {}
  virtual void DoDataExchange(CDataExchange*) {}
  // Control values into members (save TRUE) or members into controls; FALSE
  // when a value failed to convert.
  BOOL UpdateData(BOOL save = TRUE);

  CWnd* GetDlgItem(int id) const;
  CWnd* GetParent() const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  int GetWindowText(LPSTR buf, int size) const { return ::GetWindowTextA(m_hWnd, buf, size); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  BOOL ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(m_hWnd, msg, wParam, lParam);
  }
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageA(m_hWnd, msg, wParam, lParam);
  }
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;
  CMenu* GetSystemMenu(BOOL revert);
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  void CenterWindow(CWnd* = nullptr) {}
  void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
  int GetDlgItemText(int id, CString& text) const;
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
  }
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendDlgItemMessageA(m_hWnd, id, msg, wParam, lParam);
  }
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

  afx_msg void OnPaint() { Default(); }
  afx_msg void OnSysCommand(UINT, LPARAM) { Default(); }
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
  afx_msg void OnDestroy() { Default(); }
  afx_msg void OnClose() { Default(); }
  afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
  afx_msg BOOL OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }

 protected:
  WNDPROC m_pfnSuper = nullptr;
  CMenu m_systemMenu;
  friend LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

template <auto F>
BOOL lumora::afx::CopyData(CCmdTarget* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
  *r = (Target<F>(t)->*F)(CWnd::FromHandle(reinterpret_cast<HWND>(w)), reinterpret_cast<COPYDATASTRUCT*>(l));
  return TRUE;
}

// The window procedure of framework windows, and the call of one object's
// WindowProc with the message made current (for Default()).
LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Data exchange between a dialog's controls and its members.
class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  BOOL m_bFailed = FALSE;
  HWND PrepareCtrl(int id);
  // Marks the exchange failed (a value did not convert): the caller's
  // UpdateData returns FALSE.
  void Fail() { m_bFailed = TRUE; }
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button in the group that starts at `id`; -1 none.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
// Attaches the control to the member the first time.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT idd, CWnd* parent = nullptr) : m_nIDHelp(idd), m_lpszTemplateName(MAKEINTRESOURCEA(idd)), m_pParentWnd(parent) {}
  explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

  // Runs the dialog from the resource handle's template until EndDialog;
  // then DestroyWindow() (the virtual). IDOK, IDCANCEL or EndDialog's value;
  // -1 when the dialog could not be made.
  virtual INT_PTR DoModal();
  // A modeless dialog.
  BOOL Create(UINT idd, CWnd* parent = nullptr);
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
  // Members into controls; TRUE puts the focus on the first control.
  virtual BOOL OnInitDialog();
  // UpdateData(TRUE), then EndDialog(IDOK) when it succeeded.
  virtual void OnOK();
  virtual void OnCancel();

  UINT m_nIDHelp = 0;

 protected:
  LPCSTR m_lpszTemplateName = nullptr;
  CWnd* m_pParentWnd = nullptr;
  afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
  // Creates the window from the template as this object's; null on failure.
  HWND CreateFromResource(HWND parent);
  DECLARE_MESSAGE_MAP()
};

// The dialog procedure of framework dialogs (it attaches the object).
INT_PTR AfxDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class CButton : public CWnd {
 public:
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon))); }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON)); }
};

class CStatic : public CWnd {
 public:
  HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon))); }
  HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
};

class CEdit : public CWnd {
 public:
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& start, int& end) const;
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
  void LimitText(int n = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(n)); }
};

// What list boxes and combo boxes share, over their own message numbers.
template <UINT MAdd, UINT MInsert, UINT MDelete, UINT MReset, UINT MSetSel, UINT MGetSel, UINT MGetText,
          UINT MGetTextLen, UINT MCount, UINT MFind, UINT MFindExact, UINT MSelectString, UINT MGetData, UINT MSetData>
class CListLike : public CWnd {
 public:
  int AddString(LPCSTR text) { return Int(MAdd, 0, reinterpret_cast<LPARAM>(text)); }
  int InsertString(int index, LPCSTR text) { return Int(MInsert, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)); }
  int DeleteString(UINT index) { return Int(MDelete, index, 0); }
  void ResetContent() { SendMessage(MReset); }
  int SetCurSel(int index) { return Int(MSetSel, static_cast<WPARAM>(index), 0); }
  int GetCurSel() const { return Int(MGetSel, 0, 0); }
  int GetCount() const { return Int(MCount, 0, 0); }
  int FindString(int start, LPCSTR text) const { return Int(MFind, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)); }
  int FindStringExact(int start, LPCSTR text) const {
    return Int(MFindExact, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text));
  }
  int SelectString(int start, LPCSTR text) { return Int(MSelectString, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)); }
  DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(SendMessage(MGetData, static_cast<WPARAM>(index))); }
  int SetItemData(int index, DWORD_PTR data) { return Int(MSetData, static_cast<WPARAM>(index), static_cast<LPARAM>(data)); }
  int GetTextLength(int index) const { return Int(MGetTextLen, static_cast<WPARAM>(index), 0); }
  int GetItemText(int index, LPSTR buf) const { return Int(MGetText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf)); }
  void GetItemText(int index, CString& text) const {
    int n = GetTextLength(index);
    if (n < 0) {
      text.Empty();
      return;
    }
    GetItemText(index, text.GetBuffer(n + 1));
    text.ReleaseBuffer();
  }

 private:
  int Int(UINT msg, WPARAM w, LPARAM l) const { return static_cast<int>(SendMessage(msg, w, l)); }
};

class CListBox : public CListLike<LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL,
                                  LB_GETCURSEL, LB_GETTEXT, LB_GETTEXTLEN, LB_GETCOUNT, LB_FINDSTRING,
                                  LB_FINDSTRINGEXACT, LB_SELECTSTRING, LB_GETITEMDATA, LB_SETITEMDATA> {
 public:
  int GetText(int index, LPSTR buf) const { return GetItemText(index, buf); }
  void GetText(int index, CString& text) const { GetItemText(index, text); }
  int GetTextLen(int index) const { return GetTextLength(index); }
};

class CComboBox : public CListLike<CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_SETCURSEL,
                                   CB_GETCURSEL, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCOUNT, CB_FINDSTRING,
                                   CB_FINDSTRINGEXACT, CB_SELECTSTRING, CB_GETITEMDATA, CB_SETITEMDATA> {
 public:
  int GetLBText(int index, LPSTR buf) const { return GetItemText(index, buf); }
  void GetLBText(int index, CString& text) const { GetItemText(index, text); }
  int GetLBTextLen(int index) const { return GetTextLength(index); }
};

HINSTANCE AfxGetResourceHandle();

// The application. One object per program; its constructor makes it the
// program's application.
class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // FALSE ends the program (after whatever modal UI it ran).
  virtual BOOL InitInstance() { return TRUE; }
  // The program's exit code.
  virtual int ExitInstance() { return m_exitCode; }
  // The message loop, until WM_QUIT; then ExitInstance().
  virtual int Run();
  virtual void WinHelp(DWORD_PTR data, UINT cmd = HELP_CONTEXT);
  // The Help command (ID_HELP): the main window's WinHelp for its dialog.
  afx_msg void OnHelp();
  HICON LoadIcon(UINT id) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)); }
  HICON LoadIcon(LPCSTR name) const { return ::LoadIconA(AfxGetResourceHandle(), name); }
  HICON LoadStandardIcon(LPCSTR name) const { return ::LoadIconA(nullptr, name); }
  BOOL Enable3dControls() { return TRUE; }
  BOOL Enable3dControlsStatic() { return TRUE; }

  HINSTANCE m_hInstance = nullptr;
  LPCSTR m_pszAppName = nullptr;
  LPSTR m_lpCmdLine = nullptr;  // after the program name
  int m_nCmdShow = SW_SHOWNORMAL;
  CWnd* m_pMainWnd = nullptr;
  LPCSTR m_pszHelpFilePath = nullptr;

 protected:
  int m_exitCode = 0;
  DECLARE_MESSAGE_MAP()

 private:
  std::string m_appName;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Where dialogs, strings and icons come from (AfxGetResourceHandle): the
// program, or a resource library that replaces them as a whole.
void AfxSetResourceHandle(HINSTANCE resource);
// Runs the application object: InitInstance, then Run when it returned TRUE,
// else ExitInstance. The program's exit code.
int AfxWinMain();
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT idPrompt, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
BOOL AfxOleInit();
// Control containment needs nothing here.
inline void AfxEnableControlContainer() {}
