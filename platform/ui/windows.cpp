// Windows of this process: creation, destruction, the record's slots and
// the default window procedure.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "front_end.h"
#include "lumora/thread_queue.h"
#include "message_port.h"
#include "sent_messages.h"
#include "window_directory.h"
#include "window_table.h"

namespace lumora::ui {
namespace {

// Allocated once and left undeleted, so a thread still running while the process exits can use the
// map after static destructors have begun. Every access to it goes through TableLock().
std::map<HWND, std::shared_ptr<Window>>& Table() {
  static auto* table = new std::map<HWND, std::shared_ptr<Window>>;
  return *table;
}
std::uint32_t g_nextWindow = 0;

// The style decides, not the parent: a popup that was given an owner still counts as top-level,
// although its parent field is set.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0; }

void List(const Window& w) {
  if (IsTopLevel(w)) ListWindow({w.hwnd, GetCurrentProcessId(), w.tid, w.cls->name, w.text});
}

}  // namespace

// A plain mutex that cannot be taken twice by one thread. It guards the map and the changeable
// fields of the records, so it has to be released before a window procedure or another function
// that locks is called.
std::mutex& TableLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// The shared pointer keeps the record alive after its window leaves the table, so a caller can go
// on reading it while another call destroys the window.
std::shared_ptr<Window> FindLocalWindow(HWND hwnd) {
  std::lock_guard guard(TableLock());
  auto it = Table().find(hwnd);
  return it == Table().end() ? nullptr : it->second;
}

// For callers that already hold TableLock(); FindLocalWindow would lock the same mutex again and
// hang.
std::shared_ptr<Window> FindLocalWindowLocked(HWND hwnd) {
  auto it = Table().find(hwnd);
  return it == Table().end() ? nullptr : it->second;
}

std::shared_ptr<Window> AddLocalWindow() {
  auto w = std::make_shared<Window>();
  std::lock_guard guard(TableLock());
  // The process id fills the upper 32 bits and the counter the lower ones, so the owning process
  // can be read from the handle alone. The third window of process 7 gets 0x0000000700000003. The
  // counter changes under the lock, so two threads cannot draw the same number.
  auto value = (static_cast<std::uintptr_t>(GetCurrentProcessId()) << 32) | ++g_nextWindow;
  w->hwnd = reinterpret_cast<HWND>(value);
  Table()[w->hwnd] = w;
  return w;
}

// Returns a copy, so the caller can walk the list without the lock while children come and go.
std::vector<HWND> ChildrenOf(HWND hwnd) {
  std::lock_guard guard(TableLock());
  auto it = Table().find(hwnd);
  return it == Table().end() ? std::vector<HWND>{} : it->second->children;
}

void RemoveLocalWindow(HWND hwnd) {
  std::lock_guard guard(TableLock());
  Table().erase(hwnd);
}

// Compares class records by address, not by name. The caller holds TableLock(), and a window
// counts until DestroyWindow takes its record out of the table.
bool ClassInUseLocked(const WindowClass* cls) {
  return std::any_of(Table().begin(), Table().end(), [cls](const auto& e) { return e.second->cls.get() == cls; });
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FrontEndWatch watch(hwnd);
  // Answered before the window is looked up, so window procedures do not see this message. lParam
  // points to the function object, which must stay alive until the message is dispatched.
  if (msg == kRunActionMessage) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  auto w = FindLocalWindow(hwnd);
  // The procedure is copied under the lock but called after its release, because it will call
  // window functions that lock again. Reading it for each message lets a replacement set through
  // SetWindowLongPtrA take effect from the next message on.
  WNDPROC proc = nullptr;
  {
    std::lock_guard guard(TableLock());
    if (w) proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

}  // namespace lumora::ui

using lumora::ui::FindLocalWindow;
using lumora::ui::TableLock;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE hInstance, LPVOID param) {
  auto cls = lumora::ui::FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  auto parentWindow = parent ? FindLocalWindow(parent) : nullptr;
  if ((style & WS_CHILD) && !parentWindow) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // a child needs a parent of this process
    return nullptr;
  }
  MSG peek;
  PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);  // the owning thread gets its queue now, so posts to it never fail
  lumora::SetDispatchHook(lumora::ui::DispatchWindowMessage);
  lumora::ui::StartMessagePort();

  auto w = lumora::ui::AddLocalWindow();
  {
    // The record is already in the table, so its fields are filled under a single lock and other
    // threads do not see it half filled in this block.
    std::lock_guard guard(TableLock());
    w->cls = cls;
    w->tid = GetCurrentThreadId();
    w->parent = parent;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = hInstance;
    w->proc = cls->info.lpfnWndProc;
    // A negative size counts as none. The bytes start at zero; a cbWndExtra of 8 gives room for
    // one LONG_PTR at index 0.
    w->extra.assign(static_cast<std::size_t>(std::max(cls->info.cbWndExtra, 0)), 0);
    w->text = windowName ? windowName : "";
    w->rect = {x, y, x + width, y + height};
    if (style & WS_CHILD) {
      // For a child the menu argument carries the control id. The child joins its parent's list
      // before its creation messages, so GetDlgItem on the parent already finds it while they are
      // handled.
      w->id = static_cast<int>(reinterpret_cast<std::intptr_t>(menu));
      parentWindow->children.push_back(w->hwnd);
    }
  }
  // The structure's order puts height before width and y before x. It lives on this stack frame,
  // so a procedure may use the pointer only while it handles the two creation messages.
  CREATESTRUCTA cs{param, hInstance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   cls->name.c_str(), exStyle};
  auto lp = reinterpret_cast<LPARAM>(&cs);
  // WM_NCCREATE refuses with 0 and WM_CREATE with -1; after a refused WM_NCCREATE the second
  // message is not sent. DestroyWindow then undoes the table and parent entries, and the error is
  // set after it because the teardown may change the last error.
  if (!lumora::ui::CallProc(w->hwnd, WM_NCCREATE, 0, lp) || lumora::ui::CallProc(w->hwnd, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(w->hwnd);
    SetLastError(ERROR_CANCELLED);
    return nullptr;
  }
  lumora::ui::List(*w);
  return w->hwnd;
}

// Teardown runs from the outside in and back: WM_DESTROY reaches the parent before its children,
// WM_NCDESTROY after they are gone. The record stays in the table through both, so handlers can
// still use the handle.
BOOL DestroyWindow(HWND hwnd) {
  auto w = FindLocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<HWND> children;
  {
    std::lock_guard guard(TableLock());
    // Test and set share one lock, so a second call, for example from a WM_DESTROY handler,
    // returns at once and the messages go out a single time.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  if (const auto* frontEnd = lumora::ui::ActiveFrontEnd(); frontEnd && lumora::ui::IsTopLevel(*w))
    frontEnd->windowDestroyed(hwnd);
  lumora::ui::CallProc(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard guard(TableLock());
    // Read after WM_DESTROY, whose handler may have added or destroyed children. It must be a
    // copy, since each child's DestroyWindow erases that child from the original list.
    children = w->children;
  }
  for (HWND child : children) DestroyWindow(child);
  lumora::ui::CallProc(hwnd, WM_NCDESTROY, 0, 0);
  if (auto parent = FindLocalWindow(w->parent)) {
    std::lock_guard guard(TableLock());
    std::erase(parent->children, hwnd);
  }
  if (lumora::ui::IsTopLevel(*w)) lumora::ui::UnlistWindow(hwnd);
  lumora::ui::ForgetFocus(hwnd);
  DestroyMenu(w->frame.systemMenu);
  // The record goes before the sends are cancelled, so a lookup made from then on no longer finds
  // the window.
  lumora::ui::RemoveLocalWindow(hwnd);
  lumora::ui::CancelSendsTo(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd || hwnd == HWND_BROADCAST) return FALSE;
  // A handle of this process is settled by the table alone; other processes are asked. A window
  // being destroyed still counts until its record is removed.
  if (lumora::ui::PidOfWindow(hwnd) == GetCurrentProcessId()) return FindLocalWindow(hwnd) ? TRUE : FALSE;
  return lumora::ui::RemoteQuery(hwnd, nullptr) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  DWORD tid = 0;
  if (auto w = FindLocalWindow(hwnd)) {
    // The conditions run from cheap to costly: a null handle, or one of this process that is not
    // in the table, fails without a remote query. On failure *pid is left untouched.
    tid = w->tid;
  } else if (!hwnd || lumora::ui::PidOfWindow(hwnd) == GetCurrentProcessId() ||
             !lumora::ui::RemoteQuery(hwnd, &tid)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (pid) *pid = lumora::ui::PidOfWindow(hwnd);
  return tid;
}

HWND GetParent(HWND hwnd) {
  auto w = FindLocalWindow(hwnd);
  return w ? w->parent : nullptr;
}

// Searches direct children in creation order, so of two controls with the same id the earlier one
// is returned.
HWND GetDlgItem(HWND hDlg, int id) {
  auto w = FindLocalWindow(hDlg);
  if (!w) return nullptr;
  std::lock_guard guard(TableLock());
  for (HWND child : w->children) {
    auto it = lumora::ui::FindLocalWindowLocked(child);
    if (it && it->id == id) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto w = FindLocalWindow(hwnd);
  return w ? w->id : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  auto w = FindLocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard guard(TableLock());
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID: return w->id;
    // The cast to LONG extends the sign: a style of 0x80000000 comes back as -2147483648, not as a
    // large positive number.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  // Indexes from 0 up are byte offsets into the extra bytes, and a whole LONG_PTR must fit. With
  // 16 extra bytes index 8 is accepted (8 + 8 = 16) and 9 is refused. Negatives are tested first,
  // as the cast would turn them into huge values.
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value = 0;
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

// The instance and parent slots can be read but not set: they fall through to the range test and
// fail as negative indexes. Style changes made here send no message, unlike ShowWindow and
// EnableWindow.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  auto w = FindLocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard guard(TableLock());
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_ID: old = w->id; w->id = static_cast<int>(value); return old;
    case GWL_STYLE: old = static_cast<LONG>(w->style); w->style = static_cast<DWORD>(value); return old;
    case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle); w->exStyle = static_cast<DWORD>(value); return old;
    case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    default: break;
  }
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  // Emptied first, so the caller has a terminated string even if the procedure writes nothing.
  buf[0] = '\0';
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

int GetClassNameA(HWND hwnd, LPSTR buf, int size) {
  std::string name;
  if (auto w = FindLocalWindow(hwnd)) {
    name = w->cls->name;
  } else {
    // The directory holds top-level windows, so a child window of another process is not found
    // here.
    for (const auto& listed : lumora::ui::ListedWindows())
      if (listed.hwnd == hwnd) name = listed.className;
  }
  if (name.empty() || !buf || size <= 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // One byte is kept for the terminator: "Button" into a buffer of 5 gives "Butt" and returns 4.
  std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buf, name.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

namespace {

// Sets or clears style bits; the previous state of `bit`.
bool ChangeStyle(HWND hwnd, DWORD bit, bool set) {
  auto w = FindLocalWindow(hwnd);
  if (!w) return false;
  std::lock_guard guard(TableLock());
  bool was = (w->style & bit) != 0;
  // The old state is read and the new one written under one lock, so two threads changing
  // different bits do not lose each other's change.
  w->style = set ? (w->style | bit) : (w->style & ~bit);
  return was;
}

bool HasStyle(HWND hwnd, DWORD bit) {
  auto w = FindLocalWindow(hwnd);
  if (!w) return false;
  std::lock_guard guard(TableLock());
  return (w->style & bit) != 0;
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmdShow) {
  bool show = cmdShow != SW_HIDE;
  bool was = ChangeStyle(hwnd, WS_VISIBLE, show);
  if (was != show) SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // Comes after WM_SHOWWINDOW, so what its handler changed is already in the model.
  if (show && !was) lumora::ui::HandPendingWindowChanges();
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) { return HasStyle(hwnd, WS_VISIBLE) ? TRUE : FALSE; }

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled = ChangeStyle(hwnd, WS_DISABLED, !enable);
  // Equality means a real change: a disabled window being enabled (true, true) or an enabled one
  // being disabled (false, false). The cast folds any nonzero value to true.
  if (wasDisabled == static_cast<bool>(enable)) SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

// HasStyle answers false for an unknown handle, which would read as enabled without the IsWindow
// test.
BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !HasStyle(hwnd, WS_DISABLED) ? TRUE : FALSE; }

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = FindLocalWindow(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
      std::lock_guard guard(TableLock());
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      // A window being destroyed is not listed again, or its entry could come back after
      // DestroyWindow took it out.
      if (lumora::ui::IsTopLevel(*w) && !w->destroying) lumora::ui::List(*w);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (!wParam || !lParam) return 0;
      std::lock_guard guard(TableLock());
      // wParam counts the terminator: a text of 5 characters with wParam 4 copies 3 and returns 3.
      // The test for zero above keeps the subtraction from wrapping.
      std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(wParam - 1));
      std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard guard(TableLock());
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits are masked off before the comparison. WM_CLOSE is sent rather than the
      // window destroyed directly, so its procedure can still refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETICON: {
      // wParam indexes the icon array, so anything above ICON_BIG must stop here. Setting hands
      // the previous icon back to the caller without destroying it.
      if (wParam > ICON_BIG) return 0;
      std::lock_guard guard(TableLock());
      return reinterpret_cast<LRESULT>(std::exchange(w->frame.icons[wParam], reinterpret_cast<HICON>(lParam)));
    }
    case WM_GETICON: {
      if (wParam > ICON_BIG) return 0;
      std::lock_guard guard(TableLock());
      return reinterpret_cast<LRESULT>(w->frame.icons[wParam]);
    }
    default: return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}
