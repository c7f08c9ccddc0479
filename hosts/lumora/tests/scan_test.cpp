// lumora scan through the imaging driver: both sides of every sheet of the
// feeder as BMP files that other programs open, the test chart where it
// belongs on each page, every data type with its palette, and feeder and
// device faults that end the scan with their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_check.h"
#include "command_run.h"
#include "lumoraemu/document.h"
#include "win/types.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;
using lumoratest::MagickSize;
using lumoratest::Page;
using lumoratest::PillowSize;
using lumoratest::ReadPage;

class Scan : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(m_Dir);  // the system root outlives each test of this process
    fs::create_directories(m_Dir);
    CommandRun install = Lumora("install");
    ASSERT_EQ(install.rc, 0) << install.out;
  }
  void TearDown() override { Lumora("emu detach"); }
  CommandRun Run(const std::string& args) { return Lumora("scan " + args, m_Dir.string()); }

  const fs::path m_Dir = lumora::test::TestRoot() / "scans";
};

TEST_F(Scan, DuplexBatchWritesBothSidesOfEverySheetAsFilesOthersOpen) {
  ASSERT_EQ(Lumora("emu paper 0 2").rc, 0);
  CommandRun scan = Run("--source duplex --batch=page%d.bmp");
  ASSERT_EQ(scan.rc, 0) << scan.out;
  EXPECT_EQ(scan.out.find("no imaging driver"), std::string::npos) << scan.out;
  for (int n = 1; n <= 4; ++n) {
    const fs::path f = m_Dir / ("page" + std::to_string(n) + ".bmp");
    const Page page = ReadPage(f, 1700, 24);  // 8.5 inches at 200 dpi
    EXPECT_EQ(page.height, 2200u);            // a letter page, the default size
    EXPECT_EQ(MagickSize(f), "1700 2200") << f;
    EXPECT_EQ(PillowSize(f), "1700 2200") << f;
  }
  EXPECT_FALSE(fs::exists(m_Dir / "page5.bmp"));
}

// The chart at 300 dpi on every page: the colour patches where the chart puts
// them, within one pixel, and the grey ramp rising through the tone curves in
// force, within 4 of 255. Every page carries the item's gamma of 2.2. The
// first page goes through the print exposure's preset, white at 80% of full
// scale; the automatic exposure that page computes (the chart holds full
// white and black) is what the pages after it carry, which leaves the ramp
// as it is.
TEST_F(Scan, ChartGeometryAndGreyRampOnEveryPage) {
  namespace chart = lumora::emu::chart;
  ASSERT_EQ(Lumora("emu paper 0 2").rc, 0);
  CommandRun scan = Run("--source duplex --resolution 300 --batch=chart%d.bmp");
  ASSERT_EQ(scan.rc, 0) << scan.out;
  auto px = [](int mils) { return static_cast<DWORD>(mils * 300 / 1000); };
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const Page page = ReadPage(m_Dir / ("chart" + std::to_string(n) + ".bmp"), 2550, 24);
    ASSERT_EQ(page.height, 3300u);
    // Red against white along a row through the patches, and down a column.
    auto redness = [&](DWORD x, DWORD y) { return page.At(x, y, 2) - page.At(x, y, 1); };
    const DWORD yPatch = px((chart::kPatchTop + chart::kPatchBottom) / 2);
    DWORD left = 0, top = 0;
    for (DWORD x = 1; x < page.width && !left; ++x)
      if (redness(x - 1, yPatch) < 128 && redness(x, yPatch) >= 128) left = x;
    const DWORD xPatch = px(chart::kPatchLeft + chart::kPatchWidth / 2);
    for (DWORD y = 1; y < page.height && !top; ++y)
      if (redness(xPatch, y - 1) < 128 && redness(xPatch, y) >= 128) top = y;
    EXPECT_NEAR(left, px(chart::kPatchLeft), 1);
    EXPECT_NEAR(top, px(chart::kPatchTop), 1);
    // The ramp's steps, sampled in their middles.
    const DWORD yRamp = px((chart::kRampTop + chart::kRampBottom) / 2);
    int previous = -1;
    for (int k = 0; k < chart::kRampSteps; ++k) {
      const int x0 = chart::kRampLeft + (chart::kRampRight - chart::kRampLeft) * k / chart::kRampSteps;
      const int x1 = chart::kRampLeft + (chart::kRampRight - chart::kRampLeft) * (k + 1) / chart::kRampSteps;
      const int v = page.At(px((x0 + x1) / 2), yRamp, 1);
      const double linear = static_cast<double>(k) / (chart::kRampSteps - 1);
      const double exposed = n == 1 ? std::min(1.0, linear * 65535 / 52428) : linear;
      const int expected = static_cast<int>(std::lround(255 * std::pow(exposed, 1 / 2.2)));
      EXPECT_GE(v, previous) << "step " << k;
      if (previous < 255) {
        EXPECT_GT(v, previous) << "step " << k;
      }
      EXPECT_NEAR(v, expected, 4) << "step " << k;
      previous = v;
    }
  }
}

TEST_F(Scan, GreyAndLineArtPagesCarryTheirPalette) {
  struct {
    const char* args;
    const char* file;
    DWORD width;
    WORD bits;
  } const kCases[] = {
      {"--mode gray --resolution 150 -o grey.bmp", "grey.bmp", 1275, 8},
      {"--mode lineart --resolution 150 -o bw.bmp", "bw.bmp", 1275, 1},
      {"--mode gray --resolution 75 --transfer file -o file.bmp", "file.bmp", 637, 8},
  };
  for (const auto& c : kCases) {
    CommandRun scan = Run(c.args);
    ASSERT_EQ(scan.rc, 0) << c.args << "\n" << scan.out;
    ReadPage(m_Dir / c.file, c.width, c.bits);
    EXPECT_NE(MagickSize(m_Dir / c.file).find(std::to_string(c.width) + " "), std::string::npos) << c.args;
  }
}

TEST_F(Scan, FileTransfersTakeOneSideEach) {
  ASSERT_EQ(Lumora("emu paper 0 1").rc, 0);
  CommandRun scan = Run("--source duplex --transfer file --mode gray --resolution 75 --batch=side%d.bmp");
  ASSERT_EQ(scan.rc, 0) << scan.out;
  for (const char* name : {"side1.bmp", "side2.bmp"}) {
    const Page page = ReadPage(m_Dir / name, 637, 8);
    EXPECT_FALSE(page.topDown) << name;
    EXPECT_EQ(PillowSize(m_Dir / name), "637 " + std::to_string(page.height)) << name;
  }
  EXPECT_FALSE(fs::exists(m_Dir / "side3.bmp"));
}

TEST_F(Scan, FeederAndDeviceFaultsEndTheScanWithTheirCause) {
  struct {
    const char* setup;
    const char* message;
  } const kCases[] = {
      {"paper none", "the feeder is empty"},
      {"hatch open", "automatic document feeder is open"},
      {"fault jam 1", "automatic document feeder is jammed"},
      {"detach", "the scanner does not answer"},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(Lumora("install").rc, 0);  // attaches the scanner again after a detach
    ASSERT_EQ(Lumora("emu paper 0 2").rc, 0);
    ASSERT_EQ(Lumora(std::string("emu ") + c.setup).rc, 0) << c.setup;
    // A detach answers before the scanner has gone: wait until it no longer answers.
    if (std::string(c.setup) == "detach")
      for (int i = 0; i < 1000 && Lumora("emu state").rc == 0; ++i) {
      }
    CommandRun scan = Run("--source duplex --batch=page%d.bmp");
    EXPECT_EQ(scan.rc, 1) << c.setup;
    EXPECT_NE(scan.out.find(c.message), std::string::npos) << c.setup << ": " << scan.out;
    EXPECT_FALSE(fs::exists(m_Dir / "page1.bmp")) << c.setup;
    Lumora("emu hatch closed");
  }
}

}  // namespace
