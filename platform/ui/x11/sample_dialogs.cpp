// Shows one of the sample dialogs, filled as a program would fill it: the
// dialog with every control kind ("controls"), a property sheet ("sheet") or
// a message box ("message"). With a display it appears on the screen; the
// screenshot script runs it under a virtual X server.
#include <cstring>
#include <string>

#include "../tests/dialog_ids.h"
#include "afxdlgs.h"

namespace {

// The low four bits are zero because the system uses them in WM_SYSCOMMAND; the dialog procedure
// masks them off before comparing.
constexpr UINT kAboutCommand = 0x10;

HINSTANCE Module() { return GetModuleHandleA(nullptr); }

HIMAGELIST g_treeImages = nullptr;  // the tree view only borrows its image list

// Runs from WM_INITDIALOG, when the controls exist but the dialog is not yet shown, so it appears
// already filled.
void Fill(HWND dlg) {
  HICON big = LoadIconA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE));
  auto small = static_cast<HICON>(LoadImageA(Module(), MAKEINTRESOURCEA(IDI_SAMPLE), IMAGE_ICON, 16, 16, 0));
  SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  SendDlgItemMessageA(dlg, IDC_INFO, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(small));
  // Checks the middle button and clears the others in the range, which takes the ids from first to
  // last as one group.
  CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO2);
  CheckDlgButton(dlg, IDC_CHECK, BST_CHECKED);
  SetDlgItemTextA(dlg, IDC_EDIT, "Lumora 5130");
  SetDlgItemTextA(dlg, IDC_NAME, "Desk scanner");
  for (const char* size : {"Letter", "Legal", "A4", "A5", "Business card"})
    SendDlgItemMessageA(dlg, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
  SendDlgItemMessageA(dlg, IDC_LIST, LB_SETCURSEL, 2, 0);
  for (const char* mode : {"Gray", "Color", "Black and white"})
    SendDlgItemMessageA(dlg, IDC_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
  SendDlgItemMessageA(dlg, IDC_COMBO, CB_SETCURSEL, 1, 0);

  // The list must exist and hold the icon before the items are inserted, as they refer to it by
  // index.
  g_treeImages = ImageList_Create(16, 16, ILC_MASK, 4, 4);
  ImageList_AddIcon(g_treeImages, small);
  SendDlgItemMessageA(dlg, IDC_TREE2, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(g_treeImages));
  auto insert = [&](HTREEITEM parent, const char* text) {
    // Zeroing leaves both image indexes at 0, the one icon added above; the mask makes the tree
    // use them for the normal and the selected state.
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // The structure wants a writable pointer, but inserting only reads the text.
    ins.item.pszText = const_cast<char*>(text);
    return reinterpret_cast<HTREEITEM>(
        SendDlgItemMessageA(dlg, IDC_TREE2, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
  };
  HTREEITEM first = insert(TVI_ROOT, "Button 1");
  HTREEITEM color = insert(first, "Scan to color");
  insert(first, "Scan to gray");
  HTREEITEM second = insert(TVI_ROOT, "Button 2");
  insert(second, "Copy");
  insert(TVI_ROOT, "Button 3");
  // Expanding comes after the children are inserted, since an item without children has nothing to
  // expand.
  SendDlgItemMessageA(dlg, IDC_TREE2, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(first));
  SendDlgItemMessageA(dlg, IDC_TREE2, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(color));

  // FALSE asks for the window's own copy of the menu, so the added entry does not show up in other
  // windows.
  HMENU menu = GetSystemMenu(dlg, FALSE);
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kAboutCommand, "&About...");
}

INT_PTR CALLBACK ControlsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: Fill(dlg); return TRUE;
    case WM_COMMAND:
      // The id given to EndDialog becomes the result of DialogBoxParamA, which `main` turns into
      // the exit code.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kAboutCommand) {
        MessageBoxA(dlg, "Lumora 5130 sample dialogs", "About", MB_OK | MB_ICONINFORMATION);
        return TRUE;
      }
      // FALSE leaves the other system commands, such as moving and closing, to the default
      // handling.
      return FALSE;
    default: return FALSE;
  }
}

class CGeneralPage : public CPropertyPage {
 public:
  CGeneralPage() : CPropertyPage(IDD_PAGE1) {}
  BOOL OnInitDialog() override {
    CPropertyPage::OnInitDialog();
    ::CheckDlgButton(m_hWnd, IDC_PAGE_CHECK, BST_CHECKED);
    return TRUE;
  }
};

class CButtonsPage : public CPropertyPage {
 public:
  // The second id names a string for the tab's caption, in place of the title in the dialog
  // template.
  CButtonsPage() : CPropertyPage(IDD_PAGE2, IDS_PAGE2) {}
};

// The sheet keeps pointers to its pages, so both have to live until DoModal returns. The flags
// must be set before that call too, as the sheet is created from them.
int ShowSheet() {
  CPropertySheet sheet("Lumora 5130 Properties");
  sheet.m_psh.dwFlags |= PSH_HASHELP;
  CGeneralPage general;
  CButtonsPage buttons;
  sheet.AddPage(&general);
  sheet.AddPage(&buttons);
  return static_cast<int>(sheet.DoModal());
}

}  // namespace

// Exits with 0 for OK or Yes and 1 for any other answer. An argument that is neither "sheet" nor
// "message" opens the controls dialog.
int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "controls";
  if (which == "sheet") return ShowSheet() == IDOK ? 0 : 1;
  if (which == "message")
    return MessageBoxA(nullptr, "The scanner is not connected.\nConnect it and try again?", "Lumora 5130",
                       MB_YESNO | MB_ICONQUESTION) == IDYES
               ? 0
               : 1;
  INT_PTR result = DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_CONTROLS), nullptr, ControlsProc, 0);
  // The tree does not free the list, so this waits until the dialog and its tree are gone.
  ImageList_Destroy(g_treeImages);
  return result == IDOK ? 0 : 1;
}
