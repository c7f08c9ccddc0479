// What the window front end is shown of dialogs: every control kind of the
// test dialog at its pixel box with its state, and a property sheet laid out
// with its tabs, its page inside them and its buttons below.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../front_end.h"
#include "../../tests/dialog_ids.h"
#include "../view.h"
#include "afxdlgs.h"
#include "lumora/dialog_driver.h"

namespace ui = lumora::ui;

namespace {

HINSTANCE Module() { return GetModuleHandleA(nullptr); }

// The pointer reaches into the given view, so it is good only while that view lives. Null means
// the view holds no such control, which is how the tests check that a hidden one is left out. The
// first match wins.
const ui::ControlView* Find(const ui::WindowView& view, int id) {
  auto it = std::find_if(view.controls.begin(), view.controls.end(), [id](const auto& c) { return c.id == id; });
  return it == view.controls.end() ? nullptr : &*it;
}

// TRUE for WM_INITDIALOG lets the dialog set its own first focus; FALSE for the rest leaves each
// message to the default handling.
INT_PTR CALLBACK Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// TVI_LAST keeps siblings in call order, which the node indexes checked later rely on. The
// selected image equals the normal one, so selecting an item does not change its icon.
HTREEITEM AddTreeItem(HWND dlg, HTREEITEM parent, const char* text, int image) {
  TVINSERTSTRUCTA ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = const_cast<char*>(text);
  ins.item.iImage = ins.item.iSelectedImage = image;
  return reinterpret_cast<HTREEITEM>(SendDlgItemMessageA(dlg, IDC_TREE2, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

TEST(View, TestsNeverLoadTheWindowFrontEnd) { EXPECT_EQ(ui::ActiveFrontEnd(), nullptr); }

TEST(View, EveryControlKindAtItsPixelBoxWithItsState) {
  HWND dlg = CreateDialogParamA(Module(), MAKEINTRESOURCEA(IDD_CONTROLS), nullptr, Quiet, 0);
  ASSERT_TRUE(dlg);
  // Asked for at 16 × 16, so the width checked later shows that the view keeps the loaded size.
  // The same handle also fills the image list.
  HICON small = static_cast<HICON>(LoadImageA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE), IMAGE_ICON, 16, 16, 0));
  SendDlgItemMessageA(dlg, IDC_INFO, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(small));
  // Clears the whole range before checking the second button, so the first must read as unchecked.
  CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO2);
  for (const char* item : {"Letter", "A4"}) SendDlgItemMessageA(dlg, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendDlgItemMessageA(dlg, IDC_LIST, LB_SETCURSEL, 1, 0);
  SendDlgItemMessageA(dlg, IDC_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Gray"));
  // The first icon added gets index 0, the image the tree items below ask for; -1 names none.
  HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK, 1, 1);
  ImageList_AddIcon(images, small);
  SendDlgItemMessageA(dlg, IDC_TREE2, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  HTREEITEM root = AddTreeItem(dlg, TVI_ROOT, "Button 1", 0);
  HTREEITEM child = AddTreeItem(dlg, root, "Color", 0);
  AddTreeItem(dlg, TVI_ROOT, "Button@2", -1);
  // Expanding needs the child to be there already, so this comes after the inserts.
  SendDlgItemMessageA(dlg, IDC_TREE2, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
  SendDlgItemMessageA(dlg, IDC_TREE2, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
  // With FALSE the call yields the window's own menu, open to changes. Appending puts the item
  // last, where the check on back() looks.
  AppendMenuA(GetSystemMenu(dlg, FALSE), MF_STRING, 16, "About");

  auto view = ui::ViewOf(dlg);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->title, "Every control");
  EXPECT_FALSE(view->visible);  // no WS_VISIBLE in the template
  EXPECT_EQ(view->client, (ui::Box{0, 0, 450, 325}));  // 300 × 200 dialog units at 6 × 13 pixels per 4 × 8
  EXPECT_FALSE(view->sheet);

  struct Expected {
    int id;
    ui::ControlKind kind;
  };
  // IDC_INFO stays a push button although it shows an icon: the icon style lies outside the type
  // bits that choose the kind.
  constexpr Expected kKinds[] = {
      {IDC_GROUP, ui::ControlKind::GroupBox},     {IDC_RADIO1, ui::ControlKind::RadioButton},
      {IDC_CHECK, ui::ControlKind::CheckBox},     {IDC_INFO, ui::ControlKind::PushButton},
      {IDC_LABEL, ui::ControlKind::Label},        {IDC_EDIT, ui::ControlKind::Edit},
      {IDC_LIST, ui::ControlKind::ListBox},       {IDC_COMBO, ui::ControlKind::ComboBox},
      {IDC_TREE2, ui::ControlKind::TreeView},     {IDC_PICTURE, ui::ControlKind::Picture},
      {IDOK, ui::ControlKind::PushButton},
  };
  for (const Expected& e : kKinds) {
    const ui::ControlView* c = Find(*view, e.id);
    ASSERT_TRUE(c) << e.id;
    // Names are compared, as std::string, so that a mismatch prints readable words and the
    // contents count, not the pointers.
    EXPECT_EQ(ui::KindName(c->kind), std::string(ui::KindName(e.kind))) << e.id;
    EXPECT_EQ(c->dialog, dlg);
  }
  // The numbers fit edges cut to whole pixels: the bottom, 69 units down, is 69 × 13 / 8 = 112.1,
  // so 112, and 112 − 11 gives the height 101.
  EXPECT_EQ(Find(*view, IDC_GROUP)->box, (ui::Box{10, 11, 180, 101}));  // 7, 7, 120, 62 dialog units
  EXPECT_EQ(Find(*view, IDC_GROUP)->text, "Mode");
  EXPECT_EQ(Find(*view, IDC_COMBO)->box, (ui::Box{210, 149, 180, 21}));  // closed: one row, not the list's 60 units
  EXPECT_TRUE(Find(*view, IDC_COMBO)->editable);
  EXPECT_EQ(Find(*view, IDC_COMBO)->items, std::vector<std::string>{"Gray"});
  EXPECT_EQ(Find(*view, IDC_RADIO2)->check, BST_CHECKED);
  EXPECT_EQ(Find(*view, IDC_RADIO1)->check, BST_UNCHECKED);
  EXPECT_TRUE(Find(*view, IDC_EDIT)->readOnly);
  EXPECT_FALSE(Find(*view, IDC_NAME)->readOnly);
  EXPECT_TRUE(Find(*view, IDOK)->isDefault);
  EXPECT_FALSE(Find(*view, IDCANCEL)->isDefault);
  EXPECT_EQ(Find(*view, IDC_LIST)->items, (std::vector<std::string>{"Letter", "A4"}));
  // Selections count from 0, so 1 is "A4".
  EXPECT_EQ(Find(*view, IDC_LIST)->selection, 1);

  // Icons: the button's small one, the static's big one, the tree's from its image list.
  const ui::ControlView* info = Find(*view, IDC_INFO);
  ASSERT_TRUE(info->icon.image);
  EXPECT_EQ(info->icon.image->width, 16);
  const ui::ControlView* picture = Find(*view, IDC_PICTURE);
  ASSERT_TRUE(picture->icon.image);
  // No size is passed for a static's icon, so it shows at its loaded size, 32 here against the
  // button's 16.
  EXPECT_EQ(picture->icon.image->width, 32);

  const ui::ControlView* tree = Find(*view, IDC_TREE2);
  // Depth first: "Button 1", its child "Color", then the second root. The asserted count guards
  // the indexing below.
  ASSERT_EQ(tree->nodes.size(), 3u);
  EXPECT_EQ(tree->nodes[0].text, "Button 1");
  EXPECT_TRUE(tree->nodes[0].expanded);
  EXPECT_TRUE(tree->nodes[0].hasChildren);
  EXPECT_EQ(tree->nodes[1].text, "Color");
  EXPECT_EQ(tree->nodes[1].depth, 1);
  EXPECT_EQ(tree->nodes[2].text, "Button@2");
  EXPECT_EQ(tree->selectedNode, child);
  // This is the selected node, so its icon comes from the selected image index, not the normal
  // one.
  ASSERT_TRUE(tree->nodes[1].icon.image);
  EXPECT_EQ(tree->nodes[1].icon.image->width, 16);
  EXPECT_FALSE(tree->nodes[2].icon);  // no such image

  ASSERT_FALSE(view->systemMenu.empty());
  EXPECT_EQ(view->systemMenu.back(), (ui::SystemMenuItem{16, "About", true}));
  // Icons compare by the address of their pixels, so a second decode would make the views differ
  // even with equal pixels.
  EXPECT_EQ(ui::ViewOf(dlg), view);  // nothing changed: an equal view, the icons decoded once

  // The person's actions come back through the driver: the next view shows them.
  ShowWindow(dlg, SW_SHOW);
  ASSERT_TRUE(ui::Click(dlg, IDC_RADIO3));
  ASSERT_TRUE(ui::Type(dlg, IDC_NAME, "Desk"));
  ASSERT_TRUE(ui::SelectComboItem(dlg, IDC_COMBO, 0));
  // A view is a snapshot: `view` still holds the old state, so the changes need a new one.
  auto after = ui::ViewOf(dlg);
  EXPECT_TRUE(after->visible);
  EXPECT_EQ(Find(*after, IDC_RADIO3)->check, BST_CHECKED);
  EXPECT_EQ(Find(*after, IDC_RADIO2)->check, BST_UNCHECKED);
  EXPECT_EQ(Find(*after, IDC_NAME)->text, "Desk");
  EXPECT_EQ(Find(*after, IDC_COMBO)->text, "Gray");
  EXPECT_EQ(Find(*after, IDC_COMBO)->selection, 0);
  ShowWindow(GetDlgItem(dlg, IDC_LIST), SW_HIDE);
  EXPECT_FALSE(Find(*ui::ViewOf(dlg), IDC_LIST));  // hidden controls are not drawn
  EXPECT_FALSE(ui::ViewOf(GetDlgItem(dlg, IDOK)));  // a control is no top-level window
  DestroyWindow(dlg);
  EXPECT_FALSE(ui::ViewOf(dlg));
  // A tree view does not own its image list, so the test frees it, and only once the tree is gone.
  ImageList_Destroy(images);
}

// Gives no caption, so the tab takes its title from the dialog template; CTextPage below names a
// string resource instead. The sheet test covers both.
class CCheckPage : public CPropertyPage {
 public:
  CCheckPage() : CPropertyPage(IDD_PAGE1) {}
};
class CTextPage : public CPropertyPage {
 public:
  CTextPage() : CPropertyPage(IDD_PAGE2, IDS_PAGE2) {}
};

// DoModal returns only when the sheet closes, so the checks run inside the dialog hook, and its
// last step presses Cancel to end the loop.
TEST(View, PropertySheetHasTabsItsPageInsideAndButtonsBelow) {
  CPropertySheet sheet("Properties");
  // Must be set before DoModal, which builds the buttons from these flags.
  sheet.m_psh.dwFlags |= PSH_HASHELP;
  CCheckPage first;
  CTextPage second;
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  ui::SetDialogHook([&](HWND hwnd) {
    auto view = ui::ViewOf(hwnd);
    ASSERT_TRUE(view && view->sheet);
    const ui::TabStripView& strip = *view->sheet;
    EXPECT_EQ(strip.tabs, (std::vector<std::string>{"General Info", "Configure buttons"}));
    EXPECT_EQ(strip.active, 0);
    // The frame holds the larger page (220 × 140 units), not yet built.
    EXPECT_GE(strip.box.w, 330);
    // 140 units × 13 / 8 is 227.5, cut to 227, and 220 × 6 / 4 is 330. The box also holds the tabs
    // and insets, so these are lower bounds.
    EXPECT_GE(strip.box.h, 227);
    const ui::ControlView* check = Find(*view, IDC_PAGE_CHECK);
    ASSERT_TRUE(check);
    // Ids are unique only within a page, so the view must name the page and not the sheet as the
    // control's dialog.
    EXPECT_EQ(check->dialog, first.m_hWnd);
    EXPECT_GT(check->box.x, strip.box.x);
    EXPECT_GT(check->box.y, strip.box.y + 20);  // below the tabs
    EXPECT_FALSE(Find(*view, IDC_PAGE_TEXT));
    // OK, Cancel, Apply (disabled until a page changes) and Help, left to
    // right, below the frame, the last at its right edge.
    std::vector<const ui::ControlView*> buttons;
    // The list's order is the expected order from left to right. The cast gives the braced list
    // one element type.
    for (int id : {IDOK, IDCANCEL, static_cast<int>(ID_APPLY_NOW), IDHELP}) buttons.push_back(Find(*view, id));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      ASSERT_TRUE(buttons[i]);
      EXPECT_GE(buttons[i]->box.y, strip.box.y + strip.box.h);
      EXPECT_LE(buttons[i]->box.y + buttons[i]->box.h, view->client.h);
      if (i) {
        EXPECT_GT(buttons[i]->box.x, buttons[i - 1]->box.x + buttons[i - 1]->box.w);
      }
    }
    // Index 2 is Apply in the list above.
    EXPECT_FALSE(buttons[2]->enabled);
    EXPECT_EQ(buttons[3]->box.x + buttons[3]->box.w, strip.box.x + strip.box.w);
    // The layout widens the client area to hold the strip and its margin, so the strip may not
    // stick out.
    EXPECT_LE(strip.box.x + strip.box.w, view->client.w);

    // A tab click: the other page's controls, and the first page's gone.
    SendMessageA(hwnd, PSM_SETCURSEL, 1, 0);
    auto next = ui::ViewOf(hwnd);
    EXPECT_EQ(next->sheet->active, 1);
    EXPECT_TRUE(Find(*next, IDC_PAGE_TEXT));
    EXPECT_FALSE(Find(*next, IDC_PAGE_CHECK));
    EXPECT_TRUE(ui::Click(hwnd, IDCANCEL));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // The hook captures locals of this test by reference, so it must be gone before they are.
  ui::SetDialogHook(nullptr);
}

}  // namespace
