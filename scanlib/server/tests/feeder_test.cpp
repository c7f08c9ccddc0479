// The feeder interfaces against the emulated scanner: the sensor byte as
// each method reads it, the ADF words of the feeder options, the records.
#include <algorithm>
#include <cstring>

#include "NuvaroError.h"
#include "emu_scanner_fixture.h"

namespace scanlibtest {
namespace {

using Feeder = EmuScannerTest;

// Drives the feeder methods with chosen sensor bytes and option flags and checks both what the
// caller gets back and what reaches the device. Two tables hold the cases, and their tests set the
// sensor override before each call because the methods take their answer from it. The override
// stays on m_pDevice until it is replaced, so a test that changes its mind about the paper must
// set it again. Several methods return S_OK and put the condition in the error code, so result and
// code are checked separately.
struct SENSOR_CASE {
  BYTE bySensor;
  BYTE byReady;
  DWORD dwReadyCode;
  BYTE byLoaded[3];  // trays 0, 1 and 5
  DWORD dwExtendedCode;
};

// Trays are judged on the whole byte, not on single bits: 2 loads tray 0, 16 loads tray 1 and 18
// (2 + 16) loads both, while 3 and 126 contain the 2 and still report tray 0 as unloaded. Only 2
// and 16 count as ready. The extended code knows three answers: empty for 0, input tray jam for 18
// and clean-out for the other rows, even those that are ready.
constexpr SENSOR_CASE kSensorCases[] = {
    {0, 0, TERR_ADF_EMPTY, {0, 0, 0}, TERR_ADF_EMPTY},
    {1, 0, TERR_ADF_HATCH_OPEN, {0, 0, 0}, TERR_JAM_CLEANOUT},
    {2, 1, TERR_NONE, {1, 0, 0}, TERR_JAM_CLEANOUT},
    {3, 0, TERR_ADF_HATCH_OPEN, {0, 0, 0}, TERR_JAM_CLEANOUT},  // the open cover wins
    {16, 1, TERR_NONE, {0, 1, 0}, TERR_JAM_CLEANOUT},
    {18, 0, TERR_ADF_JAMMED, {1, 1, 1}, TERR_JAM_INPUT_TRAY},   // read as a jam, yet both trays loaded
    {12, 0, TERR_ADF_JAMMED, {0, 0, 0}, TERR_JAM_CLEANOUT},
    {126, 0, TERR_ADF_JAMMED, {0, 0, 0}, TERR_JAM_CLEANOUT},
    {4, 0, TERR_UNKNOWN, {0, 0, 0}, TERR_JAM_CLEANOUT},
    {0x81, 0, TERR_ADF_HATCH_OPEN, {0, 0, 0}, TERR_JAM_CLEANOUT},
};

TEST_F(Feeder, SensorByteAsReadinessTrayAndExtendedError) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  for (const SENSOR_CASE& c : kSensorCases) {
    SCOPED_TRACE(static_cast<int>(c.bySensor));
    m_pDevice->SetSensorOverride(c.bySensor);
    // The odd starting values 9 and 99 match no expected result, so a call that leaves its outputs
    // alone is noticed.
    BYTE byReady = 9;
    DWORD err = 99;
    EXPECT_EQ(pADF->ADFIsReady(m_hSession, &byReady, &err), S_OK);
    EXPECT_EQ(byReady, c.byReady);
    EXPECT_EQ(err, c.dwReadyCode);
    // Tray 5 lies outside the two trays the feeder reports, yet it gets an answer too: loaded for
    // 18 and unloaded for the other rows.
    const WORD wTrays[3] = {0, 1, 5};
    for (int t = 0; t < 3; ++t) {
      BYTE byLoaded = 9;
      EXPECT_EQ(pADF->IsInputTrayLoaded(m_hSession, wTrays[t], &byLoaded, &err), S_OK);
      EXPECT_EQ(byLoaded, c.byLoaded[t]) << "tray " << wTrays[t];
      // An unloaded tray is not an error in itself: with sensor 2, tray 1 gives 0 and TERR_NONE.
      // Only the wholly empty feeder sets a code, and the call still returns S_OK.
      EXPECT_EQ(err, c.bySensor == 0 ? TERR_ADF_EMPTY : TERR_NONE);
    }
    EXPECT_EQ(pADF->GetADFExtendedErrorInfo(m_hSession, &err), S_OK);
    EXPECT_EQ(err, c.dwExtendedCode);
  }
}

TEST_F(Feeder, ReadyAfterTheBusyWaitRunsOut) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  DWORD err = 99;
  // A busy period starts with a device command: the eject of a jam.
  m_pDevice->SetSensorOverride(12);
  // 250 busy answers outlast the 200 inquiries of the wait, so the wait must end by its limit and
  // not because the scanner became free.
  m_pDevice->InjectLongBusy(0, 250);
  ASSERT_EQ(pADF->ADFEjectMedia(m_hSession, &err), S_OK);
  // Paper in tray 0 replaces the jam, so the sensor reads as ready once the wait is over.
  m_pDevice->SetSensorOverride(2);
  BYTE byReady = 0;
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(pADF->ADFIsReady(m_hSession, &byReady, &err), S_OK);
  EXPECT_GE(GetTickCount() - t0, 100000u) << "200 busy answers, 500 ms apart";
  EXPECT_EQ(byReady, 1);
  EXPECT_EQ(err, 0u);
  EXPECT_TRUE(m_pDevice->State().busy) << "the wait gave up before the scanner was ready";
}

struct OPTIONS_CASE {
  DWORD dwOptions;
  BYTE bySensor;
  DWORD dwWord;
};

// The words add up from parts: 7 is the base, duplex adds 8, multi-page flow adds 16 and the small
// tray adds 128. Duplex with multi-page gives 7 + 8 + 16 = 31 from tray 0, but 7 + 8 + 128 = 143
// from the small tray, where the 16 is dropped.
constexpr OPTIONS_CASE kOptionsCases[] = {
    {0, 2, 7},
    {T_ADF_DUPLEX, 2, 15},
    {T_ADF_MULTIPAGE_FLOW, 2, 23},
    {T_ADF_SINGLEPAGE_FLOW | T_ADF_MULTIPAGE_FLOW, 2, 23},  // multi-page wins
    {T_ADF_DUPLEX | T_ADF_MULTIPAGE_FLOW, 2, 31},
    {0, 16, 135},
    {T_ADF_DUPLEX | T_ADF_MULTIPAGE_FLOW, 16, 143},  // the small tray feeds one page at a time
    {T_ADF_DUPLEX | 0x100, 2, 15},                   // other bits are ignored
};

TEST_F(Feeder, OptionsSendTheADFWordOfTheTrayWithPaper) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  for (const OPTIONS_CASE& c : kOptionsCases) {
    SCOPED_TRACE(c.dwOptions);
    m_pDevice->SetSensorOverride(c.bySensor);
    DWORD err = 99;
    ASSERT_EQ(pADF->SetADFOptions(m_hSession, c.dwOptions, &err), S_OK);
    EXPECT_EQ(err, 0u);
    auto block = m_pDevice->State().lastBlock;
    // The block is optional and must be known to exist before it is dereferenced below.
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->ADF, c.dwWord);
  }
}

TEST_F(Feeder, OptionsSendNothingWithAnEmptyFeederOrPaperInBothTrays) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  for (BYTE bySensor : {BYTE{0}, BYTE{18}}) {
    m_pDevice->SetSensorOverride(bySensor);
    DWORD err = 99;
    // Drops the commands logged so far, so the check below sees only what SetADFOptions sent.
    NewCommands();
    EXPECT_EQ(pADF->SetADFOptions(m_hSession, T_ADF_DUPLEX, &err), E_FAIL);
    // The refusal carries code 0, so a caller learns of it from E_FAIL alone.
    EXPECT_EQ(err, 0u);
    EXPECT_FALSE(m_pDevice->State().lastBlock.has_value());
    EXPECT_FALSE(Has(NewCommands(), "OP 0x2A DTC 9 DTQ 0x1 length 172"));
  }
}

TEST_F(Feeder, FixedRecordsAndTheSmallTray) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  DWORD err = 99;
  ADF_CAPABILITIES adf;
  ASSERT_EQ(pADF->GetADFCapabilities(m_hSession, &adf, &err), S_OK);
  EXPECT_EQ(adf.byHasADF, 0);
  EXPECT_EQ(adf.wADFType, 1);
  EXPECT_EQ(adf.dwMaximumHeight, 4200u);
  ADF2_CAPABILITIES adf2;
  ASSERT_EQ(pADF->GetADF2Capabilities(m_hSession, &adf2, &err), S_OK);
  // The records do not agree with one another: the first denies a feeder that this one reports,
  // and the grey resolution is 0 here but 1200 in the third. Each value is pinned as clients
  // receive it.
  EXPECT_EQ(adf2.byHasADF, 1);
  EXPECT_EQ(adf2.dwADFOptionsSupported, 7u);
  EXPECT_EQ(adf2.wMaxGreyCCDResolution, 0);
  ADF3_CAPABILITIES adf3;
  ASSERT_EQ(pADF->GetADF3Capabilities(m_hSession, &adf3, &err), S_OK);
  EXPECT_EQ(adf3.wMaxGreyCCDResolution, 1200);
  EXPECT_EQ(adf3.wMaxFeederCapacity, 50);
  ADF4_CAPABILITIES adf4;
  ASSERT_EQ(pADF->GetADF4Capabilities(m_hSession, &adf4, &err), S_OK);
  EXPECT_EQ(adf4.wNumInputTrays, 2);
  EXPECT_EQ(adf4.dwInputTrayOptions, T_ADF_INTRAY_DETECT);

  ADF_INTRAY_CAPABILITIES tray;
  ASSERT_EQ(pADF->GetADFInputTrayCapabilities(m_hSession, 1, &tray, &err), S_OK);
  EXPECT_EQ(tray.dwADFOptionsSupported, 3u);
  EXPECT_EQ(tray.dwInputMaximumWidth, 750u);
  EXPECT_EQ(tray.dwInputMaximumHeight, 1200u);
  EXPECT_EQ(tray.wCustomOrientationOffset, 1800);
  EXPECT_EQ(tray.dwLongPageMaximumHeight, 0u);
  // The fill makes leftovers visible: tray 2 does not exist, and the call must succeed with every
  // byte of the record zeroed.
  std::memset(&tray, 0x5A, sizeof(tray));
  ASSERT_EQ(pADF->GetADFInputTrayCapabilities(m_hSession, 2, &tray, &err), S_OK);
  const BYTE* pBytes = reinterpret_cast<const BYTE*>(&tray);
  EXPECT_TRUE(std::all_of(pBytes, pBytes + sizeof(tray), [](BYTE b) { return b == 0; }));

  // Without the lock the record comes back cleared.
  ASSERT_EQ(m_pScanner->UnlockScanner(m_hSession, &err), S_OK);
  // adf2 still holds byHasADF 1 from the call above, so the 0 read afterwards shows that the
  // failing call cleared it.
  EXPECT_EQ(pADF->GetADF2Capabilities(m_hSession, &adf2, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_NOT_LOCKED);
  EXPECT_EQ(adf2.byHasADF, 0);
}

TEST_F(Feeder, MethodsWithoutDeviceWork) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  IADFDiagnostic* pDiag = As<IADFDiagnostic>(IID_IADFDiagnostic);
  DWORD err = 99, dw = 77;
  // Nothing is measured and no toggle kept: the caller's values do not come back.
  EXPECT_EQ(pADF->ADF2PaperFeed(m_hSession, &dw, &err), S_OK);
  EXPECT_EQ(dw, 0u);
  BYTE by = 5;
  EXPECT_EQ(pADF->GetHWDuplexToggleState(m_hSession, &by, &err), S_OK);
  EXPECT_EQ(by, 0);
  EXPECT_EQ(pADF->ADF2PaperFeed(m_hSession, nullptr, &err), E_POINTER);
  // Selecting a tray is refused even for tray 0, which exists.
  EXPECT_EQ(pADF->SetADFInputTray(m_hSession, 0, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  dw = 9;
  EXPECT_EQ(pADF->GetCurrentSide(m_hSession, &dw, &err), S_OK);
  EXPECT_EQ(dw, 0u);
  EXPECT_EQ(pDiag->DiagnosticStatus(m_hSession, 3, &dw, &err), S_OK);
  EXPECT_EQ(dw, 1u);
  EXPECT_EQ(pADF->ADFStartJob(m_hSession, &err), S_OK);
  EXPECT_EQ(pADF->ADFEndJob(m_hSession, &err), S_OK);
  ASSERT_EQ(m_pScanner->UnlockScanner(m_hSession, &err), S_OK);
  // Starting a job succeeds under the lock without further conditions, but the lock itself is
  // still checked.
  EXPECT_EQ(pADF->ADFStartJob(m_hSession, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_NOT_LOCKED);
}

TEST_F(Feeder, LampAndEject) {
  IADF4* pADF = As<IADF4>(IID_IADF4);
  DWORD err = 99;
  BYTE byOn = 0;
  ASSERT_EQ(pADF->ADFLampOn(m_hSession, &err), S_OK);
  EXPECT_TRUE(m_pDevice->State().lampOn);
  ASSERT_EQ(pADF->GetADFLampStatus(m_hSession, &byOn, &err), S_OK);
  EXPECT_EQ(byOn, 1);
  ASSERT_EQ(pADF->ADFLampOff(m_hSession, &err), S_OK);
  // byOn is still 1 from the query before, so the 0 must come from this call.
  ASSERT_EQ(pADF->GetADFLampStatus(m_hSession, &byOn, &err), S_OK);
  EXPECT_EQ(byOn, 0);
  // No jam is set up in this test, and the eject still reports success.
  EXPECT_EQ(pADF->ADFEjectMedia(m_hSession, &err), S_OK);
}

}  // namespace
}  // namespace scanlibtest
