// The document-scan application stand-in: its enumerator driven as the
// button panel drives it, and its program started from a sample profile page
// run headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PagewiseStandIn.h"
#include "afxcmn.h"
#include "afxdisp.h"
#include "afxwin.h"
#include "lumora/dialog_driver.h"
#include "lumora/process_start.h"
#include "sample_dialog.h"
#include "standin/script.h"
#include "win/msi.h"
#include "win/registry.h"

namespace {

class Pagewise : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pagewise::Install(PAGEWISE_PROGRAM, PAGEWISE_ENUMERATOR));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
};

// The profile names the enumerator lists for an index, read as the button
// panel reads them: the count, the first name, then the next ones.
struct Listing {
  LONG count = 0;
  std::vector<std::string> names;
};

Listing List(COleDispatchDriver& profiles, const char16_t* index) {
  static const BYTE kCount[] = VTS_BSTR VTS_PI4;
  static const BYTE kProfile[] = VTS_BSTR VTS_PBSTR VTS_PI4 VTS_PBSTR VTS_PBOOL;
  Listing out;
  EXPECT_EQ(profiles.InvokeHelper(pagewise::kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kCount, index,
                                  &out.count),
            S_OK);
  for (LONG i = 0; i < out.count; ++i) {
    BSTR name = SysAllocString(u""), extra = SysAllocString(u"");
    LONG position = -1;
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(profiles.InvokeHelper(i ? pagewise::kGetNextProfile : pagewise::kGetFirstProfile, DISPATCH_METHOD,
                                    VT_EMPTY, nullptr, kProfile, index, &name, &position, &extra, &flag),
              S_OK);
    out.names.push_back(standin::Narrow(name));
    SysFreeString(name);
    SysFreeString(extra);
  }
  return out;
}

TEST_F(Pagewise, InstallsItsProgramPathInstallerRecordAndEnumeratorByProgId) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\scansoft\\KQ Pagewise Software", 0,
                          KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  char path[260] = {};
  DWORD size = sizeof path - 1;
  EXPECT_EQ(RegQueryValueExA(key, "PWSApp", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(path, pagewise::kProgramPath);
  char product[39];
  EXPECT_EQ(MsiEnumRelatedProductsA(pagewise::kUpgradeCode, 0, 0, product), ERROR_SUCCESS);
  EXPECT_STREQ(product, pagewise::kProductCode);

  COleDispatchDriver profiles;
  COleException error;
  ASSERT_TRUE(profiles.CreateDispatch(pagewise::kProgId, &error)) << std::hex << error.m_sc;
}

TEST_F(Pagewise, ListsTheProfilesScriptedForEachIndexAsTheyAreScripted) {
  pagewise::SetProfiles("0000", {"Color document", "Grey", "Text"});
  pagewise::SetProfiles("0001", {"A", "B", "", "D", "E"});
  COleDispatchDriver profiles;
  ASSERT_TRUE(profiles.CreateDispatch(pagewise::kProgId));

  Listing first = List(profiles, u"0000");
  EXPECT_EQ(first.count, 3);
  EXPECT_EQ(first.names, (std::vector<std::string>{"Color document", "Grey", "Text"}));
  Listing second = List(profiles, u"0001");
  EXPECT_EQ(second.names, (std::vector<std::string>{"A", "B", "", "D", "E"}));  // the third name is empty
  EXPECT_EQ(List(profiles, u"0002").count, 0);

  // A count of its own, negative or changed between two calls.
  pagewise::SetProfileCount("0000", -2);
  EXPECT_EQ(List(profiles, u"0000").count, -2);
  pagewise::SetProfileCount("0000", 1);
  EXPECT_EQ(List(profiles, u"0000").names, (std::vector<std::string>{"Color document"}));

  auto calls = standin::Records(pagewise::kEnumeratorRecord);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), (std::vector<std::string>{"GetProfileCount", "0000", "3"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"GetFirstProfile", "0000", "Color document"}));
}

TEST_F(Pagewise, RefusesCallsOfTheWrongShape) {
  COleDispatchDriver profiles;
  ASSERT_TRUE(profiles.CreateDispatch(pagewise::kProgId));
  static const BYTE kShort[] = VTS_BSTR;
  static const BYTE kWrong[] = VTS_BSTR VTS_I4;
  LONG count = 0;
  EXPECT_EQ(profiles.InvokeHelper(pagewise::kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kShort, u"0000"),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(profiles.InvokeHelper(pagewise::kGetProfileCount, DISPATCH_METHOD, VT_EMPTY, nullptr, kWrong, u"0000", 5),
            DISP_E_TYPEMISMATCH);
  static const BYTE kCount[] = VTS_BSTR VTS_PI4;
  EXPECT_EQ(profiles.InvokeHelper(9, DISPATCH_METHOD, VT_EMPTY, nullptr, kCount, u"0000", &count),
            DISP_E_MEMBERNOTFOUND);
}

// A page like the button panel's: a tree of buttons, the profile list, the
// software radios, and Edit, which starts the application on the selected
// profile. The profile-change message the application broadcasts refreshes
// the list and ends the page.
class CSamplePage : public CDialog {
 public:
  CSamplePage() : CDialog(IDD_PROFILES) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_profiles.CreateDispatch(pagewise::kProgId);
    Refresh();
    HTREEITEM root = m_tree.InsertItem("Customizable Buttons");
    for (const char* button : {"1", "2"}) m_tree.Expand(m_tree.InsertItem(button, root), TVE_EXPAND);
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
      EndDialog(IDOK);
    }
    return CDialog::WindowProc(msg, wParam, lParam);
  }

  void OnEditProfile() {
    CString text;
    m_list.GetText(m_list.GetCurSel(), text);
    std::string line = std::string(" -a CONFIGURE -p \"") + static_cast<LPCSTR>(text) + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(m_path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    m_idle = WaitForInputIdle(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }

  void Refresh() {
    m_list.ResetContent();
    for (const std::string& name : List(m_profiles, u"0000").names) m_list.AddString(name.c_str());
  }

  std::string m_path = pagewise::kProgramPath;
  UINT m_changed = RegisterWindowMessageA(pagewise::kProfileChangeMessage);
  DWORD m_idle = 99;
  int m_refreshes = 0;
  COleDispatchDriver m_profiles;
  CTreeCtrl m_tree;
  CListBox m_list;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSamplePage, CDialog)
ON_BN_CLICKED(IDC_EDIT_PROFILE, OnEditProfile)
END_MESSAGE_MAP()

TEST_F(Pagewise, AHeadlessPageStartsTheApplicationWhoseProfileChangeRefreshesIt) {
  pagewise::SetProfiles("0000", {"Color document", "Grey"});
  standin::SetScriptString(pagewise::kAppScript, "ConfigureAdds", "Receipts");
  CSamplePage page;
  lumora::ui::SetDialogHook([](HWND dlg) {
    namespace ui = lumora::ui;
    HTREEITEM button = ui::FindTreeItem(dlg, IDC_TREE, {"Customizable Buttons", "2"});
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(ui::SelectTreeItem(dlg, IDC_TREE, button));
    EXPECT_TRUE(ui::Click(dlg, IDC_DOCUMENT));
    EXPECT_EQ(ui::CheckState(dlg, IDC_DOCUMENT), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(ui::SelectListItem(dlg, IDC_PROFILES, 1));
    EXPECT_TRUE(ui::Click(dlg, IDC_EDIT_PROFILE));
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  lumora::ui::SetDialogHook(nullptr);

  // The command line the button started, as CreateProcess got it and as the
  // program saw it; a program without a message loop is idle at once.
  auto starts = lumora::RecordedProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, pagewise::kProgramPath);
  EXPECT_EQ(starts[0].commandLine, " -a CONFIGURE -p \"Grey\"");
  EXPECT_EQ(starts[0].result, 0u);
  EXPECT_EQ(page.m_idle, 0u);
  auto seen = standin::Records(pagewise::kAppRecord);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"start", " -a CONFIGURE -p \"Grey\""}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"switches", "CONFIGURE", "Grey", ""}));

  // Its broadcast reached the page, which listed the added profile.
  EXPECT_EQ(page.m_refreshes, 1);
  EXPECT_EQ(List(page.m_profiles, u"0000").names, (std::vector<std::string>{"Color document", "Grey", "Receipts"}));
}

}  // namespace
