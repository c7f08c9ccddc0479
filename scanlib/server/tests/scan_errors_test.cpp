// The scanner object's refusals and failure codes over the emulated scanner:
// the parameter block's checks, the pending gamma table, the lamp query's
// busy wait, the buttons, and device faults before and during a scan.
#include <algorithm>
#include <functional>
#include <vector>

#include "NuvaroError.h"
#include "emu_scanner_fixture.h"

namespace scanlibtest {
namespace {

using lumora::emu::CommandMatch;

constexpr char kBlockSent[] = "OP 0x2A DTC 9 DTQ 0x1 length 172";
constexpr char kGamma16x8[] = "OP 0x2A DTC 12 DTQ 0x1 length 196608";
constexpr char kGamma8x8[] = "OP 0x2A DTC 12 DTQ 0x11 length 768";
constexpr char kStatus[] = "OP 0x12 DTC 2 DTQ 0x0 length 0";

class ScanErrors : public EmuScannerTest {
 protected:
  // A letter page at 200 dpi from the feeder.
  static SCANNER_PARAMETERS Params(DWORD dwMode = T_COLOR, BYTE byBits = 8, WORD wGrey = T_GREY_NTSC) {
    SCANNER_PARAMETERS p{};
    p.dwWidth = 2550;
    p.dwLength = 3300;
    p.dwScanMode = dwMode;
    p.byBitsPerChannel = byBits;
    p.wXResolution = p.wYResolution = 200;
    p.wGreyChannel = wGrey;
    p.wScanMethod = T_SCAN_ADF;
    return p;
  }
  static size_t Count(const std::vector<std::string>& commands, const char* pszCommand) {
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), std::string(pszCommand)));
  }

  struct PAGE {
    HRESULT hr = S_OK;
    DWORD err = 0;
    size_t bytes = 0;
  };
  // Reads until a read fails; the bytes of every read are counted.
  PAGE ReadPage(DWORD dwBuffer = 1700 * 3 * 16) {
    PAGE page;
    std::vector<BYTE> buffer(dwBuffer);
    for (int guard = 0; guard < 10000 && page.hr == S_OK; ++guard) {
      DWORD got = 0;
      page.hr = m_pScanner->ReadScanEx(m_hSession, buffer.data(), dwBuffer, &got, &page.err);
      page.bytes += got;
    }
    return page;
  }
  // A page of the chart, read whole: its lines, less the few of the top margin.
  static bool IsWholePage(size_t bytes) { return bytes % (1700 * 3) == 0 && bytes / (1700 * 3) >= 2200 - 8; }
  // Sets the parameters and feeder options, then starts, reads and stops one
  // page, which must arrive whole.
  void ScanAWholePage(DWORD dwOptions) {
    SCANNER_PARAMETERS p = Params();
    DWORD err = 99;
    ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
    ASSERT_EQ(As<IADF2>(IID_IADF2)->SetADFOptions(m_hSession, dwOptions, &err), S_OK);
    ASSERT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
    const PAGE page = ReadPage();
    EXPECT_EQ(page.err, TERR_ADF_END_OF_PAGE);
    EXPECT_TRUE(IsWholePage(page.bytes)) << page.bytes;
    ASSERT_EQ(m_pScanner->StopScan(m_hSession, &err), S_OK) << err;
  }
};

TEST_F(ScanErrors, ParametersAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(lumora::emu::Device&)> inject;
    DWORD dwLeft;
    DWORD err;
  };
  const Case cases[] = {
      {"status inquiry refused", [](auto& d) { d.InjectFirmwareError({zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus}, 0x10F); },
       0, TERR_SCANNER_COMMUNICATION_FAILED},
      {"status unreadable", [](auto& d) { d.InjectShortReply({zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus}, 10); }, 0,
       TERR_SCANNER_COMMUNICATION_FAILED},
      {"no paper", [](auto& d) { d.SetSensorOverride(0); }, 0, TERR_ADF_EMPTY},
      {"paper in both trays", [](auto& d) { d.SetSensorOverride(0x12); }, 0, TERR_ADF_EMPTY},
      {"a jam with both tray bits", [](auto& d) { d.SetSensorOverride(126); }, 0, TERR_ADF_EMPTY},
      // The window reaches past the device line: the device layer refuses the block.
      {"window outside the line", nullptr, 2000, TERR_INVALID_PARAMETER},
  };
  // The block of these accepted parameters stays the object's through the
  // refusals that come before the block is built.
  static std::vector<BYTE> table(0x20000, 0x80);
  DWORD err = 99;
  SCANNER_PARAMETERS accepted = Params(T_COLOR, 8);
  ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &accepted, &err), S_OK) << err;
  const auto kept = m_pDevice->State().lastBlock;
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(m_pScanner->SetGammaTable(m_hSession, 0x20000, table.data(), table.data(), table.data(), &err), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inject) c.inject(*m_pDevice);
    SCANNER_PARAMETERS p = Params(T_GREYSCALE, 8, T_GREY_GREEN);
    p.wXResolution = p.wYResolution = 300;
    p.dwLeft = c.dwLeft;
    NewCommands();
    err = 99;
    EXPECT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), E_FAIL);
    EXPECT_EQ(err, c.err);
    const auto sent = NewCommands();
    EXPECT_EQ(Count(sent, kBlockSent), 0u);
    EXPECT_EQ(Count(sent, kGamma16x8), 0u) << "the pending table waits for a block that is sent";
    m_pDevice->ClearFaults();
    m_pDevice->SetSensorOverride(std::nullopt);
    if (c.err == TERR_INVALID_PARAMETER) continue;  // that block was built, then refused
    ASSERT_EQ(As<IADF2>(IID_IADF2)->SetADFOptions(m_hSession, 0, &err), S_OK);
    const auto block = m_pDevice->State().lastBlock;
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->Yresolution, kept->Yresolution);
    EXPECT_EQ(block->DataType, kept->DataType);
  }
  // The pending table goes with the next block that is sent.
  ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &accepted, &err), S_OK) << err;
  const auto sent = NewCommands();
  EXPECT_EQ(Count(sent, kBlockSent), 1u);
  EXPECT_EQ(Count(sent, kGamma16x8), 1u);
}

TEST_F(ScanErrors, ABlockTheDeviceRefusesFailsWithCodeZero) {
  m_pDevice->InjectFirmwareError({zsc::ZOP_WRITE, zsc::kDtcScanParameters}, 0x10F);
  SCANNER_PARAMETERS p = Params();
  DWORD err = 99;
  EXPECT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), E_FAIL);
  EXPECT_EQ(err, TERR_NONE);
  EXPECT_EQ(Count(NewCommands(), kGamma8x8), 0u);
}

TEST_F(ScanErrors, APendingGammaTableGoesOutOnce) {
  struct Step {
    const char* what;
    bool bSetTable;  // SetGammaTable before the parameters
    BYTE byBits;
    const char* pszSent;  // the gamma command the device receives, or none
  };
  // The initialisation left the default table pending.
  const Step steps[] = {
      {"default table, 8 bits", false, 8, kGamma8x8},
      {"nothing pending", false, 8, nullptr},
      {"client table, 8 bits", true, 8, kGamma16x8},
      {"sent already", false, 1, nullptr},
      {"client table, 16 bits: taken by the device layer", true, 16, nullptr},
      {"freed with it", false, 8, nullptr},
  };
  static std::vector<BYTE> table(0x20000, 0x80);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    DWORD err = 99;
    if (s.bSetTable) {
      ASSERT_EQ(m_pScanner->SetGammaTable(m_hSession, 0x20000, table.data(), table.data(), table.data(), &err), S_OK);
    }
    NewCommands();
    SCANNER_PARAMETERS p = s.byBits == 1 ? Params(T_BW, 1, T_GREY_GREEN) : Params(T_COLOR, s.byBits);
    ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
    const auto sent = NewCommands();
    const auto nGamma = std::count_if(sent.begin(), sent.end(),
                                      [](const std::string& c) { return c.rfind("OP 0x2A DTC 12 ", 0) == 0; });
    EXPECT_EQ(nGamma, s.pszSent ? 1 : 0);
    if (s.pszSent) {
      EXPECT_EQ(Count(sent, s.pszSent), 1u);
    }
  }
  // A gamma command that fails frees the table as well: E_FAIL with code 0, and
  // the next block goes alone.
  DWORD err = 99;
  ASSERT_EQ(m_pScanner->SetGammaTable(m_hSession, 0x20000, table.data(), table.data(), table.data(), &err), S_OK);
  m_pDevice->InjectFirmwareError({zsc::ZOP_WRITE, zsc::kDtcGammaTable}, 0x10F);
  SCANNER_PARAMETERS p = Params();
  EXPECT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), E_FAIL);
  EXPECT_EQ(err, TERR_NONE);
  NewCommands();
  ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
  EXPECT_EQ(Count(NewCommands(), kGamma16x8), 0u);
}

TEST_F(ScanErrors, TheLampQueryWaitsOutABusyScannerAndReadsTheLampAnyway) {
  struct Case {
    const char* name;
    int busyAnswers;
    bool statusRefused;
    DWORD minMs, maxMs;
    HRESULT hr;
  };
  // 500 ms between busy answers, at most 200 inquiries.
  const Case cases[] = {{"ten busy answers", 10, false, 5000, 5500, S_OK},
                        {"busy beyond the wait", 1000, false, 100000, 100500, S_OK},
                        {"status refused", 0, true, 0, 100, E_FAIL}};
  DWORD err = 99;
  ASSERT_EQ(m_pScanner->LampOn(m_hSession, &err), S_OK);
  IADF2* pADF = As<IADF2>(IID_IADF2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.busyAnswers) {
      // The eject of a jam keeps the scanner busy for a while.
      m_pDevice->SetSensorOverride(12);
      m_pDevice->InjectLongBusy(0, c.busyAnswers);
      ASSERT_EQ(pADF->ADFEjectMedia(m_hSession, &err), S_OK);
      m_pDevice->SetSensorOverride(std::nullopt);
    }
    if (c.statusRefused) m_pDevice->InjectFirmwareError({zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus}, 0x10F);
    BYTE byLamp = 7;
    err = 99;
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(m_pScanner->GetLampStatus(m_hSession, &byLamp, &err), c.hr);
    const DWORD took = GetTickCount() - t0;
    EXPECT_GE(took, c.minMs);
    EXPECT_LT(took, c.maxMs);
    EXPECT_EQ(err, TERR_NONE);
    EXPECT_EQ(byLamp, 1) << "the lamp is read after the wait";
    m_pDevice->ClearFaults();
  }
}

TEST_F(ScanErrors, ButtonStatesOfOneAndOfTwoButtons) {
  IButton* pButton = As<IButton>(IID_IButton);
  m_pDevice->PressButton(0);
  m_pDevice->PressButton(1);
  DWORD err = 99;
  for (BYTE byIndex : {BYTE{0}, BYTE{1}, BYTE{2}}) {
    BYTE byState = 7;
    ASSERT_EQ(pButton->GetButtonState(m_hSession, byIndex, &byState, &err), S_OK);
    EXPECT_EQ(byState, 0) << "index " << int(byIndex) << ": one button alone counts";
  }
  BYTE byStates[6];
  std::fill(std::begin(byStates), std::end(byStates), 7);
  ASSERT_EQ(pButton->GetButtonStateEx(m_hSession, 6, byStates, &err), S_OK);
  EXPECT_EQ(std::vector<BYTE>(byStates, byStates + 6), (std::vector<BYTE>{1, 1, 0, 0, 0, 0}));
  // Index 4 has no state: E_FAIL with code 0, the state untouched.
  BYTE byState = 7;
  err = 99;
  EXPECT_EQ(pButton->GetButtonState(m_hSession, 4, &byState, &err), E_FAIL);
  EXPECT_EQ(err, TERR_NONE);
  EXPECT_EQ(byState, 7);
  m_pDevice->ReleaseButton(0);
  ASSERT_EQ(pButton->GetButtonState(m_hSession, 1, &byState, &err), S_OK);
  EXPECT_EQ(byState, 1);
  // A status that cannot be had: E_FAIL with code 0 for both queries.
  for (int i = 0; i < 2; ++i) {
    m_pDevice->InjectFirmwareError({zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus}, 0x10F);
    err = 99;
    std::fill(std::begin(byStates), std::end(byStates), 7);
    EXPECT_EQ(i ? pButton->GetButtonStateEx(m_hSession, 6, byStates, &err)
                : pButton->GetButtonState(m_hSession, 1, &byState, &err),
              E_FAIL);
    EXPECT_EQ(err, TERR_NONE);
    if (i) {
      EXPECT_EQ(byStates[1], 7) << "the array is untouched";
    }
  }
}

// --- Device faults at the start and during a page ---

struct FaultCase {
  const char* name;
  std::function<void(lumora::emu::Device&)> inject;
  DWORD err;
};

class PageStartFault : public ScanErrors, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PageStartFault, FailsTheStartWithItsCode) {
  // A job of one page at a time: every page's start goes to the scanner.
  const FaultCase& c = GetParam();
  m_pDevice->LoadChartSheets(0, 2, false);
  ScanAWholePage(0);
  SCANNER_PARAMETERS p = Params();
  DWORD err = 99;
  ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
  c.inject(*m_pDevice);
  err = 99;
  EXPECT_EQ(m_pScanner->StartScan(m_hSession, &err), E_FAIL);
  EXPECT_EQ(err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageStartFault,
    ::testing::Values(
        FaultCase{"hatchOpened", [](auto& d) { d.SetHatchOpen(true); }, TERR_ADF_HATCH_OPEN},
        FaultCase{"trayEmptied", [](auto& d) { d.LoadSheets(0, {}); }, TERR_ADF_EMPTY},
        FaultCase{"jamAtTheStart",
                  [](auto& d) { d.InjectFirmwareError({zsc::ZOP_COMMAND, zsc::kDtcStartScan}, 0x104); },
                  TERR_ADF_JAMMED},
        FaultCase{"deviceGone", [](auto& d) { d.InjectDisconnect(); }, TERR_SCANNER_COMMUNICATION_FAILED}),
    [](const auto& info) { return std::string(info.param.name); });

class PageReadFault : public ScanErrors, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PageReadFault, FailsTheReadWithItsCodeAfterTheWholePagesBefore) {
  // A multi-page job of three sheets: the fault is armed once the first page is
  // read, so that page arrives whole and the next one reports the fault.
  const FaultCase& c = GetParam();
  m_pDevice->LoadChartSheets(0, 3, false);
  ScanAWholePage(T_ADF_MULTIPAGE_FLOW);
  c.inject(*m_pDevice);
  DWORD err = 99;
  ASSERT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
  const PAGE second = ReadPage();
  EXPECT_EQ(second.hr, E_FAIL);
  EXPECT_EQ(second.err, c.err);
  EXPECT_FALSE(IsWholePage(second.bytes)) << "a failed page is not passed off as whole";
  m_pScanner->StopScan(m_hSession, &err);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PageReadFault,
    ::testing::Values(
        FaultCase{"jamAtThePick", [](auto& d) { d.InjectJam(2); }, TERR_ADF_JAMMED},
        FaultCase{"hatchOpened", [](auto& d) { d.InjectFirmwareError({zsc::ZOP_READ, CommandMatch::kBlockStatus}, 0x101); },
                  TERR_ADF_HATCH_OPEN},
        FaultCase{"feederEmpty", [](auto& d) { d.InjectFirmwareError({zsc::ZOP_READ, CommandMatch::kBlockStatus}, 0x108); },
                  TERR_ADF_EMPTY},
        FaultCase{"cancelAtTheScanner", [](auto& d) { d.CancelAtDevice(0x123); }, TERR_CANCEL_PRESSED},
        FaultCase{"pageTooLong", [](auto& d) { d.InjectFirmwareError({zsc::ZOP_READ, CommandMatch::kBlockStatus}, 0x10B); },
                  DTERR_ADF_DUPLEX_PAGE_TOO_LONG},
        FaultCase{"deviceGone", [](auto& d) { d.InjectDisconnect(std::nullopt, 1 << 20); },
                  TERR_SCANNER_COMMUNICATION_FAILED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanErrors, AJamWhileTheSheetBeforeIsStillDueFailsThatSheetsRead) {
  // Duplex: the front's last lines travel beside the next sheet's back, so a
  // jam of the next sheet cuts the front short.
  m_pDevice->LoadChartSheets(0, 3);
  m_pDevice->InjectJam(2, false, true);
  SCANNER_PARAMETERS p = Params();
  DWORD err = 99;
  ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
  ASSERT_EQ(As<IADF2>(IID_IADF2)->SetADFOptions(m_hSession, T_ADF_DUPLEX | T_ADF_MULTIPAGE_FLOW, &err), S_OK);
  ASSERT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
  const PAGE first = ReadPage();
  EXPECT_EQ(first.hr, E_FAIL);
  EXPECT_EQ(first.err, TERR_ADF_JAMMED);
  EXPECT_FALSE(IsWholePage(first.bytes));
}

TEST_F(ScanErrors, AGreyReadThatFailsConvertsNothingAndLeavesTheCount) {
  // Grey from one channel: the scanner is asked for colour and the read's
  // failure must not be turned into grey bytes.
  SCANNER_PARAMETERS p = Params(T_GREYSCALE, 8, T_GREY_GREEN);
  DWORD err = 99;
  ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
  ASSERT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
  m_pDevice->InjectFirmwareError({zsc::ZOP_READ, CommandMatch::kBlockStatus}, 0x104);
  std::vector<BYTE> buffer(1700 * 16, 0);
  DWORD got = 12345;
  EXPECT_EQ(m_pScanner->ReadScanEx(m_hSession, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &err), E_FAIL);
  EXPECT_EQ(err, TERR_ADF_JAMMED);
  EXPECT_EQ(got, 12345u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == 0xFF; }));
}

TEST_F(ScanErrors, AStopThatFailsReportsItsCode) {
  struct Case {
    const char* name;
    std::function<void(lumora::emu::Device&)> inject;
    DWORD err;
  };
  const Case cases[] = {
      {"jam on the way out", [](auto& d) { d.InjectFirmwareError({zsc::ZOP_COMMAND, zsc::kDtcStopScan}, 0x105); },
       TERR_ADF_JAMMED},
      {"stop status unreadable",
       [](auto& d) { d.InjectShortReply({zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus}, 10); },
       TERR_SCANNER_COMMUNICATION_FAILED},
      {"device gone", [](auto& d) { d.InjectDisconnect(CommandMatch{zsc::ZOP_COMMAND, zsc::kDtcStopScan}); },
       TERR_SCANNER_COMMUNICATION_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_pDevice->LoadChartSheets(0, 1, false);
    SCANNER_PARAMETERS p = Params();
    DWORD err = 99;
    ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &p, &err), S_OK) << err;
    ASSERT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
    const PAGE page = ReadPage();
    EXPECT_EQ(page.err, TERR_ADF_END_OF_PAGE);
    c.inject(*m_pDevice);
    err = 99;
    EXPECT_EQ(m_pScanner->StopScan(m_hSession, &err), E_FAIL);
    EXPECT_EQ(err, c.err);
    m_pDevice->ClearFaults();
  }
}

}  // namespace
}  // namespace scanlibtest
