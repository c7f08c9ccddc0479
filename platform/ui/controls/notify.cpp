/*
 * Sends a control's events to its parent window, as WM_COMMAND or WM_NOTIFY, and reads window
 * styles; without a parent nothing is sent.
 */
#include "controls.h"

namespace lumora::ui {

void NotifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  auto id = static_cast<WORD>(GetDlgCtrlID(control));
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR* header) {
  HWND parent = GetParent(control);
  if (!parent) return 0;
  // Only the sender's fields are filled in here; the caller sets the notification code beforehand.
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

}  // namespace lumora::ui
