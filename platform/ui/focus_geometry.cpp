// Keyboard focus (per thread), the order of windows and their rectangles.
#include <algorithm>

#include "window_table.h"

namespace {
// Each thread has its own focus, so SetFocus on one leaves the others' alone.
thread_local HWND t_focus = nullptr;
}  // namespace

namespace lumora::ui {
// A destroyed window loses the focus without messages.
void ForgetFocus(HWND hwnd) {
  if (t_focus == hwnd) t_focus = nullptr;
}
}  // namespace lumora::ui

HWND SetFocus(HWND hwnd) {
  HWND old = t_focus;
  // Setting the same focus again sends no messages.
  if (hwnd == old) return old;
  if (hwnd && !lumora::ui::FindLocalWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Stored before the messages go out, so GetFocus inside the WM_KILLFOCUS handler already returns
  // the new window. The old window may have been destroyed, hence the IsWindow test.
  t_focus = hwnd;
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return t_focus; }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  auto w = lumora::ui::FindLocalWindow(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(lumora::ui::TableLock());
  *rect = w->rect;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  // No border or caption is subtracted: a window from 10 to 110 has a client width of 100.
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return FALSE;
  *rect = {0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  auto w = lumora::ui::FindLocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    // The lock ends before WM_SIZE is sent, because a handler may call GetWindowRect, which takes
    // it.
    std::lock_guard guard(lumora::ui::TableLock());
    w->rect = {x, y, x + width, y + height};
  }
  SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  return TRUE;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  auto w = lumora::ui::FindLocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (cmd == GW_CHILD) {
    auto children = lumora::ui::ChildrenOf(hwnd);
    return children.empty() ? nullptr : children.front();
  }
  HWND parent = GetParent(hwnd);
  // Only a window without WS_CHILD has an owner, and GetParent gives it.
  if (cmd == GW_OWNER) return (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) ? nullptr : parent;
  if (!(GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;  // top-level order is not kept
  // The window is looked up among its parent's children, and its position gives the neighbours;
  // the first has no previous one and the last no next.
  auto siblings = lumora::ui::ChildrenOf(parent);
  auto at = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV: return at > siblings.begin() ? *(at - 1) : nullptr;
    default: return nullptr;
  }
}
