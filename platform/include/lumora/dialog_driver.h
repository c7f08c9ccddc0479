// Headless driving of dialogs for tests: a hook that sees every modal dialog
// when its loop starts, and user actions on its controls, each with the
// notifications Windows sends for it, in Windows' order. Every action runs on
// the thread that owns the control, so a test may drive a dialog from the hook
// or from another thread. An action on a control that is missing, hidden or
// disabled does nothing and returns false, as a user could not do it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/commctrl.h"

namespace lumora::ui {

// Called on the dialog's thread when a modal dialog or property sheet is
// shown and its loop is about to run; the hook may drive it and end it. A
// null hook removes it.
using DialogHook = std::function<void(HWND dialog)>;
void SetDialogHook(DialogHook hook);

// Runs the modal loop of a dialog made by CreateDialog*: the owner disabled,
// the dialog shown, messages dispatched until EndDialog. Its result, or -1
// when the dialog went away without EndDialog (or WM_QUIT arrived, which is
// posted again). The dialog is not destroyed.
INT_PTR RunModalLoop(HWND dlg);

// Runs `action` on the window's own thread (at once when that is this one);
// false when the window is not one of this process.
bool RunOnWindowThread(HWND hwnd, const std::function<void()>& action);

HWND Control(HWND dlg, int id);
std::string Text(HWND dlg, int id);
// BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
UINT CheckState(HWND dlg, int id);
bool IsShown(HWND dlg, int id);
bool IsEnabled(HWND dlg, int id);

// Focus to the button, then BM_CLICK (an automatic check box toggles, an
// automatic radio button is checked and clears its group, BN_CLICKED).
bool Click(HWND dlg, int id);
// Types into an edit (or a combo box's edit field): the text replaced, then
// EN_CHANGE (CBN_EDITCHANGE). Refused for a read-only edit.
bool Type(HWND dlg, int id, const std::string& text);
// A mouse pick in a list box: focus (LBN_SETFOCUS), the selection,
// LBN_SELCHANGE; a double click adds LBN_DBLCLK. Notifications need LBS_NOTIFY.
bool SelectListItem(HWND dlg, int id, int index);
bool DoubleClickListItem(HWND dlg, int id, int index);
// A pick from a combo box's list: CBN_DROPDOWN, the selection (and its text
// in the edit field), CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP.
bool SelectComboItem(HWND dlg, int id, int index);
// A mouse click on a tree item: TVN_SELCHANGING, TVN_SELCHANGED (action
// TVC_BYMOUSE), NM_CLICK.
bool SelectTreeItem(HWND dlg, int id, HTREEITEM item);
// The tree item reached by following texts (any case) from the roots; null
// when a step is missing.
HTREEITEM FindTreeItem(HWND dlg, int id, const std::vector<std::string>& path);
std::string TreeItemText(HWND dlg, int id, HTREEITEM item);
// A pick from the window's system menu: WM_SYSCOMMAND with the item's id;
// false when the menu has no such enabled item.
bool ChooseSystemCommand(HWND hwnd, UINT id);
// The icon resource id behind an icon handle (0 for none).
WORD IconResourceId(HICON icon);
// The Windows handle of the control's icon or image (STM_GETICON,
// BM_GETIMAGE), or of the window's big (true) or small icon.
HICON ControlIcon(HWND dlg, int id);
HICON WindowIcon(HWND hwnd, bool big);

}  // namespace lumora::ui
