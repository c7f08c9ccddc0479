// Device information, the born-on date in both places, the network
// reservation, and the accessors' answers outside the opened state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FakeScanner.h"
#include "lumora/clock.h"
#include "scan/BornOnDate.h"
#include "scan/KQScan.h"
#include "win/registry.h"

namespace enginetest {
namespace {

// Checks what the engine reports about a scanner played by FakeScanner: born-on date, model
// number, pixel depth, firmware text, lamp timeout, panel text and network reservation. The date
// exists in three layouts, so the pure conversions are tested first and the registry and NVRAM
// copies after them. Engine tests script the fake, open the engine with initDriver, call an
// accessor, then compare the fake's recorded calls and lock count. The fake is held by the fixture
// or declared ahead of the engine, so it is destroyed after the engine that points to it.
TEST(BornOnDateForms, DecodeEncodeAndPack) {
  // The registry layout is month, day, year from the top byte down: 0x0C is 12, 0x0F is 15 and
  // 0x07D7 is 2007.
  BORN_ON_DATE d = DecodeRegistryDate(0x0C0F07D7);
  EXPECT_EQ(d.year, 2007);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 15);
  // The device layout puts the year first but the day ahead of the month, so the same date becomes
  // 07D7, 0F, 0C.
  EXPECT_EQ(EncodeDeviceDate(d), 0x07D70F0Cu);
  EXPECT_EQ(EncodeRegistryDate(DecodeDeviceDate(0x07D70F0C)), 0x0C0F07D7u);
  // The packed form is year, month, day, the one layout of the three whose plain numeric order is
  // also date order.
  EXPECT_EQ(PackBornOnDate(d), 0x07D70C0Fu);
  EXPECT_FALSE(IsValidBornOnDate(DecodeRegistryDate(0x0D0F07D7)));  // month 13
  EXPECT_FALSE(IsValidBornOnDate({1999, 1, 1}));
  EXPECT_TRUE(IsValidBornOnDate({2100, 2, 31}));  // the day is not checked against the month
}

// The code is the year minus 1990 followed by the day of the year in three digits. 17 June 2007
// gives 17 and 31+28+31+30+31+17 = 168. The 1 March rows pin the leap rule: day 61 in 2000 and
// 2008, but day 60 in 2010 and in 2100, a century year that is not a leap year. From 2090 on the
// year part has three digits, so the code grows to six.
TEST(BornOnDateForms, DateCodes) {
  struct {
    BORN_ON_DATE d;
    const char* code;
  } cases[] = {{{2007, 6, 17}, "17168"}, {{2007, 1, 1}, "17001"},   {{2008, 12, 31}, "18366"},
               {{2008, 3, 1}, "18061"},  {{2010, 3, 1}, "20060"},   {{2000, 3, 1}, "10061"},
               {{2095, 1, 2}, "105002"}, {{2100, 3, 1}, "110060"}};
  for (const auto& c : cases) EXPECT_EQ(BornOnDateCode(c.d), c.code);
}

// Returns the raw value in registry layout. A missing key or value gives 0, because v starts at 0.
DWORD RegistryDate(const char* model) {
  HKEY key = nullptr;
  DWORD v = 0, cb = 4, type = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\BOD", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegQueryValueExA(key, model, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
  RegCloseKey(key);
  return v;
}

void SetRegistryDate(const char* model, DWORD v) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\BOD", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, model, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  RegCloseKey(key);
}

class BornOnDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    // The third field is the day of the week, so this is 17 June 2007 at 10:00. The dates expected
    // below depend on it.
    lumora::clock::SetTestLocalTime(SYSTEMTIME{2007, 6, 0, 17, 10, 0, 0, 0});
    fake.offered.insert("INVRAMWrapper");
  }
  FakeScanner fake;
};

TEST_F(BornOnDateTest, NeitherPlaceTakesTodayInBoth) {
  CKQSWBornOnDate bod("5130", static_cast<INVRAMWrapper*>(nullptr), 0);
  EXPECT_FALSE(bod.syncDates());  // no NVRAM: the registry got today, the device could not
  EXPECT_EQ(RegistryDate("5130"), 0x061107D7u);
}

// With both places empty, today is written to both, but the device keeps only the low three bytes
// of 0x07D71106. The year then reads as 0xD7 = 215, which is not valid, so the device date stays
// unusable while the registry date works. The sync must still count this as success and must not
// store again at each start.
TEST_F(BornOnDateTest, NarrowDeviceStoreNeverReadsValidAndIsNotRewritten) {
  INVRAMWrapper* pNVRAM = nullptr;
  fake.QueryInterface(IID_INVRAMWrapper, reinterpret_cast<void**>(&pNVRAM));
  {
    CKQSWBornOnDate bod("5130", pNVRAM, fake.Session());
    EXPECT_TRUE(bod.syncDates());
    EXPECT_EQ(fake.CountOf("SetNVRAMValue(8)"), 1u);
    EXPECT_EQ(fake.nvram[8], 0x00D71106u);  // 17 June 2007 with the year cut to 0xD7
    DWORD packed = 1;
    EXPECT_FALSE(bod.getDate(&packed));  // only the year's low byte was kept
    EXPECT_EQ(packed, 0u);
    std::string code;
    EXPECT_TRUE(bod.getRegistryDateCode(&code));
    EXPECT_EQ(code, "17168");
    EXPECT_FALSE(bod.getDeviceDateCode(&code));
    // Every later start finds the same three bytes: nothing is written again.
    EXPECT_TRUE(bod.syncDates());
    EXPECT_EQ(fake.CountOf("SetNVRAMValue(8)"), 1u);
  }
  // The inner block has already destroyed bod, so nothing holds the interface when this reference
  // is given back.
  pNVRAM->Release();
}

// A valid device date is copied over the registry's: 0x07D70F0C is stored there as 0x0C0F07D7. The
// zero count of NVRAM writes shows that the copy goes one way only.
TEST_F(BornOnDateTest, ScannerDateWinsAndMalformedRegistryIsRepaired) {
  fake.bNarrowBornOnStore = false;
  fake.nvram[8] = 0x07D70F0C;  // 15 December 2007
  SetRegistryDate("5130", 0x0D0107D8);  // month 13
  INVRAMWrapper* pNVRAM = nullptr;
  fake.QueryInterface(IID_INVRAMWrapper, reinterpret_cast<void**>(&pNVRAM));
  {
    CKQSWBornOnDate bod("5130", pNVRAM, fake.Session());
    EXPECT_TRUE(bod.syncDates());
    EXPECT_EQ(RegistryDate("5130"), 0x0C0F07D7u);
    EXPECT_EQ(fake.CountOf("SetNVRAMValue(8)"), 0u);
    DWORD packed = 0;
    EXPECT_TRUE(bod.getDate(&packed));
    EXPECT_EQ(packed, 0x07D70C0Fu);
  }
  pNVRAM->Release();
}

TEST_F(BornOnDateTest, EngineAnswersTheDeviceDateOnly) {
  SetFlatbedScanner(fake);
  fake.nvramCaps.dwNVRAMSupportedValues = 8;
  CZarnKalvex engine(&fake);
  ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
  ASSERT_TRUE(engine.HasBornOnDate());
  DWORD dw = 0;
  EXPECT_EQ(engine.getBornOnDate(&dw), E_FAIL);  // the narrow store holds no valid date
  // Writing the map directly bypasses SetNVRAMValue and its narrowing. The next call has to see
  // the new date, so the engine may not answer from a value remembered at initDriver.
  fake.nvram[8] = 0x07D70F0C;
  EXPECT_EQ(engine.getBornOnDate(&dw), S_OK);
  EXPECT_EQ(dw, 0x07D70C0Fu);
  EXPECT_EQ(fake.LockCount(), 0);
}

class DeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFlatbedScanner(fake); }
  std::unique_ptr<CKQScan> Open(WORD wIOType = 1) {
    std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
    // EXPECT rather than ASSERT, since a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(engine->initDriver(u"usbscan0", wIOType), S_OK);
    return engine;
  }
  FakeScanner fake;
};

// The accessors fail both before initDriver and after closeDriver, and a failing call leaves the
// caller's buffer alone.
TEST_F(DeviceInfoTest, AccessorsNeedTheOpenedEngine) {
  std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
  SPF_COEFFS slide{}, kchrome{};
  SPF_DEFAULTS defaults{};
  DWORD count = 0;
  SPF_DESTREAK* list = nullptr;
  EXPECT_EQ(engine->getSlideCoeffs(&slide), E_FAIL);
  EXPECT_EQ(engine->getDefaults(&defaults), E_FAIL);
  EXPECT_EQ(engine->getFlatbedDestreakCoeffs(&count, &list), E_FAIL);
  ASSERT_EQ(engine->initDriver(u"usbscan0", 1), S_OK);
  EXPECT_EQ(engine->getSlideCoeffs(&slide), S_OK);
  EXPECT_EQ(engine->getKchromeSlideCoeffs(&kchrome), S_OK);
  EXPECT_EQ(std::memcmp(&slide, &kchrome, sizeof(slide)), 0);
  EXPECT_EQ(engine->getDefaults(&defaults), S_OK);
  EXPECT_EQ(engine->getFlatbedDestreakCoeffs(&count, &list), S_OK);
  CoTaskMemFree(list);
  ASSERT_EQ(engine->closeDriver(1), S_OK);
  // The pattern makes an untouched buffer recognisable; the coefficients from the earlier call
  // would hide a stray copy.
  memset(&slide, 0x5A, sizeof(slide));
  EXPECT_EQ(engine->getSlideCoeffs(&slide), E_FAIL);
  EXPECT_EQ(reinterpret_cast<BYTE*>(&slide)[0], 0x5A);  // nothing copied
}

TEST_F(DeviceInfoTest, PixelDepthAndModelNumber) {
  AddFeeder(fake);
  // All 16 bytes are filled with no terminator. The engine returns the first 15 characters, so the
  // final P is dropped.
  std::memcpy(fake.scannerCaps.byModelNumber, "ABCDEFGHIJKLMNOP", 16);
  auto engine = Open();
  DWORD dw = 0;
  // The two source flags exclude each other, so setting both is an argument error even though the
  // feeder is present.
  EXPECT_EQ(engine->maxPixelDepth(1, 1, &dw), E_INVALIDARG);
  EXPECT_EQ(engine->maxPixelDepth(0, 0, &dw), S_OK);
  EXPECT_EQ(dw, 16u);
  EXPECT_EQ(engine->maxPixelDepth(0, 1, &dw), S_OK);
  EXPECT_EQ(dw, 8u);
  EXPECT_EQ(engine->maxPixelDepth(1, 0, &dw), S_OK);  // no adapter: an empty list
  EXPECT_EQ(dw, 0u);
  for (auto get : {&CKQScan::getScannerModelNumber, &CKQScan::getXPAModelNumber}) {
    LPWSTR psz = nullptr;
    EXPECT_EQ(((*engine).*get)(&psz), S_OK);
    EXPECT_EQ(std::u16string(psz), u"ABCDEFGHIJKLMNO");
    CoTaskMemFree(psz);
  }
}

// A missing interface and a failing property read both end in the placeholder text with S_OK, so
// callers get a string in either case.
TEST_F(DeviceInfoTest, FirmwareVersion) {
  struct {
    bool bOffered;
    std::u16string firmware;
    std::u16string expected;
  } cases[] = {{false, u"", u"1.0.na"}, {true, u"", u"1.0.na"}, {true, u"2.31", u"2.31"}};
  for (const auto& c : cases) {
    FakeScanner f;
    SetFlatbedScanner(f);
    if (c.bOffered) f.offered.insert("IHWProperty");
    f.firmware = c.firmware;
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    LPWSTR psz = nullptr;
    EXPECT_EQ(engine.getFirmwareVersion(&psz), S_OK);
    EXPECT_EQ(std::u16string(psz), c.expected);
    CoTaskMemFree(psz);
    EXPECT_EQ(f.LockCount(), 0);
  }
}

TEST_F(DeviceInfoTest, LampTimeoutSettings) {
  fake.offered.insert("ILampTimer");
  auto engine = Open();
  EXPECT_EQ(engine->setLampTimeout(2), S_OK);
  EXPECT_EQ(fake.wLampMinutes, 60);
  EXPECT_EQ(engine->setLampTimeout(1), S_OK);
  EXPECT_EQ(fake.wLampMinutes, 13);
  // Clearing the record lets the next check prove that setting 3 is refused before the scanner is
  // called, not even for a lock.
  fake.ClearCalls();
  EXPECT_EQ(engine->setLampTimeout(3), E_INVALIDARG);
  EXPECT_TRUE(fake.Calls().empty());
  fake.Answer("SetLampTimer", E_FAIL, 12);
  EXPECT_EQ(engine->setLampTimeout(0), ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.LockCount(), 0);  // given back on the failure path too

  FakeScanner bare;
  SetFlatbedScanner(bare);
  CZarnKalvex noTimer(&bare);
  ASSERT_EQ(noTimer.initDriver(u"usbscan0", 1), S_OK);
  // Setting 7 succeeds here although 3 was refused above: without a lamp timer the call returns
  // before the setting is checked.
  EXPECT_EQ(noTimer.setLampTimeout(7), S_OK);
}

TEST_F(DeviceInfoTest, PanelTextIsSentUnderTheLock) {
  fake.offered.insert("IControlPanel");
  fake.panelCaps.dwSupportedStrings = 1;
  auto engine = Open();
  OLECHAR text[] = u"Scan to PDF";
  EXPECT_EQ(engine->setLCDScanToString(text), S_OK);
  EXPECT_EQ(fake.panelText, u"Scan to PDF");
  // The length is in bytes and includes the terminator: 11 characters plus one, at 2 bytes each,
  // is 24.
  EXPECT_EQ(fake.CountOf("SetControlPanelString(1,24)"), 1u);
  EXPECT_EQ(fake.LockCount(), 0);
  // Code 5 from the lock maps to the in-use error, which shows that a refused lock ends the call.
  fake.Answer("LockScanner", E_FAIL, 5);
  EXPECT_EQ(engine->setLCDScanToString(text), ZARN_E_SCANNER_IN_USE);
}

// Job state 1 gives the lock back at once, while the others keep it until putNetworkState(3).
// Putting state 1 tells the scanner that the user is ready only while that lock is held, yet
// returns S_OK either way. The final count of 0 in the first row also shows that an unheld lock is
// not released twice.
TEST_F(DeviceInfoTest, NetworkStateByJobState) {
  struct {
    DWORD dwJobState;
    DWORD expected;
    int locksAfter;
  } cases[] = {{1, 3, 0}, {2, 2, 1}, {3, 1, 1}, {7, 4, 1}};
  for (const auto& c : cases) {
    FakeScanner f;
    SetFlatbedScanner(f);
    f.offered.insert("IJobReserve");
    f.dwJobState = c.dwJobState;
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"net0", 5), S_OK);
    DWORD state = 0;
    EXPECT_EQ(engine.getNetworkState(&state), S_OK);
    EXPECT_EQ(state, c.expected);
    EXPECT_EQ(f.LockCount(), c.locksAfter) << c.dwJobState;
    EXPECT_EQ(engine.putNetworkState(1), S_OK);
    EXPECT_EQ(f.CountOf("SetUserReadyToScanState(3)"), c.locksAfter ? 1u : 0u);
    EXPECT_EQ(engine.putNetworkState(3), S_OK);
    EXPECT_EQ(f.LockCount(), 0);
  }
}

TEST_F(DeviceInfoTest, NetworkStateFailures) {
  fake.offered.insert("IJobReserve");
  auto engine = Open(5);
  DWORD state = 0;
  fake.Answer("JobReserveHW", E_FAIL, 400);
  EXPECT_EQ(engine->getNetworkState(&state), ZARN_E_NETWORK_SCANNER_IN_USE);
  // The state is filled in even though the call fails, so 4 is reported along with the error.
  EXPECT_EQ(state, 4u);
  EXPECT_EQ(fake.LockCount(), 0);  // no reservation, no lock
  fake.Answer("JobReserveHW", S_OK, 0);
  fake.Answer("GetJobState", E_FAIL, 401);
  EXPECT_EQ(engine->getNetworkState(&state), ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.LockCount(), 1);  // the reservation keeps its lock

  FakeScanner bare;
  SetFlatbedScanner(bare);
  CZarnKalvex plain(&bare);
  ASSERT_EQ(plain.initDriver(u"usbscan0", 1), S_OK);
  // A scanner without the reservation interface reports state 1, the same answer as job state 3
  // above.
  EXPECT_EQ(plain.getNetworkState(&state), S_OK);
  EXPECT_EQ(state, 1u);
}

}  // namespace
}  // namespace enginetest
