// The block image stream: line cases, skip and total lines, page case 1,
// bit 7 of the last sheet, geometry and tone of the rendered lines, and the
// abort drain.
#include <gtest/gtest.h>

#include <string>

#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

using namespace zsc;

// Consecutive blocks with the same shape, written "count x pageCase/lineCase/lines sensor sheet".
std::string Runs(const std::vector<Block>& blocks) {
  std::string out;
  std::size_t i = 0;
  while (i < blocks.size()) {
    const auto& s = blocks[i].status;
    std::size_t j = i;
    while (j < blocks.size() && blocks[j].status.byPageCountCase == s.byPageCountCase &&
           blocks[j].status.byBlockLineCase == s.byBlockLineCase && blocks[j].status.byBlockLines == s.byBlockLines &&
           blocks[j].status.bySensorStatus == s.bySensorStatus && blocks[j].status.byPageCount == s.byPageCount)
      ++j;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%zux%u/%u/%u %02X #%u; ", j - i, s.byPageCountCase, s.byBlockLineCase,
                  s.byBlockLines, s.bySensorStatus, s.byPageCount);
    out += buf;
    i = j;
  }
  return out;
}

TEST(BlockStream, DuplexTwoSheetsFollowTheHostsCounting) {
  Device dev(Instant());
  dev.LoadChartSheets(0, 2);
  DevicePipe pipe(dev);
  Host host(pipe);
  auto blocks = RunJob(host, MakeBlock(31, 300, 24, 3320));
  EXPECT_EQ(Runs(blocks),
            "207x0/1/32 02 #1; 1x0/1/16 02 #1; "     // sheet 1, A and B to 3320
            "3x1/1/32 02 #1; 1x1/1/24 02 #1; "       // its last 60 A with sheet 2's first 60 B
            "203x0/1/32 82 #2; 1x0/1/24 82 #2; "     // sheet 2, the last: bit 7
            "3x0/0/32 82 #2; 1x0/0/24 82 #2; ");     // its remaining 120 A-lines
  for (const auto& b : blocks) {
    EXPECT_EQ(b.status.wSideA_SkipLines, 60);
    EXPECT_EQ(b.status.dwSideB_TotalLines, 3320u);
    EXPECT_EQ(b.lines.size(), b.status.byBlockLines * 8064u);
  }
  EXPECT_FALSE(pipe.In(16)) << "nothing after the job's last line until the stop";
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcStopScan)->dwLastErr, 0u);
  EXPECT_EQ(host.Inquiry()->bySensorStatus, 0) << "tray empty";
}

// The stream's figures count what the host read of the job, its reply to the
// image read included, and start afresh with the next job.
TEST(BlockStream, StreamStatsCountOneJobsBytes) {
  Device dev(Instant());
  dev.LoadChartSheets(0, 3);
  DevicePipe pipe(dev);
  Host host(pipe);
  for (int job = 0; job < 2; ++job) {
    auto blocks = RunJob(host, MakeBlock(15, 300, 24, 200));
    ASSERT_FALSE(blocks.empty());
    std::uint64_t expected = sizeof(ZSC_ImgStatus);  // the image read's own reply
    for (const auto& b : blocks) expected += sizeof(ZSC_ImgStatus) + b.lines.size();
    const StreamStats st = dev.LastStream();
    EXPECT_EQ(st.bytes, expected) << "job " << job;
    EXPECT_GT(st.firstUs, 0u);
    EXPECT_LE(st.firstUs, st.lastUs);
    EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcStopScan)->dwLastErr, 0u);
    EXPECT_EQ(dev.LastStream().bytes, expected) << "the stop's reply is not the stream's";
  }
}

// Per sheet: exactly s + T A-lines and T B-lines, the side-A end at a block's end.
struct StreamCase {
  std::uint32_t adf, dpi, bits, lines, sheets;
  int skipMils, blockLines;
};

TEST(BlockStream, EverySheetCarriesExactCounts) {
  const StreamCase cases[] = {
      {23, 150, 8, 500, 3, 200, 32},  {31, 300, 24, 151, 3, 200, 32}, {31, 300, 24, 150, 2, 200, 32},
      {31, 200, 24, 999, 3, 200, 20}, {31, 600, 48, 40, 2, 200, 32},  {31, 300, 8, 700, 2, 0, 32},
      {15, 300, 1, 333, 1, 200, 32},  {7, 1200, 16, 77, 1, 50, 7},    {143, 300, 24, 400, 1, 200, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ADF " + std::to_string(c.adf) + " dpi " + std::to_string(c.dpi) + " T " + std::to_string(c.lines));
    Settings s = Instant();
    s.sideASkipMils = c.skipMils;
    s.blockLines = c.blockLines;
    Device dev(s);
    dev.LoadChartSheets(c.adf & 0x80 ? 1 : 0, static_cast<int>(c.sheets));
    DevicePipe pipe(dev);
    Host host(pipe);
    auto blocks = RunJob(host, MakeBlock(c.adf, c.dpi, c.bits, c.lines));
    ASSERT_FALSE(blocks.empty());
    const std::uint32_t skip = blocks[0].status.wSideA_SkipLines, total = c.lines;
    const bool duplex = AdfDuplex(c.adf), multi = AdfMultiPage(c.adf);
    std::vector<std::uint32_t> a(c.sheets + 2), b(c.sheets + 2);
    for (const auto& blk : blocks) {
      const auto& st = blk.status;
      ASSERT_EQ(st.dwLastErr, 0u);
      ASSERT_GT(st.byBlockLines, 0);
      ASSERT_LE(st.byBlockLines, c.blockLines);
      EXPECT_EQ(st.wSideA_SkipLines, skip);
      EXPECT_EQ(st.dwSideB_TotalLines, total);
      const std::uint32_t sheet = st.byPageCount;
      const bool last = sheet == (multi ? c.sheets : 1);
      if (st.byPageCountCase == 1) {
        EXPECT_GT(total, 150u);
        EXPECT_EQ(st.bySensorStatus & 0x80, 0);
      } else {
        EXPECT_EQ(st.bySensorStatus & 0x80, last ? 0x80 : 0) << "sheet " << sheet;
      }
      for (int i = 0; i < st.byBlockLines; ++i) {
        bool sideA = st.byBlockLineCase == 0 || (st.byBlockLineCase == 1 && i % 2 == 0) ||
                     (st.byBlockLineCase == 2 && i % 2 == 1);
        if (sideA)
          ++a[sheet];
        else
          ++b[sheet + st.byPageCountCase];
      }
      if (st.byPageCountCase == 0) {
        EXPECT_LE(a[sheet], skip + total);
      }
    }
    const std::uint32_t expectSheets = multi ? c.sheets : 1;
    for (std::uint32_t k = 1; k <= expectSheets; ++k) {
      EXPECT_EQ(a[k], skip + total) << "sheet " << k;
      EXPECT_EQ(b[k], duplex ? total : 0) << "sheet " << k;
    }
    EXPECT_EQ(a[expectSheets + 1], 0u);
  }
}

// Side B of a duplex page: lines with window row r start at B-line startB + 1 + r.
struct Frame {
  std::vector<Bytes> a, b;
};
Frame Sides(const std::vector<Block>& blocks, std::uint32_t lineBytes) {
  Frame f;
  for (const auto& blk : blocks) {
    for (int i = 0; i < blk.status.byBlockLines; ++i) {
      Bytes line(blk.lines.begin() + i * lineBytes, blk.lines.begin() + (i + 1) * lineBytes);
      const int lc = blk.status.byBlockLineCase;
      bool sideA = lc == 0 || (lc == 1 && i % 2 == 0) || (lc == 2 && i % 2 == 1);
      (sideA ? f.a : f.b).push_back(std::move(line));
    }
  }
  return f;
}

TEST(BlockStream, SideAIsMirroredWithTheWindowAtTheFarEnd) {
  Device dev(Instant());
  DevicePipe pipe(dev);
  Host host(pipe);
  auto f = Sides(RunJob(host, MakeBlock(15, 300, 24, 3320)), 8064);
  ASSERT_EQ(f.b.size(), 3320u);
  ASSERT_EQ(f.a.size(), 3380u);
  // The chart's corner square covers page columns and rows 0 to 74 at 300 dpi.
  auto dark = [](const Bytes& line, int px) { return line[px * 3] < 128; };
  const Bytes& b0 = f.b[20];   // B-line 21: window row 0 (startB 20)
  const Bytes& a0 = f.a[71];   // A-line 72: window row 0 (startA 20 - 9 + 60)
  EXPECT_FALSE(dark(b0, 94));
  EXPECT_TRUE(dark(b0, 95));   // TOPx 95 + column 0
  EXPECT_TRUE(dark(b0, 169));
  EXPECT_FALSE(dark(b0, 170));
  EXPECT_FALSE(dark(f.b[19], 100)) << "margin line";
  EXPECT_TRUE(dark(a0, 2637));  // W - 1 - BTMx: column 0, mirrored
  EXPECT_TRUE(dark(a0, 2563));
  EXPECT_FALSE(dark(a0, 2562));
  EXPECT_FALSE(dark(a0, 2638));
  EXPECT_FALSE(dark(f.a[70], 2600));
  EXPECT_TRUE(dark(f.a[71 + 74], 2600));
  EXPECT_FALSE(dark(f.a[71 + 75], 2600));
  // Front and back show different identity marks (sheet 1: front 2, back 3): bit 0's square.
  const int idRow = chart::kIdTop * 300 / 1000 + 10, idCol = (chart::kIdLeft + 50) * 300 / 1000;
  EXPECT_TRUE(dark(f.b[20 + idRow], 95 + idCol));
  EXPECT_FALSE(dark(f.a[71 + idRow], 2637 - idCol));
}

struct FormatCase {
  std::uint32_t bits;
  Bytes white, black;  // the first pixel's bytes (1-bit: the first byte)
};

TEST(BlockStream, PixelFormatsPackAsTheHostReadsThem) {
  const FormatCase cases[] = {
      {1, {0xFF}, {0x00}},
      {8, {255}, {0}},
      {16, {0xFF, 0xFF}, {0, 0}},
      {24, {255, 255, 255}, {0, 0, 0}},
      {48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Device dev(Instant());
    DevicePipe pipe(dev);
    Host host(pipe);
    const auto block = MakeBlock(15, 300, c.bits, 200);
    auto f = Sides(RunJob(host, block), block.WidthBytes);
    ASSERT_EQ(f.b.size(), 200u) << c.bits;
    const std::size_t n = c.white.size();
    const std::size_t bpp = c.bits == 1 ? 0 : c.bits / 8;
    const std::size_t topx = c.bits == 1 ? 88 : 95;  // rounded down to whole bytes for 1-bit lines
    auto at = [&](const Bytes& line, std::size_t px) {
      std::size_t off = bpp ? px * bpp : px / 8;
      return Bytes(line.begin() + off, line.begin() + off + n);
    };
    EXPECT_EQ(at(f.b[20], 0), c.white) << c.bits << " backing";
    EXPECT_EQ(at(f.b[20], topx + 8), c.black) << c.bits << " corner";
    EXPECT_EQ(at(f.b[20], topx + 200), c.white) << c.bits << " paper";
  }
}

TEST(BlockStream, GammaAndMatrixApplyAsTheFirmwareWould) {
  Device dev(Instant());
  DevicePipe pipe(dev);
  Host host(pipe);
  Bytes invert(768);
  for (int i = 0; i < 768; ++i) invert[i] = static_cast<std::uint8_t>(255 - i % 256);
  ASSERT_EQ(host.Write(kDtcGammaTable, kDtqGamma8x8, invert), 0u);
  ZSC_RGBMatrix swap{};
  swap.lCoef[2] = swap.lCoef[4] = swap.lCoef[6] = 1024;  // R <- B, B <- R
  swap.lShift = 10;
  Bytes mb(52);
  std::memcpy(mb.data(), &swap, 52);
  ASSERT_EQ(host.Write(kDtcRgbMatrix, 1, mb), 0u);
  auto f = Sides(RunJob(host, MakeBlock(15, 300, 24, 1000)), 8064);
  // The red patch (page x 500..1400, y 2000..3000 mils) after swap and inversion.
  const Bytes& line = f.b[20 + 2500 * 300 / 1000];
  const std::size_t px = 95 + 900 * 300 / 1000;
  EXPECT_EQ(Bytes(line.begin() + px * 3, line.begin() + px * 3 + 3), Bytes({255, 255, 0}));
  // 16-bit scans get no gamma table: white stays white.
  dev.LoadChartSheets(0, 1);
  auto g = Sides(RunJob(host, MakeBlock(15, 300, 16, 100)), 2688 * 2);
  EXPECT_EQ(g.b[20][(95 + 300) * 2], 0xFF);
}

TEST(BlockStream, CommandsBetweenBlocksKeepThePlaceInTheStream) {
  Device dev(Instant());
  DevicePipe pipe(dev);
  Host host(pipe);
  auto blk = MakeBlock(7, 300, 24, 100);
  auto blocks = RunJob(host, blk, 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);
  EXPECT_TRUE(host.Read(kDtcNvram, 0x1108, 8));
  auto next = ReadBlock(host, blk.WidthBytes);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status.byBlockLines, 32);
  EXPECT_EQ(next->status.dwSideB_TotalLines, 100u);
}

TEST(BlockStream, ARefusedImageReadIsFollowedByOneBlockStatus) {
  Device dev(Instant());
  DevicePipe pipe(dev);
  Host host(pipe);
  ASSERT_EQ(host.Write(kDtcScanParameters, 1, ToBytes(MakeBlock(7, 300, 24, 100))), 0u);
  ASSERT_EQ(host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr, 0u);
  EXPECT_EQ(host.Command(ZOP_READ, kDtcBlockImage16, kDtqImage16, 1000)->dwLastErr, kFwRefused);
  EXPECT_EQ(host.Status16()->dwLastErr, kFwRefused);
  EXPECT_FALSE(pipe.In(16));
  // The announcement never has to match what is sent.
  ASSERT_EQ(host.Command(ZOP_READ, kDtcBlockImage8, kDtqImage8, 1)->dwLastErr, 0u);
  EXPECT_EQ(host.Status16()->byBlockLines, 32);
}

TEST(BlockStream, AParameterBlockTheDeviceCannotScanFailsTheNextStart) {
  Device dev(Instant());
  DevicePipe pipe(dev);
  Host host(pipe);
  auto bad = MakeBlock(7, 300, 24, 100);
  bad.WidthBytes += 3;
  ASSERT_EQ(host.Write(kDtcScanParameters, 1, ToBytes(bad)), 0u);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr, kFwRefused);
  auto odd = MakeBlock(7, 300, 24, 100);
  odd.MaxBufferSize = 7650;  // the window's bytes, not the device line: accepted
  ASSERT_EQ(host.Write(kDtcScanParameters, 1, ToBytes(odd)), 0u);
  EXPECT_EQ(host.Command(ZOP_COMMAND, kDtcStartScan)->dwLastErr, 0u);
}

struct DrainStep {
  std::uint32_t err;
  std::uint8_t lines;
};

std::vector<DrainStep> Drain(Host& host, std::uint32_t lineBytes) {
  std::vector<DrainStep> steps;
  auto st = host.Command(ZOP_COMMAND, kDtcAbortScan);
  EXPECT_TRUE(st);
  if (!st) return steps;
  steps.push_back({st->dwLastErr, st->byBlockLines});
  EXPECT_EQ(st->byBlockLineCase, 0);
  if (st->byBlockLines == st->byBlockLineCase) return steps;
  while (steps.back().err != kFwAbortComplete && steps.size() < 100) {
    if (steps.back().lines) {
      auto lines = host.pipe().In(steps.back().lines * lineBytes);
      EXPECT_EQ(lines->size(), steps.back().lines * lineBytes);
    }
    auto next = host.Status16();
    if (!next) break;
    EXPECT_EQ(next->byBlockLineCase, 0);
    steps.push_back({next->dwLastErr, next->byBlockLines});
  }
  return steps;
}

TEST(BlockStream, AbortDrainsTheLinesInFlight) {
  Device dev(Instant());
  dev.LoadChartSheets(0, 3);
  DevicePipe pipe(dev);
  Host host(pipe);
  auto blk = MakeBlock(7, 300, 24, 500);
  // The status of the first block was read, its 32 lines were not: 32 + 64 scan-ahead in flight.
  ASSERT_EQ(RunJob(host, blk, 0).size(), 0u);
  ASSERT_EQ(host.Status16()->byBlockLines, 32);
  auto steps = Drain(host, blk.WidthBytes);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].err, 0u);
  EXPECT_EQ(steps[0].lines + steps[1].lines + steps[2].lines, 96);
  EXPECT_EQ(steps[3].err, kFwAbortComplete);
  EXPECT_EQ(steps[3].lines, 0);
  EXPECT_FALSE(pipe.In(16));
  EXPECT_FALSE(dev.State().jobOpen);
  // Near the end of a job the scan-ahead is capped by the lines left.
  auto small = MakeBlock(7, 300, 24, 30);  // s + T = 90 lines
  auto blocks = RunJob(host, small, 2);
  ASSERT_EQ(blocks.size(), 2u);
  steps = Drain(host, small.WidthBytes);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].lines, 26);
  EXPECT_EQ(steps[1].err, kFwAbortComplete);
  // Nothing in flight: no drain at all.
  steps = Drain(host, small.WidthBytes);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].err, 0u);
  EXPECT_EQ(steps[0].lines, 0);
}

}  // namespace
}  // namespace lumora::emu::test
