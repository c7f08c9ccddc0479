// The mapping of scanlib's codes to the engine's, and the names and texts of
// the engine's codes.
#include <gtest/gtest.h>

#include "FakeScanner.h"
#include "scan/KQScan.h"

namespace enginetest {
namespace {

// Checks how scanlib's numeric codes become the engine's HRESULTs, and how those are turned into
// names and messages. Most codes map by a fixed table, whose rows are listed here and run against
// an engine that was never opened. Codes 7, 100 and 101 depend on context: the selected source,
// the feeder's jam detail and the paper path. The tests for 100 and 101 therefore script a fake
// and call initDriver before mapping, while code 7 needs only stored scan properties.
struct MAP_CASE {
  DWORD dwNuvaro;
  HRESULT hr;
};

// Every row of the table; codes 7, 100 and 101 are the context cases below.
constexpr MAP_CASE kRows[] = {
    {0, S_OK},
    {1, ZARN_E_PROGRAMMER},
    {2, ZARN_E_PROGRAMMER},
    {3, ZARN_E_SCANNER_NOT_FOUND},
    {4, ZARN_E_PROGRAMMER},
    {5, ZARN_E_SCANNER_IN_USE},
    {6, ZARN_E_PROGRAMMER},
    {8, E_OUTOFMEMORY},
    {9, ZARN_E_UNKNOWN},
    {10, ZARN_E_NOT_IMPLEMENTED},
    {11, ZARN_E_SCANNER_HOME_FAILED},
    {12, ZARN_E_SCANNER_COMMUNICATION_FAILED},
    {13, ZARN_E_INVALID_SCANNER_TOOLKIT},
    {14, ZARN_E_PROGRAMMER},
    {15, ZARN_E_UNKNOWN},
    {16, ZARN_E_CANCEL_PRESSED},
    {17, ZARN_E_FLATBED_LAMP_FAILED},
    {18, ZARN_E_NETWORK_SCANNER_IN_USE},
    {102, ZARN_E_UNKNOWN},
    {103, ZARN_E_ADF_HATCH_OPEN},
    {104, ZARN_E_APF_JAMMED},
    {105, ZARN_E_APF_GENERAL_ERROR},
    {106, ZARN_E_UNKNOWN},
    {107, ZARN_E_ADF_DUPLEX_PAGE_TOO_LONG},
    {108, ZARN_E_ADF_PICK_FAILED},
    {109, ZARN_E_UNKNOWN},
    {120, ZARN_E_UNKNOWN},
    {121, ZARN_E_UNKNOWN},
    {130, ZARN_E_UNKNOWN},
    {131, ZARN_E_UNKNOWN},
    {132, ZARN_E_UNKNOWN},
    {200, ZARN_E_UNKNOWN},
    {201, ZARN_E_UNKNOWN},
    {300, ZARN_E_TMA_CALIBRATION_FAILED},
    {301, ZARN_E_XPA_ALIGN_FAILED},
    {320, ZARN_E_BACKING_NOT_REMOVED},
    {321, ZARN_E_UNKNOWN},
    {322, ZARN_E_UNKNOWN},
    {323, ZARN_E_UNKNOWN},
    {400, ZARN_E_NETWORK_SCANNER_IN_USE},
    {401, ZARN_E_SCANNER_COMMUNICATION_FAILED},
    {500, ZARN_E_UNKNOWN},
    {600, ZARN_E_UNKNOWN},
    {0xFFFFFFFF, ZARN_E_UNKNOWN},
};

TEST(MapNuvaroError, EveryRowOfTheTable) {
  FakeScanner fake;
  CZarnKalvex engine(&fake);
  // The code is streamed into the message because all rows share this one line, and a failure
  // would not otherwise say which row broke.
  for (const auto& row : kRows) EXPECT_EQ(engine.mapNuvaroError(row.dwNuvaro), row.hr) << row.dwNuvaro;
}

// Code 7 does not say which lamp failed. The engine reads it as a flatbed failure until the stored
// properties select the adapter through useXPA.
TEST(MapNuvaroError, CalibrationFollowsTheSelectedSource) {
  FakeScanner fake;
  CZarnKalvex engine(&fake);
  EXPECT_EQ(engine.mapNuvaroError(7), ZARN_E_FLATBED_LAMP_FAILED);
  SCAN_PROPS props{};
  props.useXPA = 1;
  engine.StoreScanProps(props);
  EXPECT_EQ(engine.mapNuvaroError(7), ZARN_E_TMA_CALIBRATION_FAILED);
}

// Only paper path 1 turns code 101 into a request for paper; 0 and 2 on either side of it report
// an empty feeder. The path is set before initDriver, and each pass gets a fresh fake and engine.
TEST(MapNuvaroError, EmptyFeederOnASheetFedScannerNeedsPaper) {
  for (WORD wPaperPath : {0, 1, 2}) {
    FakeScanner fake;
    SetFlatbedScanner(fake);
    fake.scannerCaps.wPaperPath = wPaperPath;
    CZarnKalvex engine(&fake);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    EXPECT_EQ(engine.mapNuvaroError(101), wPaperPath == 1 ? ZARN_E_NEEDS_PAPER : ZARN_E_ADF_EMPTY);
  }
}

// Code 100 is refined only when IADF4 is offered, the detail call succeeds and the detail is 130,
// 131 or 132. Each remaining row breaks one of these conditions and must fall back to the plain
// jam code, so a failed detail query never hides the jam itself.
TEST(MapNuvaroError, JamDetailFromTheFourthFeederInterface) {
  struct {
    bool bADF4;
    HRESULT hrDetail;
    DWORD dwDetail;
    HRESULT expected;
  } cases[] = {
      {false, S_OK, 131, ZARN_E_ADF_JAMMED},
      {true, S_OK, 130, ZARN_E_ADF_JAMMED_INPUT_TRAY},
      {true, S_OK, 131, ZARN_E_ADF_JAMMED_OUTPUT_TRAY},
      {true, S_OK, 132, ZARN_E_ADF_JAMMED_CLEANOUT},
      {true, S_OK, 100, ZARN_E_ADF_JAMMED},
      {true, E_FAIL, 131, ZARN_E_ADF_JAMMED},
  };
  for (const auto& c : cases) {
    FakeScanner fake;
    SetFlatbedScanner(fake);
    if (c.bADF4) {
      fake.offered.insert("IADF4");
      fake.adf4Caps.byHasADF = 1;
    }
    fake.dwExtendedError = c.dwDetail;
    fake.Answer("GetADFExtendedErrorInfo", c.hrDetail, 0);
    CZarnKalvex engine(&fake);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    EXPECT_EQ(engine.mapNuvaroError(100), c.expected) << c.dwDetail;
  }
}

TEST(ZarnErrorTexts, NamesAndMessages) {
  EXPECT_STREQ(ZarnErrorName(ZARN_E_ADF_EMPTY), "ZARN_E_ADF_EMPTY");
  EXPECT_STREQ(ZarnErrorName(ZARN_S_WAITING), "ZARN_S_WAITING");
  EXPECT_STREQ(ZarnErrorName(E_OUTOFMEMORY), "E_OUTOFMEMORY");
  // One past the last engine code, 0x8004001A. An unknown code still gets a printable name,
  // whereas a message can be null, as checked below, so callers must test it before use.
  EXPECT_STREQ(ZarnErrorName(0x8004001B), "error string not defined");
  EXPECT_STREQ(ZarnErrorMessage(ZARN_E_SCANNER_IN_USE),
               "Error: scanner device is in use by another process or application");
  EXPECT_EQ(ZarnErrorMessage(ZARN_E_ADF_JAMMED_CLEANOUT), nullptr);
  // The codes run without a gap from 0x80040001 to 0x8004001A.
  HRESULT expected = ZARN_E_PROGRAMMER;
  for (size_t i = 0; i < g_cZarnErrorTexts; ++i) {
    HRESULT hr = g_ZarnErrorTexts[i].hr;
    // The table also holds codes outside the engine's range, such as E_OUTOFMEMORY, and these are
    // skipped.
    if (hr < ZARN_E_PROGRAMMER || hr > ZARN_E_BACKING_NOT_REMOVED) continue;
    // The step after each match makes the check depend on table order: a gap, a duplicate or a
    // swapped pair fails here.
    EXPECT_EQ(hr, expected++);
  }
  // Catches a table that stops early, which the loop alone would accept because it checks only
  // entries that exist.
  EXPECT_EQ(expected, ZARN_E_BACKING_NOT_REMOVED + 1);
}

}  // namespace
}  // namespace enginetest
