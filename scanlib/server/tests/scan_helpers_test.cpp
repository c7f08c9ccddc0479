// The pure helpers: host error map, scan parameter blocks, default gamma and
// the colour conversions of ReadScanEx.
#include <gtest/gtest.h>

#include <vector>

#include "NuvaroError.h"
#include "ScanHelpers.h"

namespace {

TEST(HostErrorMap, EveryRowAndTheFallback) {
  struct Row {
    DWORD host, code;
  };
  const Row rows[] = {{0x1001, 10}, {0x100F, 10}, {0x1002, 1},   {0x1003, 2},   {0x1004, 2},   {0x1009, 2},
                      {0x1005, 102}, {0x1006, 102}, {0x101A, 102}, {0x1007, 12},  {0x1008, 12},  {0x1010, 12},
                      {0x100A, 3},  {0x100B, 7},   {0x100C, 8},   {0x100D, 8},   {0x100E, 9},   {0x1019, 9},
                      {0x1011, 16}, {0x1012, 103}, {0x1013, 100}, {0x1014, 108}, {0x1015, 108}, {0x1016, 107},
                      {0x1017, 106}, {0x1018, 101}};
  for (const Row& r : rows) {
    // Both loops preset known to the opposite of the expected answer, so a MapHostError that left
    // the flag untouched would fail here.
    bool known = false;
    EXPECT_EQ(MapHostError(r.host, &known), r.code) << std::hex << r.host;
    EXPECT_TRUE(known);
  }
  // The rows above cover 0x1001 to 0x101A without a gap. These values lie just outside both ends
  // or far away, so a range check that is off by one shows up.
  for (DWORD host : {0u, 0x1000u, 0x101Bu, 0x1020u, 0x202u}) {
    bool known = true;
    EXPECT_EQ(MapHostError(host, &known), TERR_UNKNOWN);
    EXPECT_FALSE(known);
  }
}

// The fixed values give every case the same vertical result. Positions and sizes count 1/300 inch,
// so at 600 dpi the length 3300 becomes 6600 lines, the top 60 becomes 120, and the bottom edge is
// (60 + 3300) * 2 = 6720.
SCANNER_PARAMETERS Params(DWORD width, WORD xdpi, DWORD mode, BYTE bits, WORD grey) {
  SCANNER_PARAMETERS p{};
  p.dwLeft = 30;
  p.dwTop = 60;
  p.dwWidth = width;
  p.dwLength = 3300;
  p.dwScanMode = mode;
  p.byBitsPerChannel = bits;
  p.wXResolution = xdpi;
  p.wYResolution = 600;
  p.wGreyChannel = grey;
  return p;
}

TEST(ScanBlock, DefaultBlock) {
  ScanParameterWIA b{};
  b.Reserved[1] = 5;
  FillDefaultScanBlock(b);
  const DWORD expected[] = {7, 0, 0, 1200, 1200, 8500, 14000, 0, 6, 1, 0, 6, 1, 0, 7, 2550, 7650, 4200, 3, 24,
                            3, 3, 300, 300, 0, 0, 2550, 4200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7650};
  // Reading the block as consecutive DWORDs checks the order of the fields as well as their
  // values; moving or resizing a field shifts the words after it. The width words agree with each
  // other: 2550 pixels of 24 bits make 7650 bytes.
  const DWORD* words = reinterpret_cast<const DWORD*>(&b);
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
  EXPECT_EQ(b.Reserved[1], 5u);  // the reserved words are never written
}

TEST(ScanBlock, DerivedLineGeometryByMode) {
  struct Case {
    SCANNER_PARAMETERS p;
    DWORD pixels, bytes, dataType, pixelBits;
  };
  // A width of 2550 at 150 dpi is 2550 * 150 / 300 = 1275 pixels, or 3825 bytes in 24-bit colour.
  // Grey or black and white from the green channel is still scanned as 24-bit colour and reduced
  // later. For black and white the 1275 pixels grow to 1280, so that the packed output line ends
  // on a whole byte.
  const Case cases[] = {
      {Params(2550, 150, T_COLOR, 8, 8), 1275, 3825, 3, 24},
      {Params(2550, 300, T_COLOR, 16, 8), 2550, 15300, 3, 48},
      {Params(2550, 300, T_GREYSCALE, 8, T_GREY_NTSC), 2550, 2550, 2, 8},
      {Params(2550, 300, T_GREYSCALE, 8, T_GREY_GREEN), 2550, 7650, 3, 24},
      {Params(1000, 300, T_BW, 1, T_GREY_NTSC), 1000, 125, 2, 1},
      {Params(2550, 150, T_BW, 1, T_GREY_GREEN), 1280, 3840, 3, 24},
      {Params(1, 150, T_COLOR, 8, 8), 1, 3, 3, 24},  // 0.5 pixel rounds up
  };
  for (const Case& c : cases) {
    ScanParameterWIA b{};
    b.ADF = 143;
    ASSERT_TRUE(DeriveScanBlock(FALSE, c.p, b));
    EXPECT_EQ(b.WidthPixels, c.pixels);
    EXPECT_EQ(b.WidthBytes, c.bytes);
    EXPECT_EQ(b.MaxBufferSize, c.bytes);
    EXPECT_EQ(b.DataType, c.dataType);
    EXPECT_EQ(b.PixelBits, c.pixelBits);
    EXPECT_EQ(b.Lines, 6600u);
    EXPECT_EQ(b.Window.xPos, 30u * c.p.wXResolution / 300);
    EXPECT_EQ(b.Window.yPos, 120u);
    // The extent is the far edge measured from the origin, not the width: (2550 + 30) * 150 / 300
    // = 1290, which is the offset 15 plus 1275 pixels. It follows the requested width even where
    // WidthPixels was rounded up to 1280.
    EXPECT_EQ(b.Window.xExtent, (c.p.dwWidth + 30) * c.p.wXResolution / 300);
    EXPECT_EQ(b.Window.yExtent, 6720u);
    EXPECT_EQ(b.ADF, 143u);  // the feeder word belongs to SetADFOptions
    EXPECT_EQ(b.OpticalXResolution, 0u);  // left alone without the full flag
  }
}

TEST(ScanBlock, UnknownModeKeepsLineWordsAndZeroWidthIsRefused) {
  ScanParameterWIA b{};
  // The defaults must be in place first: mode 8 matches no known mode, so WidthBytes and PixelBits
  // keep the 7650 and 24 written here while WidthPixels is still derived.
  FillDefaultScanBlock(b);
  ASSERT_TRUE(DeriveScanBlock(TRUE, Params(600, 300, 8, 8, 8), b));
  EXPECT_EQ(b.WidthBytes, 7650u);
  EXPECT_EQ(b.PixelBits, 24u);
  EXPECT_EQ(b.WidthPixels, 600u);
  EXPECT_FALSE(DeriveScanBlock(FALSE, Params(1, 75, T_COLOR, 8, 8), b));  // 0.25 pixel
}

TEST(DefaultGamma, Curve) {
  BYTE t[kDefaultGammaSize];
  BuildDefaultGamma(t);
  // The curve is cut off at both ends: inputs up to 10 give 0, the next one jumps straight to 25,
  // and from 170 on the output stays at 255.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(t[i], 0) << i;
  EXPECT_EQ(t[11], 25);
  EXPECT_EQ(t[80], 175);
  EXPECT_EQ(t[169], 254);
  for (int i = 170; i < 256; ++i) EXPECT_EQ(t[i], 255) << i;
  // The table holds three planes of 256 entries, one after another, and they must carry the same
  // curve.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(t[256 + i], t[i]);
    EXPECT_EQ(t[512 + i], t[i]);
  }
}

TEST(Conversion, GreyKeepsTheChosenChannelOfWholeLines) {
  std::vector<BYTE> src(3000);
  // Only the middle byte of each pixel carries data, its pixel number cut to a byte; the others
  // hold 0xEE. Byte 301 belongs to pixel 100 and holds 100, while pixel 300 wraps to 44. Reading
  // the wrong channel would give 0xEE.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i % 3 == 1 ? i / 3 : 0xEE);
  std::vector<BYTE> out(1000, 0xFF);
  EXPECT_EQ(TransColor2Grey(src.data(), out.data(), 3000, 1000, T_GREY_GREEN), 1000u);
  for (size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], static_cast<BYTE>(j)) << j;
  EXPECT_EQ(TransColor2Grey(src.data(), out.data(), 3000, 0, T_GREY_GREEN), 0u);  // no line, no division
}

TEST(Conversion, BlackAndWhitePacksMostSignificantBitFirst) {
  struct Case {
    BYTE light, dark, expected;
    WORD channel;
  };
  // Light pixels sit at even positions, so the bits run 10101010, or 0xAA, with the first pixel in
  // the top bit. The rows with 129 and 128 fix the threshold: 129 sets the bit, 128 does not.
  const Case cases[] = {{200, 0, 0xAA, T_GREY_RED}, {129, 128, 0xAA, T_GREY_RED}, {128, 128, 0x00, T_GREY_RED},
                        {200, 0, 0xAA, T_GREY_BLUE}, {200, 0, 0xAA, T_GREY_NTSC}};
  for (const Case& c : cases) {
    const DWORD k = GreyChannelIndex(c.channel, 1);
    // The filler 0x55 is 85, below the threshold, so reading a wrong channel would turn an
    // expected 0xAA into 0.
    std::vector<BYTE> src(48, 0x55);  // one line of 16 pixels
    for (DWORD j = 0; j < 16; ++j) src[3 * j + k] = j % 2 == 0 ? c.light : c.dark;
    // Sixteen pixels fill two bytes; the two extra ones start as 0xFF to show that they are
    // cleared too.
    std::vector<BYTE> out(4, 0xFF);
    TransColor2BW(src.data(), out.data(), 48, 4, 16, c.channel);
    EXPECT_EQ(out[0], c.expected);
    EXPECT_EQ(out[1], c.expected);
    EXPECT_EQ(out[2], 0);  // cleared over the whole output
    EXPECT_EQ(out[3], 0);
  }
}

}  // namespace
