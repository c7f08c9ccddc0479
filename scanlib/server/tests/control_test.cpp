// The IScanner methods that need no device: capabilities, buffer geometry,
// the gamma table's size check and the button count.
#include "NuvaroError.h"
#include "scanner_fixture.h"

namespace scanlibtest {
namespace {

// Each test in this class begins with an open session that is already process-locked. The ASSERT
// in SetUp stops a test whose lock failed, so a later lock error comes from the test's own steps.
class Control : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    m_hSession = OpenModelSession(m_pScanner);
    DWORD err = 0;
    ASSERT_EQ(m_pScanner->LockScanner(m_hSession, T_LOCK_PROCESS, 0, &err), S_OK);
  }
  DWORD m_hSession = 0;
};

// The same struct is used for both calls. It is full of real values when the unlocked call fails,
// so the zero check shows that the failing call wiped it.
TEST_F(Control, CapabilitiesNeedTheLockAndAreZeroWithout) {
  DWORD err = 0;
  SCANNER_CAPABILITIES caps;
  ASSERT_EQ(m_pScanner->GetScannerCapabilities(m_hSession, &caps, &err), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(caps.byModelNumber), "5130");
  EXPECT_EQ(caps.wOpticalResolution, 1200);
  EXPECT_EQ(caps.wMinimumResolution, 75);
  EXPECT_EQ(caps.dwMaximumWidth, 2550u);
  EXPECT_EQ(caps.dwMaximumHeight, 4200u);
  EXPECT_EQ(caps.dwScanModesSupported, 7u);
  EXPECT_EQ(caps.dwScanOptionsSupported, 12u);
  EXPECT_EQ(caps.wGreyChannelsSupported, 15);
  EXPECT_EQ(caps.wPaperPath, 1);
  EXPECT_EQ(caps.byColorBitsPerChannel[1], 16);
  EXPECT_EQ(caps.dwGammaEntriesPerChannel, 65536u);
  EXPECT_EQ(caps.dwGammaBytesPerEntry, 2);

  ASSERT_EQ(m_pScanner->UnlockScanner(m_hSession, &err), S_OK);
  EXPECT_EQ(m_pScanner->GetScannerCapabilities(m_hSession, &caps, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_NOT_LOCKED);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&caps);
  // Comparing raw bytes also covers padding and fields not named above. The ASSERT stops at the
  // first non-zero byte and prints its offset.
  for (size_t i = 0; i < sizeof(caps); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// Lines are length * ydpi / xdpi, as the length is counted at the horizontal resolution: 3300 *
// 600 / 300 = 6600. Bytes per line are width * channels * bits / 8: 2550 * 3 * 8 / 8 = 7650 for
// colour, 1000 * 1 / 8 = 125 for black and white.
TEST_F(Control, BufferInfoByModeAndDepth) {
  struct Case {
    DWORD width, length, mode;
    BYTE bits;
    WORD xdpi, ydpi;
    DWORD pixels, lines, bytes;
    HRESULT hr;
  };
  const Case cases[] = {{2550, 3300, T_COLOR, 8, 300, 600, 2550, 6600, 7650, S_OK},
                        {2550, 3300, T_COLOR, 16, 300, 300, 2550, 3300, 15300, S_OK},
                        {1000, 300, T_BW, 1, 300, 300, 1000, 300, 125, S_OK},
                        {1000, 300, T_GREYSCALE, 16, 300, 300, 1000, 300, 2000, S_OK},
                        {1000, 300, T_GREYSCALE, 8, 300, 300, 1000, 300, 1000, S_OK},
                        {1000, 300, T_COLOR_S3L, 8, 300, 300, 1000, 300, 0, E_FAIL}};
  for (const Case& c : cases) {
    SCANNER_PARAMETERS p{};
    p.dwWidth = c.width;
    p.dwLength = c.length;
    p.dwScanMode = c.mode;
    p.byBitsPerChannel = c.bits;
    p.wXResolution = c.xdpi;
    p.wYResolution = c.ydpi;
    // Left uninitialised, so the call has to write all three fields. The refused mode still gets
    // its pixel and line counts, with 0 bytes per line.
    BUFFER_INFO info;
    DWORD err = 0;
    EXPECT_EQ(m_pScanner->GetBufferInfo(m_hSession, &p, &info, &err), c.hr);
    EXPECT_EQ(info.dwPixelWidth, c.pixels);
    EXPECT_EQ(info.dwPixelHeight, c.lines);
    EXPECT_EQ(info.dwBytesPerLine, c.bytes);
    EXPECT_EQ(err, c.hr == S_OK ? 0u : TERR_INVALID_PARAMETER);
  }
}

// The accepted size is 65536 entries * 2 bytes = 0x20000 per channel, matching the capabilities.
// 768 bytes are refused even with valid pointers.
TEST_F(Control, GammaTableSizeButtonsAndNVRAMSize) {
  static BYTE table[0x20000];
  DWORD err = 0;
  EXPECT_EQ(m_pScanner->SetGammaTable(m_hSession, 768, table, table, table, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  // The size is right here, so the missing middle table is the sole reason for E_POINTER.
  EXPECT_EQ(m_pScanner->SetGammaTable(m_hSession, 0x20000, table, nullptr, table, &err), E_POINTER);
  EXPECT_EQ(m_pScanner->SetGammaTable(m_hSession, 0x20000, table, table, table, &err), S_OK);
  EXPECT_EQ(err, 0u);

  IButton* pButton = nullptr;
  // The session opened through IScanner is used on this interface too. The reference gained here
  // is given back by Release below.
  ASSERT_EQ(m_pScanner->QueryInterface(IID_IButton, reinterpret_cast<void**>(&pButton)), S_OK);
  WORD count = 0;
  EXPECT_EQ(pButton->GetButtonCount(m_hSession, &count, &err), S_OK);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(pButton->ResetButtonsEx(m_hSession, &err), S_OK);
  pButton->Release();

  INVRAM* pNvram = nullptr;
  ASSERT_EQ(m_pScanner->QueryInterface(IID_INVRAM, reinterpret_cast<void**>(&pNvram)), S_OK);
  NVRAM_CAPABILITIES caps;
  EXPECT_EQ(pNvram->GetNVRAMCapabilities(m_hSession, &caps, &err), S_OK);
  EXPECT_EQ(caps.wNVRAMSize, 144);
  pNvram->Release();
}

}  // namespace
}  // namespace scanlibtest
