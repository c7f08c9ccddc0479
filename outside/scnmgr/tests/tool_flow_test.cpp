// What a tool does with the stand-ins, end to end: the scan manager's record
// and scanner object over the emulated scanner give the instance and the
// panel's number; a sample profile page run headless starts the document-scan
// application, and the command line it started is seen.
#include <string>
#include <vector>

#include "PagewiseStandIn.h"
#include "afxcmn.h"
#include "afxdisp.h"
#include "afxwin.h"
#include "lumora/dialog_driver.h"
#include "lumora/process_start.h"
#include "sample_dialog.h"
#include "standin_fixture.h"

namespace scnmgrtest {
namespace {

// A page like the button panel's: a tree of buttons, the profile list, the
// software radios, Edit (the application on the selected profile) and OK
// (a scan of the device with it). The profile-change message the application
// broadcasts refreshes the list.
class CSamplePage : public CDialog {
 public:
  explicit CSamplePage(std::string index) : CDialog(IDD_PROFILES), m_index(std::move(index)) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_profiles.CreateDispatch(pagewise::kProgId);
    Refresh();
    HTREEITEM root = m_tree.InsertItem("Customizable Buttons");
    for (const char* button : {"1", "2"}) m_tree.InsertItem(button, root);
    m_tree.Expand(root, TVE_EXPAND);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, IDC_TREE, m_tree);
    DDX_Control(dx, IDC_PROFILES, m_list);
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == m_changed) {
      ++m_refreshes;
      Refresh();
    }
    return CDialog::WindowProc(msg, wParam, lParam);
  }

  void OnEditProfile() { Start(m_path.c_str(), " -a CONFIGURE -p \"" + Selected() + "\""); }
  void OnOK() override {
    Start(nullptr, "\"" + m_path + "\" -a SCAN -p \"" + Selected() + "\" -s \"" + m_index + "\"");
    CDialog::OnOK();
  }

  std::string m_path = pagewise::kProgramPath;
  std::string m_index;
  UINT m_changed = RegisterWindowMessageA(pagewise::kProfileChangeMessage);
  std::vector<DWORD> m_idle;
  int m_refreshes = 0;
  COleDispatchDriver m_profiles;
  CTreeCtrl m_tree;
  CListBox m_list;
  DECLARE_MESSAGE_MAP()

 private:
  std::string Selected() const {
    CString text;
    m_list.GetText(m_list.GetCurSel(), text);
    return static_cast<const char*>(text);
  }
  void Start(const char* program, std::string line) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    m_idle.push_back(WaitForInputIdle(pi.hProcess, INFINITE));
    WaitForSingleObject(pi.hProcess, INFINITE);  // so its broadcast is posted before the page goes on
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  void Refresh() {
    pagewise::Listing listing;
    pagewise::ListProfiles(m_profiles.m_lpDispatch, standin::Widen(m_index).c_str(), &listing);
    m_list.ResetContent();
    for (const std::string& name : listing.names) m_list.AddString(name.c_str());
  }
};

BEGIN_MESSAGE_MAP(CSamplePage, CDialog)
ON_BN_CLICKED(IDC_EDIT_PROFILE, OnEditProfile)
END_MESSAGE_MAP()

TEST_F(ScanManagerTest, AToolFindsTheScannerAndItsPageStartsTheApplicationWithTheChosenProfile) {
  AttachScanner();
  ASSERT_TRUE(pagewise::Install(PAGEWISE_PROGRAM, PAGEWISE_ENUMERATOR));
  pagewise::SetProfiles("0000", {"Color document", "Grey"});
  standin::SetScriptString(pagewise::kAppScript, "ConfigureAdds", "Receipts");

  // The scanner and the number its panel shows, under the lock.
  auto manager = NewManager();
  SCNMGR_DEVICE_INFO info{};
  Ref<IScanner> scanner;
  ASSERT_EQ(manager->GetCurrentScannerInterface(&info, &scanner.p), S_OK);
  m_device->SetPanel(2);
  DWORD session = 0, err = 0, panelNumber = 0;
  ASSERT_EQ(scanner->OpenScannerSession(info.wszDevName, info.wDevIOType, &session, &err), S_OK);
  ASSERT_EQ(scanner->LockScanner(session, T_LOCK_PROCESS, 30000, &err), S_OK);
  Ref<IControlPanel> panel;
  ASSERT_EQ(scanner->QueryInterface(IID_IControlPanel, panel.out()), S_OK);
  EXPECT_EQ(panel->GetControlPanelValue(session, 4, &panelNumber, &err), S_OK);
  scanner->UnlockScanner(session, &err);
  scanner->CloseScannerSession(session, &err);
  ASSERT_EQ(panelNumber, 2u);

  CSamplePage page(Text(info.wszImageClassIndex));
  lumora::ui::SetDialogHook([&](HWND dlg) {
    namespace ui = lumora::ui;
    HTREEITEM button = ui::FindTreeItem(dlg, IDC_TREE, {"Customizable Buttons", std::to_string(panelNumber)});
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(ui::SelectTreeItem(dlg, IDC_TREE, button));
    EXPECT_TRUE(ui::Click(dlg, IDC_DOCUMENT));
    EXPECT_EQ(ui::CheckState(dlg, IDC_DOCUMENT), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ui::CheckState(dlg, IDC_PHOTO), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_TRUE(ui::SelectListItem(dlg, IDC_PROFILES, 1));
    EXPECT_TRUE(ui::Click(dlg, IDC_EDIT_PROFILE));
    // The application's broadcast comes through the page's queue, as a person
    // would see the list change before choosing again.
    for (MSG m; page.m_refreshes == 0 && MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0;)
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    ASSERT_EQ(page.m_refreshes, 1);
    EXPECT_TRUE(ui::SelectListItem(dlg, IDC_PROFILES, 2));  // the profile the application added
    EXPECT_TRUE(ui::Click(dlg, IDOK));
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  lumora::ui::SetDialogHook(nullptr);

  // The command lines the buttons started, as CreateProcess got them and as
  // the program saw them; a program without a message loop is idle at once.
  auto starts = lumora::RecordedProcessStarts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].program, pagewise::kProgramPath);
  EXPECT_EQ(starts[0].commandLine, " -a CONFIGURE -p \"Grey\"");
  const std::string scan = std::string("\"") + pagewise::kProgramPath + "\" -a SCAN -p \"Receipts\" -s \"0000\"";
  EXPECT_EQ(starts[1].program, pagewise::kProgramPath);
  EXPECT_EQ(starts[1].commandLine, scan);
  EXPECT_EQ(page.m_idle, (std::vector<DWORD>{0, 0}));
  EXPECT_EQ(page.m_refreshes, 1);
  auto seen = standin::Records(pagewise::kAppRecord);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"start", " -a CONFIGURE -p \"Grey\""}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"switches", "CONFIGURE", "Grey", ""}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"start", scan}));
  EXPECT_EQ(seen[3], (std::vector<std::string>{"switches", "SCAN", "Receipts", "0000"}));
}

}  // namespace
}  // namespace scnmgrtest
