// lumora scan with file transfers from the duplex feeder: one file per side,
// every side of every sheet whole and in order, each file one that other
// programs open at the size its header gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_run.h"
#include "lumoraemu/document.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;

unsigned U32(const std::vector<unsigned char>& f, std::size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<unsigned>(f[at + 3]) << 24;
}

std::string Output(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// A 24-bit bottom-up page as written, its headers checked against the file;
// the chart's identity mark read at 200 dpi (sheet x 2 + side).
int CheckedMark(const fs::path& path) {
  SCOPED_TRACE(path.string());
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> f{std::istreambuf_iterator<char>(in), {}};
  EXPECT_GE(f.size(), 54u);
  if (f.size() < 54) return -1;
  const unsigned width = U32(f, 18), height = U32(f, 22), stride = (width * 24 + 31) / 32 * 4;
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(U32(f, 2), f.size());
  EXPECT_EQ(U32(f, 10), 54u);
  EXPECT_EQ(width, 1700u);  // the callback page's width, 8.5 inches
  EXPECT_EQ(f[28], 24);
  EXPECT_EQ(U32(f, 34), stride * height);
  EXPECT_EQ(f.size(), 54 + static_cast<std::size_t>(stride) * height);
  // The rows the scanner delivered: the item's 2800 less the few its page
  // margins cost at this resolution.
  EXPECT_LE(height, 2800u);
  EXPECT_GE(height, 2790u);
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  EXPECT_EQ(Output("identify -format '%w %h' '" + path.string() + "'"), size);
  EXPECT_EQ(Output("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                   "print(*im.size, end='')\" '" + path.string() + "'"),
            size);
  if (f.size() != 54 + static_cast<std::size_t>(stride) * height) return -1;
  namespace chart = lumora::emu::chart;
  auto grey = [&](unsigned x, unsigned y) {  // y from the top
    const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x;
    return (f[at] + f[at + 1] + f[at + 2]) / 3;
  };
  int mark = 0;
  for (int b = 0; b < 8; ++b) {
    const unsigned x = (chart::kIdLeft + b * chart::kIdPitch + chart::kIdSize / 2) * 200 / 1000;
    const unsigned y = (chart::kIdTop + chart::kIdSize / 2) * 200 / 1000;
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
