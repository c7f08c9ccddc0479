// Push buttons, check boxes, radio buttons and group boxes.
#include <algorithm>
#include <utility>

#include "../window_table.h"
#include "controls.h"

namespace lumora::ui {
namespace {

struct ButtonState {
  UINT check = BST_UNCHECKED;
  LPARAM image = 0;  // BM_SETIMAGE's icon or bitmap
  bool pushed = false;
};

DWORD TypeOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

// BS_GROUPBOX lies inside the numeric range of the checkable types, so it has to be excluded by
// name.
bool IsCheckable(DWORD type) { return type >= BS_CHECKBOX && type <= BS_AUTORADIOBUTTON && type != BS_GROUPBOX; }

// The other automatic radio buttons of the button's group: the siblings from
// the nearest one before it with WS_GROUP up to the next with WS_GROUP.
std::vector<HWND> GroupOf(HWND button) {
  auto siblings = ChildrenOf(GetParent(button));
  auto at = std::find(siblings.begin(), siblings.end(), button);
  if (at == siblings.end()) return {};
  // The walk back starts at the button itself, so a button with WS_GROUP begins its own group; the
  // walk forward starts one later, so that same flag does not end it. For A(group) B C D(group)
  // and button C, the range is A to C and the result A and B.
  auto first = at;
  while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
  auto last = at + 1;
  while (last != siblings.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
  std::vector<HWND> group;
  for (auto it = first; it != last; ++it)
    if (*it != button && TypeOf(*it) == BS_AUTORADIOBUTTON) group.push_back(*it);
  return group;
}

void Click(HWND hwnd, ButtonState& state) {
  if (!IsWindowEnabled(hwnd)) return;
  switch (TypeOf(hwnd)) {
    // An indeterminate box also becomes checked here.
    case BS_AUTOCHECKBOX: state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    // Cycles unchecked 0, checked 1, indeterminate 2 and back to 0.
    case BS_AUTO3STATE: state.check = (state.check + 1) % 3; break;
    case BS_AUTORADIOBUTTON:
      state.check = BST_CHECKED;
      // BM_SETCHECK only stores the state, so the others are cleared without a BN_CLICKED of their
      // own, even when disabled.
      for (HWND other : GroupOf(hwnd)) SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
      break;
    default: break;
  }
  // Sent after the state has changed, so a parent that asks with BM_GETCHECK in its handler reads
  // the new value.
  NotifyParent(hwnd, BN_CLICKED);
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto state = StateOf<ButtonState>(hwnd);
  if (!state) return 0;
  switch (msg) {
    case BM_GETCHECK: return state->check;
    case BM_SETCHECK:
      if (IsCheckable(TypeOf(hwnd))) state->check = static_cast<UINT>(wParam) & 3;
      return 0;
    // The check state is in the low two bits, 4 is the pushed bit, and BST_FOCUS is added on top:
    // a checked, pushed button without focus gives 1 | 4 = 5.
    case BM_GETSTATE: return state->check | (state->pushed ? 4 : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE: state->pushed = wParam != 0; return 0;
    case BM_SETSTYLE: {
      // The button's own style bits are the low 16; the window style bits above them are kept.
      // 0x50010002 with a wParam of 9 becomes 0x50010009.
      DWORD style = (StyleOf(hwnd) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF);
      SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
      return 0;
    }
    case BM_CLICK: Click(hwnd, *state); return 0;
    case BM_GETIMAGE: return state->image;
    // Hands back the previous image and frees nothing, so the old one is the caller's to release.
    case BM_SETIMAGE: return std::exchange(state->image, lParam);
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace lumora::ui
