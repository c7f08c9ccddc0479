// Start-up: the single copy, the scanner the program settles on, the model
// and its refusals, the resource library and the log.
#include <fstream>

#include "DocScanApp.h"
#include "PagewiseStandIn.h"
#include "ScanManagerStandIn.h"
#include "btnpanel_fixture.h"
#include "lumora/dialog_driver.h"
#include "lumora/message_boxes.h"
#include "lumora/sysroot.h"
#include "standin/script.h"
#include "win/version.h"

namespace btnpaneltest {
namespace {

namespace ui = lumora::ui;

// The first field of a record is the method's name; the rest is dropped, so tests compare which
// calls were made and in what order.
std::vector<std::string> ManagerCalls() {
  std::vector<std::string> calls;
  for (const auto& f : standin::Records(scnmgr::kScanManagerScript)) calls.push_back(f.at(0));
  return calls;
}

TEST_F(BtnPanelTest, TheCurrent5130IsTakenAsItIsAndTheSheetCarriesItsModel) {
  Attach5130();
  InstallPagewise({"A", "B", "C"});
  std::string caption;
  int pages = 0;
  WORD icon = 0;
  // Starts as true, so the later check needs the handler to have really seen the button hidden.
  bool applyShown = true;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    char text[128] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    caption = text;
    pages = sheet.GetPageCount();
    icon = ui::IconResourceId(ui::WindowIcon(hwnd, true));
    applyShown = ui::IsShown(hwnd, ID_APPLY_NOW);
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_EQ(caption, "KQ Key Mapping--KQ Lumora 5130");
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(icon, 128);
  EXPECT_FALSE(applyShown);
  // A current scanner that fits is used directly: no lookup by number and no change of the current
  // device.
  EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"GetCurrentDevice"}));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(HasLogLine("initDriver succeeded -- m_Model=5130, drevice=\\\\.\\usbscan0"));
  EXPECT_TRUE(HasLogLine("InitInstance -- scanner model 5130"));
  EXPECT_TRUE(HasLogLine(std::string("InitInstance -- pws exe ") + pagewise::kProgramPath));
  EXPECT_EQ(MapDword(kMap5130, "DocSoft"), 1u);
  EXPECT_EQ(MapString(kMap5130, "", "Path"), pagewise::kProgramPath);
}

TEST_F(BtnPanelTest, ScannerNumberZeroBecomesCurrentWhenTheCurrentOneIsAnotherModel) {
  Attach5130();
  AddFakeDevice("0001", "Orvane Lumora 7000", "7000");
  // The 5130 stays number 0000 while the unsupported 7000 is made current, which forces the
  // fallback to scanner number zero.
  standin::SetScriptString(scnmgr::kScanManagerScript, "Current", "0001");
  standin::ClearScriptValue(scnmgr::kScanManagerScript, "ScannerClass");
  // Drops whatever the arrangement above recorded, so that the list below holds the program's
  // calls alone.
  standin::ClearRecords(scnmgr::kScanManagerScript);
  EXPECT_FALSE(RunProgram({}));
  EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"GetCurrentDevice", "GetDeviceByNumber", "SetCurrentDevice"}));
  EXPECT_EQ(standin::ScriptString(scnmgr::kScanManagerScript, "Current").value_or(""), "0000");
  EXPECT_TRUE(HasLogLine("initDriver succeeded -- m_Model=5130, drevice=\\\\.\\usbscan0"));
}

// The boxes of each refusal, as the user sees them; no sheet follows.
struct Refusal {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* what;
  // A plain function pointer, so the arranging lambdas cannot capture; they reach the fixture
  // through t.
  void (*arrange)(BtnPanelTest& t);
  // In the order shown, each as caption, colon and text. A refusal can raise two boxes in a row.
  std::vector<std::string> boxes;
};
class Refusals : public BtnPanelTest, public testing::WithParamInterface<Refusal> {};

const char kUnsupported[] = "KQ Key Mapping: This utility does not support the scanner model selected";
const char kNotFound[] = "KQ Key Mapping: Scanner not found";

// The driver description and the model string are separate hurdles. A 7000 description is refused
// although its model string says 5130, and a 5630 description does not help when the model string
// is empty or 5631.
const Refusal kRefusals[] = {
    {"NoScannerAnswers", [](BtnPanelTest&) { scnmgr::InjectFailure("GetCurrentDevice", E_FAIL); }, {kNotFound}},
    {"NeitherScannerHoldsAModelNumber", [](BtnPanelTest& t) { t.AddFakeDevice("0000", "Orvane Lumora 7000", "5130"); },
     {kUnsupported, kNotFound}},
    {"SetCurrentDeviceFails",
     [](BtnPanelTest& t) {
       // Number zero is a supported 5630, but the current device is the 7000. The program has to
       // switch, and the injected failure hits exactly that step.
       t.AddFakeDevice("0000", "Orvane Lumora 5630", "5630");
       t.AddFakeDevice("0001", "Orvane Lumora 7000", "5630");
       standin::SetScriptString(scnmgr::kScanManagerScript, "Current", "0001");
       scnmgr::InjectFailure("SetCurrentDevice", E_FAIL);
     },
     {kNotFound}},
    {"NoModelText", [](BtnPanelTest& t) { t.AddFakeDevice("0000", "Orvane Lumora 5630", ""); }, {kNotFound}},
    {"AnotherModelText", [](BtnPanelTest& t) { t.AddFakeDevice("0000", "Orvane Lumora 5630", "5631"); }, {kUnsupported}},
};

TEST_P(Refusals, ShowTheirBoxesAndNoSheet) {
  // The arrangement has to be in place before RunProgram, as the refusals are decided during
  // start-up.
  GetParam().arrange(*this);
  bool sheetShown = false;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg&, HWND hwnd) {
    sheetShown = true;
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_FALSE(sheetShown);
  EXPECT_EQ(BoxTexts(), GetParam().boxes);
  for (const auto& box : lumora::RecordedMessageBoxes()) EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
}
INSTANTIATE_TEST_SUITE_P(Startup, Refusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST_F(BtnPanelTest, ModelStringComesThroughSetupApiWhenTheClassPathHasNone) {
  // On old Windows the class path is Services\Class\Image, which holds nothing.
  lumora::MachineInfo old = lumora::CurrentMachine();
  // Major version 4 makes the program take the old class path; the version is set before the
  // scanner is attached and the program starts.
  old.major = 4;
  lumora::SetMachine(old);
  Attach5130();
  EXPECT_FALSE(RunProgram({}));
  // The same line as on a current system, so the model was found by the other way.
  EXPECT_TRUE(HasLogLine("initDriver succeeded -- m_Model=5130, drevice=\\\\.\\usbscan0"));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(BtnPanelTest, ASecondCopyEndsAtOnceAndSilently) {
  Attach5130();
  // Holds the mutex a running copy would hold. The name must match the program's own, and the
  // handle has to stay open until RunProgram has returned.
  HANDLE first = CreateMutexA(nullptr, FALSE, "{B2F7C5A0-3D61-4E8A-9C14-5130BA9E1D01}");
  ASSERT_TRUE(first);
  bool sheetShown = false;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg&, HWND hwnd) {
    sheetShown = true;
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_FALSE(sheetShown);
  EXPECT_TRUE(BoxTexts().empty());
  // The check for another copy comes before the scan manager is touched.
  EXPECT_TRUE(standin::Records(scnmgr::kScanManagerScript).empty());
  // A named mutex lives until its last handle is closed; left open, it would make later starts
  // look like second copies.
  CloseHandle(first);
}

TEST_F(BtnPanelTest, WithoutTheApplicationTheSheetHasOnlyTheInformationPage) {
  Attach5130();
  int pages = 0;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    pages = sheet.GetPageCount();
    // Without the application no button page is created, so callers of ButtonPage must expect
    // null.
    EXPECT_EQ(sheet.ButtonPage(), nullptr);
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(MapDword(kMap5130, "DocSoft"), 0u);

  // The application's path is there but its enumerator is not.
  pagewise::Parts parts;
  // A half-installed application is treated like none: one page again, and DocSoft stays 0.
  parts.enumerator = false;
  ASSERT_TRUE(pagewise::Install(PAGEWISE_PROGRAM, PAGEWISE_ENUMERATOR, parts));
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    pages = sheet.GetPageCount();
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(HasLogLine("initPWS failed"));
  EXPECT_EQ(MapDword(kMap5130, "DocSoft"), 0u);
}

TEST_F(BtnPanelTest, LogLinesAreCutToFitTheirBufferAndTheLogStaysOffWithoutItsSwitch) {
  CPadConfApp app;
  // Logging is switched on by hand because InitInstance is not run on this object.
  app.m_bLogging = 1;
  const std::string longText(600, 'x');
  app.WriteLog("%s", longText.c_str());
  app.WriteLog("CPadConfApp -- %d", 7);
  std::ifstream in(lumora::SystemRoot() / "drive_c" / "pvu.log", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Of the 600 characters 509 remain. With CR and LF that makes 511, and a terminating null brings
  // it to 512. The line end survives the cut, so the next entry starts on its own line.
  EXPECT_EQ(all, std::string(509, 'x') + "\r\n" + "CPadConfApp -- 7\r\n");

  // The old log has to go first, or the final check would find the file written above.
  std::filesystem::remove(lumora::SystemRoot() / "drive_c" / "pvu.log");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Lumora\\pvulog", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const DWORD off = 0;
  // With the switch at 0 the following run must not even create the file.
  RegSetValueExA(key, "PadConf", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
  RegCloseKey(key);
  Attach5130();
  EXPECT_FALSE(RunProgram({}));
  EXPECT_FALSE(std::filesystem::exists(lumora::SystemRoot() / "drive_c" / "pvu.log"));
}

TEST_F(BtnPanelTest, TheApplicationsNamesAreThoseItsStandInAnswersTo) {
  EXPECT_STREQ(docscan::kEnumeratorProgId, pagewise::kProgId);
  EXPECT_STREQ(docscan::kUpgradeCode, pagewise::kUpgradeCode);
  EXPECT_STREQ(docscan::kProfileChangeMessage, pagewise::kProfileChangeMessage);
  EXPECT_STREQ(docscan::kAppKey, pagewise::kAppKey);
  EXPECT_EQ(docscan::kGetProfileCount, pagewise::kGetProfileCount);
}

}  // namespace
}  // namespace btnpaneltest
