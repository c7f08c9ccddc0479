// The dialog framework: a dialog with a message map and data exchange, a
// property sheet with pages that refuse activation, Apply, Help and the
// sheet's overrides, the dispatch driver, and the application object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxdisp.h"
#include "afxdlgs.h"
#include "dialog_ids.h"
#include "lumora/dialog_driver.h"

namespace ui = lumora::ui;

namespace {

std::vector<std::string> g_log;

// A dialog with one handler of each kind: a button command, a system command and a tree
// notification. The handlers write to g_log, so a test can check both that they ran and in which
// order.
class CSampleDlg : public CDialog {
 public:
  CSampleDlg() : CDialog(IDD_CONTROLS) {}
  int m_mode = 1;
  int m_warmUp = 1;
  CString m_name = "Lumora";
  CTreeCtrl m_tree;
  CImageList m_images;
  HTREEITEM m_color = nullptr;
  std::vector<std::string> m_firstSeen;  // by WindowProc, before the map

  BOOL OnInitDialog() override {
    // The base call comes first because it runs DoDataExchange, which attaches m_tree to its
    // control. Before that the tree has no window to take an image list or items.
    CDialog::OnInitDialog();
    m_images.Create(16, 16, ILC_MASK, 10, 20);
    // Without an application object the icon is loaded from the executable's module, so a test can
    // run this dialog without creating a CWinApp.
    m_images.Add(AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_SAMPLE) : LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_SAMPLE)));
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    HTREEITEM root = m_tree.InsertItem("Button 1", 0, 0);
    m_color = m_tree.InsertItem("Color", 0, 0, root);
    m_tree.InsertItem("Gray", 0, 0, root);
    m_tree.Expand(root, TVE_EXPAND);
    GetSystemMenu(FALSE)->AppendMenu(MF_SEPARATOR);
    GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 16, "About");
    return TRUE;
  }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Records the message number before the base class looks at the message map, which proves that
    // an override sees commands ahead of their handlers.
    if (msg == WM_COMMAND || msg == WM_SYSCOMMAND) m_firstSeen.push_back(std::to_string(msg));
    return CDialog::WindowProc(msg, wParam, lParam);
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_TREE2, m_tree);
    // The member holds the zero-based position within the radio group: 1 stands for IDC_RADIO2,
    // and a click on IDC_RADIO3 makes it 2 at the next transfer.
    DDX_Radio(dx, IDC_RADIO1, m_mode);
    DDX_Check(dx, IDC_CHECK, m_warmUp);
    DDX_Text(dx, IDC_NAME, m_name);
  }
  afx_msg void OnInfo() { g_log.push_back("info"); }
  afx_msg void OnSysCommand(UINT id, LPARAM lParam) {
    // The low four bits of a system command are reserved for the system and masked off before
    // comparing. The menu item's id 16 (0x10) has none of them set, so it survives the mask; other
    // commands must go on to the base class or Close and the like would stop working.
    if ((id & 0xFFF0) == 16) g_log.push_back("about");
    else CDialog::OnSysCommand(id, lParam);
  }
  afx_msg void OnTreeSelChanged(NMHDR* nm, LRESULT* result) {
    // The notification passes a general header that is the first member of the larger tree
    // structure, so the cast reaches itemNew, the item that has just become selected.
    auto* tv = reinterpret_cast<NMTREEVIEW*>(nm);
    g_log.push_back("tree:" + std::string(m_tree.GetItemText(tv->itemNew.hItem)));
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSampleDlg, CDialog)
  ON_BN_CLICKED(IDC_INFO, OnInfo)
  ON_WM_SYSCOMMAND()
  ON_NOTIFY(TVN_SELCHANGED, IDC_TREE2, OnTreeSelChanged)
END_MESSAGE_MAP()

class Framework : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  // The hooks capture locals of the test by reference, so one left installed would be called with
  // dangling references by a later dialog.
  void TearDown() override { ui::SetDialogHook(nullptr); }
};

TEST_F(Framework, DialogRunsItsMapAndExchangesData) {
  CSampleDlg dlg;
  ui::SetDialogHook([&](HWND hwnd) {
    EXPECT_EQ(ui::CheckState(hwnd, IDC_RADIO2), BST_CHECKED);  // members into controls first
    EXPECT_EQ(ui::Text(hwnd, IDC_NAME), "Lumora");
    EXPECT_TRUE(ui::Click(hwnd, IDC_RADIO3));
    EXPECT_TRUE(ui::Click(hwnd, IDC_CHECK));
    EXPECT_TRUE(ui::Type(hwnd, IDC_NAME, "Desk"));
    EXPECT_TRUE(ui::Click(hwnd, IDC_INFO));
    EXPECT_TRUE(ui::ChooseSystemCommand(hwnd, 16));
    EXPECT_TRUE(dlg.m_tree.SelectItem(dlg.m_color));  // the program's own selection notifies too
    EXPECT_TRUE(ui::SelectTreeItem(hwnd, IDC_TREE2, ui::FindTreeItem(hwnd, IDC_TREE2, {"Button 1", "Gray"})));
    EXPECT_EQ(dlg.m_mode, 1);  // members change only at UpdateData
    EXPECT_TRUE(ui::Click(hwnd, IDOK));
  });
  // DoModal installs nothing itself: the hook set above does the user's part while the dialog is
  // up, and its final click on IDOK ends the loop and copies the controls back into the members.
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"info", "about", "tree:Color", "tree:Gray"}));
  EXPECT_EQ(dlg.m_mode, 2);
  EXPECT_EQ(dlg.m_warmUp, 0);
  EXPECT_EQ(dlg.m_name, "Desk");
  EXPECT_EQ(dlg.m_images.GetImageCount(), 1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);  // destroyed and detached
  EXPECT_EQ(dlg.m_tree.m_hWnd, nullptr);
  // Commands and the system command reached WindowProc before the map.
  EXPECT_EQ(std::count(dlg.m_firstSeen.begin(), dlg.m_firstSeen.end(), std::to_string(WM_SYSCOMMAND)), 1);
  // A lower bound: the clicks on the radio button, the check box, the info button and OK give four
  // commands, and typing gives at least one more.
  EXPECT_GE(std::count(dlg.m_firstSeen.begin(), dlg.m_firstSeen.end(), std::to_string(WM_COMMAND)), 5);

  CSampleDlg cancelled;
  // WM_CLOSE without a handler of its own is treated as Cancel, so the result is IDCANCEL.
  ui::SetDialogHook([](HWND hwnd) { SendMessageA(hwnd, WM_CLOSE, 0, 0); });
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

// Pages and the sheet record what the framework asked of them.
class CFirstPage : public CPropertyPage {
 public:
  CFirstPage() : CPropertyPage(IDD_PAGE1) {}
  BOOL OnSetActive() override {
    g_log.push_back("1:setactive");
    return CPropertyPage::OnSetActive();
  }
  BOOL OnApply() override {
    g_log.push_back("1:apply");
    return CPropertyPage::OnApply();
  }
  afx_msg void OnCheck() {
    g_log.push_back("1:check");
    // Marking the page as modified is what enables the sheet's Apply button, which the test checks
    // right after clicking the box.
    SetModified(TRUE);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFirstPage, CPropertyPage)
  ON_BN_CLICKED(IDC_PAGE_CHECK, OnCheck)
END_MESSAGE_MAP()

class CSecondPage : public CPropertyPage {
 public:
  CSecondPage() : CPropertyPage(IDD_PAGE2, IDS_PAGE2) {}
  // Counts the activations still to be refused. With 1, the first OnSetActive compares 1 > 0 and
  // returns FALSE, leaving 0; the second compares 0 > 0 and goes on to the base class.
  int m_refusals = 1;
  BOOL OnInitDialog() override {
    g_log.push_back("2:init");
    return CPropertyPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    // Logged before the refusal is decided, so a refused activation shows in g_log as well.
    g_log.push_back("2:setactive");
    if (m_refusals-- > 0) return FALSE;
    return CPropertyPage::OnSetActive();
  }
  BOOL OnApply() override {
    g_log.push_back("2:apply");
    return CPropertyPage::OnApply();
  }
};

class CSheet : public CPropertySheet {
 public:
  CSheet() : CPropertySheet("KQ Panel") {
    // The flag has to be set before the sheet is shown, since it asks for the Help button that the
    // test clicks.
    m_psh.dwFlags |= PSH_HASHELP;
    // The pages are members, already constructed when the constructor body runs, and the sheet
    // refers to them for its whole life. The order of the calls sets their indexes: m_first is 0
    // and m_second is 1.
    AddPage(&m_first);
    AddPage(&m_second);
  }
  CFirstPage m_first;
  CSecondPage m_second;
  UINT m_profileMessage = RegisterWindowMessageA("ScanProfileAddDelete_{0}");
  int m_profileMessagesSeen = 0;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // The number is known only at run time, so it is compared here instead of being a case label.
    // The message is counted and still passed on.
    if (msg == m_profileMessage) ++m_profileMessagesSeen;
    return CPropertySheet::WindowProc(msg, wParam, lParam);
  }
  BOOL DestroyWindow() override {
    g_log.push_back("sheet:destroy");
    return CPropertySheet::DestroyWindow();
  }
  // The base version is not called, so no help viewer is started; the log entry has the form
  // data/command.
  void WinHelp(DWORD_PTR data, UINT cmd) override { g_log.push_back("help:" + std::to_string(data) + "/" + std::to_string(cmd)); }
};

TEST_F(Framework, PropertySheetBuildsPagesWhenShownAndAppliesThem) {
  CSheet sheet;
  ui::SetDialogHook([&](HWND hwnd) {
    // The hook runs with the sheet already built, its first page active and the second page not
    // yet created.
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.m_second.m_hWnd, nullptr);  // not shown yet
    EXPECT_FALSE(ui::IsEnabled(hwnd, ID_APPLY_NOW));
    HWND page1 = sheet.m_first.m_hWnd;
    ASSERT_TRUE(page1);
    EXPECT_TRUE(ui::Click(page1, IDC_PAGE_CHECK));
    EXPECT_TRUE(ui::IsEnabled(hwnd, ID_APPLY_NOW));

    // The second page refuses its first activation, then takes the next.
    EXPECT_FALSE(SendMessageA(hwnd, PSM_SETCURSEL, 1, 0));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_TRUE(SendMessageA(hwnd, PSM_SETCURSEL, 1, 0));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_FALSE(IsWindowVisible(page1));
    EXPECT_EQ(sheet.m_second.m_caption, "Configure buttons");
    EXPECT_EQ(sheet.m_first.m_caption, "General Info");

    // Apply reaches both pages, since both have been created by now, and then disables itself
    // because no changes are outstanding.
    EXPECT_TRUE(ui::Click(hwnd, ID_APPLY_NOW));
    EXPECT_FALSE(ui::IsEnabled(hwnd, ID_APPLY_NOW));
    EXPECT_TRUE(ui::Click(hwnd, IDHELP));

    // A broadcast of a registered message reaches the sheet's WindowProc.
    PostMessageA(HWND_BROADCAST, sheet.m_profileMessage, 0, 0);
    // A posted message is only queued, so the queue has to be emptied here before the count can be
    // checked.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(sheet.m_profileMessagesSeen, 1);

    // Click refuses a disabled button as it would a user's press; otherwise this click would end
    // the sheet with IDCANCEL before OK is reached.
    sheet.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    EXPECT_FALSE(ui::Click(hwnd, IDCANCEL));
    EXPECT_TRUE(ui::Click(hwnd, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // The second page is initialised once although it is activated twice: its window is kept after
  // the refusal. OK applies both pages again, even though Apply has just done so and nothing
  // changed since, and the sheet is destroyed last. The help entry names the second page because
  // it is the active one.
  EXPECT_EQ(g_log, (std::vector<std::string>{"1:setactive", "1:check", "2:init", "2:setactive", "2:setactive",
                                             "1:apply", "2:apply", "help:" + std::to_string(0x20000 + IDD_PAGE2) + "/1",
                                             "1:apply", "2:apply", "sheet:destroy"}));
  EXPECT_EQ(sheet.m_hWnd, nullptr);
  EXPECT_EQ(sheet.m_first.m_hWnd, nullptr);
}

// A dispatch object whose member 1 fills its by-reference arguments.
class FakeDispatch : public IDispatch {
 public:
  // The object lives on the test's stack, so Release only counts down and must not delete it.
  ULONG refs = 1;
  std::vector<VARTYPE> seen;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Both interfaces are served by the same pointer, and the reference added here belongs to the
    // caller.
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    // Leaves before any argument is touched, which lets the test call member 2 with an empty
    // argument list.
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    for (UINT i = 0; i < params->cArgs; ++i) seen.push_back(params->rgvarg[i].vt);
    // Reverse order: the last argument first.
    *params->rgvarg[0].pboolVal = VARIANT_TRUE;
    *params->rgvarg[1].plVal = 7;
    *params->rgvarg[2].pbstrVal = SysAllocString(u"Color scan");
    // The caller may pass no result; when it does, the variant is set to VT_EMPTY so that it never
    // holds leftover bytes.
    if (result) VariantInit(result);
    return S_OK;
  }
};

TEST_F(Framework, DispatchDriverCallsByDispidWithByReferenceArguments) {
  FakeDispatch fake;
  // FALSE keeps the driver from releasing the interface when it goes, as the test still owns the
  // object.
  COleDispatchDriver driver(&fake, FALSE);
  BSTR name = nullptr;
  LONG count = 0;
  VARIANT_BOOL isDefault = VARIANT_FALSE;
  // The VTS_ macros are string literals that join into one, a byte for each argument in call
  // order. InvokeHelper walks them to know what to read from its variable arguments, so the list
  // and the arguments must match in number and type.
  static const BYTE kParams[] = VTS_BSTR VTS_PBSTR VTS_PI4 VTS_PBOOL;
  EXPECT_EQ(driver.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, kParams, u"5130", &name, &count, &isDefault), S_OK);
  // The types appear back to front because rgvarg holds the last argument first: the BOOL pointer
  // is at 0 and the plain input string at 3.
  EXPECT_EQ(fake.seen, (std::vector<VARTYPE>{VT_BYREF | VT_BOOL, VT_BYREF | VT_I4, VT_BYREF | VT_BSTR, VT_BSTR}));
  EXPECT_EQ(std::u16string(name), u"Color scan");
  EXPECT_EQ(count, 7);
  EXPECT_EQ(isDefault, VARIANT_TRUE);
  // The callee allocated this string through the by-reference argument, and the caller owns it
  // afterwards.
  SysFreeString(name);
  EXPECT_EQ(driver.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE)),
            DISP_E_MEMBERNOTFOUND);

  COleDispatchDriver missing;
  COleException error;
  // No such program identifier is registered, so creation fails, fills the exception with the
  // reason and leaves the driver without an interface.
  EXPECT_FALSE(missing.CreateDispatch("VODOZaruroziRaro.VODOZaruroziRaro.1", &error));
  EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
  char text[256];
  EXPECT_TRUE(error.GetErrorMessage(text, sizeof text));
  EXPECT_GT(std::strlen(text), 0u);
  EXPECT_EQ(missing.m_lpDispatch, nullptr);
}

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("Panel") {}
  // Returning FALSE means that there is no message loop to run; AfxWinMain then comes back with
  // m_exitCode, here 3.
  BOOL InitInstance() override {
    AfxEnableControlContainer();
    Enable3dControls();
    ran = AfxOleInit();
    m_exitCode = 3;
    return FALSE;
  }
  BOOL ran = FALSE;
};

TEST_F(Framework, ApplicationEndsAfterInitInstanceSaysSo) {
  CTestApp app;
  // Constructing the object is enough to make it the current application, before AfxWinMain is
  // called.
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(AfxWinMain(), 3);
  EXPECT_TRUE(app.ran);
  EXPECT_EQ(AfxGetResourceHandle(), app.m_hInstance);
  EXPECT_TRUE(app.LoadIcon(IDI_SAMPLE));
  HINSTANCE other = reinterpret_cast<HINSTANCE>(0x1234);
  AfxSetResourceHandle(other);
  EXPECT_EQ(AfxGetResourceHandle(), other);
  // The made-up handle was only stored and read back. It has to be cleared before LoadString,
  // which needs a module that really holds the string.
  AfxSetResourceHandle(nullptr);
  CString text;
  EXPECT_TRUE(text.LoadString(IDS_PAGE2));
  EXPECT_EQ(text, "Configure buttons");
  text.Format("%s -- %d", "WindowProc", 49152);
  EXPECT_EQ(text, "WindowProc -- 49152");
  // "WindowProc" fills positions 0 to 9 and the dashes stand at 11 and 12, so position 14 is the
  // first digit: Mid(14) gives "49152" and Left(3) of that "491".
  EXPECT_EQ(text.Mid(14).Left(3), "491");
  EXPECT_EQ(text.ReverseFind('-'), 12);
}

}  // namespace
