// Acquisitions from the real driver over the emulated scanner: callback and
// file transfers of every data type, feeder runs, device faults, a cancel and
// a disconnect from another thread, and the scanner free for others after
// every failure.

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "lock_probe_client.h"
#include "lumora/sysroot.h"
#include "scan/ZarnError.h"
#include "win/com.h"
#include "win/gdi.h"
#include "win/kernel.h"

namespace imgdrvtest {
namespace {

struct IMAGE {
  BITMAPINFOHEADER info{};
  std::vector<BYTE> rows;  // in the order they came
  LONG Stride() const { return (info.biWidth * info.biBitCount + 31) / 32 * 4; }
};

// A callback page: info header, palette, rows.
IMAGE FromDib(const std::vector<BYTE>& dib) {
  IMAGE image;
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return image;
  std::memcpy(&image.info, dib.data(), sizeof(image.info));
  const size_t offset = sizeof(BITMAPINFOHEADER) + 4 * static_cast<size_t>(image.info.biClrUsed);
  if (dib.size() > offset) image.rows.assign(dib.begin() + static_cast<long>(offset), dib.end());
  return image;
}

std::vector<BYTE> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The chart's identity mark of a grey page at 75 dpi: eight squares in a band,
// square b black when bit b of sheet x 2 + side is set.
int SideMark(const IMAGE& image) {
  int mark = 0;
  for (int b = 0; b < 8; ++b) {
    const size_t at = static_cast<size_t>(image.Stride()) * 255 + static_cast<size_t>(45 + b * 45 / 2);
    if (at < image.rows.size() && image.rows[at] < 128) mark |= 1 << b;
  }
  return mark;
}

class Acquire : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    MarkSettingsDone();
    m_driver.p = NewDriver();
    ASSERT_EQ(Start(m_driver.p, &m_pWia), S_OK);
    m_pTop = m_pWia->Item(u"\\Top");
    ASSERT_NE(m_pTop, nullptr);
  }
  void TearDown() override {
    m_pWia.reset();
    if (m_driver.p) m_driver.p->Release();
    m_driver.p = nullptr;
    DriverTest::TearDown();
  }
  // Source, data type and resolution of the next acquisition.
  void Configure(LONG lSelect, LONG lDataType, LONG lDpi, LONG lPages = 1) {
    ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, lSelect), S_OK);
    if (lSelect != FLATBED) {
      ASSERT_EQ(m_pWia->WriteLong(m_pWia->RootItem(), WIA_DPS_PAGES, lPages), S_OK);
    }
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPA_DATATYPE, lDataType), S_OK);
    PROPVARIANT v{};
    v.vt = VT_I4;
    v.lVal = lDpi;
    ASSERT_EQ(m_pWia->WriteProperties(m_pTop, {WIA_IPS_XRES, WIA_IPS_YRES}, {v, v}), S_OK);
  }
  LONG Long(PROPID id) {
    LONG l = 0;
    EXPECT_EQ(m_pWia->ReadLong(m_pTop, id, &l), S_OK);
    return l;
  }
  std::string FilePath(const char* pszName) { return std::string("C:\\Windows\\Temp\\") + pszName; }
  std::filesystem::path HostPath(const char* pszName) { return lumora::SystemRoot() / "drive_c/Windows/Temp" / pszName; }
  std::string ErrorText(LONG lDevErr) {
    LPOLESTR psz = nullptr;
    LONG l = 0;
    m_pWia->MiniDrv()->drvGetDeviceErrorStr(0, lDevErr, &psz, &l);
    std::string s;
    for (LPOLESTR p = psz; p && *p; ++p) s += static_cast<char>(*p);
    if (psz) CoTaskMemFree(psz);
    return s;
  }
  // What a desktop tool in another process gets when it asks for the lock.
  static std::string ProbeLock() { return enginetest::ProbeScannerLock(); }
  // One chart page from the feeder into a client buffer of lBuffer bytes (0:
  // the item's Minimum Buffer Size); the empty image when it failed.
  IMAGE ScanChart(LONG lBuffer = 0, HRESULT hrExpected = S_OK) {
    m_pDevice->LoadChartSheets(0, 1, false);
    lumora::RecordingCallback client;
    EXPECT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, lBuffer), hrExpected);
    m_pDevice->LoadSheets(0, {});
    const auto pages = client.Pages();
    return pages.empty() || FAILED(hrExpected) ? IMAGE{} : FromDib(pages[0]);
  }

  Ref m_driver;
  std::unique_ptr<lumora::WiaDevice> m_pWia;
  BYTE* m_pTop = nullptr;
};

constexpr struct {
  LONG lDataType;
  WORD wBits;
  DWORD dwColours;
} kTypes[] = {{WIA_DATA_COLOR, 24, 0}, {WIA_DATA_GRAYSCALE, 8, 256}, {WIA_DATA_THRESHOLD, 1, 2}};

TEST_F(Acquire, CallbackTransfersATopDownImageOfEachDataType) {
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.lDataType);
    m_pDevice->LoadChartSheets(0, 1, false);
    Configure(FEEDER, t.lDataType, 150);
    lumora::RecordingCallback client;
    LONG lDevErr = -1;
    ASSERT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, 0, &lDevErr), S_OK);
    EXPECT_EQ(lDevErr, 0);
    const auto pages = client.Pages();
    ASSERT_GE(pages.size(), 1u);
    const IMAGE image = FromDib(pages[0]);
    EXPECT_EQ(image.info.biBitCount, t.wBits);
    EXPECT_EQ(image.info.biClrUsed, t.dwColours);
    EXPECT_EQ(image.info.biWidth, Long(WIA_IPS_XEXTENT));
    EXPECT_EQ(image.info.biHeight, -Long(WIA_IPS_YEXTENT));
    EXPECT_EQ(image.rows.size(), static_cast<size_t>(image.Stride()) * Long(WIA_IPS_YEXTENT));
    EXPECT_EQ(pages[0].size(), static_cast<size_t>(Long(WIA_IPA_ITEM_SIZE)));
    // Top-down: the chart's black corner mark is in the first rows.
    ASSERT_FALSE(image.rows.empty());
    EXPECT_LT(image.rows[static_cast<size_t>(image.Stride()) * 5], 0x40);
    EXPECT_EQ(ProbeLock(), "locked\n");
  }
}

TEST_F(Acquire, FileTransfersABottomUpFileOfEachDataType) {
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.lDataType);
    m_pDevice->LoadChartSheets(0, 1, false);
    Configure(FEEDER, t.lDataType, 150);
    lumora::RecordingCallback client;
    LONG lDevErr = -1;
    ASSERT_EQ(m_pWia->AcquireToFile(m_pTop, FilePath("page.bmp"), &client, &lDevErr), S_OK);
    const std::vector<BYTE> f = ReadAll(HostPath("page.bmp"));
    ASSERT_GE(f.size(), 54u);
    BITMAPFILEHEADER file;
    std::memcpy(&file, f.data(), sizeof(file));
    IMAGE image;
    std::memcpy(&image.info, f.data() + 14, sizeof(image.info));
    EXPECT_EQ(static_cast<DWORD>(file.bfType), 0x4D42u);
    EXPECT_EQ(static_cast<DWORD>(file.bfSize), f.size());
    EXPECT_EQ(static_cast<DWORD>(file.bfOffBits), 54 + 4 * t.dwColours);
    EXPECT_EQ(image.info.biBitCount, t.wBits);
    // Bottom-up, and cut to the rows the feeder's page had.
    EXPECT_GT(image.info.biHeight, 0);
    EXPECT_LE(image.info.biHeight, Long(WIA_IPS_YEXTENT));
    EXPECT_EQ(image.info.biSizeImage, static_cast<DWORD>(image.Stride() * image.info.biHeight));
    ASSERT_EQ(f.size(), file.bfOffBits + image.info.biSizeImage);
    // Bottom-up: the corner mark at the top of the page is in the file's last rows.
    const size_t lastRows = f.size() - static_cast<size_t>(image.Stride()) * 5;
    EXPECT_LT(f[lastRows], 0x40);
    EXPECT_GT(f[file.bfOffBits], 0xC0);
    // A file transfer only sends progress, never data.
    for (const auto& m : client.Messages()) EXPECT_NE(m.reason, IT_MSG_DATA);
  }
}

// Black (1) or white (0) of a line-art pixel, by the image's palette.
int Black(const IMAGE& image, LONG lRow, LONG lX) {
  const size_t at = static_cast<size_t>(image.Stride()) * lRow + static_cast<size_t>(lX / 8);
  if (at >= image.rows.size()) return -1;
  return ((image.rows[at] >> (7 - lX % 8)) & 1) == 0 ? 1 : 0;  // palette entry 0 is black
}

// The scanner data's depth is the driver's to set before each scan: the
// client reads it and cannot write it.
TEST_F(Acquire, SourceDepthFollowsTheDataTypeAndIsReadOnly) {
  constexpr PROPID kSourceDepth = 71686;
  const struct {
    LONG lDataType, lDepth;
  } kCases[] = {{WIA_DATA_COLOR, 24}, {WIA_DATA_GRAYSCALE, 8}, {WIA_DATA_THRESHOLD, 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lDataType);
    Configure(FEEDER, c.lDataType, 75);
    ASSERT_FALSE(ScanChart().rows.empty());
    EXPECT_EQ(Long(kSourceDepth), c.lDepth);
    for (const LONG lWritten : {c.lDepth, LONG{0}, LONG{24}})
      EXPECT_EQ(m_pWia->WriteLong(m_pTop, kSourceDepth, lWritten), E_ACCESSDENIED);
    EXPECT_EQ(Long(kSourceDepth), c.lDepth);
  }
}

// A fresh item shows the table's Brightness 0 and Threshold 55, so line art
// follows Threshold; a Brightness the client writes takes over from it.
TEST_F(Acquire, LineArtFollowsThresholdUntilTheClientWritesABrightness) {
  EXPECT_EQ(Long(WIA_IPS_BRIGHTNESS), 0);
  EXPECT_EQ(Long(WIA_IPS_THRESHOLD), 55);
  // The middle row of the chart's grey ramp at 75 dpi: step k at x.
  auto stepX = [](int k) { return static_cast<LONG>((500 + 7500 * (2 * k + 1) / 32) * 75 / 1000); };
  const LONG lRampRow = 75;
  const struct {
    const char* pszCase;
    bool bWriteBrightness;
    LONG lBrightness;
    bool bThresholdDecides;
  } kCases[] = {
      {"fresh item", false, 0, true},
      {"Brightness 400 written", true, 400, false},
      {"Brightness 0 written back", true, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCase);
    Configure(FEEDER, WIA_DATA_THRESHOLD, 75);
    if (c.bWriteBrightness) {
      ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPS_BRIGHTNESS, c.lBrightness), S_OK);
    }
    IMAGE low, high;
    for (const LONG lThreshold : {5, 120}) {
      ASSERT_EQ(m_pWia->WriteLong(m_pTop, WIA_IPS_THRESHOLD, lThreshold), S_OK);
      (lThreshold == 5 ? low : high) = ScanChart();
    }
    ASSERT_EQ(low.info.biBitCount, 1);
    ASSERT_FALSE(low.rows.empty());
    ASSERT_EQ(low.rows.size(), high.rows.size());
    if (!c.bThresholdDecides) {
      EXPECT_TRUE(low.rows == high.rows);
      continue;
    }
    EXPECT_TRUE(low.rows != high.rows);
    // Threshold 5: only the black step is black; 120: all but the white one.
    EXPECT_EQ(Black(low, lRampRow, stepX(0)), 1);
    EXPECT_EQ(Black(low, lRampRow, stepX(1)), 0);
    EXPECT_EQ(Black(high, lRampRow, stepX(14)), 1);
    EXPECT_EQ(Black(high, lRampRow, stepX(15)), 0);
  }
}

// The unprocessed path: the scanner's rows as they come, behind a header that
// announces them top-down, in the client's buffer and in the file alike.
TEST_F(Acquire, PreviewSendsTheScannersRowsTopDownToBothTransfers) {
  for (bool bFile : {false, true}) {
    SCOPED_TRACE(bFile);
    m_pDevice->LoadChartSheets(0, 1, false);
    Configure(FEEDER, WIA_DATA_GRAYSCALE, 150);
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, 71683, 1), S_OK);
    lumora::RecordingCallback client;
    std::vector<BYTE> bytes;
    if (bFile) {
      ASSERT_EQ(m_pWia->AcquireToFile(m_pTop, FilePath("raw.bmp"), &client), S_OK);
      bytes = ReadAll(HostPath("raw.bmp"));
      ASSERT_GE(bytes.size(), 14u);
      bytes.erase(bytes.begin(), bytes.begin() + 14);
    } else {
      ASSERT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, 0), S_OK);
      ASSERT_FALSE(client.Pages().empty());
      bytes = client.Pages()[0];
    }
    const IMAGE image = FromDib(bytes);
    EXPECT_EQ(image.info.biBitCount, 8);
    EXPECT_LT(image.info.biHeight, 0);
    EXPECT_EQ(image.rows.size(), static_cast<size_t>(image.Stride()) * static_cast<size_t>(-image.info.biHeight));
    ASSERT_GT(image.rows.size(), static_cast<size_t>(image.Stride()) * 6);
    EXPECT_LT(image.rows[static_cast<size_t>(image.Stride()) * 5], 0x40);  // the corner mark on top
    ASSERT_EQ(m_pWia->WriteLong(m_pTop, 71683, 0), S_OK);
  }
}

TEST_F(Acquire, FeederRunsPageByPageWithEndOfPageMessages) {
  struct {
    LONG lSelect, lPages;
    int nSheets;
    HRESULT hr;
    size_t nImages;
    int firstMark, markStep;
  } const kRuns[] = {
      {FEEDER, 0, 3, S_OK, 3, 2, 2},                     // until the feeder runs empty
      {FEEDER, 5, 3, WIA_STATUS_END_OF_MEDIA, 3, 2, 2},  // fewer sheets than asked for
      {FEEDER, 2, 3, S_OK, 2, 2, 2},
      {FEEDER | DUPLEX, 0, 2, S_OK, 4, 2, 1},  // both sides of each sheet
  };
  for (const auto& r : kRuns) {
    SCOPED_TRACE(testing::Message() << "pages " << r.lPages << " sheets " << r.nSheets << " select " << r.lSelect);
    m_pDevice->LoadChartSheets(0, r.nSheets, r.lSelect & DUPLEX);
    Configure(r.lSelect, WIA_DATA_GRAYSCALE, 75, r.lPages);
    lumora::RecordingCallback client;
    LONG lDevErr = -1;
    EXPECT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, 0, &lDevErr), r.hr);
    size_t nEndOfPage = 0;
    for (const auto& m : client.Messages()) nEndOfPage += m.reason == IT_MSG_NEW_PAGE;
    EXPECT_EQ(nEndOfPage, r.nImages);
    const auto pages = client.Pages();
    ASSERT_EQ(pages.size(), r.nImages);
    for (const auto& page : pages) EXPECT_EQ(page.size(), static_cast<size_t>(Long(WIA_IPA_ITEM_SIZE)));
    // Each page is the next side: the chart's mark counts sheet x 2 + side.
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(SideMark(FromDib(pages[i])), r.firstMark + static_cast<int>(i * r.markStep));
    m_pDevice->LoadSheets(0, {});
  }
  // A file transfer from the feeder scans one page; duplex, the next one
  // takes the back of the same sheet.
  m_pDevice->LoadChartSheets(0, 2, false);
  Configure(FEEDER, WIA_DATA_GRAYSCALE, 75, 0);
  lumora::RecordingCallback client;
  EXPECT_EQ(m_pWia->AcquireToFile(m_pTop, FilePath("one.bmp"), &client), S_OK);
  EXPECT_EQ(m_pDevice->State().tray[0], 1u);
  EXPECT_EQ(ProbeLock(), "locked\n");
  m_pDevice->LoadChartSheets(0, 1, true);
  Configure(FEEDER | DUPLEX, WIA_DATA_GRAYSCALE, 75, 0);
  for (const char* pszName : {"front.bmp", "back.bmp"})
    EXPECT_EQ(m_pWia->AcquireToFile(m_pTop, FilePath(pszName), &client), S_OK) << pszName;
  // Bottom-up files: the mark's band lies as far from the file's end as from the page's top.
  for (int side = 0; side < 2; ++side) {
    const std::vector<BYTE> f = ReadAll(HostPath(side ? "back.bmp" : "front.bmp"));
    ASSERT_GT(f.size(), 14u);
    IMAGE image = FromDib(std::vector<BYTE>(f.begin() + 14, f.end()));
    std::vector<BYTE> topDown;
    for (LONG r = image.info.biHeight - 1; r >= 0; --r)
      topDown.insert(topDown.end(), image.rows.begin() + r * image.Stride(), image.rows.begin() + (r + 1) * image.Stride());
    image.rows = topDown;
    EXPECT_EQ(SideMark(image), 2 + side);
  }
  EXPECT_EQ(ProbeLock(), "locked\n");
}

TEST_F(Acquire, DeviceFaultsGiveTheirWiaErrorDeviceErrorAndText) {
  struct {
    const char* pszName;
    void (*setUp)(lumora::emu::Device&);
    HRESULT hr;
    LONG lDevErr;
    const char* pszText;
  } const kFaults[] = {
      {"empty feeder", [](lumora::emu::Device& d) { d.LoadSheets(0, {}); }, WIA_ERROR_PAPER_EMPTY, ZARN_E_ADF_EMPTY,
       "Error: scanner device automatic document feeder is empty"},
      {"open hatch", [](lumora::emu::Device& d) { d.LoadChartSheets(0, 1, false), d.SetHatchOpen(true); },
       WIA_ERROR_DEVICE_COMMUNICATION, ZARN_E_ADF_HATCH_OPEN,
       "Error: scanner device automatic document feeder is open"},
      // Last: the jammed sheet stays in the emulated path.
      {"jam", [](lumora::emu::Device& d) { d.LoadChartSheets(0, 2, false), d.InjectJam(1); },
       WIA_ERROR_DEVICE_COMMUNICATION, ZARN_E_ADF_JAMMED, "Error: scanner device automatic document feeder is jammed"},
  };
  for (const auto& f : kFaults) {
    SCOPED_TRACE(f.pszName);
    f.setUp(*m_pDevice);
    Configure(FEEDER, WIA_DATA_COLOR, 150, 0);
    for (bool bFile : {false, true}) {
      lumora::RecordingCallback client;
      LONG lDevErr = 0;
      const HRESULT hr = bFile ? m_pWia->AcquireToFile(m_pTop, FilePath("fault.bmp"), &client, &lDevErr)
                               : m_pWia->AcquireToCallback(m_pTop, &client, 0, &lDevErr);
      EXPECT_EQ(hr, f.hr) << bFile;
      EXPECT_EQ(lDevErr, f.lDevErr) << bFile;
      EXPECT_EQ(ErrorText(lDevErr), f.pszText);
      EXPECT_EQ(ProbeLock(), "locked\n") << bFile;
    }
    m_pDevice->ClearFaults();
    m_pDevice->SetHatchOpen(false);
    m_pDevice->LoadSheets(0, {});
  }
}

TEST_F(Acquire, ClientBufferIsFilledWithWholeRowsAndOneBelowARowIsRefused) {
  m_pDevice->LoadChartSheets(0, 2, false);
  Configure(FEEDER, WIA_DATA_GRAYSCALE, 75);
  const LONG lStride = Long(WIA_IPA_BYTES_PER_LINE);
  lumora::RecordingCallback client;
  client.MoveBuffers(true);
  ASSERT_EQ(m_pWia->AcquireToCallback(m_pTop, &client, lStride * 5 / 2), S_OK);
  bool bHeader = true;
  LONG lNext = 0;
  for (const auto& m : client.Messages()) {
    if (m.reason != IT_MSG_DATA) continue;
    EXPECT_EQ(m.offset, lNext);
    lNext += m.length;
    // The header may be cut anywhere; rows come two at a time.
    if (!bHeader) {
      EXPECT_EQ(m.length % lStride, 0);
      EXPECT_LE(m.length, 2 * lStride);
    }
    bHeader = bHeader && lNext < 40 + 1024;
  }
  EXPECT_EQ(lNext, Long(WIA_IPA_ITEM_SIZE));
  lumora::RecordingCallback tiny;
  EXPECT_EQ(m_pWia->AcquireToCallback(m_pTop, &tiny, lStride - 1), E_INVALIDARG);
  EXPECT_EQ(ProbeLock(), "locked\n");
  EXPECT_EQ(m_pDevice->State().tray[0], 1u);  // the refused page stays in the feeder
}

// The client's buffer needs to hold one of the rows it is announced, however
// much wider the scanner's lines are: the page through one or a few rows is
// the page through the default buffer.
TEST_F(Acquire, ABufferOfWholeAnnouncedRowsTakesThePageWhateverTheScannersLines) {
  const struct {
    const char* pszCase;
    LONG lDataType, lXRes, lYRes, lBytesPerLine;
  } kCases[] = {
      {"line art at 75 dpi", WIA_DATA_THRESHOLD, 75, 75, 80},
      {"colour at 75 x 200 dpi", WIA_DATA_COLOR, 75, 200, 1912},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCase);
    Configure(FEEDER, c.lDataType, c.lXRes);
    PROPVARIANT v{};
    v.vt = VT_I4;
    v.lVal = c.lYRes;
    ASSERT_EQ(m_pWia->WriteProperties(m_pTop, {WIA_IPS_YRES}, {v}), S_OK);
    const LONG lStride = Long(WIA_IPA_BYTES_PER_LINE);
    ASSERT_EQ(lStride, c.lBytesPerLine);
    const IMAGE whole = ScanChart();
    ASSERT_EQ(whole.rows.size(), static_cast<size_t>(lStride) * static_cast<size_t>(Long(WIA_IPS_YEXTENT)));
    for (const LONG lRows : {1, 2, 3}) {
      SCOPED_TRACE(lRows);
      const IMAGE page = ScanChart(lRows * lStride);
      EXPECT_EQ(page.info.biHeight, whole.info.biHeight);
      EXPECT_TRUE(page.rows == whole.rows);
    }
    ScanChart(lStride - 1, E_INVALIDARG);
    EXPECT_EQ(ProbeLock(), "locked\n");
  }
}

// Runs an acquisition on another thread and hands the test the moment its
// first rows arrive; the client waits there until the test has acted.
struct RunningScan {
  lumora::RecordingCallback client;
  std::promise<void> firstRows, acted;
  std::future<HRESULT> result;
  LONG lDevErr = 0;
};

void StartScan(lumora::WiaDevice& wia, BYTE* pTop, RunningScan* pRun) {
  auto bFirst = std::make_shared<std::atomic<bool>>(true);
  auto actedFuture = std::make_shared<std::shared_future<void>>(pRun->acted.get_future().share());
  pRun->client.OnMessage([pRun, bFirst, actedFuture](const lumora::RecordingCallback::Message& m) {
    if (m.reason == IT_MSG_DATA && m.offset > 2000 && bFirst->exchange(false)) {
      pRun->firstRows.set_value();
      actedFuture->wait();
    }
    return true;
  });
  pRun->result = std::async(std::launch::async,
                            [&wia, pTop, pRun] { return wia.AcquireToCallback(pTop, &pRun->client, 0, &pRun->lDevErr); });
}

TEST_F(Acquire, CancelFromAnotherThreadEndsTheScanWithSFalse) {
  m_pDevice->LoadChartSheets(0, 2, false);
  Configure(FEEDER, WIA_DATA_COLOR, 300, 0);
  RunningScan run;
  StartScan(*m_pWia, m_pTop, &run);
  run.firstRows.get_future().wait();
  std::thread canceller([&] { EXPECT_EQ(m_pWia->NotifyPnpEvent(WIA_EVENT_CANCEL_IO), S_OK); });
  canceller.join();
  run.acted.set_value();
  EXPECT_EQ(run.result.get(), S_FALSE);
  EXPECT_EQ(ProbeLock(), "locked\n");
  EXPECT_LE(run.client.Pages().size(), 1u);
}

TEST_F(Acquire, DisconnectDuringAScanEndsItAndWaitsForIt) {
  m_pDevice->LoadChartSheets(0, 2, false);
  Configure(FEEDER, WIA_DATA_COLOR, 300, 0);
  RunningScan run;
  StartScan(*m_pWia, m_pTop, &run);
  run.firstRows.get_future().wait();
  m_pDevice->InjectDisconnect();
  // The service's thread: the event waits until the acquisition has ended.
  auto notified = std::async(std::launch::async, [&] { return m_pWia->NotifyPnpEvent(WIA_EVENT_DEVICE_DISCONNECTED); });
  run.acted.set_value();
  const HRESULT hr = run.result.get();
  EXPECT_EQ(notified.get(), S_OK);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  m_pDevice->ClearFaults();
  EXPECT_EQ(ProbeLock(), "locked\n");
}


// The still-image service takes the notification handle away and gives it
// back while a scan runs: the scan goes on to a whole page.
TEST_F(Acquire, TheNotificationHandleGoingAndComingBackLeavesARunningScanWhole) {
  m_pDevice->LoadChartSheets(0, 1, false);
  Configure(FEEDER, WIA_DATA_COLOR, 300);
  HANDLE notify = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(m_pWia->Usd()->SetNotificationHandle(notify), S_OK);
  RunningScan run;
  StartScan(*m_pWia, m_pTop, &run);
  run.firstRows.get_future().wait();
  std::thread service([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(m_pWia->Usd()->SetNotificationHandle(nullptr), S_OK);
      EXPECT_EQ(m_pWia->Usd()->SetNotificationHandle(notify), S_OK);
    }
  });
  service.join();
  run.acted.set_value();
  EXPECT_EQ(run.result.get(), S_OK);
  EXPECT_EQ(run.lDevErr, 0);
  const auto pages = run.client.Pages();
  ASSERT_GE(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), static_cast<size_t>(Long(WIA_IPA_ITEM_SIZE)));
  EXPECT_EQ(m_pWia->Usd()->SetNotificationHandle(nullptr), S_OK);
  CloseHandle(notify);
}

}  // namespace
}  // namespace imgdrvtest
