// The page set-up: its refusals, its calls in their order for each kind of
// feeder scan, what a failure leaves behind, compression and the warm-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeScanner.h"
#include "NuvaroError.h"
#include "lumora/clock.h"
#include "page_setup.h"

namespace enginetest {
namespace {

using Calls = std::vector<std::string>;

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    SetFlatbedScanner(fake);
  }
  std::unique_ptr<CKQScan> Open() {
    std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
    EXPECT_EQ(engine->initDriver(u"usbscan0", 1), S_OK);
    fake.ClearCalls();
    return engine;
  }
  static SCAN_PROPS Feeder(BYTE bDuplex = 0) {
    SCAN_PROPS p{};
    p.useADF = 1;
    p.duplex = bDuplex;
    return p;
  }
  FakeScanner fake;
};

TEST_F(SetupTest, FirstScanInitRefusesWhatTheScannerCannotDo) {
  AddFeeder(fake);
  AddAdapter(fake, 3);
  fake.adf3Caps.byHasHWDuplexToggle = 1;  // duplex switched on the device, not by software
  auto engine = Open();
  auto props = [](BYTE xpa, BYTE adf, BYTE duplex, BYTE tmpl) {
    SCAN_PROPS p{};
    p.useXPA = xpa;
    p.useADF = adf;
    p.duplex = duplex;
    p.XPATemplate = tmpl;
    return p;
  };
  const struct {
    SCAN_PROPS p;
    HRESULT expected;
  } cases[] = {{props(1, 1, 0, 0), E_INVALIDARG}, {props(0, 0, 1, 0), E_INVALIDARG},
               {props(0, 1, 1, 0), E_INVALIDARG}, {props(0, 0, 0, 1), E_INVALIDARG},
               {props(1, 0, 0, 3), E_INVALIDARG}, {props(1, 0, 0, 2), S_OK},
               {props(0, 1, 0, 0), S_OK},         {props(0, 0, 0, 0), S_OK}};
  for (const auto& c : cases) {
    SCAN_PROPS p = c.p;
    EXPECT_EQ(engine->firstScanInit(&p), c.expected) << int(p.useXPA) << int(p.useADF) << int(p.duplex);
  }
  // Template 0 becomes 1, in the caller's record too.
  SCAN_PROPS p = props(1, 0, 0, 0);
  EXPECT_EQ(engine->firstScanInit(&p), S_OK);
  EXPECT_EQ(p.XPATemplate, 1);

  // The adapter without its interface, and a sheet-fed scanner without the feeder.
  FakeScanner plain;
  SetFlatbedScanner(plain);
  plain.scannerCaps.wPaperPath = 1;
  CZarnKalvex bare(&plain);
  ASSERT_EQ(bare.initDriver(u"usbscan0", 1), S_OK);
  p = props(1, 0, 0, 0);
  EXPECT_EQ(bare.firstScanInit(&p), E_INVALIDARG);
  p = props(0, 0, 0, 0);
  EXPECT_EQ(bare.firstScanInit(&p), E_INVALIDARG);
  // A feeder scan is accepted without a feeder interface; the set-up finds no paper.
  p = props(0, 1, 0, 0);
  EXPECT_EQ(bare.firstScanInit(&p), S_OK);
  PAGE_SETUP s;
  s.props = p;
  EXPECT_EQ(PreparePage(bare, s).hr, ZARN_E_NEEDS_PAPER);
  EXPECT_EQ(plain.LockCount(), 0);
}

// The calls of one feeder page's set-up, from secondScanInit on.
Calls FeederSetUpCalls(DWORD dwOptions) {
  return {"LockScanner(0,30000)", "GetBufferInfo",
          // finalScanInit: paper, job, feed
          "LockScanner(0,30000)", "ADFIsReady", "UnlockScanner", "LockScanner(0,30000)", "ADFStartJob",
          "ADF2PaperFeed",
          // tone tables, lamp, device
          "LockScanner(0,30000)", "SetGammaTable", "UnlockScanner", "LockScanner(0,30000)", "GetLampStatus",
          "UnlockScanner", "InitializeScanner", "SetScannerParameters", "SetADFOptions(" + std::to_string(dwOptions) + ")"};
}

TEST_F(SetupTest, FeederPagesAreSetUpInTheirOrder) {
  AddFeeder(fake);
  const struct {
    BYTE bDuplex;
    IMAGE_INFO type;
    DWORD dwMode, dwOptions;
    WORD wGreyChannel;
    BYTE byBits;
  } cases[] = {
      {0, {0, 8, 0}, T_COLOR, T_ADF_MULTIPAGE_FLOW, 0, 8},
      {1, {0, 8, 0}, T_COLOR, T_ADF_DUPLEX | T_ADF_FLIP_DUPLEX_PAGE_DATA | T_ADF_MULTIPAGE_FLOW, 0, 8},
      {0, {3, 8, 0}, T_GREYSCALE, T_ADF_MULTIPAGE_FLOW, T_GREY_GREEN, 8},
      {1, {5, 1, 0}, T_BW, T_ADF_DUPLEX | T_ADF_FLIP_DUPLEX_PAGE_DATA | T_ADF_MULTIPAGE_FLOW, T_GREY_NTSC, 1},
  };
  for (const auto& c : cases) {
    fake.sheets = 1;
    auto engine = Open();
    PAGE_SETUP s;
    s.props = Feeder(c.bDuplex);
    s.type = c.type;
    PREPARED_PAGE page = PreparePage(*engine, s);
    ASSERT_EQ(page.hr, S_OK);
    EXPECT_EQ(fake.Calls(), FeederSetUpCalls(c.dwOptions)) << int(c.bDuplex) << " " << c.type.colorChannel;
    const SCANNER_PARAMETERS& p = fake.lastParams;
    EXPECT_EQ(p.dwScanMode, c.dwMode);
    EXPECT_EQ(p.wGreyChannel, c.wGreyChannel);
    EXPECT_EQ(p.byBitsPerChannel, c.byBits);
    EXPECT_EQ(p.wScanMethod, T_SCAN_ADF);
    EXPECT_EQ(p.wXResolution, 300);
    EXPECT_EQ(p.dwWidth, fake.adf2Caps.dwMaximumWidth);
    EXPECT_EQ(page.dwWidth, 2550u);
    // The scan's lock and the feeder job's.
    EXPECT_EQ(fake.LockCount(), 2);
    EXPECT_EQ(engine->scanTerm(0), S_FALSE);  // the one sheet is gone: the run ends
    EXPECT_EQ(fake.LockCount(), 0);
  }
}

TEST_F(SetupTest, AnEmptyFeederStopsBeforeLampAndToneTables) {
  AddFeeder(fake);
  fake.sheets = 0;
  auto engine = Open();
  PAGE_SETUP s;
  s.props = Feeder();
  EXPECT_EQ(PreparePage(*engine, s).hr, ZARN_E_ADF_EMPTY);
  EXPECT_EQ(fake.CountOf("SetGammaTable"), 0u);
  EXPECT_EQ(fake.CountOf("GetLampStatus"), 0u);
  EXPECT_EQ(fake.CountOf("ADF2PaperFeed"), 0u);
  EXPECT_EQ(fake.LockCount(), 0);  // the scan's lock went back with the failure
  fake.scannerCaps.wPaperPath = 1;
  auto sheetFed = Open();
  EXPECT_EQ(PreparePage(*sheetFed, s).hr, ZARN_E_NEEDS_PAPER);
}

TEST_F(SetupTest, AFailedSetUpLeavesNothingLocked) {
  AddFeeder(fake);
  fake.sheets = 5;
  auto engine = Open();
  fake.Answer("InitializeScanner", E_FAIL, 12);
  PAGE_SETUP s;
  s.props = Feeder();
  EXPECT_EQ(PreparePage(*engine, s).hr, ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.LockCount(), 0);
  EXPECT_EQ(fake.CountOf("ADFEndJob"), 1u);
  EXPECT_EQ(fake.CountOf("ADFEjectMedia"), 1u);
  EXPECT_EQ(fake.CountOf("StopScan"), 0u);  // no scan was started in the device
  EXPECT_EQ(engine->JobLocked(), 0);
  EXPECT_EQ(engine->ScanStarted(), 0);
  EXPECT_EQ(engine->PaperFed(), 0);
  BYTE b = 9;
  EXPECT_EQ(engine->getScannerLocked(&b), S_OK);
  EXPECT_EQ(b, 0);
  // A scanTerm after it unlocks nothing twice.
  fake.ClearCalls();
  EXPECT_EQ(engine->scanTerm(0), S_OK);
  EXPECT_EQ(fake.CountOf("UnlockScanner"), 0u);
  // The next page starts a new job and feeds a new sheet.
  fake.Answer("InitializeScanner", S_OK, 0);
  EXPECT_EQ(PreparePage(*engine, s).hr, S_OK);
  EXPECT_EQ(fake.CountOf("ADFStartJob"), 1u);
  EXPECT_EQ(fake.CountOf("ADF2PaperFeed"), 1u);
  engine->scanTerm(1);
  EXPECT_EQ(fake.LockCount(), 0);

  // A duplex state that cannot be read gives back the job's lock as well.
  fake.adf3Caps.byHasHWDuplexToggle = 1;
  fake.adf3Caps.wHWDuplexToggleType = 2;
  auto toggled = Open();
  fake.Answer("GetHWDuplexToggleState", E_FAIL, 12);
  EXPECT_EQ(PreparePage(*toggled, s).hr, ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.LockCount(), 0);
}

TEST_F(SetupTest, SecondScanInitGivesTheLockBackOnEveryFailure) {
  auto engine = Open();
  PAGE_SETUP s;
  fake.Answer("GetBufferInfo", E_FAIL, 12);
  EXPECT_EQ(PreparePage(*engine, s).hr, ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.LockCount(), 0);
  fake.Answer("GetBufferInfo", S_OK, 0);
  fake.Answer("LockScanner", E_FAIL, TERR_SCANNER_LOCK_FAILED);
  EXPECT_EQ(PreparePage(*engine, s).hr, ZARN_E_SCANNER_IN_USE);
  fake.Answer("LockScanner", S_OK, 0);

  // Without geometry there are no scan parameters to build.
  CZarnKalvex fresh(&fake);
  ASSERT_EQ(fresh.initDriver(u"usbscan0", 1), S_OK);
  DWORD w, h, bpl;
  EXPECT_EQ(fresh.secondScanInit(&w, &h, &bpl), ZARN_E_PROGRAMMER);
  EXPECT_EQ(fake.LockCount(), 0);

  // A network scanner whose reservation was released is no scanner to scan on.
  fake.offered.insert("IJobReserve");
  fake.dwJobState = 1;
  auto reserved = Open();
  EXPECT_EQ(PreparePage(*reserved, s).hr, ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.LockCount(), 0);
  // A reservation that is waiting is switched to ready, and kept to the end.
  fake.dwJobState = 2;
  auto waiting = Open();
  EXPECT_EQ(PreparePage(*waiting, s).hr, S_OK);
  EXPECT_EQ(fake.CountOf("SetUserReadyToScanState(3)"), 1u);
  EXPECT_EQ(waiting->scanTerm(0), S_OK);
  EXPECT_EQ(fake.CountOf("JobReleaseHW"), 1u);
  EXPECT_EQ(fake.LockCount(), 0);
}

TEST_F(SetupTest, APreviewKeepsTheFedPageForTheFinalScan) {
  AddFeeder(fake);
  fake.sheets = 2;
  fake.dwFeedLength = 110;  // 11 inches
  auto engine = Open();
  PAGE_SETUP s;
  s.props = Feeder();
  s.props.lowResPreview = 1;
  ASSERT_EQ(PreparePage(*engine, s).hr, S_OK);
  EXPECT_EQ(engine->PaperFed(), 1);
  EXPECT_EQ(engine->FedLength(), 3300u);
  EXPECT_EQ(fake.lastParams.dwScanOptions, 0u);  // the feeder offers no preview mode
  engine->scanTerm(0);
  // The final scan's geometry ends with the fed page.
  s.props.lowResPreview = 0;
  s.extentY = 4000;
  PREPARED_PAGE page = PreparePage(*engine, s);
  ASSERT_EQ(page.hr, S_OK);
  EXPECT_EQ(page.geom.maxExtentY, 3300);
  EXPECT_EQ(page.geom.scanExtentY, 3300);
  EXPECT_EQ(fake.CountOf("ADF2PaperFeed"), 1u);
  EXPECT_EQ(engine->PaperFed(), 0);
  EXPECT_EQ(engine->FedLength(), 0u);
  engine->scanTerm(0);

  // A length the scanner does not write leaves the extent alone.
  fake.dwFeedLength = FakeScanner::kNotWritten;
  fake.sheets = 2;
  auto other = Open();
  s.props.lowResPreview = 1;
  ASSERT_EQ(PreparePage(*other, s).hr, S_OK);
  EXPECT_EQ(other->FedLength(), 0u);
  other->scanTerm(1);
}

TEST_F(SetupTest, TheLampWarmsUpOnTheClock) {
  fake.scannerCaps.wLampWarmupTime = 30;
  auto engine = Open();  // initDriver switched the lamp on
  const DWORD dwStart = GetTickCount();
  PAGE_SETUP s;
  ASSERT_EQ(PreparePage(*engine, s).hr, S_OK);
  EXPECT_GE(GetTickCount() - dwStart, 30000u);
  EXPECT_EQ(engine->LampOnTime(), 0u);
  engine->scanTerm(0);
  // Warm already: the next page does not wait, nor initialise again.
  const DWORD dwSecond = GetTickCount();
  fake.ClearCalls();
  ASSERT_EQ(PreparePage(*engine, s).hr, S_OK);
  EXPECT_LT(GetTickCount() - dwSecond, 1000u);
  EXPECT_EQ(fake.CountOf("InitializeScanner"), 0u);
  engine->scanTerm(0);
}

TEST_F(SetupTest, ScanParametersFollowTheImageTypeAndSource) {
  fake.scannerCaps.dwScanModesSupported |= T_COLOR_S3L;
  fake.scannerCaps.wGreyChannelsSupported = T_GREY_CCD;
  fake.scannerCaps.wMaxGreyCCDResolution = 600;
  AddFeeder(fake);
  auto engine = Open();
  auto params = [&](SCAN_PROPS props, IMAGE_INFO type, LONG dpi) {
    PAGE_SETUP s;
    s.props = props;
    s.type = type;
    s.dpi = dpi;
    fake.sheets = 1;
    EXPECT_EQ(PreparePage(*engine, s).hr, S_OK);
    engine->scanTerm(1);
    return fake.lastParams;
  };
  SCAN_PROPS six{};
  six.use6Color = 1;
  EXPECT_EQ(params(six, {0, 8, 0}, 300).dwScanMode, T_COLOR_S3L);
  six.lowResPreview = 1;
  SCANNER_PARAMETERS p = params(six, {0, 8, 0}, 300);
  EXPECT_EQ(p.dwScanMode, T_COLOR);
  EXPECT_EQ(p.dwScanOptions, T_OPTION_PREVIEW);
  // The scanner's own grey: its grey sensor up to its resolution, else green.
  EXPECT_EQ(params(Feeder(), {5, 8, 0}, 300).wGreyChannel, T_GREY_CCD);
  p = params(Feeder(), {5, 1, 1}, 300);
  EXPECT_EQ(p.dwScanMode, T_BW);
  EXPECT_EQ(p.dwScanOptions, T_OPTION_BW_DITHER);
}

TEST_F(SetupTest, JpegLevelsComeFromTheProfileRows) {
  fake.offered.insert({"ICompression", "ISPF"});
  fake.compressionCaps.dwCompressionTypes = COMPRESS_NONE | COMPRESS_JPG;
  fake.compressionCaps.dwDefaultCompressionType = COMPRESS_JPG;
  fake.compressionCaps.dwMinJPEGLevel = 10;
  fake.compressionCaps.dwMaxJPEGLevel = 80;
  fake.spfText = "VERSION\n9.0\nJPEG_QFACTOR_24\n3\n300 1 70\n600 1 50\n1200 0 0\n";
  fake.scannerCaps.wMaximumXResolution = fake.scannerCaps.wMaximumYResolution = 2400;
  auto engine = Open();
  const struct {
    LONG dpi;
    DWORD dwLevel;
    Calls compression;
  } cases[] = {
      {600, 50, {"SetCompressionLevel(50)", "SetCompressionType(4)", "SetCompressionTransferMode(1)"}},
      {1200, 0, {"SetCompressionType(1)"}},
      {2400, 0, {"SetCompressionType(1)"}},  // no row: the level stays as it was
      {150, 70, {"SetCompressionLevel(70)", "SetCompressionType(4)", "SetCompressionTransferMode(1)"}},
  };
  for (const auto& c : cases) {
    PAGE_SETUP s;
    s.dpi = c.dpi;
    fake.ClearCalls();
    ASSERT_EQ(PreparePage(*engine, s).hr, S_OK);
    EXPECT_EQ(engine->CompressionLevelValue(), c.dwLevel) << c.dpi;
    Calls got;
    for (const std::string& call : fake.Calls()) {
      if (call.rfind("SetCompression", 0) == 0) got.push_back(call);
    }
    EXPECT_EQ(got, c.compression) << c.dpi;
    engine->scanTerm(0);
  }
  // A level above the record's range is lowered to its top; a preview asks level 1, raised to the bottom.
  fake.spfText = "VERSION\n9.0\nJPEG_QFACTOR_24\n1\n600 1 90\n";
  auto high = Open();
  PAGE_SETUP s;
  ASSERT_EQ(PreparePage(*high, s).hr, S_OK);
  EXPECT_EQ(high->CompressionLevelValue(), 80u);
  high->scanTerm(0);
  s.props.lowResPreview = 1;
  ASSERT_EQ(PreparePage(*high, s).hr, S_OK);
  EXPECT_EQ(high->CompressionLevelValue(), 10u);
  high->scanTerm(0);
  // Above the highest compressible resolution the data goes plain.
  fake.compressionCaps.wMaxCompressYResolution = 300;
  auto capped = Open();
  s = PAGE_SETUP{};
  s.dpi = 600;
  ASSERT_EQ(PreparePage(*capped, s).hr, S_OK);
  EXPECT_EQ(fake.CountOf("SetCompressionType(1)"), 1u);
  capped->scanTerm(0);
  // Without a JPEG type the level is refused.
  EXPECT_EQ(capped->setCompressionType(COMPRESS_NONE), S_OK);
  EXPECT_EQ(capped->getCompressionLevel(), E_INVALIDARG);
}

TEST_F(SetupTest, ABlackAndWhiteScanKeepsTheTablesInThresholdMode) {
  fake.scannerCaps.wGreyChannelsSupported = T_GREY_NTSC;
  AddFeeder(fake);
  auto engine = Open();
  PAGE_SETUP bw;
  bw.props = Feeder();
  bw.type = {5, 1, 0};
  fake.sheets = 1;
  ASSERT_EQ(PreparePage(*engine, bw).hr, S_OK);
  engine->scanTerm(1);
  // A deep-pixel flatbed scan after it is still sampled from identity maps.
  PAGE_SETUP deep;
  deep.props.deepPixel = 1;
  ASSERT_EQ(PreparePage(*engine, deep).hr, S_OK);
  const BYTE* red = engine->HWGamma().pRed.get();
  for (int j : {0, 1, 100, 255}) EXPECT_EQ(red[j], j);
  engine->scanTerm(0);
  // A fresh engine gives the same scan the gamma curve with its toe.
  auto fresh = Open();
  ASSERT_EQ(PreparePage(*fresh, deep).hr, S_OK);
  EXPECT_GT(fresh->HWGamma().pRed.get()[100], 100);
  fresh->scanTerm(0);
}

}  // namespace
}  // namespace enginetest
