// A block read that fails after the device layer aborted the scan: ReadScanEx
// reports the failure (communication failed when the block's lines could not
// be read, unknown otherwise) instead of S_OK with nothing, and the scanner
// stays usable.
#include <vector>

#include "NuvaroError.h"
#include "emu_scanner_fixture.h"

namespace scanlibtest {
namespace {

class ReadFault : public EmuScannerTest {
 protected:
  // A duplex feeder job of two chart sheets at 200 dpi, started.
  void StartDuplexJob() {
    m_pDevice->LoadChartSheets(0, 2);
    SCANNER_PARAMETERS params{};
    params.dwWidth = 2550;
    params.dwLength = 3300;
    params.dwScanMode = T_COLOR;
    params.byBitsPerChannel = 8;
    params.wXResolution = params.wYResolution = 200;
    params.wGreyChannel = T_GREY_NTSC;
    params.wScanMethod = T_SCAN_ADF;
    DWORD err = 0;
    ASSERT_EQ(m_pScanner->SetScannerParameters(m_hSession, &params, &err), S_OK) << err;
    ASSERT_EQ(As<IADF2>(IID_IADF2)->SetADFOptions(m_hSession, T_ADF_DUPLEX | T_ADF_MULTIPAGE_FLOW, &err), S_OK);
    ASSERT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
  }
};

TEST_F(ReadFault, AFailedBlockAfterTheAbortIsReportedAsAFailure) {
  struct {
    const char* name;
    int caseOne;  // the emulator's page-case-1 fault
    DWORD error;
  } const kCases[] = {
      {"the block's lines come one short", -1, TERR_SCANNER_COMMUNICATION_FAILED},
      {"the block announces 100 lines a side", 100, TERR_UNKNOWN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StartDuplexJob();
    m_pDevice->InjectCaseOneFault(c.caseOne);
    NewCommands();
    // Side A of sheet 1: its last lines travel in page-case-1 blocks.
    std::vector<BYTE> buffer(1700 * 3 * 16);
    HRESULT hr = S_OK;
    DWORD err = 0, got = 0, reads = 0;
    for (; reads < 10000 && hr == S_OK; ++reads) {
      hr = m_pScanner->ReadScanEx(m_hSession, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &err);
      if (hr == S_OK) {
        ASSERT_GT(got, 0u) << "a read that succeeds delivers bytes";
      }
    }
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(Has(NewCommands(), "OP 0x14 DTC 7 DTQ 0x0 length 0")) << "the scan was aborted first";
    EXPECT_FALSE(m_pDevice->State().jobOpen);
    m_pScanner->StopScan(m_hSession, &err);
  }
  // The scanner scans again after both.
  StartDuplexJob();
  std::vector<BYTE> buffer(1700 * 3 * 16);
  DWORD err = 0, got = 0;
  EXPECT_EQ(m_pScanner->ReadScanEx(m_hSession, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &err), S_OK)
      << err;
  EXPECT_EQ(got, buffer.size());
}

}  // namespace
}  // namespace scanlibtest
