// Scans through the dispatcher against the emulated scanner: whole pages
// compared byte for byte with what the sheets show.
#include <algorithm>
#include <cstring>

#include "emu_fixture.h"

namespace zemtest {
namespace {

constexpr BYTE R = zsc::ZOP_READ, W = zsc::ZOP_WRITE, C = zsc::ZOP_COMMAND;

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
  static Bytes Expected(int seed, bool grey, DWORD pixelBits, DWORD pixels, DWORD lines, DWORD pageRows) {
    Bytes out;
    for (DWORD r = 0; r < lines; ++r)
      for (DWORD c = 0; c < pixels; ++c) {
        const int channels = pixelBits == 24 || pixelBits == 48 ? 3 : 1;
        for (int k = 0; k < channels; ++k) {
          const BYTE v = r >= pageRows ? 255 : PatternPage::Value(seed, grey, static_cast<int>(r), static_cast<int>(c), k);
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
  Load(2, false);
  Connect();
  ScanParameterWIA block = HostBlock(23, 200, 200, 24, 1700, 2200);
  ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  for (int sheet = 1; sheet <= 2; ++sheet) {
    ForgetCommands();
    ASSERT_TRUE(Flow(C, ZSCC_START_SCAN));
    PageRead page = ReadPage(2, block.WidthBytes);
    EXPECT_TRUE(page.image == Expected(sheet, false, 24, 1700, DeliveredLines(), 2200)) << sheet;
    ASSERT_TRUE(Flow(C, ZSCC_STOP_SCAN));
    EXPECT_EQ(SentCommand("OP 0x14 DTC 6 DTQ 0x0 length 0"), sheet == 2);
  }
}

}  // namespace
}  // namespace zemtest
