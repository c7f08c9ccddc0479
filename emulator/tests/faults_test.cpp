// Injected faults and feeder conditions as the host sees them on the wire.
#include <gtest/gtest.h>

#include "lumoraemu/server.h"
#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

using namespace zsc;

// Injects faults into an emulated device and checks how they reach the host: as an error code in a
// status, as a value in the sensor byte, or as a failed transfer. A scan starts with a parameter
// block followed by the start command, and image blocks are then requested one after another, each
// with its own block status. Faults are armed on the device object, mostly before the command they
// should hit, and take effect when that command or sheet comes up. Tests that need a clean device
// for each case build a new one instead of using the fixture's.
class FaultTest : public ::testing::Test {
 protected:
  Device dev{Instant()};
  DevicePipe pipe{dev};
  Host host{pipe};
  // Sends the parameter block, which must precede the start, and returns the start's error code so
  // that a test can expect either success or a refusal.
  std::uint32_t Start(std::uint32_t adf = 7) {
    EXPECT_EQ(host.Write(kDtcScanParameters, 1, ToBytes(MakeBlock(adf, 300, 24, 200))), 0u);
    return host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr;
  }
};

// The sensor byte combines bits: 0x01 for an open hatch, 0x02 for paper in tray 0 and 0x10 for
// tray 1. An open hatch over a loaded tray therefore gives 0x03, and both trays give 0x12.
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
    // The inquiry comes before the start and does not use up the injected pick failure, which is
    // tied to the start command.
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
  // The stop clears the sheet from the path, and as it was the only one the tray bit goes with it.
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 0x00);
}

// An injected error replaces the outcome of the next matching command and is then spent. An
// optional count makes it last longer.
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
  // The count of 2 is used up by the two inquiries above, so the third succeeds.
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);
  // A refused write: its data phase never comes, the next block is a command.
  dev.InjectFirmwareError({ZOP_WRITE, kDtcNvram}, 0x109);
  EXPECT_EQ(host.Command(ZOP_WRITE, kDtcNvram, 0x1000, 4)->dwLastErr, 0x109u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);
}

TEST_F(FaultTest, BlockStatusCodesEndTheJob) {
  // The sheet is loaded anew in each round, since the job before it may have used it up.
  for (std::uint32_t code : {kFwDuplexTooLong, kFwDuplexTooShort, kFwEndOfPage, kFwCancelled}) {
    dev.LoadChartSheets(0, 1);
    if (code == kFwCancelled) {
      ASSERT_EQ(Start(), 0u);
      // A cancel acts on a running job, so it comes after the start. The other codes are armed
      // beforehand and wait for the first block status.
      dev.CancelAtDevice();
      // The read command itself is accepted; the code arrives in the block status that follows.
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
  // The sum covers the blocks of the whole job. It comes to 230, the 200 requested lines and 30
  // more at 150 dpi, so the jam block and sheet 2 contribute nothing.
  for (const auto& b : blocks) sheet1 += b.status.byBlockLines;
  EXPECT_EQ(sheet1, 230u) << "sheet 1 complete";
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 12);
  auto jams = host.Read(kDtcNvram, 0x1040, 2);
  // The seeded count at this address is 2, and the jam raises it to 3.
  EXPECT_EQ((*jams)[0], 3);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr, kFwJam);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcEjectMedia)->dwLastErr, 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 0x02);
  // A jam that will not clear refuses the eject.
  dev.InjectJam(1, true);
  // The start succeeds although the jam is armed for sheet 1; it shows in the sensor byte
  // afterwards.
  ASSERT_EQ(Start(), 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 12);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcEjectMedia)->dwLastErr, kFwJam);
}

// Lines of sheet 1's sides among the blocks of a duplex job, up to a block with an error.
struct SideLines {
  std::uint32_t a = 0, b = 0;
  // Set when a counted block carried the back of the next sheet beside this sheet's front.
  bool caseOne = false;
  std::uint32_t error = 0;
};
// Splits each block's lines between the two sides by its line case and adds them up for page 1.
SideLines SheetOneLines(const std::vector<Block>& blocks) {
  SideLines out;
  for (const auto& blk : blocks) {
    const auto& st = blk.status;
    // The scan ends at the first error, and the lines of that block are not counted.
    if (st.dwLastErr) {
      out.error = st.dwLastErr;
      break;
    }
    if (st.byPageCount != 1) continue;
    const std::uint32_t n = st.byBlockLines;
    // Alternating lines are shared evenly, with an odd one going to the side that comes first: 31
    // lines starting with A are 16 of A and 15 of B.
    const std::uint32_t a = st.byBlockLineCase == kAllA   ? n
                            : st.byBlockLineCase == kAllB ? 0
                            : st.byBlockLineCase == kABAB ? (n + 1) / 2
                                                          : n / 2;
    out.a += a;
    if (st.byPageCountCase == 0) out.b += n - a;  // page case 1 carries the next sheet's back
    out.caseOne = out.caseOne || st.byPageCountCase == 1;
  }
  return out;
}

TEST_F(FaultTest, ADuplexJamFollowsTheWholeSheetBeforeItUnlessInjectedEarly) {
  // 150 dpi, 300 lines a side: the skip is 30 lines, so sheet 1's last 30
  // A-lines would travel beside sheet 2's back in page-case-1 blocks.
  struct Case {
    const char* name;
    bool early;
    std::uint32_t sheetOneA;
  } const cases[] = {{"at the pick", false, 330}, {"early", true, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Device& d = rig.d;
    Host& h = rig.h;
    d.LoadChartSheets(0, 3);
    d.InjectJam(2, false, c.early);
    const SideLines got = SheetOneLines(RunJob(h, MakeBlock(31, 150, 8, 300)));
    EXPECT_EQ(got.error, kFwJam);
    // A jam at the pick lets sheet 1 finish, which gives 300 + 30 = 330 front lines. An early jam
    // cuts off those last 30, while the back is complete with 300 either way.
    EXPECT_EQ(got.a, c.sheetOneA);
    EXPECT_EQ(got.b, 300u);
    EXPECT_FALSE(got.caseOne && !c.early) << "no next back once the next sheet jammed";
    EXPECT_EQ(h.Inquiry()->bySensorStatus, 12);
  }
}

// Each case jams sheet 1 of two, tries one way to clear it, and then starts a second job to see
// whether the device is usable again.
TEST_F(FaultTest, AJamClearsByTheHatchAnyJamAndByTheEjectOneThatIsNotStuck) {
  struct Case {
    const char* name;
    bool stuck;
    std::function<void(Device&, Host&)> clear;
    bool cleared;
  } const cases[] = {
      {"eject", false, [](Device&, Host& h) { EXPECT_EQ(h.Command(ZOP_COMMAND, kDtcEjectMedia)->dwLastErr, 0u); },
       true},
      {"eject of a stuck jam", true,
       [](Device&, Host& h) { EXPECT_EQ(h.Command(ZOP_COMMAND, kDtcEjectMedia)->dwLastErr, kFwJam); }, false},
      {"hatch opened and closed", false,
       [](Device& d, Host&) {
         EXPECT_EQ(RunControlCommand(d, "hatch open"), "ok\n");
         EXPECT_EQ(RunControlCommand(d, "hatch closed"), "ok\n");
       },
       true},
      {"hatch opened and closed on a stuck jam", true,
       [](Device& d, Host&) {
         d.SetHatchOpen(true);
         d.SetHatchOpen(false);
       },
       true},
      {"fault clear of a stuck jam", true, [](Device& d, Host&) { EXPECT_EQ(RunControlCommand(d, "fault clear"), "ok\n"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Device& d = rig.d;
    Host& h = rig.h;
    d.LoadChartSheets(0, 2);
    d.InjectJam(1, c.stuck);
    auto jammed = RunJob(h, MakeBlock(23, 150, 8, 200));
    ASSERT_FALSE(jammed.empty());
    ASSERT_EQ(jammed.back().status.dwLastErr, kFwJam);
    c.clear(d, h);
    // After a clear, the second sheet is still in tray 0, hence 0x02; otherwise the jam value 12
    // stays.
    EXPECT_EQ(h.Inquiry()->bySensorStatus, c.cleared ? 0x02 : 12);
    auto next = RunJob(h, MakeBlock(7, 150, 8, 200));
    // A refused start produces no blocks, so an empty result is the expected outcome here.
    if (!c.cleared) {
      EXPECT_TRUE(next.empty()) << "the start is refused while jammed";
      continue;
    }
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().status.dwLastErr, 0u) << "the next sheet scans";
  }
  // A jam armed for a job that has not started goes with fault clear too.
  Rig armed;
  // The jam is armed but no job has met it yet, so the clear has to remove a pending fault, not a
  // present one.
  armed.d.InjectJam(1, true);
  EXPECT_EQ(RunControlCommand(armed.d, "fault clear"), "ok\n");
  auto blocks = RunJob(armed.h, MakeBlock(7, 150, 8, 200));
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.back().status.dwLastErr, 0u);
}

TEST_F(FaultTest, TransportFaultsFailTransfers) {
  dev.InjectShortReply({ZOP_INQUIRY, kDtcDeviceStatus}, 8);
  ASSERT_TRUE(pipe.Out(CommandBlock(ZOP_INQUIRY, 2, 0, 0)));
  // The full 16 bytes are requested and 8 arrive. The next inquiry gets a complete status again.
  EXPECT_EQ(pipe.In(16)->size(), 8u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);

  dev.InjectStall(CommandMatch{ZOP_COMMAND, kDtcStartScan});
  ASSERT_TRUE(pipe.Out(CommandBlock(ZOP_COMMAND, kDtcStartScan, 0, 0)));
  Bytes buf(16);
  std::size_t got;
  // The device is called directly here because the pipe does not tell a stall from other failures.
  // Once triggered, the stall holds in both directions until the faults are cleared.
  EXPECT_EQ(dev.BulkIn(buf.data(), 16, &got), Xfer::kStalled);
  EXPECT_EQ(dev.BulkOut(buf.data(), 16), Xfer::kStalled);
  dev.ClearFaults();
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);

  // A disconnect in the middle of the image data.
  dev.LoadChartSheets(0, 1);
  ASSERT_EQ(Start(), 0u);
  ASSERT_EQ(host.Command(ZOP_READ, kDtcBlockImage8, kDtqImage8, 1)->dwLastErr, 0u);
  // The limit counts bytes sent from now on: the 16 of the block status, then 10000 of image data.
  // It must be armed after the command's own status was read, or that would count as well.
  dev.InjectDisconnect(std::nullopt, 16 + 10000);
  ASSERT_EQ(host.Status16()->byBlockLines, 32);
  // 32 lines of 8064 bytes are requested, and the transfer ends at the disconnect with what had
  // been sent.
  EXPECT_EQ(pipe.In(32 * 8064)->size(), 10000u);
  EXPECT_EQ(dev.BulkIn(buf.data(), 16, &got), Xfer::kDisconnected);
  EXPECT_EQ(dev.BulkOut(buf.data(), 16), Xfer::kDisconnected);
  EXPECT_TRUE(dev.IsDisconnected());
}

}  // namespace
}  // namespace lumora::emu::test
