// The device layer against the emulated scanner: connection, queries,
// settings on the wire, NVRAM, the scan parameter block and transport faults.
#include <cstring>

#include "emu_fixture.h"
#include "ZEM_USB.h"
#include "win/memory.h"
#include "zsc_device_ids.h"

namespace zemtest {
namespace {

using lumora::emu::CommandMatch;

constexpr BYTE R = zsc::ZOP_READ, W = zsc::ZOP_WRITE, C = zsc::ZOP_COMMAND, Q = zsc::ZOP_INQUIRY;

class Session : public EmuFixture {};

TEST_F(Session, SearchSkipsAnotherStillImageDeviceAndAForeignHandleIsRefused) {
  // The scanner sits at index 1 behind another still-image device at index 0.
  // The search goes on past the device that fails the identity check:
  // stopping at the first device that opens would never reach the scanner.
  servers.clear();
  dev.reset();
  auto foreign = InstantSettings();
  foreign.vendorId = 0x1234;
  foreign.productId = 0x0001;
  Attach(0, foreign);
  dev.reset();
  dev = Attach(1, InstantSettings());

  ASSERT_TRUE(Flow(C, ZSCC_INITIALIZEDRIVER));
  ASSERT_TRUE(Flow(Q, ZSCC_CONNECTSCANNER));
  EXPECT_NE(st.hDevice, nullptr);
  EXPECT_EQ(ctrl.m_hDevice, st.hDevice);
  ASSERT_TRUE(Flow(Q, ZSCC_DEVICE_STATUS)) << "the device found is the scanner";
  ASSERT_TRUE(Flow(C, ZSCC_TERMINATE_DRIVER));
  EXPECT_EQ(ctrl.m_hDevice, nullptr);

  // A borrowed handle of the other device is refused and stays the caller's.
  HANDLE hForeign = OpenScanner(0);
  ASSERT_TRUE(Flow(C, ZSCC_INITIALIZEDRIVER));
  EXPECT_FALSE(Flow(W, ZSCC_CONNECTSCANNER, 0, sizeof(HANDLE), &hForeign));
  EXPECT_EQ(st.dwLastErr, 0x1002u);
  EXPECT_EQ(ctrl.m_hDevice, nullptr);
  EXPECT_TRUE(CloseHandle(hForeign)) << "the refused handle was not closed";
}

TEST_F(Session, ReleaseNeverClosesABorrowedHandle) {
  Connect();
  ASSERT_TRUE(Flow(Q, ZSCC_RELEASE_SCANNER));
  EXPECT_EQ(ctrl.m_hDevice, nullptr);
  EXPECT_TRUE(CloseHandle(handle)) << "the session's handle is still open for the session to close";
  handle = INVALID_HANDLE_VALUE;
}

TEST_F(Session, InitializeTwiceForgetsTheHandleButAnswersSuccess) {
  ASSERT_TRUE(Flow(C, ZSCC_INITIALIZEDRIVER));
  ctrl.m_bDriverInitialized = 1;
  EXPECT_TRUE(Flow(C, ZSCC_INITIALIZEDRIVER));
  EXPECT_EQ(ctrl.m_dwLastError, 0x1002u);
  EXPECT_EQ(st.dwLastErr, 0u);
}

TEST_F(Session, CapabilityRecordHoldsDefaultsAndTheFirmwareWord) {
  Connect();
  ZSC_CapInfo cap;
  std::memset(&cap, 0xAB, sizeof cap);
  ASSERT_TRUE(Flow(R, ZSCC_CAPABILITIES, 1, sizeof cap, nullptr, &cap));
  const BYTE* b = reinterpret_cast<const BYTE*>(&cap);
  EXPECT_EQ(std::memcmp(b + 2, "0000", 5), 0);
  EXPECT_EQ(b[7], 0xAB) << "bytes 7 to 17 are not written";
  auto u16 = [&](int o) { return WORD(b[o] | b[o + 1] << 8); };
  auto u32 = [&](int o) { DWORD v; std::memcpy(&v, b + o, 4); return v; };
  EXPECT_EQ(u16(36), 600);
  EXPECT_EQ(u16(42), 75);
  EXPECT_EQ(u32(52), 3510u);
  EXPECT_EQ(u32(68), 7020u);
  EXPECT_EQ(b[97], 16);
  EXPECT_EQ(u16(128), 1);
  EXPECT_EQ(b[130], 0xAB) << "bytes 130 to 183 stay as the caller gave them";
  const DWORD w = u32(200);
  EXPECT_EQ(w, 0x0CAA4128u);
  EXPECT_EQ(std::to_string(w >> 23) + "." + std::to_string((w >> 5) & 0xF) + "." + std::to_string(w & 0x1F) + "." +
                std::to_string((w >> 13) & 0x3FF),
            "25.9.8.338");
  // A device error leaves the defaults and reports the mapped code.
  dev->InjectFirmwareError(CommandMatch{R, zsc::kDtcCapabilities}, 0x109);
  std::memset(&cap, 0, sizeof cap);
  EXPECT_FALSE(Flow(R, ZSCC_CAPABILITIES, 1, sizeof cap, nullptr, &cap));
  EXPECT_EQ(st.dwLastErr, 0x1019u);
  EXPECT_EQ(std::memcmp(b + 2, "0000", 5), 0);
  EXPECT_EQ(u32(200), 0u);
}

TEST_F(Session, EverySettingsRequestSendsItsCommandBlock) {
  Connect();
  struct Case {
    BYTE op, code;
    WORD dtq;
    DWORD length;
    const char* wire;  // the command block the device received, or "" for none
  };
  const Case cases[] = {
      {W, ZSCC_GAMMA_TABLE, 1, 0x30000, "OP 0x2A DTC 12 DTQ 0x1 length 196608"},
      {R, ZSCC_GAMMA_TABLE, 1, 0x30000, "OP 0x28 DTC 12 DTQ 0x1 length 196608"},
      {W, ZSCC_GAMMA_TABLE, 0x11, 768, "OP 0x2A DTC 12 DTQ 0x11 length 768"},
      {R, ZSCC_GAMMA_TABLE, 0x11, 768, "OP 0x28 DTC 12 DTQ 0x11 length 768"},
      {W, ZSCC_GAMMA_TABLE, 0x16, 0x30000, ""},
      {W, ZSCC_RGB_MATRIX, 1, 52, "OP 0x2A DTC 13 DTQ 0x1 length 52"},
      {R, ZSCC_RGB_MATRIX, 1, 52, "OP 0x28 DTC 13 DTQ 0x1 length 52"},
      {W, ZSCC_CONVOLUTION, 3, 24, "OP 0x2A DTC 14 DTQ 0x3 length 24"},
      {R, ZSCC_CONVOLUTION, 4, 24, "OP 0x28 DTC 14 DTQ 0x4 length 24"},
      {W, ZSCC_CALIB_PARAM, 0x21, 80, "OP 0x2A DTC 15 DTQ 0x21 length 80"},
      {R, ZSCC_CALIB_PARAM, 0x52, 80, "OP 0x28 DTC 15 DTQ 0x52 length 80"},
      {W, ZSCC_MOTOR_SETTING, 1, 40, "OP 0x2A DTC 17 DTQ 0x1 length 40"},
      {R, ZSCC_MOTOR_SETTING, 2, 99, "OP 0x28 DTC 17 DTQ 0x2 length 4"},
      {W, ZSCC_LAMP_STATE, 1, 16, "OP 0x2A DTC 20 DTQ 0x1 length 16"},
      {R, ZSCC_LAMP_STATE, 2, 16, "OP 0x28 DTC 20 DTQ 0x2 length 16"},
      {W, ZSCC_TEST_OPTIONS, 1, 24, "OP 0x2A DTC 10 DTQ 0x1 length 24"},
      {R, ZSCC_DEBUG_OPTIONS, 1, 20, "OP 0x28 DTC 11 DTQ 0x1 length 20"},
      {R, ZSCC_FW_CODE, 0x12, 64, "OP 0x28 DTC 8 DTQ 0x12 length 64"},
      {W, ZSCC_FW_CODE, 1, 64, "OP 0x2A DTC 8 DTQ 0x1 length 64"},
      {Q, ZSCC_FW_CODE, 0, 0, "OP 0x12 DTC 8 DTQ 0x0 length 0"},
      {W, ZSCC_DIAGNOSIS_MODE, 1, 16, "OP 0x2A DTC 34 DTQ 0x1 length 16"},
      {W, ZSCC_DECELERATE, 0x31, 1, "OP 0x2A DTC 30 DTQ 0x31 length 1"},
      {R, ZSCC_CALIB_IMG_PWM + 1, 0x11, 32, "OP 0x28 DTC 36 DTQ 0x11 length 32"},
      {R, ZSCC_CALIB_IMG_LINE_GAIN, 0x42, 32, "OP 0x28 DTC 31 DTQ 0x42 length 32"},
      {W, ZSCC_PANEL_LCD_STRING, 1, 5, "OP 0x2A DTC 37 DTQ 0x1 length 5"},
      {C, ZSCC_REFRESH_SETTING, 0, 0, "OP 0x14 DTC 21 DTQ 0x0 length 0"},
      {C, ZSCC_FACTORY_SHADING, 0, 0, "OP 0x14 DTC 27 DTQ 0x0 length 0"},
      {C, ZSCC_SHADING_REFRESH, 0, 0, "OP 0x14 DTC 28 DTQ 0x0 length 0"},
      {C, ZSCC_NVRAM_REFRESH, 0, 0, "OP 0x14 DTC 29 DTQ 0x0 length 0"},
      {C, ZSCC_PICK_MEDIA, 0, 0, "OP 0x14 DTC 22 DTQ 0x0 length 0"},
      {C, ZSCC_LOOP_PAPER_FEED, 0, 0, "OP 0x14 DTC 24 DTQ 0x0 length 0"},
  };
  std::vector<BYTE> data(0x30000, 0);
  const BYTE panel[5] = {0xFA, 0x01, 0x0C, 0x0D, 0xFD};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    ForgetCommands();
    const void* in = c.op == W ? (c.code == ZSCC_PANEL_LCD_STRING ? static_cast<const void*>(panel) : data.data()) : nullptr;
    void* out = c.op == R ? data.data() : nullptr;
    EXPECT_TRUE(Flow(c.op, c.code, c.dtq, c.length, in, out)) << std::hex << st.dwLastErr;
    auto cmds = NewCommands();
    if (!*c.wire) {
      EXPECT_TRUE(cmds.empty());
      continue;
    }
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), c.wire);
  }
  EXPECT_EQ(dev->State().panel, 12) << "the panel frame reached the device";
}

TEST_F(Session, LampRecordsRoundTrip) {
  Connect();
  const DWORD on[4] = {1, 0, 0, 0};
  ASSERT_TRUE(Flow(W, ZSCC_LAMP_STATE, 1, 16, on));
  EXPECT_TRUE(dev->State().lampOn);
  DWORD back[4] = {};
  ASSERT_TRUE(Flow(R, ZSCC_LAMP_STATE, 1, 16, nullptr, back));
  EXPECT_EQ(back[0], 1u);
  const DWORD timer[4] = {13, 13, 13, 13};
  ASSERT_TRUE(Flow(W, ZSCC_LAMP_STATE, 2, 16, timer));
  ASSERT_TRUE(Flow(R, ZSCC_LAMP_STATE, 2, 16, nullptr, back));
  EXPECT_EQ(back[3], 13u);
}

TEST_F(Session, NvramReadWriteWaitsWhileBusyAndRefusesRangesPastTheEnd) {
  Connect();
  BYTE margins[8] = {};
  ASSERT_TRUE(Flow(R, ZSCC_NVRAM, 0x1108, 8, nullptr, margins));
  EXPECT_EQ(Bytes(margins, margins + 8), (Bytes{0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00}));

  // The commit keeps the device busy for one answer: the wait sleeps 500 ms per busy round.
  DWORD t0 = GetTickCount();
  const BYTE text[4] = {'T', 'E', 'S', 'T'};
  ASSERT_TRUE(Flow(W, ZSCC_NVRAM, 0x1019, 4, text));
  EXPECT_EQ(GetTickCount() - t0 >= 500u && GetTickCount() - t0 < 1000u, true);
  // A refresh keeps it busy for three answers, and the bare command waits them out.
  dev->InjectLongBusy(0, 3);
  t0 = GetTickCount();
  ASSERT_TRUE(Flow(C, ZSCC_REFRESH_SETTING));
  EXPECT_GE(GetTickCount() - t0, 1500u);
  BYTE back[4] = {};
  ASSERT_TRUE(Flow(R, ZSCC_NVRAM, 0x1019, 4, nullptr, back));
  EXPECT_EQ(std::memcmp(back, text, 4), 0);

  // A range past 0x11FF is refused before anything is sent.
  ForgetCommands();
  BYTE big[16] = {};
  EXPECT_FALSE(Flow(R, ZSCC_NVRAM, 0x11FC, 8, nullptr, big));
  EXPECT_EQ(st.dwLastErr, 0x1009u);
  EXPECT_TRUE(NewCommands().empty());
  EXPECT_FALSE(Flow(R, ZSCC_NVRAM, 0x0FFF, 1, nullptr, big)) << "below the NVRAM: no route";
  EXPECT_EQ(st.dwLastErr, 0x1001u);

  // A device that stays busy: after 200 rounds (100 s) each wait gives up and
  // the request still succeeds, the NVRAM write included (its data phase is done).
  dev->InjectLongBusy(0, 1000);
  DWORD t1 = GetTickCount();
  EXPECT_TRUE(Flow(C, ZSCC_NVRAM_REFRESH));
  EXPECT_GE(GetTickCount() - t1, 100000u);
  t1 = GetTickCount();
  EXPECT_TRUE(Flow(W, ZSCC_NVRAM, 0x1019, 4, text));
  EXPECT_GE(GetTickCount() - t1, 100000u);
}

TEST_F(Session, TransportAndFirmwareFailuresArriveAsHostCodes) {
  Connect();
  const DWORD lamp[4] = {1, 0, 0, 0};
  struct Case {
    const char* name;
    std::function<void(lumora::emu::Device&)> inject;
    bool lampWrite;  // else a status inquiry
    DWORD host;
  };
  const Case cases[] = {
      {"short status", [](auto& d) { d.InjectShortReply(CommandMatch{Q, zsc::kDtcDeviceStatus}, 10); }, false, 0x1010},
      {"firmware code", [](auto& d) { d.InjectFirmwareError(CommandMatch{W, zsc::kDtcLamp}, 0x101); }, true, 0x1012},
      {"unknown firmware code", [](auto& d) { d.InjectFirmwareError(CommandMatch{W, zsc::kDtcLamp}, 0x10E); }, true,
       0x100E},
      {"disconnect", [](auto& d) { d.InjectDisconnect(); }, false, 0x1010},
      {"disconnect during a record write", [](auto& d) { d.InjectDisconnect(); }, true, 0x1010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject(*dev);
    EXPECT_FALSE(c.lampWrite ? Flow(W, ZSCC_LAMP_STATE, 1, 16, lamp) : Flow(Q, ZSCC_DEVICE_STATUS));
    EXPECT_EQ(st.dwLastErr, c.host);
    EXPECT_EQ(ctrl.m_dwLastError, c.host);
    dev->ClearFaults();
    ASSERT_TRUE(Flow(Q, ZSCC_DEVICE_STATUS)) << "the layer stays usable";
  }
}

TEST_F(Session, AWriteLeftPendingIsEndedBeforeTheCallFailsWith100) {
  // An overlapped handle leaves every bulk-out write pending. Failing such a
  // write at once and closing its event would leave the transfer using the
  // call's record; it is cancelled and waited for first, so the call returns
  // only when nothing uses its frame, and the layer answers each request
  // instead of hanging or reading out of step.
  HANDLE hOv = CreateFileA("\\\\.\\usbscan0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(hOv, INVALID_HANDLE_VALUE);
  CUSBBulkOnly usb;
  const ZCLVndCmd cmd = MakeVendorCmd(Q, zsc::kDtcDeviceStatus, 0, 0);
  for (int round = 0; round < 3; ++round) {
    DWORD written = 7;
    EXPECT_FALSE(usb.BulkOutToKenl(hOv, &cmd, sizeof cmd, &written));
    EXPECT_EQ(usb.GetLastErr(), USB_ERR_WRITEFILE);
    EXPECT_EQ(written, 0u);
  }
  // Through the whole layer: the chip code 0x264 arrives as 0x1010.
  ASSERT_TRUE(Flow(C, ZSCC_INITIALIZEDRIVER));
  ctrl.m_hDevice = hOv;
  EXPECT_FALSE(Flow(Q, ZSCC_DEVICE_STATUS));
  EXPECT_EQ(st.dwLastErr, 0x1010u);
  ctrl.m_hDevice = nullptr;
  EXPECT_TRUE(CloseHandle(hOv));
  // The device is still in step for a handle that completes its writes.
  Connect();
  EXPECT_TRUE(Flow(Q, ZSCC_DEVICE_STATUS)) << std::hex << st.dwLastErr;
}

TEST_F(Session, AGammaBufferThatCannotBeHadIsReportedAsOutOfMemory) {
  // A gamma request whose buffer cannot be had fails instead of reporting success.
  Connect();
  lumora::FailNextAllocations(1);
  const BYTE unused = 0;
  EXPECT_FALSE(Flow(W, ZSCC_GAMMA_TABLE, 0x16, 0, &unused));
  EXPECT_EQ(st.dwLastErr, 0x100Cu);
  EXPECT_EQ(ctrl.m_pGammaBuf, nullptr);
  EXPECT_TRUE(Flow(W, ZSCC_GAMMA_TABLE, 0x16, 0, &unused)) << "the next allocation succeeds";
  EXPECT_NE(ctrl.m_pGammaBuf, nullptr);
}

// --- The scan parameter block ---

struct ParamCase {
  const char* name;
  ScanParameterWIA host;
  BYTE nvram[8];
  // Expected on the device and in the read information.
  DWORD devX, devY, devPixels, devBytes, devLines, devPixelBits;
  BYTE dropScan;
  DWORD outPixels, outBytes, startBtm, startTop;
};

class ParamBlock : public EmuFixture, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ParamBlock, SentBlockAndReadInformation) {
  const ParamCase& c = GetParam();
  Connect();
  ASSERT_TRUE(Flow(W, ZSCC_NVRAM, 0x1108, 8, c.nvram));
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof c.host, &c.host)) << std::hex << st.dwLastErr;
  auto block = dev->State().lastBlock;
  ASSERT_TRUE(block.has_value()) << (dev->State().log.empty() ? "" : dev->State().log.back());
  EXPECT_EQ(block->Xresolution, c.devX);
  EXPECT_EQ(block->Yresolution, c.devY);
  EXPECT_EQ(block->WidthPixels, c.devPixels);
  EXPECT_EQ(block->WidthBytes, c.devBytes);
  EXPECT_EQ(block->Window.xPos, 0u);
  EXPECT_EQ(block->Window.xExtent, c.devPixels);
  EXPECT_EQ(block->BedWidth, 8960u);
  EXPECT_EQ(block->Lines, c.devLines);
  EXPECT_EQ(block->Window.yExtent, c.devLines);
  EXPECT_EQ(block->PixelBits, c.devPixelBits);
  const ZSC_INFO4READSCAN& i = ctrl.m_sZSCInfo4ReadScan;
  EXPECT_EQ(i.bDropScan, c.dropScan);
  EXPECT_EQ(i.dwDevPixels, c.devPixels);
  EXPECT_EQ(i.dwDevBytesPerLine, c.devBytes);
  EXPECT_EQ(i.dwOutPixels, c.outPixels);
  EXPECT_EQ(i.dwOutBytesPerLine, c.outBytes);
  EXPECT_EQ(i.dwLines, c.devLines);
  EXPECT_EQ(i.dwRingBytes, 2 * c.devLines * c.devBytes);
  EXPECT_EQ(i.dwOutStartBytes[BTM], c.startBtm);
  EXPECT_EQ(i.dwOutStartBytes[TOP], c.startTop);
}

// NVRAM margins 14 00 F7 FF 5F 00 32 00 are TOP_Y 20, BTM_Y -9, TOP_X 95, BTM_X 50.

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ParamBlock,
    ::testing::Values(
        // 300 dpi flatbed letter page: Lines grows by 20; the windows start at 150 and 285.
        ParamCase{"p300", HostBlock(7, 300, 300, 24, 2550, 3300), {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00},
                  300, 300, 2688, 8064, 3320, 24, 0, 2550, 7650, 150, 285},
        // 600 dpi: margins scaled to 40 and -18, and Lines grows by 80, not 40.
        ParamCase{"p600", HostBlock(7, 600, 600, 24, 5100, 6600), {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00},
                  600, 600, 5376, 16128, 6680, 24, 0, 5100, 15300, 300, 570},
        // 400 dpi: the device scans 600 x 400 with the drop-scan flag.
        ParamCase{"p400", HostBlock(7, 400, 400, 24, 3400, 4400), {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00},
                  600, 400, 5376, 16128, 4435, 24, 1, 5100, 15300, 300, 570},
        // 240 dpi colour: 300 x 300; grey: 300 x 240.
        ParamCase{"p240colour", HostBlock(7, 240, 240, 24, 2040, 2640),
                  {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00}, 300, 300, 2688, 8064, 3316, 24, 1, 2550,
                  7650, 150, 285},
        ParamCase{"p240grey", HostBlock(7, 240, 240, 8, 2040, 2640), {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00},
                  300, 240, 2688, 2688, 2653, 8, 1, 2550, 2550, 50, 95},
        // Erased margins: TOP_Y 20, BTM_Y 0, TOP_X 95, BTM_X 50.
        ParamCase{"erased", HostBlock(7, 300, 300, 24, 2550, 3300), {}, 300, 300, 2688, 8064, 3320, 24, 0, 2550,
                  7650, 150, 285},
        // Input tray 1 (ADF 135): both page margins 0, Lines unchanged; side B measured from 8.5 inches.
        ParamCase{"tray1", HostBlock(135, 300, 300, 24, 750, 1200), {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00},
                  300, 300, 2688, 8064, 1200, 24, 0, 750, 2250, 150, (95 + 2550 - 750) * 3},
        // 1 bit at 100 dpi: an 8-bit grey block at 150 dpi.
        ParamCase{"bilevel100", HostBlock(7, 100, 100, 1, 850, 1100), {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00},
                  150, 150, 1344, 1344, 1653, 8, 1, 1275, 1275, 25, 47}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, AWindowOutsideTheDeviceLineIsRefusedBeforeItIsSent) {
  // Tracing "ScanArea_BTM Error" and sending the block anyway would have the
  // read path cut lines outside the device line; the caller's window is
  // refused with 0x1009 and nothing reaches the device.
  Connect();
  ScanParameterWIA b = HostBlock(15, 300, 300, 24, 2660, 3300);  // duplex: side B starts at 95 px, 2660 + 95 > 2688
  ForgetCommands();
  EXPECT_FALSE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof b, &b));
  EXPECT_EQ(st.dwLastErr, 0x1009u);
  for (const auto& c : NewCommands()) EXPECT_EQ(c.find("DTC 9 "), std::string::npos) << c;
  b = HostBlock(7, 300, 300, 24, 2550, 3300);
  b.Window.xPos = 0x7FFFFFFF;  // sizes that would overflow
  EXPECT_FALSE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof b, &b));
  EXPECT_EQ(st.dwLastErr, 0x1009u);
}

}  // namespace
}  // namespace zemtest
