// lumora scan without an imaging driver: the pages come straight through the
// scanner library as BMP files; feeder and device faults end it with a clear
// message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "command_run.h"
#include "win/types.h"

namespace {

namespace fs = std::filesystem;
using lumoratest::CommandRun;
using lumoratest::Lumora;

class DirectScan : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(m_Dir);  // the system root outlives each test of this process
    fs::create_directories(m_Dir);
    CommandRun install = Lumora("install");
    ASSERT_EQ(install.rc, 0) << install.out;
  }
  void TearDown() override { Lumora("emu detach"); }
  CommandRun Scan(const std::string& args) { return Lumora("scan " + args, m_Dir.string()); }

  const fs::path m_Dir = lumora::test::TestRoot() / "scans";
};

DWORD U32(const std::vector<char>& f, std::size_t at) {
  return static_cast<BYTE>(f[at]) | static_cast<BYTE>(f[at + 1]) << 8 | static_cast<BYTE>(f[at + 2]) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(f[at + 3])) << 24;
}

// Checks a written page: its headers agree with each other and with the file.
void ExpectBmp(const fs::path& path, DWORD width, WORD bits) {
  SCOPED_TRACE(path.string());
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> f{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(f.size(), 54u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(U32(f, 2), f.size());
  const DWORD colours = bits == 24 ? 0 : 1u << bits;
  EXPECT_EQ(U32(f, 10), 54 + 4 * colours);
  EXPECT_EQ(U32(f, 14), 40u);
  EXPECT_EQ(U32(f, 18), width);
  const DWORD height = U32(f, 22);
  EXPECT_GT(height, 0u);  // bottom-up
  EXPECT_LT(height, 0x80000000u);
  EXPECT_EQ(static_cast<BYTE>(f[28]), bits);
  EXPECT_EQ(U32(f, 30), 0u);
  const DWORD stride = (width * bits + 31) / 32 * 4;
  EXPECT_EQ(U32(f, 34), stride * height);
  EXPECT_EQ(f.size(), 54 + 4 * colours + static_cast<std::size_t>(stride) * height);
  if (colours) {  // black to white
    EXPECT_EQ(U32(f, 54), 0u);
    EXPECT_EQ(U32(f, 54 + 4 * (colours - 1)), 0x00FFFFFFu);
  }
}

TEST_F(DirectScan, DuplexBatchWritesBothSidesOfTheSheet) {
  ASSERT_EQ(Lumora("emu paper 0 1").rc, 0);
  CommandRun scan = Scan("--source duplex --batch=page%d.bmp");
  ASSERT_EQ(scan.rc, 0) << scan.out;
  EXPECT_NE(scan.out.find("no imaging driver is installed: 2 pages came straight through the scanner library"),
            std::string::npos)
      << scan.out;
  ExpectBmp(m_Dir / "page1.bmp", 1700, 24);  // 8.5 inches at 200 dpi
  ExpectBmp(m_Dir / "page2.bmp", 1700, 24);
  EXPECT_FALSE(fs::exists(m_Dir / "page3.bmp"));
}

TEST_F(DirectScan, GreyAndLineArtPagesCarryTheirPalette) {
  struct {
    const char* args;
    const char* file;
    DWORD width;
    WORD bits;
  } const kCases[] = {
      {"--mode gray --resolution 100 -o grey.bmp", "grey.bmp", 850, 8},
      {"--mode lineart --resolution 150 -o bw.bmp", "bw.bmp", 1275, 1},
  };
  for (const auto& c : kCases) {
    CommandRun scan = Scan(c.args);
    ASSERT_EQ(scan.rc, 0) << c.args << "\n" << scan.out;
    ExpectBmp(m_Dir / c.file, c.width, c.bits);
  }
}

TEST_F(DirectScan, FeederAndDeviceFaultsEndTheScanWithTheirCause) {
  struct {
    const char* setup;
    const char* message;
  } const kCases[] = {
      {"paper none", "the feeder is empty"},
      {"hatch open", "the feeder hatch is open"},
      {"detach", "the scanner does not answer"},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(Lumora("install").rc, 0);  // attaches the scanner again after a detach
    ASSERT_EQ(Lumora(std::string("emu ") + c.setup).rc, 0) << c.setup;
    // A detach answers before the scanner has gone: wait until it no longer answers.
    if (std::string(c.setup) == "detach")
      for (int i = 0; i < 1000 && Lumora("emu state").rc == 0; ++i) {
      }
    CommandRun scan = Scan("--source duplex --batch=page%d.bmp");
    EXPECT_EQ(scan.rc, 1) << c.setup;
    EXPECT_NE(scan.out.find(c.message), std::string::npos) << c.setup << ": " << scan.out;
    EXPECT_FALSE(fs::exists(m_Dir / "page1.bmp")) << c.setup;
    Lumora("emu hatch closed");
  }
}

}  // namespace
