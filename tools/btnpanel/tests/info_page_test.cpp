// The information page: counters and firmware read under the scanner's
// lock, the recommendations, the maintenance record and the lamp choice.
#include "ScannerFake.h"
#include "ScannerInterfaces.h"
#include "btnpanel_fixture.h"
#include "lumora/dialog_driver.h"
#include "standin/script.h"

namespace btnpaneltest {
namespace {

namespace ui = lumora::ui;

// These twelve bits serve twice: together as the mask of counters the fake offers, and singly as
// the ids handed to SetNVRAM and NVRAM. A test that wants a scanner with fewer counters passes a
// narrower mask to Use5630, such as 0x1 | 0x1000000.
constexpr DWORD kAllCounters = 0x1 | 0x40 | 0x80 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000 | 0x1000000 |
                               0x2000000 | 0x4000000;

// The ASSERT ends this helper and not the calling test, so a value that could not be set marks the
// test failed while it runs on.
void SetNVRAM(DWORD id, DWORD value) {
  ASSERT_TRUE(standin::SetScriptDword(scannerfake::kNVRAMValues, scannerfake::NVRAMId(id).c_str(), value));
}
// Gives 0xFFFFFFFF for a counter without a scripted value, which keeps a missing counter apart
// from one that holds 0.
DWORD NVRAM(DWORD id) {
  return standin::ScriptDword(scannerfake::kNVRAMValues, scannerfake::NVRAMId(id).c_str()).value_or(0xFFFFFFFF);
}

// Keeps the order of the calls and drops their arguments and results, for tests that compare the
// whole sequence by name.
std::vector<std::string> FakeOperations() {
  std::vector<std::string> out;
  for (const auto& call : scannerfake::RecordedCalls()) out.push_back(call.operation);
  return out;
}

// The scanner's calls keep to one shape: open, lock, the work under the
// lock, unlock, close.
void ExpectLockedAround(const std::vector<scannerfake::Call>& calls) {
  // The two flags replay the session from the recorded calls, so a second open, an unlock without
  // a lock, or a close under the lock fails at the call where it happens.
  bool open = false, locked = false;
  for (const auto& call : calls) {
    SCOPED_TRACE(call.operation);
    if (call.operation == "OpenScannerSession") {
      EXPECT_FALSE(open);
      open = true;
    } else if (call.operation == "LockScanner") {
      // The arguments are compared as recorded text, so a changed lock kind or a timeout other
      // than 30000 fails here.
      EXPECT_EQ(call.arguments, "0 30000");
      // A refused lock leaves the flag down, and an unlock after it then counts as an error.
      locked = call.result == S_OK;
    } else if (call.operation == "UnlockScanner") {
      EXPECT_TRUE(locked);
      locked = false;
    } else if (call.operation == "CloseScannerSession") {
      EXPECT_FALSE(locked);
      open = false;
    } else {
      // Work calls are judged by the lock state the fake noted at the call itself, not by the flag
      // replayed here.
      EXPECT_TRUE(call.locked);
    }
  }
  // Catches a path that returns early and leaves the session open or the scanner locked after the
  // last call.
  EXPECT_FALSE(open);
  EXPECT_FALSE(locked);
}

class InfoPage : public BtnPanelTest {
 protected:
  // A 5630 behind the fake, without the document-scan application, so the
  // information page is the sheet's only one.
  void Use5630(DWORD mask) {
    AddFakeDevice("0000", "Orvane Lumora 5630", "5630");
    // The mask decides which counters the fake offers. SetNVRAM supplies their values separately,
    // so a test needs both for a counter to be read.
    standin::SetScriptDword(scannerfake::kScannerFakeScript, "NVRAMMask", mask);
    standin::SetScriptString(scannerfake::kHWStrings, "Firmware Version", "2.1.0.7");
    standin::SetScriptString(scannerfake::kHWStrings, "ADF Firmware Version", "1.0.3");
  }
  // A copy of the page's texts and visibility by control id. The window is gone once RunProgram
  // returns, so the handlers fill this and the test checks it afterwards.
  struct Fields {
    std::map<int, std::string> text;
    std::map<int, bool> shown;
  };
  static Fields Read(HWND page) {
    Fields f;
    // An id looked up in the results has to be in this list: operator[] on the maps would
    // otherwise add an empty text or false, and a check for a hidden field would pass unread.
    for (int id : {1022, 1030, 1017, 1018, 1020, 1021, 1025, 1026, 1015, 1028, 1023}) {
      f.text[id] = ui::Text(page, id);
      f.shown[id] = ui::IsShown(page, id);
    }
    return f;
  }
};

TEST_F(InfoPage, The5130ShowsItsScanCountAsFeederPagesAndHidesTheRest) {
  Attach5130();
  // The emulated scanner's own count is read first because the expected texts are worked out from
  // it and not from a fixed number.
  DWORD scanned = 0;
  {
    // The pages the emulated scanner's NVRAM counts.
    IScanner* scanner = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner,
                               reinterpret_cast<void**>(&scanner)),
              S_OK);
    DWORD session = 0, err = 0;
    ASSERT_EQ(scanner->OpenScannerSession(u"\\\\.\\usbscan0", 1, &session, &err), S_OK);
    ASSERT_EQ(scanner->LockScanner(session, T_LOCK_PROCESS, 30000, &err), S_OK);
    INVRAMWrapper* nvram = nullptr;
    ASSERT_EQ(scanner->QueryInterface(IID_INVRAMWrapper, reinterpret_cast<void**>(&nvram)), S_OK);
    EXPECT_EQ(nvram->GetNVRAMValue(session, T_NVRAM_VALUE_SCAN_COUNT, &scanned, &err), S_OK);
    nvram->Release();
    // The session is unlocked, closed and released before the program starts, so the program opens
    // and locks the scanner itself with no session of the test in its way.
    scanner->UnlockScanner(session, &err);
    scanner->CloseScannerSession(session, &err);
    scanner->Release();
  }
  SetMapDword(kMap5130, "cleanN", 2);
  // Guards the unsigned subtraction below: with a count under 345 it would wrap to a huge mark.
  ASSERT_GT(scanned, 345u);
  // Puts the last cleaning 345 pages back, which is what field 1020 has to show. The test sets no
  // count_r, and field 1021 is expected to read 0.
  SetMapDword(kMap5130, "count_c", scanned - 345);
  Fields f;
  std::string clean, replace;
  // The first handler gets the sheet, the second the maintenance dialog that the click on 1024
  // opens.
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
                             HWND page = sheet.InfoPage().m_hWnd;
                             f = Read(page);
                             EXPECT_TRUE(ui::Click(page, 1024));
                             // The click above returns after the dialog has closed, so the text
                             // behind the slash is the one after maintenance, as in "345/0".
                             f.text[1020] += "/" + ui::Text(page, 1020);
                             f.text[1021] += "/" + ui::Text(page, 1021);
                             f.text[1025] += "/" + ui::Text(page, 1025);
                             f.text[1026] += "/" + ui::Text(page, 1026);
                             ui::Click(hwnd, IDOK);
                           },
                           [&](HWND dialog) {
                             clean = ui::Text(dialog, 1045);
                             replace = ui::Text(dialog, 1044);
                             EXPECT_TRUE(ui::IsEnabled(dialog, 1041));
                             EXPECT_TRUE(ui::IsEnabled(dialog, 1046));
                             // 1040 reports a cleaning and 1039 a roller replacement. Both are
                             // acted on at the dialog's OK.
                             ui::Click(dialog, 1040);
                             ui::Click(dialog, 1039);
                             ui::Click(dialog, IDOK);
                           }}));
  EXPECT_EQ(f.text[1018], std::to_string(scanned));
  for (int id : {1030, 1015, 1028, 1017}) EXPECT_FALSE(f.shown[id]) << id;
  EXPECT_NE(f.text[1022], "unavailable");
  EXPECT_TRUE(f.shown[1023]);
  // One cleaning takes the pages since cleaning from 345 to 0 and the cleanings from 2 to 3; the
  // replacement takes its count from 0 to 1.
  EXPECT_EQ(f.text[1020], "345/0");
  EXPECT_EQ(f.text[1021], "0/0");
  EXPECT_EQ(f.text[1025], "2/3");
  EXPECT_EQ(f.text[1026], "0/1");
  EXPECT_EQ(clean, "No");
  EXPECT_EQ(replace, "No");
  EXPECT_EQ(MapDword(kMap5130, "cleanN"), 3u);
  EXPECT_EQ(MapDword(kMap5130, "replaceN"), 1u);
  // Both marks move up to the present scan count, which is why the page shows 0 pages since either
  // service.
  EXPECT_EQ(MapDword(kMap5130, "count_c"), scanned);
  EXPECT_EQ(MapDword(kMap5130, "count_r"), scanned);
  // The flags stand at 0 once the record is written. While a report still waits to be written,
  // f_clean holds 1, as the failed write test shows.
  EXPECT_EQ(MapDword(kMap5130, "f_clean"), 0u);
  EXPECT_EQ(MapDword(kMap5130, "f_replace"), 0u);
}

TEST_F(InfoPage, Another5630ReadsEveryOfferedCounterUnderTheLock) {
  Use5630(kAllCounters);
  // 0x1 is shown in field 1017, 0x1000000 is the feeder's page count, 0x2000000 and 0x4000000 are
  // that count at the last cleaning and roller change, 0x8000 and 0x10000 count those services,
  // and 0x2000 holds the jams.
  for (auto [id, value] : {std::pair<DWORD, DWORD>{0x1, 90000}, {0x1000000, 40000}, {0x2000000, 30000},
                           {0x4000000, 1000}, {0x8000, 4}, {0x10000, 1}, {0x2000, 2}, {0x400, 4}, {0x800, 4},
                           {0x1000, 6}, {0x40, 39990}, {0x80, 39900}})
    SetNVRAM(id, value);
  Fields f;
  std::string clean, replace;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
                             HWND page = sheet.InfoPage().m_hWnd;
                             f = Read(page);
                             ui::Click(page, 1024);
                             // The dialog was accepted with no service reported and the sheet is
                             // cancelled, so this run shows reading and advice alone.
                             ui::Click(hwnd, IDCANCEL);
                           },
                           [&](HWND dialog) {
                             clean = ui::Text(dialog, 1045);
                             replace = ui::Text(dialog, 1044);
                             ui::Click(dialog, IDOK);
                           }}));
  EXPECT_EQ(f.text[1022], "2.1.0.7");
  EXPECT_EQ(f.text[1030], "1.0.3");
  EXPECT_EQ(f.text[1017], "90000");
  EXPECT_EQ(f.text[1018], "40000");
  // Pages since cleaning are 40000 - 30000 = 10000, and the next field's pages since the roller
  // change are 40000 - 1000 = 39000.
  EXPECT_EQ(f.text[1020], "10000");
  EXPECT_EQ(f.text[1021], "39000");
  EXPECT_EQ(f.text[1025], "4");
  EXPECT_EQ(f.text[1026], "1");
  // The same four fields that the 5130 hides.
  for (int id : {1030, 1015, 1028, 1017}) EXPECT_TRUE(f.shown[id]) << id;
  // S 10,000 with two jams: clean; R 39,000, S 10,000, E 3 and r above 5: replace.
  EXPECT_EQ(clean, "Yes");
  EXPECT_EQ(replace, "Yes");
  EXPECT_TRUE(HasLogLine("CInfoButton -- ProcessServiceData -- cleanFlag=1, replaceFlag=1 "));
  EXPECT_TRUE(HasLogLine("CInfoButton -- OnSetActive -- T_NVRAM_VALUE_ADF_COUNT_AT_ROLLER"));
  ExpectLockedAround(scannerfake::RecordedCalls());
}

TEST_F(InfoPage, WithoutNVRAMCopiesTheRegistryRecordAndMaintenanceChangesThePageOnly) {
  // With no bits for the service marks and service counts, the page has to take them from the
  // registry instead.
  Use5630(0x1 | 0x1000000);
  SetNVRAM(0x1, 500);
  SetNVRAM(0x1000000, 300);
  SetMapDword(kMap5630, "cleanN", 1);
  // The feeder count of 300 less this mark gives the 200 pages expected in field 1020.
  SetMapDword(kMap5630, "count_c", 100);
  Fields f;
  std::string after;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
                             HWND page = sheet.InfoPage().m_hWnd;
                             f = Read(page);
                             ui::Click(page, 1024);
                             // Read before the sheet closes, because the new values exist on the
                             // page alone and leave no trace in the registry or the scanner.
                             after = ui::Text(page, 1020) + " " + ui::Text(page, 1025);
                             ui::Click(hwnd, IDOK);
                           },
                           [&](HWND dialog) {
                             ui::Click(dialog, 1040);
                             ui::Click(dialog, IDOK);
                           }}));
  EXPECT_EQ(f.text[1020], "200");
  EXPECT_EQ(f.text[1025], "1");
  EXPECT_EQ(f.text[1021], "0");
  EXPECT_EQ(after, "0 2");
  EXPECT_EQ(MapDword(kMap5630, "f_clean"), 0u);
  EXPECT_EQ(MapDword(kMap5630, "cleanN"), 1u);  // the registry copies are the 5130's record
  // A scanner that does not offer the service counters must not be written to, even after a
  // reported cleaning.
  for (const auto& call : scannerfake::RecordedCalls()) EXPECT_NE(call.operation, "SetNVRAMValue");
}

TEST_F(InfoPage, AFailedWriteKeepsTheReportForTheNextOKWhichRecordsItOnce) {
  Use5630(kAllCounters);
  SetNVRAM(0x1000000, 5000);
  SetNVRAM(0x8000, 2);
  SetNVRAM(0x2000000, 1000);
  // The write of the cleaning count fails with error 5, while the other counters stay writable.
  standin::SetScriptDword(scannerfake::kNVRAMWriteErrors, scannerfake::NVRAMId(0x8000).c_str(), 5);
  std::vector<std::string> shown;
  int dialogs = 0;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
                             HWND page = sheet.InfoPage().m_hWnd;
                             ui::Click(page, 1024);
                             shown.push_back(ui::Text(page, 1020) + " " + ui::Text(page, 1025));
                             // Read while the report is still pending: the failed write leaves
                             // f_clean at 1, and that flag carries the report over to the next OK.
                             shown.push_back(std::to_string(MapDword(kMap5630, "f_clean")));
                             // Lifting the error between the two dialogs lets the second OK
                             // succeed, though nothing is ticked in it.
                             standin::ClearScriptValue(scannerfake::kNVRAMWriteErrors, scannerfake::NVRAMId(0x8000).c_str());
                             ui::Click(page, 1024);
                             shown.push_back(ui::Text(page, 1020) + " " + ui::Text(page, 1025));
                             ui::Click(hwnd, IDOK);
                           },
                           [&](HWND dialog) {
                             // The service is reported once, at the first OK.
                             if (dialogs++ == 0) ui::Click(dialog, 1040);
                             ui::Click(dialog, IDOK);
                           }}));
  // After the failure the page keeps 5000 - 1000 = 4000 pages and 2 cleanings; after the second OK
  // it shows 0 and 3.
  EXPECT_EQ(shown, (std::vector<std::string>{"4000 2", "1", "0 3"}));
  // 3 and not 4, so the repeated OK did not count the same cleaning twice. The mark below moves to
  // the feeder count of 5000.
  EXPECT_EQ(NVRAM(0x8000), 3u);
  EXPECT_EQ(NVRAM(0x2000000), 5000u);
  EXPECT_EQ(MapDword(kMap5630, "f_clean"), 0u);
  ExpectLockedAround(scannerfake::RecordedCalls());
}

TEST_F(InfoPage, AFailedLockReadsNothingAndRecommendsNothing) {
  Use5630(kAllCounters);
  // With service marks of zero, 80,000 pages would call for both cleaning and replacement, so
  // advice of 0 and 0 shows that the counter played no part.
  SetNVRAM(0x1000000, 80000);
  SetMapDword(kMap5630, "cleanN", 4);
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "LockError", 5);
  Fields f;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    f = Read(sheet.InfoPage().m_hWnd);
    ui::Click(hwnd, IDCANCEL);
  }}));
  // The registry's cleanN of 4 is not shown either: after a failed lock these fields give no value
  // from any source.
  for (int id : {1022, 1030, 1017, 1018, 1020, 1021, 1025, 1026}) EXPECT_EQ(f.text[id], "unavailable") << id;
  EXPECT_TRUE(f.shown[1023]);
  EXPECT_TRUE(HasLogLine("CInfoButton -- LockScanner failed"));
  EXPECT_TRUE(HasLogLine("CInfoButton -- ProcessServiceData -- cleanFlag=0, replaceFlag=0 "));
  // No unlock follows the refused lock, but the session that was opened is still closed.
  EXPECT_EQ(FakeOperations(), (std::vector<std::string>{"OpenScannerSession", "LockScanner", "CloseScannerSession"}));
}

TEST_F(InfoPage, AScannerThatCannotBeOpenedKeepsThePageFromShowing) {
  Use5630(kAllCounters);
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "OpenError", 3);
  // Starts as true so that the test also fails if the sheet never opens and the handler does not
  // run.
  bool active = true;
  EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
    active = sheet.GetActiveIndex() >= 0 && IsWindowVisible(sheet.InfoPage().m_hWnd);
    ui::Click(hwnd, IDCANCEL);
  }}));
  EXPECT_FALSE(active);
  EXPECT_TRUE(HasLogLine("CInfoButton -- OpenScannerSession failed, error 3, wszDevName \\\\.\\usbscan0000"));
}

TEST_F(InfoPage, TheLampChoiceIsSentAtCloseOnlyWhenItChanged) {
  Use5630(0);
  // The lamp setting starts at 0, so the box starts unchecked and an odd number of clicks leaves
  // it checked.
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "LampWarmup", 0);
  struct Case {
    int clicks;
    int closeWith;
    DWORD expected;
    bool sent;
  };
  // Two clicks return to the old choice, one click with Cancel drops the change, and one click
  // with OK sends it. The sending case has to come last: the setting is not reset between rounds,
  // and the other two expect to start from 0.
  for (const Case& c : {Case{2, IDOK, 0, false}, Case{1, IDCANCEL, 0, false}, Case{1, IDOK, 1, true}}) {
    // The calls are counted afresh in each round, while the lamp value itself stays.
    standin::ClearRecords(scannerfake::kScannerFakeScript);
    bool checked = false;
    EXPECT_FALSE(RunProgram({[&](CPadConfDlg& sheet, HWND hwnd) {
      HWND page = sheet.InfoPage().m_hWnd;
      for (int i = 0; i < c.clicks; ++i) ui::Click(page, 1023);
      checked = ui::CheckState(page, 1023) == BST_CHECKED;
      ui::Click(hwnd, c.closeWith);
    }}));
    EXPECT_EQ(checked, c.clicks % 2 == 1);
    // The fallback 9 is neither setting, so a missing value cannot pass for on or off.
    EXPECT_EQ(standin::ScriptDword(scannerfake::kScannerFakeScript, "LampWarmup").value_or(9), c.expected);
    const auto ops = FakeOperations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "SetLampInstantWarmupState"), c.sent ? 1 : 0);
    ExpectLockedAround(scannerfake::RecordedCalls());
  }
}

}  // namespace
}  // namespace btnpaneltest
