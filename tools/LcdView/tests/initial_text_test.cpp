// The initial text read from the current scanner through the scan manager.
#include "lumora/dialog_driver.h"
#include "resource.h"
#include "viewer_fixture.h"

namespace ui = lumora::ui;

namespace {

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(Viewer, ShowsTheScannersPanelTextUnderTheLockAtStart) {
  struct Case {
    const char* name;
    std::u16string panelString;
    bool nullString;
    DWORD value;
    std::string shown;
    bool valueAsked;
  };
  const Case cases[] = {
      {"a panel string", u"READY", false, 0, "READY", false},
      {"an empty string and the value 7", u"", false, 7, "07", true},
      {"no string and the value 123", u"", true, 123, "123", true},
      {"leading blanks", u"   COPY 2", false, 0, "COPY 2", false},
      {"0x14 kept", u"A\x14" u"B", false, 0, "A\x14" "B", false},
      {"a character beyond ASCII", u"Caf\u00e9", false, 0, "Caf\xe9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *m_scanMgr = ScanMgrFakeScript{};
    m_scanMgr->devices = {lumora::test::FakeDevice(u"KQ Lumora 5130", u"\\\\.\\usbscan0", 1, u"5130", u"0000")};
    m_scanMgr->panelString = c.panelString;
    m_scanMgr->nullPanelString = c.nullString;
    m_scanMgr->panelValue = c.value;
    StartViewer();
    EXPECT_EQ(Text(), c.shown);
    EXPECT_FALSE(ui::IsShown(m_dlg, IDCANCEL));
    Calls expected = {"CreateInstance", "GetCurrentScannerInterface", "OpenScannerSession \\\\.\\usbscan0 1",
                      "LockScanner 0 30000", "GetControlPanelString 1"};
    if (c.valueAsked) expected.push_back("GetControlPanelValue 4");
    expected.insert(expected.end(), {"UnlockScanner", "CloseScannerSession"});
    EXPECT_EQ(m_scanMgr->calls, expected);
    StopViewer();
    EXPECT_EQ(m_scanMgr->liveObjects, 0);
  }
}

TEST_F(Viewer, AnyFailureOnTheWayLeavesTheTextEmptyAndCancelShown) {
  struct Case {
    const char* name;
    void (*script)(ScanMgrFakeScript*);
    Calls calls;  // after CreateInstance
  };
  const Case cases[] = {
      {"no scan manager", [](ScanMgrFakeScript* s) { s->hrCreate = REGDB_E_CLASSNOTREG; }, {}},
      {"no current scanner", [](ScanMgrFakeScript* s) { s->devices.clear(); }, {"GetCurrentScannerInterface"}},
      {"no session",
       [](ScanMgrFakeScript* s) { s->hrOpen = E_FAIL; },
       {"GetCurrentScannerInterface", "OpenScannerSession dev 1"}},
      {"no control panel",
       [](ScanMgrFakeScript* s) { s->hasControlPanel = false; },
       {"GetCurrentScannerInterface", "OpenScannerSession dev 1", "LockScanner 0 30000", "UnlockScanner", "CloseScannerSession"}},
      {"a failed string",
       [](ScanMgrFakeScript* s) { s->hrPanelString = E_FAIL; },
       {"GetCurrentScannerInterface", "OpenScannerSession dev 1", "LockScanner 0 30000", "GetControlPanelString 1", "UnlockScanner",
        "CloseScannerSession"}},
      {"a failed value",
       [](ScanMgrFakeScript* s) { s->hrPanelValue = E_FAIL; },
       {"GetCurrentScannerInterface", "OpenScannerSession dev 1", "LockScanner 0 30000", "GetControlPanelString 1", "GetControlPanelValue 4",
        "UnlockScanner", "CloseScannerSession"}},
      {"a scanner error from the unlock",
       [](ScanMgrFakeScript* s) {
         s->panelString = u"READY";
         s->unlockError = 12;
       },
       {"GetCurrentScannerInterface", "OpenScannerSession dev 1", "LockScanner 0 30000", "GetControlPanelString 1", "UnlockScanner",
        "CloseScannerSession"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *m_scanMgr = ScanMgrFakeScript{};
    m_scanMgr->devices = {lumora::test::FakeDevice(u"KQ Lumora 5130", u"dev", 1, u"5130", u"0000")};
    c.script(m_scanMgr);
    StartViewer();
    EXPECT_EQ(Text(), "");
    EXPECT_TRUE(ui::IsShown(m_dlg, IDCANCEL));
    Calls expected = {"CreateInstance"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(m_scanMgr->calls, expected);
    StopViewer();
    EXPECT_EQ(m_scanMgr->liveObjects, 0);
  }
}

TEST_F(Viewer, RunsUnderItsOwnWindowClassWithItsIconAndTitle) {
  StartViewer();
  char cls[64] = {};
  GetClassNameA(m_dlg, cls, sizeof cls);
  EXPECT_STREQ(cls, "KQQLPanelEcho");
  EXPECT_EQ(FindWindowA("KQQLPanelEcho", "KQ Lumora Panel Echo"), m_dlg);
  EXPECT_EQ(ui::IconResourceId(ui::WindowIcon(m_dlg, true)), IDR_MAINFRAME);
  EXPECT_EQ(ui::IconResourceId(ui::WindowIcon(m_dlg, false)), IDR_MAINFRAME);
  StopViewer();
  // The class is gone with the dialog.
  WNDCLASSA wc{};
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "KQQLPanelEcho", &wc));
}
