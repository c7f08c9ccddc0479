// Opening and closing the scanner: the interfaces queried, the records read,
// the lamp, the profile, the tone tables, the lock, and the trace lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeScanner.h"
#include "lumora/clock.h"
#include "profile_log.h"
#include "scan/KQScan.h"

namespace enginetest {
namespace {

class InitDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFlatbedScanner(fake); }
  // The engine is returned even when initDriver fails, so a test can look at what a refused or
  // broken-off opening left behind.
  std::unique_ptr<CKQScan> Open(HRESULT expected = S_OK) {
    std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
    EXPECT_EQ(engine->initDriver(u"\\\\.\\Usbscan0", 1), expected);
    return engine;
  }
  FakeScanner fake;
};

TEST_F(InitDriverTest, BareScannerOpensWithFlatbedOnly) {
  auto engine = Open();
  EXPECT_TRUE(engine->IsOpened());
  EXPECT_TRUE(engine->HasScanAttrib());
  EXPECT_FALSE(engine->HasBornOnDate());
  EXPECT_EQ(fake.LockCount(), 0);  // locked only while initDriver ran
  BYTE b = 9;
  DWORD dw = 9;
  EXPECT_EQ(engine->adfAvailable(&b), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(engine->tmaAvailable(&b), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(engine->adfMaxPages(&dw), S_OK);
  EXPECT_EQ(dw, 0u);
  EXPECT_EQ(engine->getCompressionTypesAvailable(&dw), S_OK);
  EXPECT_EQ(dw, COMPRESS_NONE);
  EXPECT_EQ(engine->getScanCount(&dw), S_OK);
  EXPECT_EQ(dw, 0u);
  for (const char* name : {"IADF2", "IADF3", "IADF4", "IXPA", "IResolution", "IResCCD", "ISPF"}) {
    EXPECT_EQ(fake.CountOf(std::string("Get") + name), 0u);
  }
  // Tone maps and the device tables exist for every later operation.
  EXPECT_NE(engine->LutControl().m_pToneMapRed, nullptr);
  EXPECT_EQ(engine->HWGamma().dwSize, 256u);
  // The order matters: the session is opened first, the lock is taken before the first capability
  // read, and the reset is the last thing done while the lock is still held.
  EXPECT_EQ(fake.Calls().front(), "OpenScannerSession");
  EXPECT_EQ(fake.Calls()[1], "LockScanner(0,30000)");
  EXPECT_EQ(fake.Calls()[2], "GetScannerCapabilities");
  EXPECT_EQ(fake.Calls().back(), "UnlockScanner");
  EXPECT_EQ(fake.Calls()[fake.Calls().size() - 2], "ResetScanner");
}

TEST_F(InitDriverTest, EachOfferedInterfaceIsKeptAndRead) {
  struct {
    const char* pszOffered;
    const IID* piid;
    const char* pszCall;  // a call initDriver makes through it
  } cases[] = {
      {"IADF2", &IID_IADF2, "GetADF2Capabilities"},
      {"IADF3", &IID_IADF3, "GetADF3Capabilities"},
      {"IADF4", &IID_IADF4, "GetADF4Capabilities"},
      {"IXPA", &IID_IXPA, "GetXPACapabilities"},
      {"IXPA2", &IID_IXPA2, "GetXPALampStatus"},
      {"IXPA3", &IID_IXPA3, "GetXPA3Capabilities"},
      {"IXPA4", &IID_IXPA4, nullptr},
      {"INVRAMWrapper", &IID_INVRAMWrapper, "GetNVRAMWrapperCapabilities"},
      {"ICompression", &IID_ICompression, "GetCompressionCapabilities"},
      {"ILampTimer", &IID_ILampTimer, nullptr},
      {"IControlPanel", &IID_IControlPanel, "GetControlPanelCapabilities"},
      {"IHWProperty", &IID_IHWProperty, "GetHWPropValue"},
      {"IRGBMatrix", &IID_IRGBMatrix, "GetRGBMatrixCapabilities"},
      {"IJobReserve", &IID_IJobReserve, nullptr},
      {"ISPF", &IID_ISPF, "GetSPFCapabilities"},
      {"IResCCD", &IID_IResCCD, "GetResCCDCapabilities(0)"},
      {"IResolution", &IID_IResolution, "GetResolutionCapabilities(0)"},
  };
  // A new scanner per row keeps the offered set at one interface. The presence flags are set in
  // the feeder and adapter records because initDriver gives an interface back when its record says
  // the device is absent.
  for (const auto& c : cases) {
    FakeScanner one;
    SetFlatbedScanner(one);
    one.offered.insert(c.pszOffered);
    one.adf2Caps.byHasADF = one.adf3Caps.byHasADF = one.adf4Caps.byHasADF = 1;
    one.xpaCaps.byHasXPA = 1;
    {
      // The inner block ends the engine before RefCount is read; its destructor releases what it
      // held, and the 1 left over is the fake's own reference.
      CZarnKalvex engine(&one);
      ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK) << c.pszOffered;
      EXPECT_NE(engine.HeldInterface(*c.piid), nullptr) << c.pszOffered;
      if (c.pszCall) {
        EXPECT_GE(one.CountOf(c.pszCall), 1u) << c.pszOffered;
      }
      EXPECT_EQ(one.LockCount(), 0) << c.pszOffered;
    }
    EXPECT_EQ(one.RefCount(), 1) << c.pszOffered;  // every reference given back
  }
}

TEST_F(InitDriverTest, AbsentFeederAndAdapterAreReleased) {
  AddFeeder(fake);
  AddAdapter(fake, 2);
  fake.adf2Caps.byHasADF = 0;
  fake.adf3Caps.byHasADF = 0;
  fake.xpaCaps.byHasXPA = 0;
  auto engine = Open();
  EXPECT_EQ(engine->HeldInterface(IID_IADF2), nullptr);
  EXPECT_EQ(engine->HeldInterface(IID_IADF3), nullptr);
  EXPECT_EQ(engine->HeldInterface(IID_IXPA3), nullptr);
  // IXPA's record already said there is no adapter, so the later adapter interface is not even
  // asked for its capabilities.
  EXPECT_EQ(fake.CountOf("GetXPA3Capabilities"), 0u);
  BYTE b = 9;
  EXPECT_EQ(engine->adfAvailable(&b), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(engine->tmaAvailable(&b), S_OK);
  EXPECT_EQ(b, 0);
}

TEST_F(InitDriverTest, AdapterTemplatesAreReadFromTheLast) {
  AddAdapter(fake, 3);
  auto engine = Open();
  auto calls = fake.Calls();
  auto first = std::find(calls.begin(), calls.end(), "GetXPATemplate(2)");
  // ASSERT, not EXPECT, because the next two lines step past this iterator. The search runs on one
  // copy of the call record, so the iterator and the end belong to the same vector.
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(*(first + 1), "GetXPATemplate(1)");
  EXPECT_EQ(*(first + 2), "GetXPATemplate(0)");
  DWORD dw = 0;
  EXPECT_EQ(engine->getXPARotation(2, &dw), S_OK);
  EXPECT_EQ(dw, 30u);
  EXPECT_EQ(engine->getXPARotation(3, &dw), E_INVALIDARG);
}

TEST_F(InitDriverTest, ResolutionInterfaceChoice) {
  // List 0 belongs to the flatbed, and its bUseLegacyValues decides for the feeder too: 1 drops
  // IResolution in favour of IResCCD, 0 the other way round. Just one of the two is held
  // afterwards.
  struct {
    DWORD bUseLegacyValues;
    bool bResolutionKept;
    bool bResCCDKept;
  } cases[] = {{1, false, true}, {0, true, false}};
  for (const auto& c : cases) {
    FakeScanner f;
    SetFlatbedScanner(f);
    AddFeeder(f);
    f.offered.insert({"IResolution", "IResCCD"});
    f.resLists[0].bUseLegacyValues = c.bUseLegacyValues;
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    EXPECT_EQ(engine.HeldInterface(IID_IResolution) != nullptr, c.bResolutionKept);
    EXPECT_EQ(engine.HeldInterface(IID_IResCCD) != nullptr, c.bResCCDKept);
    // The feeder's list is read from whichever interface stays; no adapter, no adapter lists.
    EXPECT_EQ(f.CountOf(c.bResolutionKept ? "GetResolutionCapabilities(1)" : "GetResCCDCapabilities(1)"), 1u);
    EXPECT_EQ(f.CountOf("GetResCCDCapabilities(2)") + f.CountOf("GetResolutionCapabilities(2)"), 0u);
  }
}

TEST_F(InitDriverTest, ScanCountOfAllOnesIsZero) {
  // 0xFFFFFFFF in the scanner's memory is taken as no count and reported as 0, while 1234 comes
  // back unchanged.
  for (DWORD stored : {0xFFFFFFFFu, 1234u}) {
    FakeScanner f;
    SetFlatbedScanner(f);
    f.offered.insert("INVRAMWrapper");
    f.nvramCaps.dwNVRAMSupportedValues = T_NVRAM_VALUE_SCAN_COUNT;
    f.nvram[1] = stored;
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    DWORD dw = 9;
    EXPECT_EQ(engine.getScanCount(&dw), S_OK);
    EXPECT_EQ(dw, stored == 0xFFFFFFFF ? 0u : stored);
  }
}

TEST_F(InitDriverTest, LampAtStart) {
  // The clock must not stand at 0: LampOnTime is compared with 0 below to tell whether the warm-up
  // was started, and a start at time 0 would look like none.
  lumora::clock::UseTestClock(5000);
  struct {
    BYTE bFlatbedOn;
    size_t lampOnCalls;
  } cases[] = {{0, 1}, {1, 0}};
  for (const auto& c : cases) {
    FakeScanner f;
    SetFlatbedScanner(f);
    f.bFlatbedLampOn = c.bFlatbedOn;
    CZarnKalvex engine(&f);
    ASSERT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
    EXPECT_EQ(engine.CurrentLamp(), 1u);
    EXPECT_EQ(f.CountOf("LampOn"), c.lampOnCalls);
    // The warm-up clock starts only when the lamp was switched on.
    EXPECT_EQ(engine.LampOnTime() != 0, c.lampOnCalls == 1);
  }
}

TEST_F(InitDriverTest, RefusedLockBuildsNothing) {
  profiletest::EnableProfileLog();
  // The scanner's error 5 comes out as ZARN_E_SCANNER_IN_USE. Since no lock was had, nothing is
  // read from the device and there is nothing to unlock.
  fake.Answer("LockScanner", E_FAIL, 5);
  auto engine = Open(ZARN_E_SCANNER_IN_USE);
  EXPECT_FALSE(engine->IsOpened());
  EXPECT_FALSE(engine->HasScanAttrib());
  EXPECT_EQ(engine->LutControl().m_pToneMapRed, nullptr);
  EXPECT_EQ(fake.CountOf("GetScannerCapabilities"), 0u);
  EXPECT_EQ(fake.CountOf("UnlockScanner"), 0u);
  const std::string prefix = "---CKQScan::initDriver :  Returned 0x0, ZarnError=ZARN_E_SCANNER_IN_USE (80040006): Elapsed Time = ";
  bool found = false;
  for (const auto& line : profiletest::LogLines()) {
    if (line.rfind(prefix, 0) != 0) continue;
    found = true;
    std::string ms = line.substr(prefix.size());
    // There must be at least one digit and the three characters of " MS"; this also keeps the
    // substr below from starting before the string. For "17 MS" the first non-digit stands at 2,
    // which is 5 - 3.
    ASSERT_GE(ms.size(), 4u);
    EXPECT_EQ(ms.substr(ms.size() - 3), " MS");
    EXPECT_EQ(ms.find_first_not_of("0123456789"), ms.size() - 3);
  }
  // Without this the test would pass when no line had the prefix, as the loop would then check
  // nothing.
  EXPECT_TRUE(found);
}

TEST_F(InitDriverTest, ScannerFailureStillMakesProfileAndTables) {
  AddFeeder(fake);
  // The failure comes after the lock was taken, unlike a refused lock: reading stops at this
  // record, so ADF3 is not asked and no reset is sent, yet the profile and tone maps are still
  // built and the lock is given back.
  fake.Answer("GetADF2Capabilities", E_FAIL, 12);
  auto engine = Open(ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_FALSE(engine->IsOpened());
  EXPECT_TRUE(engine->HasScanAttrib());
  EXPECT_NE(engine->LutControl().m_pToneMapBlue, nullptr);
  EXPECT_EQ(fake.CountOf("GetADF3Capabilities"), 0u);
  EXPECT_EQ(fake.CountOf("ResetScanner"), 0u);
  EXPECT_EQ(fake.LockCount(), 0);
}

TEST_F(InitDriverTest, ProfileTextFromTheScannerObject) {
  fake.offered.insert("ISPF");
  fake.spfText = "VERSION=1\n";
  Open();
  EXPECT_EQ(fake.CountOf("GetSPFData"), 1u);

  // A length no profile has is refused before anything is allocated.
  FakeScanner f;
  SetFlatbedScanner(f);
  f.offered.insert("ISPF");
  // The claimed length is 1 GiB; the opening still succeeds and has its scan attributes without
  // the scanner's text.
  f.spfLengthOverride = 0x40000000;
  CZarnKalvex engine(&f);
  EXPECT_EQ(engine.initDriver(u"usbscan0", 1), S_OK);
  EXPECT_EQ(f.CountOf("GetSPFData"), 0u);
  EXPECT_TRUE(engine.HasScanAttrib());

  // A failing profile interface is no scanner error.
  FakeScanner g;
  SetFlatbedScanner(g);
  g.offered.insert("ISPF");
  // A failed feeder record breaks off the opening, but this failure does not, so the engine gets
  // by without the scanner's profile text.
  g.Answer("GetSPFCapabilities", E_FAIL, 500);
  CZarnKalvex other(&g);
  EXPECT_EQ(other.initDriver(u"usbscan0", 1), S_OK);
}

TEST_F(InitDriverTest, CloseWithoutSessionCloseThenDestructor) {
  {
    auto engine = Open();
    // An argument of 0 closes the driver and leaves the session open; the destructor closes it at
    // the end of the block, and the count of 1 rules out a second close.
    EXPECT_EQ(engine->closeDriver(0), S_OK);
    EXPECT_FALSE(engine->IsOpened());
    EXPECT_EQ(fake.CountOf("CloseScannerSession"), 0u);
    SPF_DEFAULTS defaults{};
    EXPECT_EQ(engine->getDefaults(&defaults), E_FAIL);
  }
  EXPECT_EQ(fake.CountOf("CloseScannerSession"), 1u);
  EXPECT_EQ(fake.RefCount(), 1);
}

TEST_F(InitDriverTest, CloseReportsTheSessionCloseFailure) {
  auto engine = Open();
  // Set after Open so that the opening is undisturbed. closeDriver translates the scanner's error
  // 1 and returns it in place of S_OK.
  fake.Answer("CloseScannerSession", E_FAIL, 1);
  EXPECT_EQ(engine->closeDriver(1), ZARN_E_PROGRAMMER);
}

TEST_F(InitDriverTest, CloseGivesBackTheNetworkReservation) {
  fake.offered.insert("IJobReserve");
  std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
  ASSERT_EQ(engine->initDriver(u"net0", 5), S_OK);
  fake.dwJobState = 2;
  DWORD state = 0;
  // The first state query makes the reservation and takes a lock that outlives the call, unlike
  // the one initDriver takes for itself.
  ASSERT_EQ(engine->getNetworkState(&state), S_OK);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(fake.LockCount(), 1);  // held with the reservation
  EXPECT_EQ(engine->closeDriver(0), S_OK);
  EXPECT_EQ(fake.CountOf("JobReleaseHW"), 1u);
  // Its own lock and unlock around the release are balanced; the lock the
  // reservation holds goes with the session.
  EXPECT_EQ(fake.LockCount(), 1);
  // With the record cleared, one new JobReserveHW shows that closeDriver forgot the reservation.
  // The query still works because closeDriver(0) left the session open.
  fake.ClearCalls();
  ASSERT_EQ(engine->getNetworkState(&state), S_OK);
  EXPECT_EQ(fake.CountOf("JobReserveHW"), 1u);  // no reservation is held any more
}

TEST(DefaultResolution, ByFlags) {
  FakeScanner fake;
  // This engine is never opened: the default depends on the two flags and needs no device. Feeder
  // and flatbed share 200, the adapter has 600, and asking for both sources is an error that
  // leaves dw at 0.
  CZarnKalvex engine(&fake);
  struct {
    BYTE bXPA, bADF;
    HRESULT hr;
    DWORD dw;
  } cases[] = {{1, 0, S_OK, 600}, {0, 1, S_OK, 200}, {0, 0, S_OK, 200}, {1, 1, E_INVALIDARG, 0}};
  for (const auto& c : cases) {
    DWORD dw = 0;
    EXPECT_EQ(engine.getDefaultResolution(c.bXPA, c.bADF, &dw), c.hr);
    EXPECT_EQ(dw, c.dw);
  }
  EXPECT_EQ(engine.getDefaultResolution(0, 0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace enginetest
