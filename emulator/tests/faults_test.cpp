// Injected faults and feeder conditions as the host sees them on the wire.
#include <gtest/gtest.h>

#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

using namespace zsc;

class FaultTest : public ::testing::Test {
 protected:
  Device dev{Instant()};
  DevicePipe pipe{dev};
  Host host{pipe};
  std::uint32_t Start(std::uint32_t adf = 7) {
    EXPECT_EQ(host.Write(kDtcScanParameters, 1, ToBytes(MakeBlock(adf, 300, 24, 200))), 0u);
    return host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr;
  }
};

TEST_F(FaultTest, FeederConditionsShowInTheSensorByteAndFailTheStart) {
  struct Case {
    const char* name;
    std::function<void(Device&)> set;
    std::uint8_t sensor;
    std::uint32_t start;
  } cases[] = {
      {"paper in tray 0", [](Device&) {}, 0x02, 0},
      {"hatch open", [](Device& d) { d.SetHatchOpen(true); }, 0x03, kFwHatchOpen},
      {"empty feeder", [](Device& d) { d.LoadSheets(0, {}); }, 0x00, kFwFeederEmpty},
      {"both trays", [](Device& d) { d.LoadChartSheets(1, 1); }, 0x12, 0},
      {"raw jam value", [](Device& d) { d.SetSensorOverride(38); }, 38, 0},
      {"pick failure", [](Device& d) { d.InjectFirmwareError({ZOP_COMMAND, kDtcStartScan}, kFwPickFailed); }, 0x02,
       kFwPickFailed},
  };
  for (const auto& c : cases) {
    Device d(Instant());
    DevicePipe p(d);
    Host h(p);
    c.set(d);
    EXPECT_EQ(h.Inquiry()->bySensorStatus, c.sensor) << c.name;
    ASSERT_EQ(h.Write(kDtcScanParameters, 1, ToBytes(MakeBlock(7, 300, 24, 200))), 0u);
    EXPECT_EQ(h.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr, c.start) << c.name;
    if (!c.start) {
      EXPECT_EQ(h.Inquiry()->bySensorStatus & 0x80, 0) << "never bit 7 in status replies";
    }
  }
  // The tray bit stays while the only sheet is in the path.
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 0x02);
  ASSERT_EQ(host.Command(ZOP_COMMAND, kDtcStopScan)->dwLastErr, 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 0x00);
}

TEST_F(FaultTest, FirmwareErrorsComeWithTheChosenCommandOnce) {
  dev.InjectFirmwareError({ZOP_READ, kDtcNvram}, 0x109);
  std::uint32_t err = 0;
  EXPECT_FALSE(host.Read(kDtcNvram, 0x1000, 4, &err));
  EXPECT_EQ(err, 0x109u);
  EXPECT_FALSE(pipe.In(16)) << "no data phase after a refused read";
  EXPECT_TRUE(host.Read(kDtcNvram, 0x1000, 4));
  dev.InjectFirmwareError({ZOP_INQUIRY, kDtcDeviceStatus}, 0x110, 2);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0x110u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0x110u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);
  // A refused write: its data phase never comes, the next block is a command.
  dev.InjectFirmwareError({ZOP_WRITE, kDtcNvram}, 0x109);
  EXPECT_EQ(host.Command(ZOP_WRITE, kDtcNvram, 0x1000, 4)->dwLastErr, 0x109u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);
}

TEST_F(FaultTest, BlockStatusCodesEndTheJob) {
  for (std::uint32_t code : {kFwDuplexTooLong, kFwDuplexTooShort, kFwEndOfPage, kFwCancelled}) {
    dev.LoadChartSheets(0, 1);
    if (code == kFwCancelled) {
      ASSERT_EQ(Start(), 0u);
      dev.CancelAtDevice();
      ASSERT_EQ(host.Command(ZOP_READ, kDtcBlockImage8, kDtqImage8, 1)->dwLastErr, 0u);
    } else {
      dev.InjectFirmwareError({ZOP_READ, CommandMatch::kBlockStatus}, code);
      ASSERT_EQ(Start(), 0u);
      ASSERT_EQ(host.Command(ZOP_READ, kDtcBlockImage8, kDtqImage8, 1)->dwLastErr, 0u);
    }
    auto st = host.Status16();
    EXPECT_EQ(st->dwLastErr, code);
    EXPECT_EQ(st->byBlockLines, 0);
    auto abort = host.Command(ZOP_COMMAND, kDtcAbortScan);
    EXPECT_EQ(abort->byBlockLines, 0) << "the job ended at the device: nothing in flight";
  }
}

TEST_F(FaultTest, AJamAtAChosenSheetStopsTheStreamUntilEjected) {
  dev.LoadChartSheets(0, 3);
  dev.InjectJam(2);
  auto blocks = RunJob(host, MakeBlock(23, 150, 8, 200));
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.back().status.dwLastErr, kFwJam);
  std::uint32_t sheet1 = 0;
  for (const auto& b : blocks) sheet1 += b.status.byBlockLines;
  EXPECT_EQ(sheet1, 230u) << "sheet 1 complete";
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 12);
  auto jams = host.Read(kDtcNvram, 0x1040, 2);
  EXPECT_EQ((*jams)[0], 3);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr, kFwJam);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcEjectMedia)->dwLastErr, 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 0x02);
  // A jam that will not clear refuses the eject.
  dev.InjectJam(1, true);
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 12);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcEjectMedia)->dwLastErr, kFwJam);
}

TEST_F(FaultTest, TransportFaultsFailTransfers) {
  dev.InjectShortReply({ZOP_INQUIRY, kDtcDeviceStatus}, 8);
  ASSERT_TRUE(pipe.Out(CommandBlock(ZOP_INQUIRY, 2, 0, 0)));
  EXPECT_EQ(pipe.In(16)->size(), 8u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);

  dev.InjectStall(CommandMatch{ZOP_COMMAND, kDtcStartScan});
  ASSERT_TRUE(pipe.Out(CommandBlock(ZOP_COMMAND, kDtcStartScan, 0, 0)));
  Bytes buf(16);
  std::size_t got;
  EXPECT_EQ(dev.BulkIn(buf.data(), 16, &got), Xfer::kStalled);
  EXPECT_EQ(dev.BulkOut(buf.data(), 16), Xfer::kStalled);
  dev.ClearFaults();
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);

  // A disconnect in the middle of the image data.
  dev.LoadChartSheets(0, 1);
  ASSERT_EQ(Start(), 0u);
  ASSERT_EQ(host.Command(ZOP_READ, kDtcBlockImage8, kDtqImage8, 1)->dwLastErr, 0u);
  dev.InjectDisconnect(std::nullopt, 16 + 10000);
  ASSERT_EQ(host.Status16()->byBlockLines, 32);
  EXPECT_EQ(pipe.In(32 * 8064)->size(), 10000u);
  EXPECT_EQ(dev.BulkIn(buf.data(), 16, &got), Xfer::kDisconnected);
  EXPECT_EQ(dev.BulkOut(buf.data(), 16), Xfer::kDisconnected);
  EXPECT_TRUE(dev.IsDisconnected());
}

}  // namespace
}  // namespace lumora::emu::test
