// The standard controls, as system classes: their window procedures and what
// they share.
#pragma once

#include <string>

#include "win/commctrl.h"

namespace lumora::ui {

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// WM_COMMAND with the control's id and `code` to its parent.
void NotifyParent(HWND control, WORD code);
// WM_NOTIFY to the parent; the parent's answer.
LRESULT NotifyParent(HWND control, NMHDR* header);

DWORD StyleOf(HWND hwnd);

}  // namespace lumora::ui
