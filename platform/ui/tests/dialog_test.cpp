// Dialogs made from templates and driven headlessly: every control kind with
// the notifications a user's action gives, in order; the modal loop ended
// from the hook or from another thread; icons and the system menu.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dialog_ids.h"
#include "lumora/dialog_driver.h"
#include "windows.h"

namespace ui = lumora::ui;

namespace {

// What the dialog procedure saw, as "code:id" lines.
std::vector<std::string> g_events;

std::string Event(const char* what, long id) { return std::string(what) + ":" + std::to_string(id); }

// Writes down the commands and notifications it gets in order of arrival. Only OK and Cancel end
// the dialog, so a test that clicks neither must call EndDialog itself.
INT_PTR CALLBACK RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: g_events.push_back("init"); return TRUE;
    case WM_COMMAND: {
      // The low word is the control's id and the high word the notification code, so a click on
      // control 1101 is logged as "cmd:1101/0".
      WORD id = LOWORD(wParam), code = HIWORD(wParam);
      g_events.push_back(Event("cmd", id) + "/" + std::to_string(code));
      if (id == IDOK || id == IDCANCEL) EndDialog(dlg, id);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      if (nm->code == TVN_SELCHANGEDA) {
        auto* tv = reinterpret_cast<NMTREEVIEWA*>(lParam);
        // The action tells who changed the selection: 0 when the program did it, 1 for a mouse
        // click.
        g_events.push_back(Event("selchanged", static_cast<long>(tv->action)));
      } else if (nm->code == TVN_SELCHANGINGA) {
        g_events.push_back("selchanging");
      } else if (nm->code == NM_CLICK) {
        g_events.push_back("click");
      }
      return TRUE;
    }
    // The low four bits are reserved for the system and masked off. Returning TRUE claims the
    // command, so the default handling, which would close the dialog for SC_CLOSE, does not
    // follow.
    case WM_SYSCOMMAND: g_events.push_back(Event("sys", static_cast<long>(wParam & 0xFFF0))); return TRUE;
    default: return FALSE;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
  void TearDown() override { ui::SetDialogHook(nullptr); }

  // Runs the controls dialog modally with `drive` as the hook; the result.
  INT_PTR Run(const std::function<void(HWND)>& drive) {
    ui::SetDialogHook([&](HWND dlg) {
      // Drops "init" and whatever the controls reported while being created, so a test sees only
      // what its own actions caused.
      g_events.clear();
      drive(dlg);
    });
    // Blocks until the dialog ends, so `drive` has to end it by a click on OK or Cancel, or by
    // EndDialog.
    return DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CONTROLS), nullptr, RecordingProc, 0);
  }

  static HINSTANCE Module() { return GetModuleHandleA(nullptr); }
};

// Returns the events so far and leaves the list empty, so each check covers just the steps since
// the last one.
std::vector<std::string> Take() { return std::exchange(g_events, {}); }

TEST_F(Dialogs, ModalLoopEndsWithTheButtonsResult) {
  EXPECT_EQ(Run([](HWND dlg) {
              EXPECT_EQ(ui::Text(dlg, IDC_RADIO2), "Feeder");
              EXPECT_EQ(ui::Text(dlg, IDC_LABEL), "Name:");
              char caption[64];
              GetWindowTextA(dlg, caption, sizeof caption);
              EXPECT_STREQ(caption, "Every control");
              EXPECT_TRUE(ui::Click(dlg, IDOK));
            }),
            IDOK);
  EXPECT_EQ(g_events, (std::vector<std::string>{"cmd:1/0"}));

  // Ended from another thread while the loop waits for messages.
  ui::SetDialogHook([](HWND dlg) {
    // Detached so that the hook can return and the loop can start. Joining here would hold up the
    // very thread that has to handle the click.
    std::thread([dlg] { ui::Click(dlg, IDCANCEL); }).detach();
  });
  EXPECT_EQ(DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CONTROLS), nullptr, RecordingProc, 0), IDCANCEL);
  // There is no template with this id, so no dialog is made and the call returns -1 at once.
  EXPECT_EQ(DialogBoxParamA(Module(), MAKEINTRESOURCEA(999), nullptr, RecordingProc, 0), -1);
}

TEST_F(Dialogs, RadioButtonsClearTheirGroupAndTheCheckBoxToggles) {
  Run([](HWND dlg) {
    EXPECT_TRUE(ui::Click(dlg, IDC_RADIO1));
    EXPECT_TRUE(ui::Click(dlg, IDC_CHECK));  // its own group: the radios keep their state
    EXPECT_TRUE(ui::Click(dlg, IDC_RADIO3));
    EXPECT_EQ((std::vector<UINT>{ui::CheckState(dlg, IDC_RADIO1), ui::CheckState(dlg, IDC_RADIO2),
                                 ui::CheckState(dlg, IDC_RADIO3), ui::CheckState(dlg, IDC_CHECK)}),
              (std::vector<UINT>{BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED, BST_CHECKED}));
    EXPECT_TRUE(ui::Click(dlg, IDC_CHECK));
    EXPECT_EQ(ui::CheckState(dlg, IDC_CHECK), BST_UNCHECKED);
    // One entry for each click, in order. The radio button that loses its mark when another is
    // pressed reports nothing.
    EXPECT_EQ(Take(), (std::vector<std::string>{"cmd:1101/0", "cmd:1104/0", "cmd:1103/0", "cmd:1104/0"}));

    // A user cannot press a disabled or hidden button; the program can still
    // set its state.
    EnableWindow(GetDlgItem(dlg, IDC_RADIO2), FALSE);
    // Hidden, not disabled: either state alone is enough for Click to refuse, and so is an id that
    // no control has.
    ShowWindow(GetDlgItem(dlg, IDC_CHECK), SW_HIDE);
    EXPECT_FALSE(ui::Click(dlg, IDC_RADIO2));
    EXPECT_FALSE(ui::Click(dlg, IDC_CHECK));
    EXPECT_FALSE(ui::Click(dlg, 4242));
    // Marks the third id and clears the rest of the range from the first to the second. It works
    // on the disabled button and, as the empty event list shows, sends no notification.
    CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO2);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO2), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO3), BST_UNCHECKED);
    EXPECT_TRUE(Take().empty());
    EndDialog(dlg, IDOK);
  });
}

TEST_F(Dialogs, ListBoxFindsWholeTextsInAnyCaseAndNotifiesInOrder) {
  Run([](HWND dlg) {
    HWND list = GetDlgItem(dlg, IDC_LIST);
    // The list keeps the order of adding, so the texts get the indexes 0, 1 and 2 that the cases
    // below expect.
    for (const char* text : {"Scan Color", "scan", "Scan Gray"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The search begins after `start` and wraps around, and -1 begins at the top. From 1 it looks
    // at 2, 0 and then 1, so "scan" is found at its own starting point; from 2 it goes straight to
    // 0. "Scan G" is only the beginning of a text and does not match.
    struct {
      int start;
      const char* text;
      LRESULT want;
    } cases[] = {{-1, "SCAN", 1}, {-1, "scan gray", 2}, {-1, "Scan G", LB_ERR}, {1, "scan", 1}, {2, "Scan Color", 0}};
    for (const auto& c : cases)
      EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.text)),
                c.want)
          << c.text << " after " << c.start;
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), 2);  // the program's own choice: no notification
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(ui::SelectListItem(dlg, IDC_LIST, 0));
    EXPECT_TRUE(ui::DoubleClickListItem(dlg, IDC_LIST, 1));
    EXPECT_FALSE(ui::SelectListItem(dlg, IDC_LIST, 3));
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    // The first selection also gives the list the focus (4) before the change (1). The double
    // click reports a change (1) and then the double click itself (2). The refused item 3 adds
    // nothing.
    EXPECT_EQ(Take(), (std::vector<std::string>{"cmd:1108/4", "cmd:1108/1", "cmd:1108/1", "cmd:1108/2"}));
    // Emptying the list has to drop the selection too, or the index 1 would point at an item that
    // is gone.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EndDialog(dlg, IDOK);
  });
}

TEST_F(Dialogs, ComboBoxSortsAddedItemsButNotInsertedOnes) {
  Run([](HWND dlg) {
    HWND combo = GetDlgItem(dlg, IDC_COMBO);
    for (const char* text : {"Photo", "document", "Archive"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // An insert takes the position it is given, even in a sorted box, so "Zeta" stands first.
    // Position 9 lies past the end and is refused.
    EXPECT_EQ(SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Zeta")), 0);
    EXPECT_EQ(SendMessageA(combo, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("Past")), CB_ERR);
    std::vector<std::string> texts;
    for (int i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
      char buf[32];
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      texts.push_back(buf);
      // The data matches the position at this moment: "document" gets 102 and "Photo" 103. The
      // later checks use it to show that the data moves with its item.
      SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), 100 + i);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Zeta", "Archive", "document", "Photo"}));
    // An item added later still sorts among the others, the inserted one kept first.
    EXPECT_EQ(SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Bulk")), 2);
    // "Bulk" went in at 2 and pushed "document" from 2 to 3, and its 102 came along. With five
    // items in the box, index 7 is out of range.
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 3, 0), 102);
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 7, 0), CB_ERR);

    EXPECT_TRUE(ui::SelectComboItem(dlg, IDC_COMBO, 4));
    EXPECT_EQ(ui::Text(dlg, IDC_COMBO), "Photo");
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(SendMessageA(combo, CB_GETCURSEL, 0, 0)), 0), 103);
    // A user's choice in order: focus (3), list opened (7), selection changed (1), choice accepted
    // (9), list closed (8).
    EXPECT_EQ(Take(), (std::vector<std::string>{"cmd:1109/3", "cmd:1109/7", "cmd:1109/1", "cmd:1109/9", "cmd:1109/8"}));
    // The box has an edit field, so a text that is not among its items can be entered.
    EXPECT_TRUE(ui::Type(dlg, IDC_COMBO, "My profile"));
    EXPECT_EQ(ui::Text(dlg, IDC_COMBO), "My profile");
    EndDialog(dlg, IDOK);
  });
}

TEST_F(Dialogs, ReadOnlyEditRefusesTypingAndSelectsItsWholeText) {
  Run([](HWND dlg) {
    SetDlgItemTextA(dlg, IDC_EDIT, "C:\\Scans\\page.bmp");
    // Typing stands for the user and is refused by a read-only field, while SetDlgItemTextA above
    // is the program's and goes through.
    EXPECT_FALSE(ui::Type(dlg, IDC_EDIT, "typed"));
    // The end lies far past the text and is cut to its length, 17 characters here, which selects
    // everything.
    SendDlgItemMessageA(dlg, IDC_EDIT, EM_SETSEL, 0, 0xFFFF);
    // Both start at a value that is neither expected result, so a message that wrote nothing would
    // be noticed.
    DWORD start = 9, end = 9;
    SendDlgItemMessageA(dlg, IDC_EDIT, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 17u);
    EXPECT_EQ(ui::Text(dlg, IDC_EDIT), "C:\\Scans\\page.bmp");
    EXPECT_TRUE(ui::Type(dlg, IDC_NAME, "Jo"));
    // "Jo" has no digits to read, so the result is 0; the null argument means that the caller does
    // not ask whether the conversion worked.
    EXPECT_EQ(GetDlgItemInt(dlg, IDC_NAME, nullptr, FALSE), 0u);
    // The value travels as unsigned, and TRUE makes it be written as -12. This change reports 768
    // but not the 256 that comes with a user's typing, since the program does not move the focus.
    SetDlgItemInt(dlg, IDC_NAME, static_cast<UINT>(-12), TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, IDC_NAME, &ok, TRUE)), -12);
    EXPECT_TRUE(ok);
    // Every change of an edit's text is reported, the program's own too.
    EXPECT_EQ(Take(), (std::vector<std::string>{"cmd:1107/768", "cmd:1112/256", "cmd:1112/768", "cmd:1112/768"}));
    EndDialog(dlg, IDOK);
  });
}

TEST_F(Dialogs, TreeViewSelectsExpandsAndNotifies) {
  Run([](HWND dlg) {
    HWND tree = GetDlgItem(dlg, IDC_TREE2);
    auto insert = [&](HTREEITEM parent, const char* text, int image) {
      TVINSERTSTRUCTA ins{};
      ins.hParent = parent;
      ins.hInsertAfter = TVI_LAST;
      // Only the fields named in the mask are read, so each one set below needs its flag here.
      ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
      ins.item.pszText = const_cast<char*>(text);
      ins.item.iImage = ins.item.iSelectedImage = image;
      return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
    };
    HTREEITEM button = insert(TVI_ROOT, "Button 1", 0);
    HTREEITEM first = insert(button, "Color", 3);
    HTREEITEM second = insert(button, "Gray", 4);
    ASSERT_TRUE(button && first && second);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(button))), first);
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(first))), second);
    // The path is matched level by level without regard to case, and a step with no match gives
    // null instead of the last item found.
    EXPECT_EQ(ui::FindTreeItem(dlg, IDC_TREE2, {"button 1", "GRAY"}), second);
    EXPECT_EQ(ui::FindTreeItem(dlg, IDC_TREE2, {"Button 1", "Text"}), nullptr);
    EXPECT_TRUE(SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(button)));

    // The program's own selection fires the change as well; then a click.
    EXPECT_TRUE(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first)));
    EXPECT_TRUE(ui::SelectTreeItem(dlg, IDC_TREE2, second));
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), second);
    // The program's selection gives the pair of change notifications with action 0. The user's
    // gives the same pair with action 1, followed by the click.
    EXPECT_EQ(Take(), (std::vector<std::string>{"selchanging", "selchanged:0", "selchanging", "selchanged:1", "click"}));

    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = first;
    // The cast only satisfies the structure's type; setting an item reads the text and does not
    // write to it.
    item.pszText = const_cast<char*>("Color 300 dpi");
    EXPECT_TRUE(SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(ui::TreeItemText(dlg, IDC_TREE2, first), "Color 300 dpi");
    item = {};
    item.mask = TVIF_IMAGE | TVIF_STATE;
    // Only the state bits in this mask are returned. The parent is expanded, but the selection is
    // on the second child, so TVIS_EXPANDED is all that comes back.
    item.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
    item.hItem = button;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.state, TVIS_EXPANDED);
    SendMessageA(tree, TVM_SETINDENT, 5, 0);
    EXPECT_EQ(SendMessageA(tree, TVM_GETINDENT, 0, 0), 5);

    // Deleting the selected item's parent takes the selection with it.
    EXPECT_TRUE(SendMessageA(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(button)));
    // Both children go with their parent, so the count falls from 3 to 0. The handle kept in
    // `second` is then stale, and selecting it must fail.
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
    EXPECT_FALSE(ui::SelectTreeItem(dlg, IDC_TREE2, second));
    EndDialog(dlg, IDOK);
  });
}

TEST_F(Dialogs, IconsComeFromTheModulesIconResources) {
  HICON big = LoadIconA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE));
  ASSERT_TRUE(big);
  EXPECT_EQ(ui::IconResourceId(big), IDI_SAMPLE);
  // Loading the same icon again gives the same handle, whereas the 16 by 16 image below is an icon
  // of its own with another handle.
  EXPECT_EQ(LoadIconA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE)), big);
  auto small = static_cast<HICON>(LoadImageA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE), IMAGE_ICON, 16, 16, 0));
  EXPECT_TRUE(small && small != big);
  EXPECT_FALSE(LoadIconA(Module(), MAKEINTRESOURCEA(129)));
  // With a null module the icon is one of the system's own and needs no resource in this program.
  EXPECT_TRUE(LoadIconA(nullptr, IDI_APPLICATION));

  // The ICON resource holds the file's two images under their own ids.
  HRSRC group = FindResourceA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE), RT_GROUP_ICON);
  ASSERT_TRUE(group);
  // A group is a 6-byte header and 14 bytes for each image, so two images take 34 bytes. The count
  // stands at offset 4 and the first entry starts at 6 with its width.
  ASSERT_EQ(SizeofResource(Module(), group), 6u + 2 * 14);
  auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(Module(), group)));
  EXPECT_EQ(dir[4], 2);
  EXPECT_EQ(dir[6], 32);
  EXPECT_EQ(dir[6 + 14], 16);
  // The last two bytes of an entry hold the id of its image, low byte first.
  WORD id = static_cast<WORD>(dir[6 + 12] | dir[6 + 13] << 8);
  HRSRC image = FindResourceA(Module(), MAKEINTRESOURCEA(id), RT_ICON);
  ASSERT_TRUE(image);
  // A 40-byte bitmap header, 32 x 32 pixels of 4 bytes (4096), and a mask of 32 rows with one bit
  // per pixel, 4 bytes each (128): 4264 in all.
  EXPECT_EQ(SizeofResource(Module(), image), 40u + 32 * 32 * 4 + 32 * 4);

  Run([&](HWND dlg) {
    EXPECT_EQ(ui::IconResourceId(ui::ControlIcon(dlg, IDC_PICTURE)), IDI_SAMPLE);
    SendDlgItemMessageA(dlg, IDC_INFO, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(small));
    EXPECT_EQ(ui::ControlIcon(dlg, IDC_INFO), small);
    // The big and the small icon are kept apart, so setting the second must not replace the first.
    SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    EXPECT_EQ(ui::WindowIcon(dlg, true), big);
    EXPECT_EQ(ui::WindowIcon(dlg, false), small);
    EndDialog(dlg, IDOK);
  });
}

TEST_F(Dialogs, SystemMenuItemReachesTheDialog) {
  Run([](HWND dlg) {
    HMENU menu = GetSystemMenu(dlg, FALSE);
    // Counted before anything is added, so the check does not depend on how many items the
    // standard menu has.
    int standard = GetMenuItemCount(menu);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 16, "&About...");
    EXPECT_EQ(GetMenuItemCount(menu), standard + 2);
    char text[32];
    // Found by its command id, not its position, and the text comes back with the ampersand still
    // in it.
    GetMenuStringA(menu, 16, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&About...");
    EXPECT_TRUE(ui::ChooseSystemCommand(dlg, 16));
    // No item has the id 17, so nothing is sent. If it were, the mask would turn 17 into 16 and a
    // second "sys:16" would show up in the list.
    EXPECT_FALSE(ui::ChooseSystemCommand(dlg, 17));
    EXPECT_EQ(Take(), (std::vector<std::string>{"sys:16"}));
    // The dialog handles WM_SYSCOMMAND itself, so Close does not end it.
    EXPECT_TRUE(ui::ChooseSystemCommand(dlg, SC_CLOSE));
    EXPECT_TRUE(IsWindow(dlg));
    EndDialog(dlg, IDOK);
  });
}

}  // namespace
