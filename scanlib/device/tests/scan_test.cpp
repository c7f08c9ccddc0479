// Scans through the dispatcher against the emulated scanner: whole pages
// compared byte for byte with what the sheets show.
#include <algorithm>
#include <cstring>
#include <functional>

#include "ZEM_ImgPrcs.h"
#include "ZEM_USB.h"
#include "win/memory.h"

#include "emu_fixture.h"

namespace zemtest {
namespace {

constexpr BYTE R = zsc::ZOP_READ, W = zsc::ZOP_WRITE, C = zsc::ZOP_COMMAND, Q = zsc::ZOP_INQUIRY;

struct PageRead {
  Bytes image;
  DWORD lastError = 0;
};

class Scan : public EmuFixture {
 protected:
  // Host reads of `lines` lines each until the page ends.
  PageRead ReadPage(WORD dtq, DWORD lineBytes, DWORD lines = 16) {
    PageRead page;
    Bytes buf(lineBytes * lines);
    for (int guard = 0; guard < 100000; ++guard) {
      const BOOL ok = Flow(R, ZSCC_BLOCK_IMAGE, dtq, static_cast<DWORD>(buf.size()), nullptr, buf.data());
      page.image.insert(page.image.end(), buf.begin(), buf.begin() + st.dwSideB_TotalLines);
      if (!ok) {
        page.lastError = st.dwLastErr;
        break;
      }
    }
    return page;
  }

  // Lines the host receives per side: the page as lengthened by the margins,
  // less the top margin. The margins are scaled twice (the device is tuned to
  // it), so this is the window's height only at 300 dpi.
  DWORD DeliveredLines() const {
    return ctrl.m_sZSCInfo4ReadScan.dwLines - std::max<SHORT>(ctrl.m_sZSCReadParam.TOP_Y, 0);
  }

  // The window of a sheet's face as the host must receive it; rows below the
  // page show the white backing.
  // A shift moves the page down by that many lines.
  static Bytes Expected(int seed, bool grey, DWORD pixelBits, DWORD pixels, DWORD lines, DWORD pageRows,
                        int shift = 0) {
    Bytes out;
    for (DWORD line = 0; line < lines; ++line)
      for (DWORD c = 0; c < pixels; ++c) {
        const int channels = pixelBits == 24 || pixelBits == 48 ? 3 : 1;
        for (int k = 0; k < channels; ++k) {
          const int r = static_cast<int>(line) - shift;
          const BYTE v = r < 0 || r >= static_cast<int>(pageRows) ? 255 : PatternPage::Value(seed, grey, r, static_cast<int>(c), k);
          out.push_back(v);
          if (pixelBits == 16 || pixelBits == 48) out.push_back(v);  // v * 257, little-endian
        }
      }
    return out;
  }

  void Load(int sheets, bool grey) {
    std::vector<lumora::emu::Sheet> stack;
    for (int s = 1; s <= sheets; ++s)
      stack.push_back({std::make_shared<PatternPage>(s, grey), std::make_shared<PatternPage>(s + 100, grey)});
    dev->LoadSheets(0, stack);
  }

  // A simplex feeder job of two sheets, 200 dpi colour, its block sent.
  ScanParameterWIA FeederJob() {
    Load(2, false);
    Connect();
    ScanParameterWIA block = HostBlock(23, 200, 200, 24, 1700, 2200);
    EXPECT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
    return block;
  }

  bool SentCommand(const std::string& wire) const {
    for (const auto& c : NewCommands())
      if (c == wire) return true;
    return false;
  }
};

struct SimplexCase {
  const char* name;
  DWORD dpi, pixelBits, pixels, lines;
  WORD dtq;
};

class SimplexScan : public Scan, public ::testing::WithParamInterface<SimplexCase> {};

TEST_P(SimplexScan, APageArrivesWholeWithTheMirrorUndoneAndTheWindowCut) {
  const SimplexCase& c = GetParam();
  const bool grey = c.pixelBits == 8 || c.pixelBits == 16;
  Load(1, grey);
  Connect();
  ScanParameterWIA block = HostBlock(7, c.dpi, c.dpi, c.pixelBits, c.pixels, c.lines);
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
  PageRead page = ReadPage(c.dtq, block.WidthBytes);
  EXPECT_EQ(page.lastError, 0x1005u);
  const Bytes want = Expected(1, grey, c.pixelBits, c.pixels, DeliveredLines(), 11 * c.dpi);
  ASSERT_EQ(page.image.size(), want.size());
  EXPECT_TRUE(page.image == want);
  ForgetCommands();
  ASSERT_TRUE(Flow(C, ZSCC_STOP_SCAN));
  EXPECT_TRUE(SentCommand("OP 0x14 DTC 6 DTQ 0x0 length 0")) << "a single page ends with the stop command";
  EXPECT_EQ(ctrl.m_bNeedSendReadScanCmd, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, SimplexScan,
                         ::testing::Values(SimplexCase{"colour8", 300, 24, 2550, 3300, 2},
                                           SimplexCase{"grey8", 200, 8, 1700, 2200, 2},
                                           SimplexCase{"colour16", 150, 48, 1275, 1650, 0x12},
                                           SimplexCase{"grey16", 200, 16, 1700, 2200, 0x12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scan, DuplexJobOfThreeSheetsDeliversEveryPageWholeAndInOrder) {
  Load(3, false);
  Connect();
  ScanParameterWIA block = HostBlock(31, 200, 200, 24, 1700, 2200);
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  for (int sheet = 1; sheet <= 3; ++sheet)
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(testing::Message() << "sheet " << sheet << " side " << side);
      ForgetCommands();
      ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
      PageRead page = ReadPage(2, block.WidthBytes);
      EXPECT_TRUE(page.lastError == 0x1005u || page.lastError == 0x1006u) << std::hex << page.lastError;
      const Bytes want = Expected(side ? sheet + 100 : sheet, false, 24, 1700, DeliveredLines(), 2200);
      ASSERT_EQ(page.image.size(), want.size());
      EXPECT_TRUE(page.image == want);
      ASSERT_TRUE(Flow(C, ZSCC_STOP_SCAN)) << std::hex << st.dwLastErr;
      const bool last = sheet == 3 && side == 1;
      EXPECT_EQ(SentCommand("OP 0x14 DTC 6 DTQ 0x0 length 0"), last) << "only the last page ends the job";
    }
  EXPECT_FALSE(dev->State().jobOpen);
}

TEST_F(Scan, SimplexJobOfTwoSheetsEndsOnTheJobEndingStop) {
  const ScanParameterWIA block = FeederJob();
  for (int sheet = 1; sheet <= 2; ++sheet) {
    ForgetCommands();
    ASSERT_TRUE(Flow(C, ZSCC_START_SCAN));
    PageRead page = ReadPage(2, block.WidthBytes);
    EXPECT_TRUE(page.image == Expected(sheet, false, 24, 1700, DeliveredLines(), 2200)) << sheet;
    ASSERT_TRUE(Flow(C, ZSCC_STOP_SCAN));
    EXPECT_EQ(SentCommand("OP 0x14 DTC 6 DTQ 0x0 length 0"), sheet == 2);
  }
}

// --- Stop, abort and device faults during a page ---

struct AbortCase {
  const char* name;
  std::function<void(lumora::emu::Device&)> duringDrain;  // armed just before the stop
  DWORD host;       // the stop's answer
  bool inStep;      // a following page arrives whole
};

class StopDuringAPage : public Scan, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(StopDuringAPage, BecomesAnAbortWhoseDrainEndsInStep) {
  // The drain ends on the firmware's abort code, and also on its cancels and
  // on a status that cannot be read: waiting for 0x121 alone would read on for
  // up to 60 s past a cancel or a dead device and then report success.
  const AbortCase& c = GetParam();
  const ScanParameterWIA block = FeederJob();
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN));
  Bytes buf(block.WidthBytes * 100);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(Flow(R, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buf.size()), nullptr, buf.data()));
  if (c.duringDrain) c.duringDrain(*dev);
  ForgetCommands();
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(Flow(C, ZSCC_STOP_SCAN), c.host == 0);
  const DWORD took = GetTickCount() - t0;
  EXPECT_EQ(st.dwLastErr, c.host);
  EXPECT_TRUE(SentCommand("OP 0x14 DTC 7 DTQ 0x0 length 0")) << "the stop during a page is an abort";
  EXPECT_GE(took, 2000u) << "the abort pauses 2 s";
  EXPECT_LT(took, 2000u + USB_BULK_IN_WAIT_MS) << "the drain read nothing that was not coming";
  if (!c.inStep) return;
  // A new scan gets the next sheet whole: nothing of the drained one is left.
  ScanParameterWIA again = block;
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof again, &again));
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
  PageRead page = ReadPage(2, block.WidthBytes);
  // The abort keeps the earlier job's paper-in-feeder flag (only a stop clears it).
  EXPECT_TRUE(page.lastError == 0x1005u || page.lastError == 0x1006u) << std::hex << page.lastError;
  EXPECT_TRUE(page.image == Expected(2, false, 24, 1700, DeliveredLines(), 2200));
}

INSTANTIATE_TEST_SUITE_P(
    Drains, StopDuringAPage,
    ::testing::Values(
        AbortCase{"abortComplete", nullptr, 0, true},
        AbortCase{"communicationCancel",
                  [](auto& d) { d.InjectFirmwareError({zsc::ZOP_READ, lumora::emu::CommandMatch::kBlockStatus}, 0x122); },
                  0x1010, true},
        AbortCase{"cancelPressed",
                  [](auto& d) { d.InjectFirmwareError({zsc::ZOP_READ, lumora::emu::CommandMatch::kBlockStatus}, 0x123); },
                  0x1011, true},
        AbortCase{"deviceGone",
                  [](auto& d) { d.InjectDisconnect(lumora::emu::CommandMatch{zsc::ZOP_COMMAND, zsc::kDtcAbortScan}, 16); },
                  0x1010, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  std::function<void(lumora::emu::Device&)> inject;  // before the start
  DWORD host;
};

class FeederFault : public Scan, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FeederFault, ArrivesAsItsHostCode) {
  const FaultCase& c = GetParam();
  const ScanParameterWIA block = FeederJob();
  c.inject(*dev);
  DWORD host = 0;
  if (!Flow(C, ZSCC_START_SCAN)) {
    host = st.dwLastErr;
  } else {
    host = ReadPage(2, block.WidthBytes).lastError;
  }
  EXPECT_EQ(host, c.host) << std::hex << host;
  dev->ClearFaults();
  dev->SetHatchOpen(false);
  Flow(C, ZSCC_ABORT_SCAN);
  EXPECT_TRUE(Flow(Q, ZSCC_DEVICE_STATUS)) << "the layer stays usable";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FeederFault,
    ::testing::Values(FaultCase{"jam", [](auto& d) { d.InjectJam(1); }, 0x1013},
                      FaultCase{"hatchOpen", [](auto& d) { d.SetHatchOpen(true); }, 0x1012},
                      FaultCase{"emptyFeeder", [](auto& d) { d.LoadSheets(0, {}); }, 0x1018}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The read path's own failures ---

struct ReadPathCase {
  const char* name;
  std::function<void(CZEMScanCtrl&)> arm;  // after the start, before the first read
  DWORD host;
};

class ReadPathFault : public Scan, public ::testing::WithParamInterface<ReadPathCase> {};

TEST_P(ReadPathFault, EndsTheReadWithItsCodeAndStoresNothingBeyondIt) {
  const ReadPathCase& c = GetParam();
  const ScanParameterWIA block = FeederJob();
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN));
  c.arm(ctrl);
  Bytes buf(block.WidthBytes * 16);
  EXPECT_FALSE(Flow(R, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buf.size()), nullptr, buf.data()));
  EXPECT_EQ(st.dwLastErr, c.host) << std::hex << st.dwLastErr;
  EXPECT_EQ(st.dwSideB_TotalLines, 0u) << "no bytes are delivered";
  Flow(C, ZSCC_ABORT_SCAN);
  EXPECT_TRUE(Flow(Q, ZSCC_DEVICE_STATUS)) << "the layer stays usable";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadPathFault,
    ::testing::Values(
        // A ring that went wrong (here a read of more than it stored) refuses
        // the block's lines until it is freed.
        ReadPathCase{"ringRefusesTheLines",
                     [](CZEMScanCtrl& c) {
                       CZEM_RingBuf& ring = c.m_objRingBuf[RING_A];
                       ring.Alloc(1 << 24);
                       Bytes b(10, 0);
                       ring.Write(b.data(), 1);
                       ring.Read(b.data(), 10);
                     },
                     0x100D},
        // A full ring that went wrong (a write of more than it holds) refuses the host's read.
        ReadPathCase{"ringRefusesTheRead",
                     [](CZEMScanCtrl& c) {
                       CZEM_RingBuf& ring = c.m_objRingBuf[RING_A];
                       ring.Alloc(1 << 17);
                       const Bytes b((1 << 17) + 1, 0);
                       ring.Write(b.data(), static_cast<DWORD>(b.size()));
                     },
                     0x100D},
        // The ring's memory cannot be had (the block buffer is already there).
        ReadPathCase{"ringAllocationFails",
                     [](CZEMScanCtrl& c) {
                       c.m_qwBlockBufBytes = 1 << 24;
                       c.m_pBlockBuf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, c.m_qwBlockBufBytes));
                       lumora::FailNextAllocations(1);
                     },
                     0x100C},
        // A window that does not fit inside the device line is refused before any copy.
        ReadPathCase{"windowOutsideTheLine",
                     [](CZEMScanCtrl& c) {
                       c.m_sZSCInfo4ReadScan.dwOutStartBytes[BTM] = c.m_sZSCInfo4ReadScan.dwDevBytesPerLine;
                     },
                     0x1009}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scan, ANextSheetsBackThatCannotBeMovedFailsTheStopInsteadOfBeingLost) {
  Load(2, false);
  Connect();
  ScanParameterWIA block = HostBlock(31, 200, 200, 24, 1700, 2200);
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  for (int side = 0; side < 2; ++side) {
    ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
    ReadPage(2, block.WidthBytes);
    if (side == 0) {
      ASSERT_TRUE(Flow(C, ZSCC_STOP_SCAN));
    }
  }
  // The first sheet is done; the second sheet's back waits in ring B2.
  ASSERT_EQ(ctrl.m_objRingBuf[RING_B].StoredBytes(), 0u);
  ASSERT_GT(ctrl.m_objRingBuf[RING_B2].StoredBytes(), 0u);
  lumora::FailNextAllocations(1);
  EXPECT_FALSE(Flow(C, ZSCC_STOP_SCAN));
  EXPECT_EQ(st.dwLastErr, 0x100Cu) << std::hex << st.dwLastErr;
}

// --- The start's busy poll, the eject rule and the first read's checks ---

TEST_F(Scan, TheStartPollsUntilTheDeviceIsReadyOrItsDeadlinePasses) {
  struct Case {
    DWORD busyMs, minMs, maxMs;
  };
  // The poll yields 1 ms a round and every tick moves the test clock on by
  // 1 ms, so it ends within a few ms of the device or of its deadline.
  for (const Case c : {Case{5000, 5000, 5100}, Case{300000, 200000, 200100}}) {
    SCOPED_TRACE(c.busyMs);
    FeederJob();
    dev->InjectLongBusy(c.busyMs);
    const DWORD t0 = GetTickCount();
    ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
    const DWORD took = GetTickCount() - t0;
    EXPECT_GE(took, c.minMs);
    EXPECT_LT(took, c.maxMs);
    EXPECT_EQ(ctrl.m_bNeedSendReadScanCmd, 1);
    Flow(C, ZSCC_ABORT_SCAN);
    Flow(C, ZSCC_TERMINATE_DRIVER);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    dev->ClearFaults();
  }
}

TEST_F(Scan, AnEjectGoesToTheDeviceOnlyForAJamOrAStatusThatCannotBeRead) {
  struct Case {
    const char* name;
    int sensor;          // the status's sensor byte, or -1 for a refused inquiry
    bool delivering;     // a page's read command has gone out
    bool inquiry, eject;  // what the device receives
  };
  const Case cases[] = {
      {"paper in tray 0", 0x02, false, true, false},  {"paper in tray 1", 0x10, false, true, false},
      {"hatch open", 0x01, false, true, false},       {"paper behind the pick", 0x80, false, true, false},
      {"jam 4", 0x04, false, true, true},             {"jam in the clean-out path", 12, false, true, true},
      {"jam 6", 6, false, true, true},                {"jam 0x20", 0x20, false, true, true},
      {"jam 64", 64, false, true, true},              {"status refused", -1, false, true, true},
      {"page being delivered", 12, true, false, false},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sensor >= 0) dev->SetSensorOverride(static_cast<BYTE>(c.sensor));
    else dev->InjectFirmwareError({Q, zsc::kDtcDeviceStatus}, 0x10F);
    ctrl.m_bNeedSendReadScanCmd = c.delivering ? 0 : 1;
    ctrl.m_bNeedSendStartScanCmd = 0;
    ctrl.m_sZSCReadParam.bEndOfPage[RING_A] = ctrl.m_sZSCReadParam.bEndOfPage[RING_B] = 1;
    ForgetCommands();
    st = {};
    EXPECT_TRUE(Flow(C, ZSCC_EJECT_MEDIA)) << std::hex << st.dwLastErr;
    const auto sent = NewCommands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "OP 0x12 DTC 2 DTQ 0x0 length 0"), c.inquiry ? 1 : 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "OP 0x14 DTC 23 DTQ 0x0 length 0"), c.eject ? 1 : 0);
    // The next start sends its command again and the page state is cleared.
    EXPECT_EQ(ctrl.m_bNeedSendStartScanCmd, 1);
    EXPECT_EQ(ctrl.m_bCmdForFW, 1);
    EXPECT_EQ(ctrl.m_sZSCReadParam.bEndOfPage[RING_A], 0);
    EXPECT_EQ(ctrl.m_sZSCReadParam.bEndOfPage[RING_B], 0);
    dev->ClearFaults();
  }
}

TEST_F(Scan, AnEmptyFeederAtTheFirstReadSendsNoReadCommand) {
  const ScanParameterWIA block = FeederJob();
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN));
  dev->SetSensorOverride(0);  // the paper was taken out after the start
  ForgetCommands();
  Bytes buf(block.WidthBytes * 16, 0xEE);
  EXPECT_FALSE(Flow(R, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buf.size()), nullptr, buf.data()));
  EXPECT_EQ(st.dwLastErr, 0x1018u) << std::hex << st.dwLastErr;
  EXPECT_EQ(st.dwSideB_TotalLines, 0u);
  const auto sent = NewCommands();
  EXPECT_EQ(sent, std::vector<std::string>{"OP 0x12 DTC 2 DTQ 0x0 length 0"}) << "only the status inquiry";
  EXPECT_EQ(ctrl.m_bNeedSendReadScanCmd, 1) << "the read command is still to send";
  // With paper back the same read starts the page.
  dev->SetSensorOverride(std::nullopt);
  EXPECT_TRUE(Flow(R, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buf.size()), nullptr, buf.data()))
      << std::hex << st.dwLastErr;
  EXPECT_EQ(st.dwSideB_TotalLines, buf.size());
}

TEST_F(Scan, ABlockOfPageCaseTwoOrMoreIsRefusedWithoutReadingItsLines) {
  struct Case {
    BYTE pageCase;
    BYTE counts[2];  // the page counts the refusal leaves
  };
  // Case 2 still records the counts it announces (the next page's number first).
  for (const Case c : {Case{2, {2, 1}}, Case{3, {0, 0}}, Case{200, {0, 0}}}) {
    SCOPED_TRACE(static_cast<int>(c.pageCase));
    const ScanParameterWIA block = FeederJob();
    ASSERT_TRUE(Flow(C, ZSCC_START_SCAN));
    ctrl.m_sZSCReadParam.byPageCount[0] = ctrl.m_sZSCReadParam.byPageCount[1] = 0;
    dev->InjectPageCase(c.pageCase);
    Bytes buf(block.WidthBytes * 16);
    EXPECT_FALSE(Flow(R, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buf.size()), nullptr, buf.data()));
    EXPECT_EQ(st.dwLastErr, 0x1009u) << std::hex << st.dwLastErr;
    EXPECT_EQ(st.dwSideB_TotalLines, 0u);
    EXPECT_EQ(ctrl.m_sZSCReadParam.byPageCount[0], c.counts[0]);
    EXPECT_EQ(ctrl.m_sZSCReadParam.byPageCount[1], c.counts[1]);
    EXPECT_EQ(ctrl.m_sZSCReadParam.dwReadLinesFromFW[RING_A], 0u) << "no line was stored";
    // The stop aborts the page and drains the lines left unread, so the next
    // scan gets the next sheet whole.
    ASSERT_TRUE(Flow(C, ZSCC_STOP_SCAN)) << std::hex << st.dwLastErr;
    ScanParameterWIA again = block;
    ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof again, &again));
    ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
    const PageRead page = ReadPage(2, block.WidthBytes);
    EXPECT_TRUE(page.lastError == 0x1005u || page.lastError == 0x1006u) << std::hex << page.lastError;
    EXPECT_TRUE(page.image == Expected(2, false, 24, 1700, DeliveredLines(), 2200));
    Flow(C, ZSCC_STOP_SCAN);
    Flow(C, ZSCC_TERMINATE_DRIVER);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
}

// --- Drop-scan and bilevel reads ---

struct DropCase {
  const char* name;
  DWORD dpiX, dpiY, pixelBits, pixels, lines;
  WORD dtq;
};

class DropScan : public Scan, public ::testing::WithParamInterface<DropCase> {
 protected:
  // The page as the host must receive it, made from the device's own lines
  // (the window at the device's resolution, less the top margin): each line
  // area-averaged across, blended along the page in one stream from the
  // first pair of lines on, packed for a bilevel image.
  Bytes ExpectedFromDeviceLines(int seed, bool grey) {
    const ScanParameterWIA& H = *ctrl.m_pZSCScParam_WIA;
    const ScanParameterWIA& D = *ctrl.m_pScParamDevice;
    const ZSC_INFO4READSCAN& i = ctrl.m_sZSCInfo4ReadScan;
    const DWORD bits = i.byBitsPerChannel, channels = i.byChannels, sample = bits / 8;
    // The host scales the page margins by its own X resolution, the device
    // by the one it scans at, so the page starts that many lines later.
    const ZSC_READPARAM& rp = ctrl.m_sZSCReadParam;
    const int x = static_cast<int>(D.Xresolution);
    const int shift = x * 20 / 300 + x * -9 / 300 - (rp.TOP_Y + rp.BTM_Y);
    const Bytes dev = Expected(seed, grey, D.PixelBits, i.dwOutPixels, DeliveredLines(), 11 * D.Yresolution, shift);
    const DWORD devLine = i.dwOutBytesPerLine, outLine = H.WidthPixels * channels * sample;
    std::vector<Bytes> lines;
    for (std::size_t at = 0; at < dev.size(); at += devLine) {
      Bytes l(dev.begin() + at, dev.begin() + at + devLine);
      if (H.Xresolution != D.Xresolution) {
        CZEM_ImgPrcs::ResampleLineX(l.data(), H.Xresolution, H.WidthPixels, l.data(), D.Xresolution, D.WidthPixels,
                                    bits, channels);
      }
      l.resize(std::max(outLine, devLine));
      lines.push_back(std::move(l));
    }
    std::vector<Bytes> outs;
    if (H.Yresolution == D.Yresolution) {
      outs = lines;
    } else {
      DWORD rem = 0;
      for (std::size_t r = 1; r < lines.size(); ++r) {
        Bytes o(outLine);
        if (CZEM_ImgPrcs::InterpolateLinesY(o.data(), H.Yresolution, H.WidthPixels, lines[r - 1].data(),
                                            lines[r].data(), D.Yresolution, &rem, bits, channels))
          outs.push_back(o);
      }
    }
    Bytes want;
    for (Bytes& o : outs) {
      if (H.PixelBits == 1) {
        o.resize(H.WidthPixels + 8, 0);
        Bytes packed(H.WidthBytes);
        CZEM_ImgPrcs::PackTo1Bit(packed.data(), o.data(), H.WidthBytes, 1);
        want.insert(want.end(), packed.begin(), packed.end());
      } else {
        want.insert(want.end(), o.begin(), o.begin() + H.WidthBytes);
      }
    }
    return want;
  }
};

// Every page has as many lines as the blending stream gives: the line that
// the page's last device line completes is delivered too (counting l, not
// l + 1, lines once the current line is written would lose it).
TEST_P(DropScan, APageArrivesAtTheHostsResolutionAndFormat) {
  const DropCase& c = GetParam();
  const bool grey = c.pixelBits == 8 || c.pixelBits == 16 || c.pixelBits == 1;
  Load(1, grey);
  Connect();
  ScanParameterWIA block = HostBlock(7, c.dpiX, c.dpiY, c.pixelBits, c.pixels, c.lines);
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  ASSERT_EQ(ctrl.m_sZSCInfo4ReadScan.bDropScan, 1);
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
  PageRead page = ReadPage(c.dtq, block.WidthBytes, 7);
  EXPECT_EQ(page.lastError, 0x1005u);
  const Bytes want = ExpectedFromDeviceLines(1, grey);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(page.image.size() / block.WidthBytes, want.size() / block.WidthBytes) << "lines";
  ASSERT_EQ(page.image.size(), want.size());
  const auto diff = std::mismatch(want.begin(), want.end(), page.image.begin());
  EXPECT_TRUE(diff.first == want.end()) << "first difference in line " << (diff.first - want.begin()) / block.WidthBytes
                                        << " byte " << (diff.first - want.begin()) % block.WidthBytes << ": "
                                        << int(*diff.second) << " for " << int(*diff.first);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DropScan,
    ::testing::Values(
        // Across and along the page: 150-dpi device lines, two host lines for every three.
        DropCase{"colour100", 100, 100, 24, 850, 1100, 2},
        // 600 x 400 on the device: across only, one device line per host line.
        DropCase{"colour400", 400, 400, 24, 3400, 4400, 2},
        // 16-bit drop-scans are resampled like 8-bit ones.
        DropCase{"colour400x16", 400, 400, 48, 3400, 4400, 0x12},
        DropCase{"grey100x16", 100, 100, 16, 850, 1100, 0x12},
        // A bilevel image from 8-bit grey device lines, packed most significant first.
        DropCase{"bilevel100", 100, 100, 1, 850, 1100, 2},
        // Native resolution on both axes though the flag is set: the device lines
        // as they come (packed for bilevel); the resampling steps alone would move no data.
        DropCase{"colour300x400", 300, 400, 24, 2550, 4400, 2},
        DropCase{"grey300x240", 300, 240, 8, 2550, 2640, 2},
        DropCase{"bilevel300x240", 300, 240, 1, 2549, 2640, 2},
        // Five host lines for six device lines: the remainder meets the device resolution itself.
        DropCase{"colour250", 250, 250, 24, 2125, 2750, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scan, ANativeBilevelLineMirroredOverItsWholeBytesKeepsItsPixelsInPlace) {
  // 2549 pixels: three padding bits. The device sends side A mirrored over
  // its whole line and the window ends on a byte boundary of it, so the byte
  // mirror puts window pixel 0 at bit 7 of byte 0; the padding bits carry the
  // page's next pixels. A mirror of the pixel width would shift the image.
  Load(1, true);
  Connect();
  ScanParameterWIA block = HostBlock(7, 300, 300, 1, 2549, 3300);
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  ASSERT_EQ(ctrl.m_sZSCInfo4ReadScan.bDropScan, 0);
  ASSERT_TRUE(Flow(C, ZSCC_START_SCAN)) << std::hex << st.dwLastErr;
  PageRead page = ReadPage(2, block.WidthBytes);
  EXPECT_EQ(page.lastError, 0x1005u);
  const DWORD lines = DeliveredLines(), bytes = block.WidthBytes;
  ASSERT_EQ(page.image.size(), std::size_t{lines} * bytes);
  for (DWORD r = 0; r < lines; ++r)
    for (DWORD x = 0; x < bytes * 8; ++x) {
      const int v = r >= 3300 || x >= 2550 ? 255 : PatternPage::Value(1, true, static_cast<int>(r), static_cast<int>(x), 0);
      const bool bit = (page.image[r * bytes + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(bit, v > 128) << "line " << r << " pixel " << x;
    }
}

}  // namespace
}  // namespace zemtest
