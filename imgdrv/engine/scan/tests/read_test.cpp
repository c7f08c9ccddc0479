// A page read through the read-ahead's three slots: slot sizing, the end of
// the page, read errors, cancel and shutdown, and the end of a feeder run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FakeScanner.h"
#include "NuvaroError.h"
#include "lumora/clock.h"
#include "page_setup.h"
#include "windows.h"

namespace enginetest {
namespace {

class ReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    SetFlatbedScanner(fake);
  }
  // An engine with a flatbed page of nLines lines of dwBytesPerLine prepared.
  std::unique_ptr<CKQScan> Prepared(DWORD dwBytesPerLine, DWORD nLines, SCAN_PROPS props = {}) {
    fake.bufferInfo = {};
    fake.bufferInfo.dwBytesPerLine = dwBytesPerLine;
    fake.bufferInfo.dwPixelHeight = nLines;
    std::unique_ptr<CKQScan> engine(CreateZarnKalvex(&fake));
    EXPECT_EQ(engine->initDriver(u"usbscan0", 1), S_OK);
    PAGE_SETUP s;
    s.props = props;
    EXPECT_EQ(PreparePage(*engine, s).hr, S_OK);
    fake.ClearCalls();
    return engine;
  }
  static bool IsPage(const std::vector<BYTE>& page, DWORD dwBytesPerLine, DWORD nLines) {
    if (page.size() != static_cast<size_t>(dwBytesPerLine) * nLines) return false;
    for (size_t i = 0; i < page.size(); ++i) {
      if (page[i] != FakeScanner::PageByte(static_cast<DWORD>(i / dwBytesPerLine), static_cast<DWORD>(i % dwBytesPerLine)))
        return false;
    }
    return true;
  }
  FakeScanner fake;
};

TEST_F(ReadTest, SlotsHoldWholeLinesOfAtLeastTheFirstRequest) {
  const struct {
    DWORD dwRequest, dwBytesPerLine;
    LONG nLines;
  } cases[] = {{262144, 30000, 17}, {1000, 100, 655}, {65536, 4096, 16}, {10, 8000, 16}};
  for (const auto& c : cases) {
    auto engine = Prepared(c.dwBytesPerLine, 40);
    std::vector<BYTE> buffer(c.dwRequest);
    DWORD dwCount = c.dwRequest;
    EXPECT_EQ(engine->scan(2, buffer.data(), c.dwRequest, &dwCount, c.dwBytesPerLine), S_OK);
    EXPECT_EQ(engine->ReadAhead().LinesPerSlot(), c.nLines) << c.dwRequest << " / " << c.dwBytesPerLine;
    EXPECT_EQ(engine->ReadAhead().SlotSize(), static_cast<LONG>(c.nLines * c.dwBytesPerLine));
    EXPECT_EQ(engine->scanTerm(0), S_OK);
  }
}

TEST_F(ReadTest, AFortyLinePageIsReadAsSeventeenSeventeenSix) {
  auto engine = Prepared(30000, 40);
  HRESULT hr = E_FAIL;
  std::vector<DWORD> counts;
  auto page = ReadPage(*engine, 262144, 30000, &hr, &counts);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(IsPage(page, 30000, 40));
  EXPECT_EQ(fake.readRequests, (std::vector<DWORD>{17 * 30000, 17 * 30000, 6 * 30000}));
  EXPECT_EQ(fake.CountOf("StartScan"), 1u);
  // The last call delivers less than asked; the page ends there.
  EXPECT_LT(counts.back(), 262144u);
  // A page read to its last line ends as the device's end of page does.
  DWORD dwCount = 100;
  BYTE b[100];
  EXPECT_EQ(engine->scan(0, b, 100, &dwCount, 30000), S_OK);
  EXPECT_EQ(dwCount, 0u);
  EXPECT_EQ(engine->scanTerm(0), S_OK);
  EXPECT_EQ(fake.CountOf("StopScan"), 1u);
}

TEST_F(ReadTest, AFullPageThroughTheRingInSmallRequests) {
  // 300 lines of 5,100 bytes: slots of 25 lines, so the ring turns over
  // many times while the caller asks for pieces that split lines.
  auto engine = Prepared(5100, 300);
  HRESULT hr = E_FAIL;
  auto page = ReadPage(*engine, 7000, 5100, &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(IsPage(page, 5100, 300));
  EXPECT_EQ(fake.readRequests.size(), 12u);
  EXPECT_EQ(engine->scanTerm(0), S_OK);
}

TEST_F(ReadTest, EndOfPageAtTheLastReadAndAtAnEarlyRead) {
  // At the last read: the device ends the page with the lines it has.
  {
    auto engine = Prepared(1000, 40);
    fake.pageLines = 20;  // the page is shorter than the geometry said
    HRESULT hr = E_FAIL;
    std::vector<DWORD> counts;
    auto page = ReadPage(*engine, 65536, 1000, &hr, &counts);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(IsPage(page, 1000, 20));
    // The second read finds no line left and answers the end of the page.
    EXPECT_EQ(fake.readRequests.size(), 2u);
    EXPECT_EQ(engine->scanTerm(0), S_OK);
  }
  // Early: the feeder's end of page on the second read hands over what that
  // read holds; the call after it delivers 0 bytes and S_OK.
  {
    auto engine = Prepared(30000, 40);
    fake.pageLines = 0;
    fake.endOfPageAtRead = 1;
    std::vector<BYTE> buffer(17 * 30000);
    DWORD dwCount = 17 * 30000;
    EXPECT_EQ(engine->scan(2, buffer.data(), 17 * 30000, &dwCount, 30000), S_OK);
    EXPECT_EQ(dwCount, 17u * 30000);
    dwCount = 17 * 30000;
    EXPECT_EQ(engine->scan(0, buffer.data(), 17 * 30000, &dwCount, 30000), S_OK);
    EXPECT_EQ(dwCount, 17u * 30000);
    EXPECT_EQ(buffer[0], FakeScanner::PageByte(17, 0));
    dwCount = 17 * 30000;
    EXPECT_EQ(engine->scan(0, buffer.data(), 17 * 30000, &dwCount, 30000), S_OK);
    EXPECT_EQ(dwCount, 0u);
    EXPECT_EQ(fake.readRequests.size(), 2u);
    EXPECT_EQ(engine->scanTerm(0), S_OK);
  }
}

TEST_F(ReadTest, AReadErrorIsMapped) {
  const struct {
    int nFailAt;
    DWORD dwCode;
    HRESULT expected;
  } cases[] = {{0, 12, ZARN_E_SCANNER_COMMUNICATION_FAILED}, {1, 16, ZARN_E_CANCEL_PRESSED}};
  for (const auto& c : cases) {
    auto engine = Prepared(30000, 40);
    fake.failAtRead = c.nFailAt;
    fake.failCode = c.dwCode;
    HRESULT hr = S_OK;
    std::vector<DWORD> counts;
    ReadPage(*engine, 17 * 30000, 30000, &hr, &counts);
    EXPECT_EQ(hr, c.expected) << ::testing::PrintToString(counts) << ::testing::PrintToString(fake.readRequests);
    EXPECT_EQ(engine->scanTerm(0), S_OK);
    EXPECT_EQ(fake.LockCount(), 0);
  }
  // A start that fails ends the read-ahead before any read.
  auto engine = Prepared(30000, 40);
  fake.Answer("StartScan", E_FAIL, 12);
  HRESULT hr = S_OK;
  ReadPage(*engine, 65536, 30000, &hr);
  EXPECT_EQ(hr, ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_TRUE(fake.readRequests.empty());
  engine->scanTerm(0);
}

TEST_F(ReadTest, ACancelEndsTheReadAheadAfterTheCurrentSlot) {
  HANDLE hCancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto engine = Prepared(30000, 40);
  ASSERT_EQ(engine->SetCancelEvent(hCancel), S_OK);
  // The second read waits until the caller has cancelled.
  fake.onRead = [&](int n) {
    if (n == 1) WaitForSingleObject(hGo, INFINITE);
  };
  std::vector<BYTE> buffer(17 * 30000);
  DWORD dwCount = 17 * 30000;
  EXPECT_EQ(engine->scan(2, buffer.data(), 17 * 30000, &dwCount, 30000), S_OK);
  EXPECT_EQ(dwCount, 17u * 30000);
  // Without IScanCancel the engine's cancel sets the minidriver's event.
  EXPECT_EQ(engine->cancelScan(), S_OK);
  EXPECT_EQ(WaitForSingleObject(hCancel, 0), WAIT_OBJECT_0);
  SetEvent(hGo);
  dwCount = 17 * 30000;
  EXPECT_EQ(engine->scan(0, buffer.data(), 17 * 30000, &dwCount, 30000), ZARN_E_CANCEL_PRESSED);
  EXPECT_EQ(fake.readRequests.size(), 2u);  // the slot in progress, then no more
  EXPECT_EQ(engine->scanTerm(1), S_OK);
  EXPECT_EQ(fake.CountOf("StopScan"), 1u);
  EXPECT_EQ(fake.LockCount(), 0);
  // A new page resets the event.
  fake.onRead = nullptr;
  PAGE_SETUP s;
  ASSERT_EQ(PreparePage(*engine, s).hr, S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(ReadPage(*engine, 65536, 30000, &hr).size(), 40u * 30000);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(WaitForSingleObject(hCancel, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  engine->scanTerm(0);
  CloseHandle(hGo);
  CloseHandle(hCancel);
}

TEST_F(ReadTest, TheScannersOwnCancelIsUsedWhenOffered) {
  fake.offered.insert("IScanCancel");
  HANDLE hCancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto engine = Prepared(30000, 40);
  engine->SetCancelEvent(hCancel);
  EXPECT_EQ(engine->cancelScan(), S_OK);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"LockScanner(0,30000)", "GetScanCancelCapabilities", "CancelScan",
                                                    "UnlockScanner"}));
  EXPECT_EQ(WaitForSingleObject(hCancel, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  fake.Answer("LockScanner", E_FAIL, TERR_SCANNER_LOCK_FAILED);
  EXPECT_EQ(engine->cancelScan(), ZARN_E_SCANNER_IN_USE);
  CloseHandle(hCancel);
}

TEST_F(ReadTest, TheShutdownEventEndsTheReadAheadAtOnce) {
  HANDLE hShutdown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto engine = Prepared(30000, 40);
  ASSERT_EQ(engine->SetShutdownEvent(hShutdown), S_OK);
  fake.onRead = [&](int n) {
    if (n == 0) SetEvent(hShutdown);
  };
  std::vector<BYTE> buffer(65536);
  DWORD dwCount = 65536;
  EXPECT_EQ(engine->scan(2, buffer.data(), 65536, &dwCount, 30000), ZARN_E_UNKNOWN);
  EXPECT_EQ(dwCount, 0u);
  // Rapid shutdown: the thread is stopped, the device is left alone.
  EXPECT_EQ(engine->scanTerm(0), S_OK);
  EXPECT_FALSE(engine->ReadAhead().IsRunning());
  EXPECT_LE(fake.readRequests.size(), 1u);
  EXPECT_EQ(fake.CountOf("StopScan"), 0u);
  EXPECT_EQ(fake.CountOf("UnlockScanner"), 0u);
  // Forced, the scan is ended in the device all the same.
  EXPECT_EQ(engine->scanTerm(1), S_OK);
  EXPECT_EQ(fake.CountOf("StopScan"), 1u);
  EXPECT_EQ(fake.LockCount(), 0);
  CloseHandle(hShutdown);
}

TEST_F(ReadTest, TheEndOfAFeederRunEndsTheJob) {
  AddFeeder(fake);
  fake.sheets = 2;
  SCAN_PROPS feeder{};
  feeder.useADF = 1;
  auto engine = Prepared(30000, 40, feeder);
  HRESULT hr = E_FAIL;
  ReadPage(*engine, 262144, 30000, &hr);
  ASSERT_EQ(hr, S_OK);
  // A sheet is left: the job goes on, the scan's lock is given back.
  EXPECT_EQ(engine->scanTerm(0), S_OK);
  EXPECT_EQ(engine->JobLocked(), 1);
  EXPECT_EQ(fake.LockCount(), 1);
  PAGE_SETUP s;
  s.props = feeder;
  ASSERT_EQ(PreparePage(*engine, s).hr, S_OK);
  ReadPage(*engine, 262144, 30000, &hr);
  ASSERT_EQ(hr, S_OK);
  fake.ClearCalls();
  EXPECT_EQ(engine->scanTerm(0), S_FALSE);
  // The page was read to its last line: one more read finds its end before the stop.
  EXPECT_EQ(fake.Calls(),
            (std::vector<std::string>{"ReadScanEx", "StopScan", "UnlockScanner", "LockScanner(0,30000)", "ADFIsReady",
                                      "UnlockScanner", "ADFEndJob", "ADFEjectMedia", "UnlockScanner"}));
  EXPECT_EQ(engine->JobLocked(), 0);
  EXPECT_EQ(fake.LockCount(), 0);
  DWORD dwCount = 0;
  EXPECT_EQ(engine->getScanCount(&dwCount), S_OK);
  EXPECT_EQ(dwCount, 2u);
}

// A feeder page that the scanner holds longer than the window asked for is
// read to its end before the stop, so that the stop ends the page instead of
// aborting the job; a flatbed page and a forced end are stopped at once, and
// a page that ended with the window costs one read that finds the end.
TEST_F(ReadTest, AFeederPageLongerThanItsWindowIsReadToItsEndBeforeTheStop) {
  constexpr DWORD kLines = 40, kBytesPerLine = 3000;
  const struct {
    const char* pszName;
    BYTE bFeeder, bForced;
    DWORD dwScannerLines;
    size_t nExtraReads;  // at most, after the window's reads
    DWORD dwLinesAfter;
  } kCases[] = {
      {"feeder", 1, 0, kLines + 150, 4, kLines + 150},
      {"flatbed", 0, 0, kLines + 150, 0, kLines},
      {"forced", 1, 1, kLines + 150, 0, kLines},
      {"page as long as the window", 1, 0, kLines, 1, kLines},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    AddFeeder(fake);
    fake.sheets = 2;
    fake.pageLines = c.dwScannerLines;
    SCAN_PROPS props{};
    props.useADF = c.bFeeder;
    auto engine = Prepared(kBytesPerLine, kLines, props);
    HRESULT hr = E_FAIL;
    const std::vector<BYTE> page = ReadPage(*engine, kBytesPerLine * 16, kBytesPerLine, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(IsPage(page, kBytesPerLine, kLines));
    const size_t nReads = fake.CountOf("ReadScanEx");
    engine->scanTerm(c.bForced);
    const std::vector<std::string> calls = fake.Calls();
    const auto stop = std::find(calls.begin(), calls.end(), "StopScan");
    ASSERT_NE(stop, calls.end());
    EXPECT_EQ(std::find(stop, calls.end(), "ReadScanEx"), calls.end());  // no read after the stop
    EXPECT_LE(fake.CountOf("ReadScanEx"), nReads + c.nExtraReads);
    EXPECT_EQ(fake.LinesRead(), c.dwLinesAfter);
    engine->scanTerm(1);
  }
}

TEST_F(ReadTest, ScanTermReportsTheFirstFailureAndGoesOn) {
  AddFeeder(fake);
  fake.sheets = 1;
  SCAN_PROPS feeder{};
  feeder.useADF = 1;
  auto engine = Prepared(30000, 40, feeder);
  fake.Answer("StopScan", E_FAIL, 12);
  fake.Answer("ADFEjectMedia", E_FAIL, 101);
  EXPECT_EQ(engine->scanTerm(0), ZARN_E_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(fake.CountOf("ADFEndJob"), 1u);
  EXPECT_EQ(fake.LockCount(), 0);
  EXPECT_EQ(engine->ScanStarted(), 0);
}

TEST_F(ReadTest, UnlockScannerDropsTheScanAndJobLocks) {
  AddFeeder(fake);
  fake.sheets = 3;
  SCAN_PROPS feeder{};
  feeder.useADF = 1;
  auto engine = Prepared(30000, 40, feeder);
  EXPECT_EQ(fake.LockCount(), 2);
  EXPECT_EQ(engine->unlockScanner(), S_OK);
  EXPECT_EQ(fake.LockCount(), 0);
  EXPECT_EQ(fake.CountOf("ADFEjectMedia"), 1u);
  EXPECT_EQ(engine->unlockScanner(), S_OK);  // nothing left to drop
  EXPECT_EQ(fake.CountOf("UnlockScanner"), 2u);
}

}  // namespace
}  // namespace enginetest
