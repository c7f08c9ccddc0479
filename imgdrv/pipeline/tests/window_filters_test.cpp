// The scanner-side window filters: the worked values of the smoother, the
// bisel smoother, the soften filter, the de-streak and descreen filters, and
// when each passes lines through.
#include <gtest/gtest.h>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/bisel_smooth5.h"
#include "pipeline/stages/de_echo.h"
#include "pipeline/stages/descreen.h"
#include "pipeline/stages/response_table.h"
#include "pipeline/stages/smooth5.h"
#include "pipeline/stages/soften_center.h"
#include "scan_test_support.h"
#include "win/files.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/profile.h"

namespace {

// A 5 x 5 image of `around` with `centre` at (2, 2).
Lines Spot(WORD centre, WORD around, int nChannels = 1) {
  Lines lines = Flat(5, 5, around, nChannels);
  for (int c = 0; c < nChannels; ++c) lines[2][2 * nChannels + c] = centre;
  return lines;
}

struct SmoothCase {
  int channels;
  WORD centre, around, expected;
};

TEST(Smooth5, MovesTheCentreByTheBoundedMeanDifference) {
  // Grey: the full mean difference, at most 4 x 65535 / 4095 = 64. Colour:
  // 3/32 of the eight-fold difference (1600 -> 48, 160 -> 15).
  const SmoothCase cases[] = {{1, 1000, 1200, 1064}, {1, 1000, 1010, 1010}, {1, 1200, 1000, 1136},
                              {3, 1000, 1200, 1048}, {3, 1000, 1020, 1015}, {3, 65535, 0, 65535 - 48}};
  for (const SmoothCase& c : cases) {
    BlackboardRoot root;
    Tsmooth5 smooth(root.Slot());
    const Lines out = RunOver(root.Slot(), smooth, c.channels == 1 ? kFormatGrey16 : kFormatRgb16, 5, Spot(c.centre, c.around, c.channels));
    ASSERT_EQ(out.size(), 5u);
    for (int k = 0; k < c.channels; ++k) EXPECT_EQ(out[2][2 * c.channels + k], c.expected) << c.centre << " in " << c.around;
    EXPECT_EQ(out[2][0], c.around);  // the two end pixels stay
  }
}

TEST(Smooth5, StrengthsPastTheBoundReachTheMaximumStep) {
  // The bound of 4096 is reached from strength 32 on; the strength's scaling
  // once overflowed 32 bits from 4097 on and switched colour smoothing off.
  for (const LONGLONG strength : {32, 4096, 4097, 8191, 8193, 32767}) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    keys.Give(kSmoothParam1, strength);
    Tsmooth5 smooth(root.Slot());
    const Lines out = RunOver(root.Slot(), smooth, kFormatRgb16, 5, Spot(65535, 0, 3));
    ASSERT_EQ(out.size(), 5u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[2][6 + k], 65535 - 3 * 4096 / 32) << strength;
  }
}

TEST(Smooth5, PassesThroughWithoutStrength) {
  struct Keys {
    LONGLONG on, strength, strengthOff;
  };
  for (const Keys k : {Keys{1, 0, 0}, Keys{0, 4, 0}}) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    keys.Give(kSmoothParam1, k.strength);
    keys.Give(kSmoothParam2, k.strengthOff);
    Tsmooth5 smooth(root.Slot());
    smooth.PutValue(kSmoothingOn, k.on);
    const Lines in = Spot(1000, 1200);
    EXPECT_EQ(RunOver(root.Slot(), smooth, kFormatGrey16, 5, in), in);
  }
}

TEST(BiselSmooth5, ResponseTableAndFlatImages) {
  BlackboardRoot root;
  TbiselSmooth5 bisel(root.Slot());
  const Lines out = RunOver(root.Slot(), bisel, kFormatRgb16, 6, Flat(6, 7, 30000, 3));
  // b = 1, c = 6, M = 0: a ninth of the difference near zero, turning back
  // toward zero beyond the threshold and never changing sign.
  EXPECT_EQ(bisel.Response(256), 28);
  EXPECT_EQ(bisel.Response(-256), -28);
  EXPECT_EQ(bisel.Response(2560), 147);
  EXPECT_EQ(bisel.Response(-2560), -147);
  EXPECT_EQ(bisel.Response(60 * 256), 0);
  EXPECT_EQ(bisel.Response(0), 0);
  ASSERT_EQ(out.size(), 7u);
  for (const auto& line : out)
    for (WORD v : line) EXPECT_EQ(v, out[0][0]);  // flat stays flat, every line encoded once
  EXPECT_NEAR(out[0][0], 30000, 40);
}

TEST(BiselSmooth5, SmoothsASmallBumpAndKeepsAnEdge) {
  BlackboardRoot root;
  TbiselSmooth5 bisel(root.Slot());
  Lines in = Flat(7, 7, 20000);
  in[3][3] = 20600;  // a small bump
  for (auto& line : in) line[6] = 60000;  // an edge at the right
  const Lines out = RunOver(root.Slot(), bisel, kFormatGrey16, 7, in);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_LT(out[3][3], 20600 - 100);
  EXPECT_GT(out[3][3], 20000);
  EXPECT_NEAR(out[3][6], 60000, 40);  // end pixel: the decoded centre
  EXPECT_GT(out[3][5], 19000);        // the edge does not bleed far
}

TEST(BiselSmooth5, ATonemapThatCannotBeHadFailsTheOpenAndTheNextOpenFilters) {
  Lines in = Flat(7, 7, 20000);
  in[3][3] = 20600;
  BlackboardRoot root;
  TbiselSmooth5 plain(root.Slot());
  const Lines want = RunOver(root.Slot(), plain, kFormatGrey16, 7, in);
  TbiselSmooth5 bisel(root.Slot());
  StageStatus st = kStatusOk;
  lumora::FailNextAllocations(1);  // the encoding map's entries
  EXPECT_TRUE(RunOver(root.Slot(), bisel, kFormatGrey16, 7, in, 3, &st).empty());
  lumora::FailNextAllocations(0);
  EXPECT_EQ(st, kStatusFailure);
  EXPECT_EQ(RunOver(root.Slot(), bisel, kFormatGrey16, 7, in, 3, &st), want);
  EXPECT_EQ(st, kStatusOk);
}

TEST(SoftenCenter, ResponseTables) {
  std::vector<LONG> table;
  bool bOk = false;
  auto at = [&](LONG L) { return table[L + kResponseCentre]; };
  const struct {
    LONG strength;
    double scale;  // 0: none set
    LONG L, entry;
  } cases[] = {
      {50, 0, 100, 35},         {50, 0, -100, -35},        {-50, 0, 100, -17},
      {100, 0, 20000, 16384},   {-100, 0, 20000, -10000},  {-100, 0, 32768, -16384},
      {50, 4.0, 100, 70},  // a scale of 4 doubles k
  };
  for (const auto& c : cases) {
    BuildResponseTable(c.strength, c.scale != 0, c.scale, &table, &bOk);
    ASSERT_TRUE(bOk);
    EXPECT_EQ(at(c.L), c.entry) << c.strength << " at " << c.L;
  }
}

struct SoftenRun {
  LONGLONG red, green, blue, dataType, transparency;
  LONG width, lines;
  bool passes;
};

TEST(SoftenCenter, FiltersOnlyReflectiveImagesWithAStrength) {
  const SoftenRun runs[] = {
      {0, 0, 0, 3, 0, 6, 6, true},      // the engine's state: no strengths
      {100, 100, 100, 3, 1, 6, 6, true},  // a transparency scan
      {100, 100, 100, 0, 0, 6, 6, true},  // black and white
      {100, 100, 100, 3, 0, 4, 6, true},  // narrower than 5 pixels
      {100, 100, 100, 3, 0, 6, 4, true},  // fewer than 5 lines
      {100, 0, 0, 3, 0, 6, 6, false},
  };
  for (const SoftenRun& r : runs) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    keys.Give(kDataType, r.dataType);
    keys.Give(kTransparencyScan, r.transparency);
    keys.Give(kSoftenParam1, r.red);
    keys.Give(kSoftenParam2, r.green);
    keys.Give(kSoftenParam3, r.blue);
    TsoftenCenter soften(root.Slot());
    Lines in = Flat(r.width, r.lines, 10000, 3);
    in[2][3 * 2] = 15000;  // red of pixel 2, line 2: Laplacian 20000
    const Lines out = RunOver(root.Slot(), soften, kFormatRgb16, r.width, in);
    if (r.passes) {
      EXPECT_EQ(out, in) << r.red << " " << r.dataType << " " << r.width;
      continue;
    }
    EXPECT_EQ(out[2][6], 15000 + 16384);  // strength 100: k = 1, capped at 16384
    EXPECT_EQ(out[2][3], 10000 - 4999);   // its left neighbour: Laplacian -5000 takes map[4999]
    EXPECT_EQ(out[2][7], 10000);          // green has no strength
  }
}

TEST(SoftenCenter, GreyUsesTheGreenStrength) {
  BlackboardRoot root;
  KeyValues keys(root.Slot());
  keys.Give(kDataType, 2);
  keys.Give(kSoftenParam1, 100);
  keys.Give(kSoftenParam2, -100);
  TsoftenCenter soften(root.Slot());
  Lines in = Flat(6, 6, 30000);
  in[2][2] = 35000;  // Laplacian 20000
  const Lines out = RunOver(root.Slot(), soften, kFormatGrey16, 6, in);
  EXPECT_EQ(out[2][2], 35000 - 10000);
  EXPECT_EQ(out[2][0], 30000);  // the margin
}

// The de-echo stage with its modes given through its keys.
struct EchoKeys {
  LONGLONG reflective = 1, kernel1 = 2, kernel2 = 0, t1 = 0, t2 = 0;
};

void GiveEchoKeys(KeyValues& keys, const EchoKeys& k) {
  keys.Give(kDeEchoParam2, k.reflective);
  keys.Give(kDeEchoKernel1, k.kernel1);
  keys.Give(kDeEchoKernel2, k.kernel2);
  keys.Give(kDeEchoKernel3, k.t1);
  keys.Give(kDeEchoKernel4, k.t2);
}

TEST(DeEcho, SpacingAndStrengthFollowTheResolution) {
  struct Step {
    LONGLONG mode;
    LONG dpi;
    LONG spacing;
    double strength;
  };
  const Step steps[] = {{1, 300, 1, 0.5}, {1, 301, 1, 1.0}, {1, 1201, 1, 4.0}, {1, 75, 1, 0.125},
                        {2, 2400, 3, 2.5}, {2, 1200, 2, 2.0}, {2, 600, 1, 2.0}, {2, 76, 1, 0.375}};
  for (const Step& s : steps) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    keys.Give(kDeEchoParam2, s.mode);
    TdeEcho echo(root.Slot());
    TestSource source(root.Slot(), kFormatGrey16, 20, Flat(20, 3, 1000));
    source.OutputDescriptor()->xResolution = s.dpi;
    echo.SetSource(&source);
    ASSERT_EQ(echo.Open(), kStatusOk);
    EXPECT_EQ(echo.Spacing(), s.spacing) << s.mode << " at " << s.dpi;
    EXPECT_DOUBLE_EQ(echo.Strength(), s.strength) << s.mode << " at " << s.dpi;
    echo.Close();
  }
}

TEST(DeEcho, TablesAndAFlatLine) {
  BlackboardRoot root;
  KeyValues keys(root.Slot());
  keys.Give(kDeEchoParam2, 1);
  TdeEcho echo(root.Slot());
  const Lines out = RunOver(root.Slot(), echo, kFormatGrey16, 12, Flat(12, 3, 1000));
  ASSERT_EQ(out.size(), 3u);
  // Inner pixels go through the root and back (1000 -> 999); 2a = 2 pixels
  // at each end stay.
  const std::vector<WORD> expected = {1000, 1000, 999, 999, 999, 999, 999, 999, 999, 999, 1000, 1000};
  EXPECT_EQ(out[1], expected);
  ASSERT_EQ(echo.Open(), kStatusOk);  // the tables live from configure to close
  EXPECT_EQ(echo.RootTable()[65535], 65535);
  EXPECT_EQ(echo.RootTable()[1], 256);
  EXPECT_EQ(echo.SquareTable()[65535], 65534);
  EXPECT_EQ(echo.SquareTable()[256], 1);
  echo.Close();
}

TEST(DeEcho, PassesThroughByDefaultAndOnShortLines) {
  const Lines in = Flat(8, 3, 1000);
  {
    BlackboardRoot root;
    TdeEcho echo(root.Slot());  // both modes 0
    EXPECT_EQ(RunOver(root.Slot(), echo, kFormatGrey16, 8, in), in);
    EXPECT_TRUE(echo.PassesThrough());
  }
  BlackboardRoot root;
  KeyValues keys(root.Slot());
  keys.Give(kDeEchoParam2, 1);
  TdeEcho echo(root.Slot());
  EXPECT_EQ(RunOver(root.Slot(), echo, kFormatGrey16, 8, in), in);  // 8 pixels: too short
  EXPECT_TRUE(echo.PassesThrough());
}

TEST(DeEcho, ATransparencyScanTakesTheTransparencyMode) {
  // The mode of the scan's media decides: the other mode does not switch the
  // filter on, and spacing and strength come from the mode in force.
  struct Case {
    LONGLONG transparency, transparencyMode, reflectiveMode;
    bool passes;
    LONG spacing;
    double strength;
  };
  const Case cases[] = {{1, 2, 0, false, 3, 2.5}, {1, 1, 2, false, 1, 4.0}, {1, 0, 2, true, 0, 2.0},
                        {0, 2, 0, true, 0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transparency " << c.transparency << " modes " << c.transparencyMode << "/"
                                    << c.reflectiveMode);
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    keys.Give(kTransparencyScan, c.transparency);
    keys.Give(kDeEchoParam1, c.transparencyMode);
    keys.Give(kDeEchoParam2, c.reflectiveMode);
    TdeEcho echo(root.Slot());
    TestSource source(root.Slot(), kFormatGrey16, 20, Flat(20, 3, 1000));
    source.OutputDescriptor()->xResolution = 2400;
    echo.SetSource(&source);
    TestSink sink(root.Slot());
    sink.SetSource(&echo);
    ASSERT_EQ(sink.Open(), kStatusOk);
    ASSERT_EQ(PullAll(sink, 3), kStatusOk);
    EXPECT_EQ(echo.PassesThrough(), c.passes);
    EXPECT_EQ(echo.Spacing(), c.spacing);
    EXPECT_DOUBLE_EQ(echo.Strength(), c.strength);
    ASSERT_EQ(sink.m_received.size(), 3u);
    // A flat line: the inner pixels go through the root and back, 2a at each end stay.
    for (LONG x = 0; x < 20; ++x) {
      const bool bEnd = x < 2 * c.spacing || x >= 20 - 2 * c.spacing;
      EXPECT_EQ(sink.m_received[1][x], c.passes || bEnd ? 1000 : 999) << "pixel " << x;
    }
    sink.Close();
  }
}

class DeEchoSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::SetProgramWindowsPath("C:\\Program Files\\Scan\\scan.exe");
    CreateDirectoryA("C:\\Program Files\\Scan", nullptr);
  }
  void TearDown() override { lumora::SetProgramWindowsPath(""); }
  static void Write(LPCSTR pUse, LPCSTR pSize) {
    ASSERT_TRUE(WritePrivateProfileStringA("Streak", "Use Restrictions", pUse, "C:\\Program Files\\Scan\\streak.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Streak", "Destreak kernel size", pSize, "C:\\Program Files\\Scan\\streak.ini"));
  }
};

TEST_F(DeEchoSettings, ReadBesideTheProgramWithRangeChecks) {
  struct Case {
    LPCSTR use, size;
    LONG u, window;
  };
  for (const Case c : {Case{"7", "4", 2, 5}, Case{"5", "3", 5, 3}, Case{"0", "5", 0, 5}, Case{"-1", "9", 2, 5}}) {
    Write(c.use, c.size);
    BlackboardRoot root;
    TdeEcho echo(root.Slot());
    EXPECT_EQ(echo.UseRestrictions(), c.u) << c.use;
    EXPECT_EQ(echo.WindowSize(), c.window) << c.size;
  }
  DeleteFileA("C:\\Program Files\\Scan\\streak.ini");
  BlackboardRoot root;
  TdeEcho echo(root.Slot());
  EXPECT_EQ(echo.UseRestrictions(), 2);
  EXPECT_EQ(echo.WindowSize(), 5);
}

TEST_F(DeEchoSettings, RestrictionFiveShowsWhereItActs) {
  Write("5", "5");
  struct Case {
    LONGLONG t1;
    WORD inner;
  };
  // Reference green, restriction mode 2: where both red and green pass the
  // level test the pixel is painted white (Sq[65535]); else each channel
  // keeps its own root value moved by the correction.
  for (const Case c : {Case{10, 65534}, Case{0, 999}}) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    GiveEchoKeys(keys, EchoKeys{1, 2, 3, c.t1, 65535});
    TdeEcho echo(root.Slot());
    const Lines out = RunOver(root.Slot(), echo, kFormatRgb16, 12, Flat(12, 5, 1000, 3));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[2][3 * 5 + 1], c.inner) << c.t1;
    EXPECT_EQ(out[2][0], 1000);
  }
}

TEST(Descreen, BinomialBlurWhenEnabled) {
  Lines in = Flat(5, 5, 0);
  in[2][2] = 1600;
  {
    BlackboardRoot root;
    Tdescreen descreen(root.Slot());
    EXPECT_EQ(RunOver(root.Slot(), descreen, kFormatGrey16, 5, in), in);  // off by default
  }
  BlackboardRoot root;
  Tdescreen descreen(root.Slot());
  descreen.SetEnabled(true);
  const Lines out = RunOver(root.Slot(), descreen, kFormatGrey16, 5, in);
  EXPECT_EQ(out[2][2], 400);
  EXPECT_EQ(out[1][2], 200);
  EXPECT_EQ(out[2][1], 200);
  EXPECT_EQ(out[1][1], 100);
  EXPECT_EQ(out[3][3], 100);
  EXPECT_EQ(out[2][0], 0);
}

}  // namespace
