// The button mapping page: its start from the map, the tree and the list,
// the software choice, OK, the programs it starts and the sheet's help.
#include "CommandLine.h"
#include "PagewiseStandIn.h"
#include "PanelConfigStandIn.h"
#include "btnpanel_fixture.h"
#include "lumora/dialog_driver.h"
#include "lumora/message_boxes.h"
#include "lumora/process_start.h"
#include "standin/script.h"

namespace btnpaneltest {
namespace {

namespace ui = lumora::ui;

// Control ids on the page: the tree, the list and the two software choices.
constexpr int kTree = 1005, kList = 1000, kPhoto = 1007, kDocument = 1009;

// Reads the first child of the button's tree item, which is where the page shows the assigned
// profile. Buttons are passed by their number, from 1.
std::string ProfileOf(CGenericButton& page, int button) {
  return page.m_Tree.GetItemText(page.m_Tree.GetChildItem(page.m_hItems[button])).str();
}

std::string ListSelection(CGenericButton& page) {
  const int selected = page.m_List.GetCurSel();
  if (selected == LB_ERR) return "<none>";
  CString text;
  page.m_List.GetText(selected, text);
  return text.str();
}

class ButtonPage : public BtnPanelTest {
 protected:
  // A 5630 with the application installed and its first start made.
  void SetUp() override {
    BtnPanelTest::SetUp();
    AddFakeDevice("0000", "Orvane Lumora 5630", "5630");
    // The list shows these in order with "<unassigned>" after them, so the tests pick Color, Grey,
    // Receipts and "<unassigned>" as rows 0 to 3.
    InstallPagewise({"Color", "Grey", "Receipts"});
  }
};

// Covers four kinds of stored assignment: a known profile, one that no longer exists, an empty
// one, and one that differs from the profile in case only.
TEST_F(ButtonPage, AVanishedProfileIsUnassignedAtOnceAndTheSelectionLandsOnProfiles) {
  SetMapDword(kMap5630, "Database", 1);
  for (auto [button, profile] : {std::pair{"1", "Grey"}, {"2", "Gone"}, {"3", ""}, {"4", "receipts"}})
    SetMapString(kMap5630, "map", button, profile);
  std::vector<std::string> shown;
  std::string mapAtStart, firstSelected, afterRoot, afterButton, afterPick;
  // InitInstance returns FALSE, MFC's way to end a program without entering its main message loop,
  // so FALSE is the expected result of a normal run.
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    CGenericButton& page = *sheet.ButtonPage();
    HWND p = page.m_hWnd;
    for (int i = 1; i <= 4; ++i) shown.push_back(ProfileOf(page, i));
    // Read while the sheet is still open and before OK, to show that the vanished profile is
    // cleared at start.
    mapAtStart = MapString(kMap5630, "map", "2");
    firstSelected = ListSelection(page);
    EXPECT_TRUE(ui::SelectTreeItem(p, kTree, ui::FindTreeItem(p, kTree, {"Customizable Buttons"})));
    afterRoot = ui::TreeItemText(p, kTree, page.m_Tree.GetSelectedItem()) + "/" + ListSelection(page);
    EXPECT_TRUE(ui::SelectTreeItem(p, kTree, ui::FindTreeItem(p, kTree, {"Customizable Buttons", "4"})));
    afterButton = ui::TreeItemText(p, kTree, page.m_Tree.GetSelectedItem()) + "/" + ListSelection(page);
    // A list pick renames the profile item only; the map waits for OK.
    EXPECT_TRUE(ui::SelectListItem(p, kList, 0));
    afterPick = ProfileOf(page, 4) + "/" + MapString(kMap5630, "map", "4");
    EXPECT_TRUE(ui::SelectTreeItem(p, kTree, ui::FindTreeItem(p, kTree, {"Customizable Buttons", "1"})));
    EXPECT_TRUE(ui::SelectListItem(p, kList, 3));  // <unassigned>
    ui::Click(hwnd, IDOK);
  }}));
  // Button 4 keeps the spelling of the map in the tree, although the list has "Receipts".
  EXPECT_EQ(shown, (std::vector<std::string>{"Grey", "<unassigned>", "<unassigned>", "receipts"}));
  EXPECT_EQ(mapAtStart, "");
  EXPECT_EQ(firstSelected, "Grey");
  EXPECT_EQ(afterRoot, "Grey/Grey");  // the root's first button, then its profile
  // The tree text and the list row differ in case, so the match between them ignores it.
  EXPECT_EQ(afterButton, "receipts/Receipts");
  // The tree already shows the pick while the registry still holds the old name.
  EXPECT_EQ(afterPick, "Color/receipts");
  // "<unassigned>" is stored as an empty text and not under its own label.
  EXPECT_EQ(MapString(kMap5630, "map", "1"), "");
  EXPECT_EQ(MapString(kMap5630, "map", "4"), "Color");
  EXPECT_EQ(MapDword(kMap5630, "Source"), 0u);
}

TEST_F(ButtonPage, PhotoSoftwareAndBackShowsTheProfilesOfTheSwitchAndOKStoresTheChoice) {
  std::string back, group;
  // Both start with the value that fails, so a callback that never runs can't pass the test.
  bool treeShownInPhoto = true, noteShownInPhoto = false;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    CGenericButton& page = *sheet.ButtonPage();
    HWND p = page.m_hWnd;
    EXPECT_FALSE(ui::IsShown(p, 1033));
    EXPECT_EQ(ui::Text(p, 1029), "Select button to configure");
    // The test stores no map, so this path relies on the program giving button 2 the second
    // profile at its first start.
    ui::SelectTreeItem(p, kTree, ui::FindTreeItem(p, kTree, {"Customizable Buttons", "2", "Grey"}));
    ui::SelectListItem(p, kList, 2);
    EXPECT_TRUE(ui::Click(p, kPhoto));
    // Joined with "or", so a single control left visible fails the check; the next line uses
    // "and", so each of its controls must be visible.
    treeShownInPhoto = ui::IsShown(p, kTree) || ui::IsShown(p, kList) || ui::IsShown(p, 113) || ui::IsShown(p, 1035);
    noteShownInPhoto = ui::IsShown(p, 1033) && ui::IsShown(p, 1010) && ui::IsShown(p, 1034);
    group = ui::Text(p, 1029);
    EXPECT_EQ(ui::IconResourceId(ui::ControlIcon(p, 1010)), 137);
    EXPECT_TRUE(ui::Click(p, kDocument));
    back = ProfileOf(page, 2) + "/" + ListSelection(page);
    EXPECT_TRUE(ui::Click(p, kPhoto));
    ui::Click(hwnd, IDOK);
  }}));
  EXPECT_FALSE(treeShownInPhoto);
  EXPECT_TRUE(noteShownInPhoto);
  EXPECT_EQ(group, "Configure customizable buttons");
  // The pick of row 2 outlives the switch to the photo software and back, though nothing was
  // stored yet.
  EXPECT_EQ(back, "Receipts/Receipts");
  EXPECT_EQ(MapDword(kMap5630, "Source"), 1u);
  // OK stores the button map even while the photo software is chosen.
  EXPECT_EQ(MapString(kMap5630, "map", "2"), "Receipts");

  // The next start opens on the photo software's side; Cancel stores nothing.
  bool treeShown = true;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    HWND p = sheet.ButtonPage()->m_hWnd;
    treeShown = ui::IsShown(p, kTree);
    EXPECT_EQ(ui::CheckState(p, kPhoto), static_cast<UINT>(BST_CHECKED));
    ui::Click(p, kDocument);
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_FALSE(treeShown);
  // The click on the document choice was cancelled, so the 1 from the first run stays.
  EXPECT_EQ(MapDword(kMap5630, "Source"), 1u);
}

// The names hold the two characters that matter in a quoted argument: a quote inside the text and
// a backslash before the closing quote.
TEST_F(ButtonPage, EditAndNewStartTheApplicationWithEveryNameQuotedSafely) {
  InstallPagewise({"Say \"hi\"", "Dir\\", "Plain"});
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND) {
    HWND p = sheet.ButtonPage()->m_hWnd;
    // Rows 0 to 2 are the profiles and row 3 is "<unassigned>", which is edited without a -p
    // argument. With the click on 1032 after the loop this makes five starts.
    for (int item : {0, 1, 2, 3}) {
      ui::SelectListItem(p, kList, item);
      ui::Click(p, 113);
    }
    ui::Click(p, 1032);
    sheet.EndDialog(IDCANCEL);
  }}));
  const auto starts = lumora::RecordedProcessStarts();
  std::vector<std::string> lines;
  for (const auto& start : starts) {
    EXPECT_EQ(start.program, pagewise::kProgramPath);
    lines.push_back(start.commandLine);
  }
  // The backslash of "Dir\" has to be doubled, or it would escape the closing quote and the
  // argument would run on.
  EXPECT_EQ(lines, (std::vector<std::string>{" -a CONFIGURE -p \"Say \\\"hi\\\"\"", " -a CONFIGURE -p \"Dir\\\\\"",
                                             " -a CONFIGURE -p \"Plain\"", " -a CONFIGURE", " -a CONFIGURE"}));
  // The application gets each name back whole, as one argument.
  const char* names[] = {"Say \"hi\"", "Dir\\", "Plain"};
  // The recorded command line begins after the program, so "x" takes the place of the program's
  // name for the parser.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(lumora::ParseCommandLine("x" + lines[static_cast<size_t>(i)]),
              (std::vector<std::string>{"x", "-a", "CONFIGURE", "-p", names[i]}));
}

TEST_F(ButtonPage, AnApplicationThatCannotStartGivesItsBox) {
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND) {
    HWND p = sheet.ButtonPage()->m_hWnd;
    // Changed after the page has started, so only the two clicks below meet the missing program.
    sheet.ButtonPage()->m_AppPath = "C:\\Program Files\\Nowhere\\Pagewise.exe";
    ui::SelectListItem(p, kList, 0);
    ui::Click(p, 113);
    ui::Click(p, 1032);
    sheet.EndDialog(IDCANCEL);
  }}));
  const std::string box = "KQ Key Mapping: Communication with KQ Pagewise Software failed";
  // One box for each click: a failed start leaves the sheet usable for the next.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{box, box}));
}

TEST_F(ButtonPage, TheImagingSoftwaresButtonConfigurationGetsTheDeviceIdQuotedAndEndsTheProgram) {
  // Replaces the id written in SetUp with one that has a quote inside and a backslash at its end,
  // and must come before the program reads it.
  SetDeviceData("0000", "QorDeviceID", "USB\\VID_F3A1&PID_5630\\A\"B\\");
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    HWND p = sheet.ButtonPage()->m_hWnd;
    (void)hwnd;
    ui::SelectTreeItem(p, kTree, ui::FindTreeItem(p, kTree, {"Customizable Buttons", "1", "Color"}));
    ui::SelectListItem(p, kList, 1);
    ui::Click(p, kPhoto);
    ui::Click(p, 1010);  // its quit message ends the sheet
  }}));
  const auto starts = lumora::RecordedProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, std::string(kqpanelcfg::kProgramDir) + "\\kqpanelcfg.exe");
  // The -n stands directly before the opening quote, so the parser returns switch and id as one
  // argument. The double space before -fFP_BUTTONS adds no empty argument.
  const std::string line = " -n\"USB\\VID_F3A1&PID_5630\\A\\\"B\\\\\" -aSETTINGS  -fFP_BUTTONS";
  EXPECT_EQ(starts[0].commandLine, line);
  EXPECT_EQ(lumora::ParseCommandLine("x" + line),
            (std::vector<std::string>{"x", "-nUSB\\VID_F3A1&PID_5630\\A\"B\\", "-aSETTINGS", "-fFP_BUTTONS"}));
  EXPECT_TRUE(HasLogLine("OnButtonQor -- " + line));
  // The map and the choice were saved before the program ended.
  EXPECT_EQ(MapString(kMap5630, "map", "1"), "Grey");
  // The callback never clicks OK, so the values found here were stored by the click on 1010.
  EXPECT_EQ(MapDword(kMap5630, "Source"), 1u);
}

// Help is asked for twice to show that the library is initialized once, used for both calls and
// uninitialized once at the end.
TEST_F(ButtonPage, HelpShowsTheHelpFileBesideTheProgram) {
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg&, HWND hwnd) {
    SendMessageA(hwnd, WM_COMMAND, ID_HELP, 0);
    SendMessageA(hwnd, WM_COMMAND, ID_HELP, 0);
    ui::Click(hwnd, IDCANCEL);
  }}));
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string file(program);
  // Cuts after the last backslash and keeps it, so "C:\dir\a.exe" becomes "C:\dir\QL_pvu.chm".
  file = file.substr(0, file.rfind('\\') + 1) + "QL_pvu.chm";
  const auto calls = standin::Records("HtmlHelp");
  ASSERT_EQ(calls.size(), 4u);
  // The second field is compared with itself, as its value isn't known beforehand; this checks the
  // call's name and the number of fields. The last check then requires the same value at the end.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"HH_INITIALIZE", calls[0].at(1)}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"HH_DISPLAY_TOC", file, "missing"}));
  EXPECT_EQ(calls[2], calls[1]);
  EXPECT_EQ(calls[3], (std::vector<std::string>{"HH_UNINITIALIZE", calls[0].at(1)}));
}

TEST(QuoteArgument, GivesEveryTextBackAsOneArgument) {
  // Backslashes count only before a quote: the text x\\"y needs five of them there, two for each
  // of its own and one for the quote. The empty text must still come back as an argument.
  for (const char* text : {"", "Plain", "two words", "a\"b", "end\\", "end\\\\", "\\\"", "x\\\\\"y", "\"", "C:\\dir\\"}) {
    const std::string quoted = QuoteArgument(text);
    // The word after the quoted text shows that the quotes close where they should; an escaped
    // closing quote would swallow it.
    EXPECT_EQ(lumora::ParseCommandLine("p " + quoted + " next"), (std::vector<std::string>{"p", text, "next"})) << quoted;
  }
  // Quotes are added even where the text doesn't need them.
  EXPECT_EQ(QuoteArgument("Color"), "\"Color\"");
}

}  // namespace
}  // namespace btnpaneltest
