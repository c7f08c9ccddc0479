// Lamp and feeder state and the device tone tables sampled from the tone maps.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

#include "FakeScanner.h"
#include "profile_log.h"
#include "scan/KQScan.h"

namespace enginetest {
namespace {

// Gives each test a new fake that is already a flatbed. Engines made in a test body are destroyed
// before the fixture, so the fake outlives the pointer they were given.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFlatbedScanner(fake); }
  // Uses EXPECT_EQ because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one. A failed initDriver is reported and the test goes on.
  std::unique_ptr<CKQScan> Open() {
    std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
    EXPECT_EQ(engine->initDriver(u"usbscan0", 1), S_OK);
    return engine;
  }
  FakeScanner fake;
};

// The limit is 0 without a feeder, 50 when IADF3 is absent or gives a capacity of 0, and otherwise
// the capacity itself, as with 30.
TEST_F(StateTest, FeederPages) {
  struct {
    bool bFeeder;
    bool bADF3;
    WORD wCapacity;
    DWORD expected;
  } cases[] = {{false, false, 0, 0}, {true, false, 0, 50}, {true, true, 0, 50}, {true, true, 30, 30}};
  for (const auto& c : cases) {
    // A new fake per row keeps the feeder and the erased interface of one row out of the next.
    FakeScanner f;
    SetFlatbedScanner(f);
    if (c.bFeeder) AddFeeder(f);
    if (!c.bADF3) f.offered.erase("IADF3");
    f.adf3Caps.wMaxFeederCapacity = c.wCapacity;
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    // No row expects 9, so an output that was not written fails the comparison.
    DWORD dw = 9;
    EXPECT_EQ(engine.adfMaxPages(&dw), S_OK);
    EXPECT_EQ(dw, c.expected);
  }
}

TEST_F(StateTest, RescanCapable) {
  AddFeeder(fake);
  fake.adf2Caps.wADFType = 1;
  auto engine = Open();
  BYTE b = 9;
  EXPECT_EQ(engine->getRescanCapable2(&b, 1), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(engine->getRescanCapable2(&b, 0), S_OK);
  EXPECT_EQ(b, 1);
  FakeScanner net;
  SetFlatbedScanner(net);
  CZarnKalvex over(&net);
  ASSERT_EQ(over.initDriver(u"net0", 5), S_OK);
  // b still holds 1 from the first scanner, so the 0 must be written by this call. This scanner
  // has no feeder and was opened with 5 instead of 1.
  EXPECT_EQ(over.getRescanCapable2(&b, 0), S_OK);
  EXPECT_EQ(b, 0);
}

TEST_F(StateTest, DuplexStateAndFeederReady) {
  AddFeeder(fake);
  fake.adf3Caps.byHasHWDuplexToggle = 1;
  fake.adf3Caps.wHWDuplexToggleType = 2;  // readable, not settable
  fake.bDuplexToggle = 1;
  auto engine = Open();
  BYTE b = 9;
  EXPECT_EQ(engine->getDuplexAvailable(&b), S_OK);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(engine->getDuplexSWControlAvailable(&b), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(engine->getDuplexEnabled(&b), S_OK);
  EXPECT_EQ(b, 1);
  // The raw E_FAIL does not reach the caller: with 12 it becomes
  // ZARN_E_SCANNER_COMMUNICATION_FAILED, and with 103 from ADFIsReady below it becomes
  // ZARN_E_ADF_HATCH_OPEN.
  fake.Answer("GetHWDuplexToggleState", E_FAIL, 12);
  EXPECT_EQ(engine->getDuplexEnabled(&b), ZARN_E_SCANNER_COMMUNICATION_FAILED);
  // b was 1 after the successful query, so a failed query writes 0 rather than leaving the old
  // state.
  EXPECT_EQ(b, 0);
  EXPECT_EQ(engine->adfReady(&b), S_OK);
  EXPECT_EQ(b, 1);
  fake.Answer("ADFIsReady", E_FAIL, 103);
  EXPECT_EQ(engine->adfReady(&b), ZARN_E_ADF_HATCH_OPEN);
  EXPECT_EQ(fake.LockCount(), 0);  // every query gave its lock back
  DWORD dw = 0;
  EXPECT_EQ(engine->getADFRotation(&dw), S_OK);
  EXPECT_EQ(dw, 180u);
}

TEST_F(StateTest, AdapterReadyFlag) {
  auto engine = Open();
  BYTE b = 7;
  // Without an adapter the put and the get both still return S_OK, so the result code does not
  // tell whether the flag was kept.
  EXPECT_EQ(engine->putTMAReady(1), S_OK);
  EXPECT_EQ(engine->getTMAReady(&b), S_OK);
  EXPECT_EQ(b, 7);  // no adapter: the caller's byte is left alone
  FakeScanner f;
  SetFlatbedScanner(f);
  AddAdapter(f, 0);
  CZarnKalvex adapter(&f);
  ASSERT_EQ(adapter.initDriver(u"usbscan0", 1), S_OK);
  EXPECT_EQ(adapter.putTMAReady(1), S_OK);
  EXPECT_EQ(adapter.getTMAReady(&b), S_OK);
  EXPECT_EQ(b, 1);
}

TEST_F(StateTest, LampQuestions) {
  // The adapter's lamp lit at start: the flatbed question is answered 0 without the device.
  AddAdapter(fake, 0);
  fake.bXPALampOn = 1;
  auto engine = Open();
  // CurrentLamp and lampOn number the lamps differently: 2 is the adapter and 1 the flatbed here,
  // while lampOn takes 1 for the adapter and 0 for the flatbed.
  EXPECT_EQ(engine->CurrentLamp(), 2u);
  // Drops the calls recorded during initDriver, so the counts below belong to this test's own
  // requests.
  fake.ClearCalls();
  BYTE b = 9;
  EXPECT_EQ(engine->getLampStatus(&b, 0), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(fake.CountOf("GetLampStatus") + fake.CountOf("GetXPALampStatus"), 0u);
  // A lamp already on is not switched on again, nor its warm-up restarted.
  DWORD before = engine->LampOnTime();
  EXPECT_EQ(engine->lampOn(1), S_OK);
  EXPECT_EQ(fake.CountOf("XPALampOn"), 0u);
  EXPECT_EQ(engine->LampOnTime(), before);
  // Switching to the flatbed lamp.
  EXPECT_EQ(engine->lampOn(0), S_OK);
  EXPECT_EQ(fake.CountOf("LampOn"), 1u);
  EXPECT_EQ(engine->CurrentLamp(), 1u);
  EXPECT_EQ(fake.LockCount(), 0);
}

TEST_F(StateTest, LampFromTheHardwareProperty) {
  fake.offered.insert("IHWProperty");
  fake.hwValues[u"CurrentLampOn"] = 1;
  auto engine = Open();
  EXPECT_EQ(engine->CurrentLamp(), 1u);
  EXPECT_EQ(fake.CountOf("LampOn"), 1u);  // "lamps match": switched on again
  EXPECT_EQ(fake.CountOf("GetLampStatus"), 0u);
}

struct SAMPLE_CASE {
  DWORD entries, maxValue, bytesPerEntry;
};

void SetToneCaps(FakeScanner& f, const SAMPLE_CASE& c) {
  // Comes first so that the gamma figures written below are the ones that stay.
  SetFlatbedScanner(f);
  f.scannerCaps.dwGammaEntriesPerChannel = c.entries;
  f.scannerCaps.dwGammaMaxEntryValue = c.maxValue;
  f.scannerCaps.dwGammaBytesPerEntry = static_cast<WORD>(c.bytesPerEntry);
}

TEST_F(StateTest, ToneTablesSampleTheToneMaps) {
  for (const auto& c : {SAMPLE_CASE{256, 255, 1}, SAMPLE_CASE{1024, 1023, 2}, SAMPLE_CASE{65536, 65535, 2}}) {
    FakeScanner f;
    SetToneCaps(f, c);
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    SCAN_PROPS props{};
    props.deepPixel = 1;  // flatbed: gamma 2.2 with a toe
    engine.StoreScanProps(props);
    ASSERT_EQ(engine.createScannerTonemap(), S_OK);
    const HW_GAMMA& g = engine.HWGamma();
    ASSERT_EQ(g.dwSize, c.entries * c.bytesPerEntry);
    const Ttonemap& map = *engine.LutControl().m_pToneMapGreen;
    // With 1024 entries up to 1023 the step is 64, so entry 37 samples the map at 2368, and the
    // shift is 6, which brings 16-bit levels down to 0 .. 1023. The shift is exact because
    // maxValue + 1 is a power of two.
    const DWORD step = 65536 / c.entries;
    const int shift = std::countr_zero(65536 / (c.maxValue + 1));
    // The odd stride shares no factor with the table sizes, so the checks fall on varied offsets.
    // For 256 entries there are seven, from 0 to 222.
    for (DWORD j = 0; j < c.entries; j += 37) {
      DWORD v = c.bytesPerEntry == 1 ? g.pGreen[j] : g.pGreen[2 * j] | g.pGreen[2 * j + 1] << 8;
      EXPECT_EQ(v, static_cast<DWORD>(map[static_cast<LONG>(j * step)] >> shift)) << c.entries << " " << j;
    }
    // Identity maps could pass the loop above as well, so this makes sure that a real curve was
    // sampled.
    EXPECT_FALSE(map.IsIdentity());
  }
}

// The order matters: the black and white scan comes first, and the deep scan after it must still
// find a plain ramp, although deepPixel is 1 as in the test that gets a gamma curve.
TEST_F(StateTest, ThresholdScanStaysOnIdentityMaps) {
  auto engine = Open();
  SCAN_PROPS props{};
  props.deepPixel = 1;
  engine->StoreScanProps(props);
  engine->StoreImageType(5, 1);  // black and white
  engine->createScannerTonemap();
  engine->StoreImageType(0, 16);
  engine->createScannerTonemap();  // a deep flatbed scan afterwards
  const HW_GAMMA& g = engine->HWGamma();
  for (DWORD j = 0; j < 256; ++j) EXPECT_EQ(g.pRed[j], j);
}

// 1000 does not divide 65536, so there is no whole sampling step and entry j holds j itself. Entry
// 500, for example, is the bytes 0xF4 and 0x01. The tables are read straight after Open, so
// initDriver has made them.
TEST_F(StateTest, OddToneTableSizesFallBackToARamp) {
  fake.scannerCaps.dwGammaEntriesPerChannel = 1000;
  fake.scannerCaps.dwGammaMaxEntryValue = 999;
  fake.scannerCaps.dwGammaBytesPerEntry = 2;
  auto engine = Open();
  const HW_GAMMA& g = engine->HWGamma();
  ASSERT_EQ(g.dwSize, 2000u);
  for (DWORD j : {0u, 1u, 500u, 999u}) EXPECT_EQ(static_cast<DWORD>(g.pBlue[2 * j] | g.pBlue[2 * j + 1] << 8), j);
}

TEST_F(StateTest, ToneTablesAboveTheSampledSizeAreNotMade) {
  // 2^31 two-byte entries once wrapped the table size to 0 and the ramp then
  // wrote past the tables; 65,537 fits in 32 bits but is past what the
  // sampling defines.
  for (const auto& c : {SAMPLE_CASE{0x80000000u, 0xFFFF, 2}, SAMPLE_CASE{65537, 255, 1}}) {
    profiletest::EnableProfileLog();
    FakeScanner f;
    SetToneCaps(f, c);
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    // Refusing the size is no error at this point. It shows when the tables are to be sent:
    // setScannerTonemap returns E_OUTOFMEMORY and the device gets no SetGammaTable call.
    EXPECT_EQ(engine.createScannerTonemap(), S_OK);
    const HW_GAMMA& g = engine.HWGamma();
    EXPECT_EQ(g.dwSize, 0u);
    EXPECT_FALSE(g.pRed || g.pGreen || g.pBlue);
    EXPECT_EQ(engine.setScannerTonemap(), E_OUTOFMEMORY);
    EXPECT_EQ(f.CountOf("SetGammaTable"), 0u);
    const std::string line = "createScannerTonemap: " + std::to_string(c.entries) +
                             " gamma entries per channel are more than 65536, no tables";
    bool traced = false;
    for (const std::string& l : profiletest::LogLines()) traced = traced || l.find(line) != std::string::npos;
    EXPECT_TRUE(traced) << c.entries;
  }
}

TEST_F(StateTest, GammaTableSentWhenNeeded) {
  auto engine = Open();
  EXPECT_EQ(engine->setScannerTonemap(), S_OK);
  EXPECT_EQ(fake.dwLastGammaSize, 256u);
  BYTE table[256] = {};
  EXPECT_EQ(engine->setGammaTable(255, table, table, table), E_INVALIDARG);
  fake.Answer("SetGammaTable", E_FAIL, 12);
  EXPECT_EQ(engine->setGammaTable(256, table, table, table), ZARN_E_SCANNER_COMMUNICATION_FAILED);
  // The lock must also come back when the device call fails, as it just did.
  EXPECT_EQ(fake.LockCount(), 0);
}

TEST_F(StateTest, CompressionTypes) {
  auto engine = Open();
  EXPECT_EQ(engine->setCompressionType(COMPRESS_NONE), S_OK);
  EXPECT_EQ(engine->setCompressionType(COMPRESS_JPG), E_INVALIDARG);
  FakeScanner f;
  SetFlatbedScanner(f);
  f.offered.insert("ICompression");
  f.compressionCaps.dwCompressionTypes = COMPRESS_NONE | COMPRESS_JPG;
  f.compressionCaps.dwDefaultCompressionType = COMPRESS_JPG;
  CZarnKalvex compressing(&f);
  ASSERT_EQ(compressing.initDriver(u"usbscan0", 1), S_OK);
  DWORD dw = 0;
  // Nothing has been set yet, so this is the default type from the scanner's capabilities.
  // COMPRESS_YCC is then refused because it is missing from the offered types.
  EXPECT_EQ(compressing.getCompressionType(&dw), S_OK);
  EXPECT_EQ(dw, COMPRESS_JPG);
  EXPECT_EQ(compressing.setCompressionType(COMPRESS_YCC), E_INVALIDARG);
  EXPECT_EQ(compressing.setCompressionType(COMPRESS_NONE), S_OK);
  EXPECT_EQ(compressing.CompressionTypeValue(), COMPRESS_NONE);
}

TEST_F(StateTest, HardwareMatrixOnlyAfterItWasSet) {
  fake.offered.insert("IRGBMatrix");
  fake.matrixCaps.byCanDownloadMatrix = 1;
  auto engine = Open();
  BYTE b = 9;
  EXPECT_EQ(engine->HWMatrixAvail(&b), S_OK);
  EXPECT_EQ(b, 0);
  // Succeeds without sending anything, since no matrix has been given yet; the device's ability to
  // take one is not enough.
  EXPECT_EQ(engine->setRGBMatrix(), S_OK);
  EXPECT_EQ(fake.CountOf("SetRGBMatrix"), 0u);
  RGB_MATRIX m{1, 0, 0, 0, 1, 0, 0, 0, 0.5};
  EXPECT_EQ(engine->initHWMatrix(&m), S_OK);
  EXPECT_EQ(engine->setRGBMatrix(), S_OK);
  // 0.5 is the one value that sets this matrix apart from the identity, and a double holds it
  // exactly, so plain equality works.
  EXPECT_EQ(fake.lastMatrix.dm33, 0.5);
  DWORD dw = 9;
  EXPECT_EQ(engine->getDeEchoFilter(0, &dw), S_OK);
  EXPECT_EQ(dw, 0u);
  EXPECT_EQ(engine->initHWSharpening(0, &b), S_OK);
  EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace enginetest
