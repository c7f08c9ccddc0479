// The initial text read from the current scanner through the scan manager.
#include "lumora/dialog_driver.h"
#include "resource.h"
#include "standin/script.h"
#include "viewer_fixture.h"

namespace ui = lumora::ui;

namespace {

using Calls = std::vector<std::string>;
constexpr const char* kFake = scannerfake::kScannerFakeScript;

}  // namespace

// Checks the shown text together with the exact order of scanner calls. Each recorded call ends
// with the lock state at the moment it was made, so LockScanner itself still reads "unlocked" and
// UnlockScanner "locked".
TEST_F(Viewer, ShowsTheScannersPanelTextUnderTheLockAtStart) {
  struct Case {
    const char* name;
    const char* panelString;
    DWORD value;
    std::string shown;
  };
  // The value matters only beside an empty string, since the viewer does not ask for it otherwise.
  // The 0x14 literals are split before the B because B is a hex digit and would be taken into the
  // escape.
  const Case cases[] = {
      {"a panel string", "READY", 0, "READY"},
      {"an empty string and the value 7", "", 7, "07"},
      {"an empty string and the value 123", "", 123, "123"},
      {"leading blanks", "   COPY 2", 0, "COPY 2"},
      {"0x14 kept", "A\x14" "B", 0, "A\x14" "B"},
      {"a character beyond ASCII", "Caf\xe9", 0, "Caf\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the calls of the case before, which would otherwise stand in front of the expected
    // ones.
    standin::ClearRecords(kFake);
    standin::SetScriptString(kFake, "PanelString", c.panelString);
    standin::SetScriptDword(kFake, "PanelValue", c.value);
    StartViewer();
    EXPECT_EQ(Text(), c.shown);
    EXPECT_FALSE(ui::IsShown(m_dlg, IDCANCEL));
    // The whole text is selected.
    LRESULT sel = SendMessageA(ui::Control(m_dlg, IDC_PANEL_TEXT), EM_GETSEL, 0, 0);
    // EM_GETSEL packs the start into the low word and the end into the high word: "READY" gives 0
    // and 5.
    EXPECT_EQ(sel, MAKELPARAM(0, c.shown.size()));
    Calls expected = {"OpenScannerSession \\\\.\\usbscan0 1 unlocked", "LockScanner 0 30000 unlocked",
                      "GetControlPanelString 1 locked"};
    if (!*c.panelString) expected.push_back("GetControlPanelValue 4 locked");
    expected.insert(expected.end(), {"UnlockScanner locked", "CloseScannerSession unlocked"});
    EXPECT_EQ(ScannerCalls(), expected);
    StopViewer();
  }
}

TEST_F(Viewer, APanelStringPastTheOldBufferIsShownWhole) {
  // The lengths lie just below, at and just above 1024, and then well past it.
  for (size_t length : {1023u, 1024u, 1025u, 4000u}) {
    SCOPED_TRACE(length);
    std::string text(length, 'x');
    text.back() = 'E';  // the end shows the text was not cut
    standin::SetScriptString(kFake, "PanelString", text);
    StartViewer();
    EXPECT_EQ(Text(), text);
    StopViewer();
  }
}

// Each case breaks one step of the initial read, and its call list shows how far the viewer got.
// Once a session is open, the unlock and the close are expected whatever failed in between, even
// when the lock was refused.
TEST_F(Viewer, AnyFailureOnTheWayLeavesTheTextEmptyAndCancelShown) {
  struct Case {
    const char* name;
    const char* failure;  // a scanner error the fake's script gives, or the scan manager's operation
    Calls calls;
  };
  const Case cases[] = {
      {"no current scanner", "GetCurrentScannerInterface", {}},
      {"no session", "OpenError", {"OpenScannerSession \\\\.\\usbscan0 1 unlocked"}},
      {"no control panel",
       "Without",
       {"OpenScannerSession \\\\.\\usbscan0 1 unlocked", "LockScanner 0 30000 unlocked", "UnlockScanner locked",
        "CloseScannerSession unlocked"}},
      {"no lock, so a failed string",
       "LockError",
       {"OpenScannerSession \\\\.\\usbscan0 1 unlocked", "LockScanner 0 30000 unlocked",
        "GetControlPanelString 1 unlocked", "UnlockScanner unlocked", "CloseScannerSession unlocked"}},
      {"a failed string",
       "PanelStringError",
       {"OpenScannerSession \\\\.\\usbscan0 1 unlocked", "LockScanner 0 30000 unlocked",
        "GetControlPanelString 1 locked", "UnlockScanner locked", "CloseScannerSession unlocked"}},
      {"a failed value",
       "PanelValueError",
       {"OpenScannerSession \\\\.\\usbscan0 1 unlocked", "LockScanner 0 30000 unlocked",
        "GetControlPanelString 1 locked", "GetControlPanelValue 4 locked", "UnlockScanner locked",
        "CloseScannerSession unlocked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::ClearRecords(kFake);
    // With any other string the viewer would not ask for the value, and the "a failed value" case
    // would not reach its failure.
    standin::SetScriptString(kFake, "PanelString", "");
    std::string failure = c.failure;
    // The failures are set in three ways: in the scan manager's own operation, by withholding the
    // control panel interface from the scanner, or as a scripted error code under the case's name.
    if (failure == "GetCurrentScannerInterface") scnmgr::InjectFailure(c.failure, E_FAIL);
    else if (failure == "Without") standin::SetScriptStrings(kFake, "Without", {"IControlPanel"});
    else standin::SetScriptDword(kFake, c.failure, 12);
    StartViewer();
    EXPECT_EQ(Text(), "");
    // Cancel is hidden only after a text was read, so its being shown tells a failed read from one
    // that gave an empty text.
    EXPECT_TRUE(ui::IsShown(m_dlg, IDCANCEL));
    EXPECT_EQ(ScannerCalls(), c.calls);
    StopViewer();
    // All three kinds are cleared whichever was set, so no failure reaches the next case.
    scnmgr::ClearFailure("GetCurrentScannerInterface");
    standin::ClearScriptValue(kFake, "Without");
    standin::ClearScriptValue(kFake, c.failure);
  }
}

TEST_F(Viewer, ShowsNothingWithoutTheScanManager) {
  // The module is loaded to call its own unregistration. After that the viewer cannot create the
  // manager, and its read ends at the first step.
  HMODULE manager = LoadLibraryA(scnmgr::kModuleName);
  ASSERT_NE(manager, nullptr);
  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(manager, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  StartViewer();
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(ui::IsShown(m_dlg, IDCANCEL));
}

TEST_F(Viewer, RunsUnderItsOwnWindowClassWithItsIconAndTitle) {
  StartViewer();
  char cls[64] = {};
  GetClassNameA(m_dlg, cls, sizeof cls);
  EXPECT_STREQ(cls, "KQQLPanelEcho");
  // Searching by class and title together checks that both belong to this very window.
  EXPECT_EQ(FindWindowA("KQQLPanelEcho", "KQ Lumora Panel Echo"), m_dlg);
  EXPECT_EQ(ui::IconResourceId(ui::WindowIcon(m_dlg, true)), IDR_MAINFRAME);
  EXPECT_EQ(ui::IconResourceId(ui::WindowIcon(m_dlg, false)), IDR_MAINFRAME);
  // Stopped here because the class is unregistered only after the dialog has ended; the check
  // below would still find it while the viewer runs.
  StopViewer();
  // The class is gone with the dialog.
  WNDCLASSA wc{};
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "KQQLPanelEcho", &wc));
}
