// Feeder jobs through the real driver over the emulated scanner: every side
// of every sheet the feeder takes arrives whole and in order, whether one
// file transfer takes each side or a callback run stops with sheets left in
// the tray, with windows narrowed at high resolutions and the shortest ones
// validation accepts, and the scanner is free for other programs after each
// run.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "lock_probe_client.h"
#include "lumora/sysroot.h"
#include "lumoraemu/document.h"
#include "win/com.h"
#include "win/gdi.h"

namespace imgdrvtest {
namespace {

// A resolution the scanner reads natively, so that the pages of a multi-page
// job and of one-sheet jobs come out alike.
constexpr LONG kDpi = 150;

// One side as top-down rows of 8-bit grey.
struct SIDE {
  LONG lWidth = 0, lStride = 0, lRows = 0;
  std::vector<BYTE> rows;
  BYTE At(LONG x, LONG y) const { return rows[static_cast<size_t>(y * lStride + x)]; }
};

// A callback page: info header (top-down), palette, rows.
SIDE FromCallback(const std::vector<BYTE>& dib) {
  SIDE side;
  BITMAPINFOHEADER info{};
  if (dib.size() < sizeof(info)) return side;
  std::memcpy(&info, dib.data(), sizeof(info));
  EXPECT_EQ(info.biBitCount, 8);
  EXPECT_LT(info.biHeight, 0);
  side.lWidth = info.biWidth;
  side.lStride = (info.biWidth * info.biBitCount + 31) / 32 * 4;
  side.lRows = -info.biHeight;
  const size_t offset = sizeof(info) + 4 * static_cast<size_t>(info.biClrUsed);
  EXPECT_EQ(dib.size(), offset + static_cast<size_t>(side.lStride * side.lRows));
  if (dib.size() > offset) side.rows.assign(dib.begin() + static_cast<long>(offset), dib.end());
  side.rows.resize(static_cast<size_t>(side.lStride * side.lRows));
  return side;
}

// A file page: its headers checked against each other and the file's
// length, its bottom-up rows turned top-down.
SIDE FromFile(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> f{std::istreambuf_iterator<char>(in), {}};
  SIDE side;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  EXPECT_GE(f.size(), sizeof(file) + sizeof(info));
  if (f.size() < sizeof(file) + sizeof(info)) return side;
  std::memcpy(&file, f.data(), sizeof(file));
  std::memcpy(&info, f.data() + sizeof(file), sizeof(info));
  EXPECT_EQ(static_cast<DWORD>(file.bfType), 0x4D42u);
  EXPECT_EQ(static_cast<size_t>(file.bfSize), f.size());
  EXPECT_EQ(static_cast<DWORD>(file.bfOffBits), 14 + 40 + 4 * 256u);
  EXPECT_EQ(info.biBitCount, 8);
  EXPECT_GT(info.biHeight, 0);
  side.lWidth = info.biWidth;
  side.lStride = (info.biWidth * info.biBitCount + 31) / 32 * 4;
  side.lRows = info.biHeight;
  EXPECT_EQ(info.biSizeImage, static_cast<DWORD>(side.lStride * side.lRows));
  EXPECT_EQ(f.size(), file.bfOffBits + static_cast<size_t>(side.lStride * side.lRows));
  if (f.size() != file.bfOffBits + static_cast<size_t>(side.lStride * side.lRows)) return side;
  for (LONG r = side.lRows - 1; r >= 0; --r) {
    const auto row = f.begin() + file.bfOffBits + r * side.lStride;
    side.rows.insert(side.rows.end(), row, row + side.lStride);
  }
  return side;
}

// The chart's identity mark: sheet x 2 + side, sheet numbers from 1.
int Mark(const SIDE& side) {
  namespace chart = lumora::emu::chart;
  const LONG y = (chart::kIdTop + chart::kIdSize / 2) * kDpi / 1000;
  int mark = 0;
  for (int b = 0; b < 8; ++b) {
    const LONG x = (chart::kIdLeft + b * chart::kIdPitch + chart::kIdSize / 2) * kDpi / 1000;
    if (y < side.lRows && x < side.lWidth && side.At(x, y) < 128) mark |= 1 << b;
  }
  return mark;
}

class FeederJob : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    MarkSettingsDone();
  }
  void TearDown() override {
    StopDriver();
    DriverTest::TearDown();
  }
  // A driver object of its own for each run that is compared with another:
  // the first page of a driver goes through the exposure preset.
  void StartDriver() {
    StopDriver();
    m_driver = NewDriver();
    ASSERT_EQ(Start(m_driver, &m_pWia), S_OK);
    m_pTop = m_pWia->Item(u"\\Top");
    ASSERT_NE(m_pTop, nullptr);
  }
  void StopDriver() {
    m_pWia.reset();
    if (m_driver) m_driver->Release();
    m_driver = nullptr;
  }
  void Configure(LONG lSelect, LONG lPages) {
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, lSelect), S_OK);
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_PAGES, lPages), S_OK);
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE), S_OK);
    PROPVARIANT v{};
    v.vt = VT_I4;
    v.lVal = kDpi;
    ASSERT_EQ(m_pWia->WriteProperties(m_pTop, {WIA_IPS_XRES, WIA_IPS_YRES}, {v, v}), S_OK);
  }
  // One callback run: its result and its pages.
  HRESULT Run(std::vector<SIDE>* pSides) {
    lumora::RecordingCallback client;
    const HRESULT hr = m_pWia->AcquireToCallback(m_pTop, &client, 0);
    for (const auto& page : client.Pages()) pSides->push_back(FromCallback(page));
    return hr;
  }
  static std::vector<int> Marks(const std::vector<SIDE>& sides) {
    std::vector<int> marks;
    for (const SIDE& s : sides) marks.push_back(Mark(s));
    return marks;
  }

  IUnknown* m_driver = nullptr;
  std::unique_ptr<lumora::WiaDevice> m_pWia;
  BYTE* m_pTop = nullptr;
};

TEST_F(FeederJob, FileTransfersDeliverEverySideOfEverySheetWholeAndInOrder) {
  constexpr int kSheets = 3;
  for (LONG lSelect : {FEEDER | DUPLEX, FEEDER}) {
    SCOPED_TRACE(lSelect);
    const bool bDuplex = (lSelect & DUPLEX) != 0;
    // What the callback run makes of the same sheets.
    StartDriver();
    m_pDevice->LoadChartSheets(0, kSheets, bDuplex);
    Configure(lSelect, 0);
    std::vector<SIDE> reference;
    ASSERT_EQ(Run(&reference), S_OK);
    ASSERT_EQ(reference.size(), static_cast<size_t>(bDuplex ? 2 * kSheets : kSheets));

    StartDriver();
    m_pDevice->LoadChartSheets(0, kSheets, bDuplex);
    const DWORD dwFedBefore = m_pDevice->State().sheetsFed;
    Configure(lSelect, 0);
    std::vector<SIDE> files;
    HRESULT hr = S_OK;
    for (int n = 1; n <= 2 * kSheets + 1 && hr == S_OK; ++n) {
      const std::string name = "side" + std::to_string(n) + ".bmp";
      lumora::RecordingCallback client;
      hr = m_pWia->AcquireToFile(m_pTop, "C:\\Windows\\Temp\\" + name, &client);
      if (hr == S_OK) files.push_back(FromFile(lumora::SystemRoot() / "drive_c/Windows/Temp" / name));
    }
    EXPECT_EQ(hr, WIA_ERROR_PAPER_EMPTY);
    ASSERT_EQ(files.size(), reference.size());
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      const SIDE& file = files[i];
      const SIDE& ref = reference[i];
      EXPECT_EQ(Mark(file), bDuplex ? 2 + static_cast<int>(i) : 2 + 2 * static_cast<int>(i));
      ASSERT_EQ(file.lWidth, ref.lWidth);
      // The file holds the rows the scanner delivered, a few short of the
      // item's height at this resolution; the callback page has the same rows,
      // then white.
      ASSERT_LE(file.lRows, ref.lRows);
      EXPECT_GE(file.lRows, ref.lRows - 8);
      EXPECT_TRUE(std::equal(file.rows.begin(), file.rows.end(), ref.rows.begin()));
      for (size_t k = file.rows.size(); k < ref.rows.size(); ++k) ASSERT_EQ(ref.rows[k], 0xFF) << k;
    }
    const lumora::emu::DeviceStateView state = m_pDevice->State();
    EXPECT_EQ(state.sheetsFed - dwFedBefore, static_cast<DWORD>(kSheets));
    EXPECT_EQ(state.tray[0], 0u);
    EXPECT_EQ(enginetest::ProbeScannerLock(), "locked\n");
  }
}

// A run that stops with sheets left in the tray takes only the sheets it
// delivers; the next run begins with the next sheet.
TEST_F(FeederJob, RunsThatStopWithSheetsLeftFeedOnlyTheSheetsTheyDeliver) {
  constexpr int kSheets = 3;
  struct {
    LONG lSelect, lPages;
    std::vector<int> first, rest;
  } const kRuns[] = {
      {FEEDER | DUPLEX, 2, {2, 3}, {4, 5, 6, 7}},
      {FEEDER | DUPLEX, 4, {2, 3, 4, 5}, {6, 7}},
      {FEEDER, 1, {2}, {4, 6}},
      {FEEDER, 2, {2, 4}, {6}},
  };
  StartDriver();
  for (const auto& r : kRuns) {
    SCOPED_TRACE(testing::Message() << "select " << r.lSelect << " pages " << r.lPages);
    m_pDevice->LoadChartSheets(0, kSheets, r.lSelect & DUPLEX);
    const DWORD dwFedBefore = m_pDevice->State().sheetsFed;
    Configure(r.lSelect, r.lPages);
    std::vector<SIDE> first;
    EXPECT_EQ(Run(&first), S_OK);
    EXPECT_EQ(Marks(first), r.first);
    const DWORD dwTaken = static_cast<DWORD>((r.lSelect & DUPLEX) ? r.first.size() / 2 : r.first.size());
    EXPECT_EQ(m_pDevice->State().tray[0], kSheets - dwTaken);
    EXPECT_EQ(enginetest::ProbeScannerLock(), "locked\n");

    Configure(r.lSelect, 0);
    std::vector<SIDE> rest;
    EXPECT_EQ(Run(&rest), S_OK);
    EXPECT_EQ(Marks(rest), r.rest);
    EXPECT_EQ(m_pDevice->State().sheetsFed - dwFedBefore, static_cast<DWORD>(kSheets));
    EXPECT_EQ(enginetest::ProbeScannerLock(), "locked\n");
  }
}

// Windows narrowed at high resolutions, replayed from a fresh driver at its
// defaults (200 dpi colour, full window): the scanner's page is longer than
// the window there, and the back side must still come after the front.
TEST_F(FeederJob, NarrowedWindowsAtHighResolutionKeepTheBackSide) {
  struct {
    const char* pszName;
    LONG lPages;
    int nSheets;
    std::vector<std::pair<PROPID, LONG>> props;
    HRESULT hr;
    size_t nPages;
  } const kCases[] = {
      {"600 dpi, 800 wide", 3, 1, {{WIA_IPS_XRES, 600}, {WIA_IPS_YRES, 600}, {WIA_IPS_XEXTENT, 800}},
       WIA_STATUS_END_OF_MEDIA, 2},
      {"1200 x 600 dpi, a short window low on the page", 0, 2,
       {{WIA_IPS_XRES, 1200}, {WIA_IPS_YRES, 600}, {WIA_IPS_XEXTENT, 726}, {WIA_IPS_YEXTENT, 60},
        {WIA_IPS_XPOS, 3531}, {WIA_IPS_YPOS, 8340}},
       S_OK, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    StartDriver();
    m_pDevice->LoadChartSheets(0, c.nSheets, true);
    const DWORD dwFedBefore = m_pDevice->State().sheetsFed;
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX), S_OK);
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_PAGES, c.lPages), S_OK);
    for (const auto& [id, value] : c.props) ASSERT_EQ(m_pWia->WriteLong(m_pTop, id, value), S_OK) << id;
    LONG lWidth = 0, lHeight = 0;
    ASSERT_EQ(m_pWia->ReadLong(m_pTop, WIA_IPS_XEXTENT, &lWidth), S_OK);
    ASSERT_EQ(m_pWia->ReadLong(m_pTop, WIA_IPS_YEXTENT, &lHeight), S_OK);
    lumora::RecordingCallback client;
    LONG lDevErr = -1;
    EXPECT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, 0, &lDevErr), c.hr);
    EXPECT_EQ(lDevErr, 0);
    const auto pages = client.Pages();
    ASSERT_EQ(pages.size(), c.nPages);
    for (const auto& page : pages) {
      BITMAPINFOHEADER info{};
      ASSERT_GE(page.size(), sizeof(info));
      std::memcpy(&info, page.data(), sizeof(info));
      EXPECT_EQ(info.biWidth, lWidth);
      EXPECT_EQ(info.biHeight, -lHeight);
      EXPECT_EQ(page.size(), sizeof(info) + static_cast<size_t>((lWidth * 24 + 31) / 32 * 4 * lHeight));
    }
    EXPECT_EQ(m_pDevice->State().sheetsFed - dwFedBefore, static_cast<DWORD>(c.nSheets));
    EXPECT_EQ(enginetest::ProbeScannerLock(), "locked\n");
  }
  // The first window, in grey, holds the identity mark's first squares:
  // front, then back.
  StartDriver();
  m_pDevice->LoadChartSheets(0, 1, true);
  ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX), S_OK);
  ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_PAGES, 2), S_OK);
  ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE), S_OK);
  for (const auto& [id, value] : kCases[0].props) ASSERT_EQ(m_pWia->WriteLong(m_pTop, id, value), S_OK);
  lumora::RecordingCallback client;
  ASSERT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, 0), S_OK);
  ASSERT_EQ(client.Pages().size(), 2u);
  namespace chart = lumora::emu::chart;
  for (int side = 0; side < 2; ++side) {
    const SIDE page = FromCallback(client.Pages()[static_cast<size_t>(side)]);
    int mark = 0;
    for (int b = 0; b < 2; ++b) {
      const LONG x = (chart::kIdLeft + b * chart::kIdPitch + chart::kIdSize / 2) * 600 / 1000;
      const LONG y = (chart::kIdTop + chart::kIdSize / 2) * 600 / 1000;
      if (page.At(x, y) < 128) mark |= 1 << b;
    }
    EXPECT_EQ(mark, 2 + side) << side;  // sheet 1: bit 1, and bit 0 on its back
  }
}


// The shortest windows validation accepts are scanned, simplex and duplex,
// processed and raw; one line less is refused by validation. The scanner
// library cannot gather a slot's lines on such a page, so the reads ask for
// fewer.
TEST_F(FeederJob, TheShortestWindowsValidationAcceptsAreScanned) {
  struct {
    LONG lSelect, lDpi, lLines;
    bool bPreview;
  } const kCases[] = {
      {FEEDER, 200, 60, false},          {FEEDER, 200, 20, false}, {FEEDER, 200, 60, true},
      {FEEDER | DUPLEX, 200, 20, false}, {FEEDER, 150, 30, false}, {FEEDER, 75, 8, false},
      {FEEDER | DUPLEX, 600, 60, false},
  };
  StartDriver();
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "select " << c.lSelect << ", " << c.lLines << " lines at " << c.lDpi << " dpi"
                                    << (c.bPreview ? ", raw" : ""));
    const bool bDuplex = (c.lSelect & DUPLEX) != 0;
    m_pDevice->LoadChartSheets(0, 1, bDuplex);
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, c.lSelect), S_OK);
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_PAGES, bDuplex ? 2 : 1), S_OK);
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE), S_OK);
    PROPVARIANT v{};
    v.vt = VT_I4;
    v.lVal = c.lDpi;
    ASSERT_EQ(m_pWia->WriteProperties(m_pTop, {WIA_IPS_XRES, WIA_IPS_YRES}, {v, v}), S_OK);
    // The edge of the valid range, and one line past it.
    EXPECT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPS_YEXTENT, c.lDpi / 10 - 1), E_INVALIDARG);
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPS_YEXTENT, c.lLines), S_OK);
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, 71683, c.bPreview ? 1 : 0), S_OK);
    lumora::RecordingCallback client;
    LONG lDevErr = -1;
    EXPECT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, 0, &lDevErr), S_OK);
    EXPECT_EQ(lDevErr, 0);
    const auto pages = client.Pages();
    ASSERT_EQ(pages.size(), bDuplex ? 2u : 1u);
    for (const auto& page : pages) {
      const SIDE side = FromCallback(page);
      EXPECT_EQ(side.lRows, c.lLines);
      // The chart's black corner mark fills the top left of every side.
      ASSERT_GT(side.lRows, 2);
      EXPECT_LT(side.At(2, side.lRows / 2), 0x40);
    }
    EXPECT_EQ(enginetest::ProbeScannerLock(), "locked\n");
  }
}

}  // namespace
}  // namespace imgdrvtest
