// Whole pages through the scanner object: colour, grey and black and white
// read to the end of the page, compared with the page the emulated scanner
// holds after the gamma table and matrix it was sent; two objects of one
// process on one device.
#include <algorithm>
#include <vector>

#include "NuvaroError.h"
#include "emu_scanner_fixture.h"

namespace scanlibtest {
namespace {

// A page whose every 8-bit sample is known: channel k of (row, col), stored
// as 16-bit v * 257.
class PatternPage : public lumora::emu::Page {
 public:
  static BYTE Value(int row, int col, int k) { return static_cast<BYTE>((row * 3 + col * 5 + k * 70 + 31) & 0xFF); }
  int WidthPx(int xdpi) const override { return 85 * xdpi / 10; }
  int HeightPx(int ydpi) const override { return 11 * ydpi; }
  void RenderRow(int row, int xdpi, int, std::uint16_t* rgb) const override {
    for (int c = 0; c < WidthPx(xdpi); ++c)
      for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = static_cast<std::uint16_t>(Value(row, c, k) * 257);
  }
  std::string Describe() const override { return "pattern"; }
};

constexpr WORD kDpi = 200;
constexpr DWORD kPixels = 1700;  // 8.5 inches
constexpr DWORD kPageRows = 2200;

class Scan : public EmuScannerTest {
 protected:
  // An inverting tone curve and a matrix that swaps red and blue: channel k of
  // the output is 255 minus the page's channel 2 - k.
  void SendToneAndMatrix() {
    static std::vector<WORD> curve(65536);
    for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<WORD>(65535 - i);
    const BYTE* p = reinterpret_cast<const BYTE*>(curve.data());
    DWORD err = 0;
    ASSERT_EQ(m_pScanner->SetGammaTable(m_hSession, 0x20000, p, p, p, &err), S_OK);
    const RGB_MATRIX swap = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    ASSERT_EQ(As<IRGBMatrix>(IID_IRGBMatrix)->SetRGBMatrix(m_hSession, &swap, &err), S_OK);
  }
  static BYTE Rendered(DWORD row, DWORD col, int k) {
    return static_cast<BYTE>(255 - PatternPage::Value(static_cast<int>(row), static_cast<int>(col), 2 - k));
  }

  // Sets the parameters, starts, reads to the end of the page and stops.
  std::vector<BYTE> ScanPage(DWORD dwMode, WORD wGrey, DWORD dwLineBytes) {
    m_pDevice->LoadSheets(0, {{std::make_shared<PatternPage>(), nullptr}});
    SCANNER_PARAMETERS params{};
    params.dwWidth = 2550;
    params.dwLength = 3300;
    params.dwScanMode = dwMode;
    params.byBitsPerChannel = dwMode == T_BW ? 1 : 8;
    params.wXResolution = params.wYResolution = kDpi;
    params.wGreyChannel = wGrey;
    params.wScanMethod = T_SCAN_ADF;
    DWORD err = 0;
    EXPECT_EQ(m_pScanner->SetScannerParameters(m_hSession, &params, &err), S_OK) << err;
    EXPECT_EQ(m_pScanner->StartScan(m_hSession, &err), S_OK) << err;
    std::vector<BYTE> image, buffer(dwLineBytes * 16);
    HRESULT hr = S_OK;
    for (int guard = 0; guard < 10000 && hr == S_OK; ++guard) {
      DWORD got = 0;
      hr = m_pScanner->ReadScanEx(m_hSession, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &err);
      image.insert(image.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(err, TERR_ADF_END_OF_PAGE);
    EXPECT_EQ(m_pScanner->StopScan(m_hSession, &err), S_OK) << err;
    // Whole lines; the device's top margin may take a few lines off the page.
    EXPECT_EQ(image.size() % dwLineBytes, 0u);
    EXPECT_GE(image.size() / dwLineBytes, kPageRows - 8);
    EXPECT_LE(image.size() / dwLineBytes, kPageRows);
    return image;
  }
};

TEST_F(Scan, ColourGreyAndBlackAndWhitePagesAreTheEmulatorsRendering) {
  SCANNER_CAPABILITIES caps;
  DWORD err = 0;
  ASSERT_EQ(m_pScanner->GetScannerCapabilities(m_hSession, &caps, &err), S_OK);

  SendToneAndMatrix();
  const std::vector<BYTE> colour = ScanPage(T_COLOR, T_GREY_NTSC, kPixels * 3);
  size_t nWrong = 0;
  for (DWORD r = 0; r < colour.size() / (kPixels * 3); ++r)
    for (DWORD c = 0; c < kPixels; ++c)
      for (int k = 0; k < 3; ++k) nWrong += colour[(r * kPixels + c) * 3 + k] != Rendered(r, c, k);
  EXPECT_EQ(nWrong, 0u);

  // The gamma table goes once; later scans keep what the device holds.
  const std::vector<BYTE> grey = ScanPage(T_GREYSCALE, T_GREY_GREEN, kPixels);
  nWrong = 0;
  for (DWORD r = 0; r < grey.size() / kPixels; ++r)
    for (DWORD c = 0; c < kPixels; ++c) nWrong += grey[r * kPixels + c] != Rendered(r, c, 1);
  EXPECT_EQ(nWrong, 0u);

  const DWORD dwBWLine = (kPixels + 7) / 8;
  const std::vector<BYTE> bw = ScanPage(T_BW, T_GREY_RED, dwBWLine);
  nWrong = 0;
  for (DWORD r = 0; r < bw.size() / dwBWLine; ++r)
    for (DWORD c = 0; c < kPixels; ++c) {
      const bool bSet = (bw[r * dwBWLine + c / 8] >> (7 - c % 8)) & 1;
      nWrong += bSet != (Rendered(r, c, 0) > 128);
    }
  EXPECT_EQ(nWrong, 0u);
}

TEST_F(Scan, TwoObjectsOfOneProcessBothReachTheDevice) {
  IScanner* pButtons = NewScanner();
  const DWORD h = OpenDevice(pButtons);
  EXPECT_EQ(h, m_hSession);
  IButton* pButton = As<IButton>(IID_IButton, pButtons);
  m_pDevice->PressButton(2);
  BYTE byState = 0;
  DWORD err = 0;
  ASSERT_EQ(pButton->GetButtonState(h, 2, &byState, &err), S_OK);
  EXPECT_EQ(byState, 1);
  // The first object scans on the same session meanwhile.
  BYTE byLamp = 0;
  ASSERT_EQ(m_pScanner->LampOn(m_hSession, &err), S_OK);
  ASSERT_EQ(m_pScanner->GetLampStatus(m_hSession, &byLamp, &err), S_OK);
  EXPECT_EQ(byLamp, 1);
  BYTE byStates[6] = {};
  ASSERT_EQ(pButton->GetButtonStateEx(h, 6, byStates, &err), S_OK);
  EXPECT_EQ(byStates[2], 1);
  EXPECT_EQ(pButtons->CloseScannerSession(h, &err), S_OK);
  // The session stays with the first object, its device still connected.
  ASSERT_EQ(m_pScanner->GetLampStatus(m_hSession, &byLamp, &err), S_OK);
  pButtons->Release();
}

}  // namespace
}  // namespace scanlibtest
