// Message maps and framework windows: the handle maps, subclassing and the
// route of every message (WindowProc, the map, the window's own procedure).
#include <mutex>
#include <vector>

#include "afxwin.h"

namespace {

// Guards both handle maps. It is not recursive, so code that holds it must not call
// FromHandlePermanent, Attach or Detach.
std::mutex g_mapLock;
std::map<HWND, CWnd*>& Permanent() {
  // Allocated once and never deleted, so a CWnd with static lifetime can still look itself up
  // while the program exits.
  static auto* map = new std::map<HWND, CWnd*>;
  return *map;
}
// Wrappers for windows the framework did not make; dropped once their
// window is gone.
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
  static auto* map = new std::map<HWND, std::unique_ptr<CWnd>>;
  return *map;
}

struct CurrentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
// The messages this thread is inside of, innermost last. A handler that sends another message
// nests, which is why one saved message would not do.
thread_local std::vector<CurrentMessage> t_messages;

bool Matches(const AFX_MSGMAP_ENTRY& e, UINT msg, WPARAM wParam, LPARAM lParam, UINT* id) {
  // Registered messages get their number at run time, so the entry points to the variable holding
  // it. The 0xC000 test keeps a variable that is still 0 from matching message 0.
  if (e.pRegistered) return msg >= 0xC000 && *e.pRegistered == msg;
  if (e.nMessage != msg) return false;
  if (msg == WM_COMMAND) {
    *id = LOWORD(wParam);
    return e.nCode == HIWORD(wParam) && *id >= e.nID && *id <= e.nLastID;
  }
  if (msg == WM_NOTIFY) {
    // lParam is read without a test here; WindowProc lets a WM_NOTIFY through only when it is not
    // null.
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    *id = static_cast<UINT>(nm->idFrom);
    return e.nCode == nm->code && *id >= e.nID && *id <= e.nLastID;
  }
  return true;
}

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The root of every chain: a lone entry with a null pfn ends the entry loop at once, and the
  // null base function ends the walk in DispatchMap.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Goes from the object's own map towards the base maps, so a derived class's entry wins over its
  // base's. The first match decides: even if its handler returns FALSE, no later entry or base map
  // is tried.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      UINT id = 0;
      if (Matches(*e, msg, wParam, lParam, &id)) return e->pfn(this, id, wParam, lParam, result);
    }
  }
  return FALSE;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // Only a wrapper in the permanent map puts the old procedure back and detaches; a temporary one
  // leaves its window alone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    if (m_pfnSuper) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  std::lock_guard guard(g_mapLock);
  auto it = Permanent().find(hwnd);
  return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  // This lookup takes and releases g_mapLock itself, so it must stay ahead of the guard below.
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  std::lock_guard guard(g_mapLock);
  auto& temps = Temporary();
  std::erase_if(temps, [](const auto& e) {
    if (::IsWindow(e.first)) return false;
    // The null handle also makes ~CWnd skip its map lookup, which would lock g_mapLock a second
    // time on this thread.
    e.second->m_hWnd = nullptr;  // a wrapper was never in the permanent map
    return true;
  });
  auto& slot = temps[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    // Set directly and not through Attach, which would lock again and enter the wrapper in the
    // permanent map.
    slot->m_hWnd = hwnd;
  }
  return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
  // Keeps the pairing one to one: a CWnd holds at most one window, and a window has at most one
  // permanent CWnd.
  if (!hwnd || m_hWnd) return FALSE;
  std::lock_guard guard(g_mapLock);
  if (Permanent().count(hwnd)) return FALSE;
  Permanent()[hwnd] = this;
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  std::lock_guard guard(g_mapLock);
  if (hwnd) Permanent().erase(hwnd);
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  // Attach comes before the procedure is swapped, so AfxWndProc finds this object from the first
  // message on. The replaced procedure becomes the fallback in DefWindowProc.
  if (!Attach(hwnd)) return FALSE;
  m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  t_messages.push_back({hwnd, msg, wParam, lParam});
  LRESULT result = wnd->WindowProc(msg, wParam, lParam);
  t_messages.pop_back();
  // WM_NCDESTROY is the last message a window gets. The map is asked again because a handler may
  // have detached or deleted the object; only the pointer is compared, so a deleted one is not
  // touched.
  if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
    wnd->Detach();
    // Without this, a window attached later would pass its messages to the old window's procedure.
    wnd->m_pfnSuper = nullptr;
    // Stays last: nothing here uses wnd afterwards.
    wnd->PostNcDestroy();
  }
  return result;
}

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  return wnd ? AfxCallWndProc(wnd, hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Commands and notifications go through OnCommand and OnNotify, which search the map themselves;
// other messages search it directly. Whatever is not handled ends in DefWindowProc.
LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (msg == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
  } else if (msg == WM_NOTIFY) {
    if (lParam && OnNotify(wParam, lParam, &result)) return result;
  } else if (DispatchMap(msg, wParam, lParam, &result)) {
    return result;
  }
  return DefWindowProc(msg, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return m_pfnSuper ? CallWindowProcA(m_pfnSuper, m_hWnd, msg, wParam, lParam)
                    : DefWindowProcA(m_hWnd, msg, wParam, lParam);
}

LRESULT CWnd::Default() {
  if (t_messages.empty()) return 0;
  const CurrentMessage& m = t_messages.back();
  // Passes on the message as it arrived, whatever the handler did to its own arguments. The values
  // are copied before the call, so nested messages may grow t_messages.
  return DefWindowProc(m.msg, m.wParam, m.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The map comes first, so a window with its own entry for a help command keeps it from the
  // application.
  if (DispatchMap(WM_COMMAND, wParam, lParam, &result)) return TRUE;
  // The Help command goes to the application's handler.
  if (HIWORD(wParam) == 0 && (LOWORD(wParam) == ID_HELP || LOWORD(wParam) == IDHELP) && AfxGetApp()) {
    AfxGetApp()->OnHelp();
    return TRUE;
  }
  return FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) { return DispatchMap(WM_NOTIFY, wParam, lParam, result); }

void CWnd::WinHelp(DWORD_PTR data, UINT cmd) {
  if (CWinApp* app = AfxGetApp()) app->WinHelp(data, cmd);
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

BOOL CWnd::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return !dx.m_bFailed;
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

void CWnd::GetWindowText(CString& text) const {
  int n = GetWindowTextLength();
  // n + 1 leaves room for the terminating zero, and ReleaseBuffer then cuts there: a text of 5
  // gets a buffer of 6 and ends with length 5.
  GetWindowText(text.GetBuffer(n + 1), n + 1);
  text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  // GetDlgItem goes through FromHandle, so a control without its own CWnd gets a temporary
  // wrapper; null means there is no such control.
  CWnd* item = GetDlgItem(id);
  if (!item) {
    text.Empty();
    return 0;
  }
  item->GetWindowText(text);
  return text.GetLength();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  // The result points into this CWnd, so it lives no longer than the window object, and the next
  // call overwrites its handle.
  m_systemMenu.m_hMenu = ::GetSystemMenu(m_hWnd, revert);
  return m_systemMenu.m_hMenu ? &m_systemMenu : nullptr;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption ? caption : (AfxGetApp() ? AfxGetApp()->m_pszAppName : ""), type);
}
