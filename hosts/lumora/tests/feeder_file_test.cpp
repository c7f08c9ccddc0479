// lumora scan with file transfers from the duplex feeder: one file per side,
// every side of every sheet whole and in order, each file one that other
// programs open at the size its header gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bmp_check.h"
#include "command_run.h"
#include "lumoraemu/document.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;

// A 24-bit page as written, its headers checked against the file and what
// other programs open; the chart's identity mark read at 200 dpi (sheet x 2
// + side).
int CheckedMark(const fs::path& path) {
  SCOPED_TRACE(path.string());
  const lumoratest::Page page = lumoratest::ReadPage(path, 1700, 24);  // the callback page's width, 8.5 inches
  // The rows the scanner delivered: the letter item's 2200 less the few its
  // page margins cost at this resolution.
  EXPECT_LE(page.height, 2200u);
  EXPECT_GE(page.height, 2190u);
  const std::string size = std::to_string(page.width) + " " + std::to_string(page.height);
  EXPECT_EQ(lumoratest::MagickSize(path), size);
  EXPECT_EQ(lumoratest::PillowSize(path), size);
  if (page.f.size() != page.offset + static_cast<std::size_t>(page.stride) * page.height) return -1;
  namespace chart = lumora::emu::chart;
  auto grey = [&](DWORD x, DWORD y) { return (page.At(x, y, 0) + page.At(x, y, 1) + page.At(x, y, 2)) / 3; };
  int mark = 0;
  for (int b = 0; b < 8; ++b) {
    const DWORD x = (chart::kIdLeft + b * chart::kIdPitch + chart::kIdSize / 2) * 200 / 1000;
    const DWORD y = (chart::kIdTop + chart::kIdSize / 2) * 200 / 1000;
    if (grey(x, y) < 100) mark |= 1 << b;
  }
  // Not shifted: the chart's black corner mark begins on the first row.
  EXPECT_LT(grey(10, 0), 100);
  return mark;
}

TEST(FeederFileTransfer, DuplexFilesHoldEverySideOfEverySheetInOrder) {
  const fs::path dir = lumora::test::TestRoot() / "files";
  fs::create_directories(dir);
  ASSERT_EQ(Lumora("install").rc, 0);
  ASSERT_EQ(Lumora("emu paper 0 3").rc, 0);
  const CommandRun scan = Lumora("scan --source duplex --transfer file --batch=f%d.bmp", dir.string());
  EXPECT_EQ(scan.rc, 0) << scan.out;
  EXPECT_NE(scan.out.find("f1.bmp\nf2.bmp\nf3.bmp\nf4.bmp\nf5.bmp\nf6.bmp\n"), std::string::npos) << scan.out;
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(CheckedMark(dir / ("f" + std::to_string(n) + ".bmp")), n + 1) << n;
  EXPECT_FALSE(fs::exists(dir / "f7.bmp"));
  EXPECT_NE(Lumora("emu state").out.find("tray 0: 0 sheets"), std::string::npos);
  Lumora("emu detach");
}

}  // namespace
