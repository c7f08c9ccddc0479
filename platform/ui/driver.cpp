// The headless driver: user actions on dialog controls, each run on the
// control's thread.
#include <strings.h>

#include "controls/controls.h"
#include "icons.h"
#include "lumora/dialog_driver.h"
#include "window_table.h"

namespace lumora::ui {

bool SelectTreeItemByMouse(HWND hwnd, HTREEITEM item);  // tree_view.cpp

namespace {

// The control, when a user could reach it.
HWND Usable(HWND dlg, int id) {
  HWND control = GetDlgItem(dlg, id);
  // Null for a missing, hidden or disabled control, which makes Act refuse.
  return control && IsWindowVisible(control) && IsWindowEnabled(control) ? control : nullptr;
}

// Runs `action` on the control's thread when it is usable; its answer.
bool Act(HWND dlg, int id, const std::function<bool(HWND)>& action) {
  HWND control = Usable(dlg, id);
  if (!control) return false;
  bool done = false;
  // RunOnWindowThread returns after the action has run, so the references to `done` and `control`
  // stay valid. False means an unusable control or a refused action.
  return RunOnWindowThread(control, [&] { done = action(control); }) && done;
}

bool PickListItem(HWND dlg, int id, int index, bool twice) {
  return Act(dlg, id, [&](HWND list) {
    // Valid indexes run from 0 to the count less one, so an empty list refuses them all.
    if (index < 0 || index >= SendMessageA(list, LB_GETCOUNT, 0, 0)) return false;
    SetFocus(list);
    bool notify = StyleOf(list) & LBS_NOTIFY;
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // Sent after LB_SETCURSEL, so a handler that asks for the selection gets the new one. A double
    // click reports the selection first, then LBN_DBLCLK.
    if (notify) NotifyParent(list, LBN_SELCHANGE);
    if (twice && notify) NotifyParent(list, LBN_DBLCLK);
    return true;
  });
}

}  // namespace

bool RunOnWindowThread(HWND hwnd, const std::function<void()>& action) {
  if (!FindLocalWindow(hwnd)) return false;
  // Passes the address of the caller's function, which works because SendMessageA waits for the
  // answer before returning.
  SendMessageA(hwnd, kRunActionMessage, 0, reinterpret_cast<LPARAM>(&action));
  return true;
}

HWND Control(HWND dlg, int id) { return GetDlgItem(dlg, id); }

std::string Text(HWND dlg, int id) {
  HWND control = GetDlgItem(dlg, id);
  if (!control) return {};
  // One byte more than the length makes room for the terminator; the resize below cuts the string
  // to what was copied.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(control)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

UINT CheckState(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id); }
bool IsShown(HWND dlg, int id) { return IsWindowVisible(GetDlgItem(dlg, id)); }
bool IsEnabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)); }

bool Click(HWND dlg, int id) {
  return Act(dlg, id, [](HWND button) {
    SetFocus(button);
    SendMessageA(button, BM_CLICK, 0, 0);
    return true;
  });
}

bool Type(HWND dlg, int id, const std::string& text) {
  return Act(dlg, id, [&](HWND control) {
    char cls[32];
    GetClassNameA(control, cls, sizeof cls);
    bool combo = strcasecmp(cls, "ComboBox") == 0;
    if (!combo && (strcasecmp(cls, "Edit") != 0 || (StyleOf(control) & ES_READONLY))) return false;
    // The low two style bits hold the combo type. A drop-down list has no edit field to type into.
    if (combo && (StyleOf(control) & 3) == CBS_DROPDOWNLIST) return false;
    SetFocus(control);
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));  // an edit sends EN_CHANGE
    if (combo) NotifyParent(control, CBN_EDITCHANGE);
    return true;
  });
}

bool SelectListItem(HWND dlg, int id, int index) { return PickListItem(dlg, id, index, false); }
bool DoubleClickListItem(HWND dlg, int id, int index) { return PickListItem(dlg, id, index, true); }

bool SelectComboItem(HWND dlg, int id, int index) {
  return Act(dlg, id, [&](HWND combo) {
    // A bad index is refused before the focus moves or the parent hears anything.
    if (index < 0 || index >= SendMessageA(combo, CB_GETCOUNT, 0, 0)) return false;
    SetFocus(combo);
    NotifyParent(combo, CBN_DROPDOWN);
    // The selection changes between CBN_DROPDOWN and CBN_SELCHANGE, so the handler of the second
    // already sees the new index.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    NotifyParent(combo, CBN_SELCHANGE);
    NotifyParent(combo, CBN_SELENDOK);
    NotifyParent(combo, CBN_CLOSEUP);
    return true;
  });
}

bool SelectTreeItem(HWND dlg, int id, HTREEITEM item) {
  return Act(dlg, id, [&](HWND tree) {
    SetFocus(tree);
    // False also when the parent refuses the change through TVN_SELCHANGING.
    return SelectTreeItemByMouse(tree, item);
  });
}

std::string TreeItemText(HWND dlg, int id, HTREEITEM item) {
  char buf[1024] = "";
  TVITEMA tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = buf;
  tv.cchTextMax = sizeof buf;
  // A missing control or item gives an empty string, and GetItem cuts the text to 1023 bytes.
  return SendDlgItemMessageA(dlg, id, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv)) ? buf : "";
}

HTREEITEM FindTreeItem(HWND dlg, int id, const std::vector<std::string>& path) {
  HTREEITEM parent = TVI_ROOT;
  for (const std::string& step : path) {
    auto child = reinterpret_cast<HTREEITEM>(
        SendDlgItemMessageA(dlg, id, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    // Walks the siblings to the first whose text matches without regard to case; the match becomes
    // the parent for the next step. A step with no match ends the search.
    while (child && strcasecmp(TreeItemText(dlg, id, child).c_str(), step.c_str()) != 0)
      child = reinterpret_cast<HTREEITEM>(
          SendDlgItemMessageA(dlg, id, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    if (!child) return nullptr;
    parent = child;
  }
  // An empty path never leaves TVI_ROOT, which is not an item.
  return parent == TVI_ROOT ? nullptr : parent;
}

bool ChooseSystemCommand(HWND hwnd, UINT id) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
  // An answer of -1 means the menu has no such command.
  if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) return false;
  SendMessageA(hwnd, WM_SYSCOMMAND, id, 0);
  return true;
}

WORD IconResourceId(HICON icon) {
  IconInfo info;
  return DescribeIcon(icon, &info) ? info.id : 0;
}

HICON ControlIcon(HWND dlg, int id) {
  HWND control = GetDlgItem(dlg, id);
  char cls[32] = "";
  GetClassNameA(control, cls, sizeof cls);
  // A control of any class but Static is asked as a button; only BM_GETIMAGE takes the image type
  // in wParam.
  UINT msg = strcasecmp(cls, "Static") == 0 ? STM_GETICON : BM_GETIMAGE;
  return reinterpret_cast<HICON>(SendMessageA(control, msg, msg == BM_GETIMAGE ? IMAGE_ICON : 0, 0));
}

HICON WindowIcon(HWND hwnd, bool big) {
  return reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

}  // namespace lumora::ui
