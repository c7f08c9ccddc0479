// The document-scan application's profiles in the "profiles" subkey and the
// default map made from them at the first start.
#include "PagewiseStandIn.h"
#include "btnpanel_fixture.h"
#include "lumora/dialog_driver.h"

namespace btnpaneltest {
namespace {

namespace ui = lumora::ui;

// Reads the numbered values from first to last, both included. An absent value comes back as
// "<missing>" and an absent subkey as "<no key>", so asking for one number past the expected end
// proves that the list stops there.
std::vector<std::string> Values(const char* key, const char* subkey, int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back(BtnPanelTest::MapString(key, subkey, std::to_string(i)));
  return out;
}

TEST_F(BtnPanelTest, ThreeProfilesOnA5630GiveTheListAndTheFirstStartsMap) {
  AddFakeDevice("0000", "Orvane Lumora 5630", "5630");
  InstallPagewise({"A", "B", "C"});
  bool radiosShown = false;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    HWND page = sheet.ButtonPage()->m_hWnd;
    // Joined with && because the three radio buttons must be visible together; the 5130's test
    // joins them with || so that a single visible one fails it.
    radiosShown = ui::IsShown(page, 1007) && ui::IsShown(page, 1009) && ui::IsShown(page, 1036);
    EXPECT_EQ(ui::CheckState(page, 1009), static_cast<UINT>(BST_CHECKED));
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_TRUE(radiosShown);  // the application's installer record is there
  // The list is the three profiles followed by the "<unassigned>" entry, and nothing is stored
  // under 5.
  EXPECT_EQ(Values(kMap5630, "profiles", 1, 5), (std::vector<std::string>{"A", "B", "C", "<unassigned>", "<missing>"}));
  EXPECT_EQ(Values(kMap5630, "map", 1, 5), (std::vector<std::string>{"A", "B", "C", "<unassigned>", "<missing>"}));
  EXPECT_EQ(MapDword(kMap5630, "Database"), 1u);
  EXPECT_EQ(MapDword(kMap5630, "count_c"), 0xFFFFFFFFu);  // the registry record is the 5130's
  EXPECT_TRUE(HasLogLine("IsDocProcAvailable -- MsiEnumRelatedProducts() succeeded"));
  EXPECT_TRUE(HasLogLine("CPadConfApp -- CreateDefaultMap -- but=4, prof=<unassigned>"));
}

TEST_F(BtnPanelTest, The5130sFirstStartMapsThirtyButtonsAndZeroesItsRecord) {
  Attach5130();
  InstallPagewise({"A", "B", "C"});
  // Starts as true so that a handler that did not run cannot pass for hidden buttons.
  bool radiosShown = true;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    HWND page = sheet.ButtonPage()->m_hWnd;
    radiosShown = ui::IsShown(page, 1007) || ui::IsShown(page, 1009) || ui::IsShown(page, 1036);
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_FALSE(radiosShown);
  std::vector<std::string> expected{"A", "B", "C", "<unassigned>"};
  // Buttons 5 to 30 are written as empty texts, which differs from not being written: number 31 is
  // the first one missing.
  expected.resize(30, "");
  expected.push_back("<missing>");
  EXPECT_EQ(Values(kMap5130, "map", 1, 31), expected);
  for (const char* value : {"count_c", "count_r", "cleanN", "replaceN", "Source"})
    EXPECT_EQ(MapDword(kMap5130, value), 0u) << value;
}

TEST_F(BtnPanelTest, AnEmptyNameEndsTheListAndAMadeDatabaseIsLeftAlone) {
  Attach5130();
  InstallPagewise({"A", "B", "", "D", "E"});
  // Database at 1 marks the map as already made, so this start must neither fill in the other
  // buttons nor zero the service record.
  SetMapDword(kMap5130, "Database", 1);
  SetMapDword(kMap5130, "cleanN", 3);
  SetMapString(kMap5130, "map", "1", "B");
  EXPECT_FALSE(RunProgram({}));
  // The empty third name ends the reading, so D and E are left out and "<unassigned>" takes place
  // 3.
  EXPECT_EQ(Values(kMap5130, "profiles", 1, 4), (std::vector<std::string>{"A", "B", "<unassigned>", "<missing>"}));
  EXPECT_EQ(MapString(kMap5130, "map", "1"), "B");
  EXPECT_EQ(MapString(kMap5130, "map", "2"), "<missing>");
  EXPECT_EQ(MapDword(kMap5130, "cleanN"), 3u);
}

TEST_F(BtnPanelTest, ACountBelowZeroIsNoProfilesAndMakesNoMap) {
  Attach5130();
  InstallPagewise({"A", "B"});
  // The count is overridden after two names were installed, so it is the negative count and not a
  // lack of names that is tested.
  ASSERT_TRUE(pagewise::SetProfileCount("0000", -3));
  // An entry from an earlier start, there to show that the whole subkey goes: the checks expect
  // "<no key>" and not "<missing>".
  SetMapString(kMap5130, "profiles", "1", "Old");
  EXPECT_FALSE(RunProgram({}));
  EXPECT_TRUE(HasLogLine("UpdateProfiles -- profile count = -3"));
  EXPECT_TRUE(HasLogLine("No profiles detected"));
  EXPECT_EQ(MapString(kMap5130, "profiles", "1"), "<no key>");
  EXPECT_EQ(MapString(kMap5130, "profiles", "0"), "<no key>");
  // 0xFFFFFFFF is what MapDword gives for an absent value. Database stays unset, so the map does
  // not count as made.
  EXPECT_EQ(MapDword(kMap5130, "Database"), 0xFFFFFFFFu);
  EXPECT_EQ(MapDword(kMap5130, "count_c"), 0xFFFFFFFFu);
}

TEST_F(BtnPanelTest, TheProfileChangeMessageRebuildsTheListClearsVanishedProfilesAndDisablesCancel) {
  AddFakeDevice("0000", "Orvane Lumora 5630", "5630");
  InstallPagewise({"A", "B", "C", "D"});
  std::vector<std::string> listed;
  bool cancelEnabled = true;
  std::string tree3;
  std::vector<std::string> mapAtOnce;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    CGenericButton& page = *sheet.ButtonPage();
    ASSERT_TRUE(pagewise::SetProfiles("0000", {"B"}));
    // The post merely queues the message; Pump has to run before the list, the Cancel button and
    // the map are read.
    PostMessageA(HWND_BROADCAST, sheet.RegisteredMessage(), 0, 0);
    Pump();
    for (int i = 0; i < page.m_List.GetCount(); ++i) {
      CString text;
      page.m_List.GetText(i, text);
      listed.push_back(text.str());
    }
    cancelEnabled = ui::IsEnabled(hwnd, IDCANCEL);
    tree3 = ui::TreeItemText(page.m_hWnd, 1005, ui::FindTreeItem(page.m_hWnd, 1005, {"Customizable Buttons", "3", "C"}));
    mapAtOnce = Values(kMap5630, "map", 1, 4);
    // Cancel is disabled by now, so the sheet is ended directly instead of by a click.
    sheet.EndDialog(IDCANCEL);
  }}));
  EXPECT_EQ(listed, (std::vector<std::string>{"B", "<unassigned>"}));
  EXPECT_FALSE(cancelEnabled);
  EXPECT_TRUE(HasLogLine("CPadConfDlg -- WindowProc received message = " +
                         std::to_string(RegisterWindowMessageA(pagewise::kProfileChangeMessage))));
  EXPECT_EQ(Values(kMap5630, "profiles", 1, 3), (std::vector<std::string>{"B", "<unassigned>", "<missing>"}));
  EXPECT_EQ(tree3, "C");  // the tree keeps its texts; the map loses them at once
  // The map began as A, B, C, D. B stays on button 2 and does not move up to button 1, and the
  // buttons of the vanished profiles become empty texts rather than "<unassigned>".
  EXPECT_EQ(mapAtOnce, (std::vector<std::string>{"", "B", "", ""}));
}

}  // namespace
}  // namespace btnpaneltest
