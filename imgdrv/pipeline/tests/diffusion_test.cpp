/*
 * Drives the two diffusion stages with small images and compares packed bits, palette indices and
 * dither states with values worked out by hand; the inverse maps they look colours up in are
 * tested on their own. Settings reach a stage either through a KeyProvider on the same root or
 * straight through PutValue and OnKeyChanged. With a provider, the data type is given before the
 * stage is built and touched afterwards, and the remaining settings follow before the stage runs.
 * Each case builds its own root, so no setting carries over.
 */
#include <gtest/gtest.h>

#include <bitset>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/pal_diffusion.h"
#include "post_chain.h"

namespace {


TEST(Tdiffusion, GreyToTwoLevelsWithSerpentine) {
  // The second line shows the direction: read the other way, its last bit changes, 10101011
  // against 10101010. The first line runs left to right in both cases.
  const struct {
    bool serpentine;
    BYTE line1;
  } cases[] = {{true, 0xAB}, {false, 0xAA}};
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kThreshold, 32768);
    facade.Give(kDataType, 0);
    Tdiffusion diffusion(root.Slot());
    facade.Touch(kDataType);
    facade.Set(kDiffusionParam2, c.serpentine);
    const StageRun run = RunStage(root.Slot(), diffusion, kFormatGrey16, 8, Lines(2, std::vector<WORD>(8, 0x8000)), 1);
    ASSERT_EQ(run.stRead, 0);
    EXPECT_EQ(run.output.format, kFormatBilevel);
    // The look-up works on the high byte of a sample, so the threshold 32768 falls at 32768 / 256
    // = 128, and 128 itself is already white.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(diffusion.Map().cells[v], v < 128 ? 0 : 1) << v;
    ASSERT_EQ(run.bytes.size(), 2u);
    EXPECT_EQ(run.bytes[0][0], 0xAA);  // half white, left to right
    EXPECT_EQ(run.bytes[1][0], c.line1) << "serpentine " << c.serpentine;
  }
}

TEST(Tdiffusion, DitherIsDeterministic) {
  std::vector<BYTE> first;
  // Each round starts from a new root and stage, so equal bytes can only come from a generator
  // that starts at the same state.
  for (int nRun = 0; nRun < 2; ++nRun) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kDataType, 0);
    Tdiffusion diffusion(root.Slot());
    facade.Touch(kDataType);
    facade.Set(kDiffusionParam1, 0x3F);
    Lines lines;
    for (int y = 0; y < 8; ++y) lines.push_back(std::vector<WORD>(40, static_cast<WORD>(y * 8000)));
    TestSource source(root.Slot(), kFormatGrey16, 40, lines);
    diffusion.SetSource(&source);
    ASSERT_EQ(diffusion.Open(), 0);
    // Opening alone puts the generator at its start value, before any pixel is read.
    EXPECT_EQ(diffusion.DitherState(), 0x3042);
    const StageRun run = RunStage(root.Slot(), diffusion, kFormatGrey16, 40, lines);
    std::vector<BYTE> bytes;
    for (const auto& line : run.bytes) bytes.insert(bytes.end(), line.begin(), line.end());
    // Eight lines of 40 pixels at one bit each: 8 * 5 bytes.
    EXPECT_EQ(bytes.size(), 40u);
    if (nRun == 0) first = bytes;
    else EXPECT_EQ(bytes, first);
  }
  // Without a provider the stage takes the mask put to it: the second step
  // (0xC55F) adds its low bit and lifts 127 to white.
  BlackboardRoot root;
  Tdiffusion diffusion(root.Slot());
  // The high bytes are 0 and 127. The first step gives 0x6084, whose low bit is 0, so the first
  // pixel gains nothing; the second gains 1 and reaches 128.
  TestSource source(root.Slot(), kFormatGrey16, 2, {{0, 0x7F00}});
  diffusion.SetSource(&source);
  diffusion.OnKeyChanged(kDataType);
  diffusion.PutValue(kDiffusionParam1, 1);
  ASSERT_EQ(diffusion.Open(), 0);
  ImageDescriptor desc = *diffusion.OutputDescriptor();
  EXPECT_EQ(desc.format, kFormatBilevel);
  LineBuffer buffer(&desc);
  ASSERT_TRUE(buffer.Reserve(1));
  LONG n = 1;
  ASSERT_EQ(diffusion.Read(n, &buffer), 0);
  EXPECT_EQ(n, 1);
  // Pixels fill a byte from its highest bit, so black then white is 01.
  EXPECT_EQ(buffer.pData[0], 0x40);
  EXPECT_EQ(diffusion.DitherState(), 0xC55F);
}

TEST(Tdiffusion, TheFirstDitherStepTurns0x3042Into0x6084) {
  // One pixel, one step: 0x6084 AND the mask is added to the sample before
  // the look-up, so with mask 0x3F a 124 reaches 128 and turns white.
  const struct {
    BYTE value;
    SHORT mask;
    BYTE bit;
  } cases[] = {{124, 0x3F, 0x80}, {123, 0x3F, 0}, {124, 0, 0}, {128, 0, 0x80}};
  // 0x6084 AND 0x3F is 4, so 123 stops at 127 and stays black. The two rows with mask 0 show the
  // plain threshold on either side of 128.
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kDataType, 0);
    Tdiffusion diffusion(root.Slot());
    facade.Touch(kDataType);
    facade.Set(kDiffusionParam1, c.mask);
    const StageRun run =
        RunStage(root.Slot(), diffusion, kFormatGrey16, 1, Lines(1, std::vector<WORD>(1, WORD(c.value << 8))));
    ASSERT_EQ(run.stRead, 0);
    ASSERT_EQ(run.bytes.size(), 1u);
    // The cast makes the message print a number; a BYTE would be printed as a character.
    EXPECT_EQ(run.bytes[0][0], c.bit) << int(c.value) << " mask " << c.mask;
    EXPECT_EQ(diffusion.DitherState(), 0x6084);
  }
}

TEST(InverseMap, ColourCellsFindTheirEntries) {
  PaletteRecord cube;
  ColourCubePalette(&cube);
  InverseMap map{};
  ASSERT_TRUE(BuildColorMap(cube, &map));
  // Four bits for each of three channels give 16 * 16 * 16 cells.
  EXPECT_EQ(map.header[1], 4096);
  for (int i = 0; i < cube.count; ++i) {
    const PaletteEntry& e = cube.entries[i];
    // Each channel is rounded to the nearest of 16 steps. The cap is needed at the top: 255 + 8
    // over 16 gives 16, which would spill into the neighbouring channel's part of the cell index.
    const int q[3] = {std::min((e.red + 8) / 16, 15), std::min((e.green + 8) / 16, 15), std::min((e.blue + 8) / 16, 15)};
    EXPECT_EQ(map.cells[q[0] * 256 + q[1] * 16 + q[2]], e.index) << i;
  }
  PaletteRecord two;
  ClearPalette(&two);
  two.count = 2;
  two.entries[0] = {0, 0, 0, 0};
  two.entries[1] = {1, 255, 255, 255};
  ASSERT_TRUE(BuildColorMap(two, &map));
  EXPECT_EQ(map.cells[0x000], 0);
  EXPECT_EQ(map.cells[0xFFF], 1);
  EXPECT_EQ(map.cells[0x777], 0);  // (112, 112, 112) is nearer black
  // Grey 136 is 119 away from white and 136 from black, so the switch falls between these two
  // cells.
  EXPECT_EQ(map.cells[0x888], 1);
}

TEST(InverseMap, GreyEntriesSortedNearestBrighterOnATie) {
  PaletteRecord palette;
  ClearPalette(&palette);
  palette.count = 4;
  palette.entries[0] = {0, 255, 255, 255};
  palette.entries[1] = {1, 200, 10, 10};  // a colour: left out
  palette.entries[2] = {2, 0, 0, 0};
  palette.entries[3] = {3, 128, 128, 128};
  InverseMap map{};
  PaletteRecord working;
  BuildGreyMap(&palette, 128, &map, &working);
  // The caller's palette is changed as well: the coloured entry is removed and the count drops
  // from 4 to 3.
  EXPECT_EQ(palette.count, 3);
  // Both sides of each midpoint are tried. 64 is equally far from 0 and 128 and goes to the
  // brighter one; 191 is 63 from 128 and 64 from 255, so it stays, while 192 moves up.
  const struct { int v; int green; } cases[] = {{0, 0}, {63, 0}, {64, 128}, {191, 128}, {192, 255}, {255, 255}};
  // Cells hold positions in the sorted working palette, so they must be looked up there and not in
  // the caller's palette.
  for (const auto& c : cases) EXPECT_EQ(working.entries[map.cells[c.v]].green, c.green) << c.v;
}

TEST(InverseMap, FourBitColourMappingPacksTwoPixelsAByteToTheStride) {
  InverseMap map{};
  // A cell is chosen by the top four bits of each sample, cut off and not rounded: 0xF000, 0x1FFF,
  // 0x2345 gives 0xF12. The first pixel of a pair goes to the high nibble, so this 5 followed by
  // the black cell's 0xA makes 0x5A.
  map.cells[0xF12] = 0x05;
  map.cells[0x000] = 0x0A;
  map.cells[0xFFF] = 0x3C;  // only the low nibble of an index fits
  map.cells[0x8A4] = 0x07;
  const WORD kA[3] = {0xF000, 0x1FFF, 0x2345}, kBlack[3] = {0, 0, 0x0FFF}, kWhite[3] = {0xFFFF, 0xF000, 0xFABC},
             kD[3] = {0x8000, 0xA111, 0x4FFF};
  const struct {
    const char* what;
    LONG width, stride;
    std::vector<const WORD*> pixels;  // line after line
    std::vector<BYTE> out;
  } cases[] = {
      {"even width, no padding", 2, 1, {kA, kBlack}, {0x5A}},
      {"odd width leaves the last low nibble clear", 3, 2, {kA, kBlack, kWhite}, {0x5A, 0xC0}},
      {"padding to the stride is cleared", 1, 4, {kD}, {0x70, 0, 0, 0}},
      {"each line starts at its stride", 3, 3, {kA, kD, kBlack, kWhite, kWhite, kA}, {0x57, 0xA0, 0, 0xCC, 0x50, 0}},
  };
  for (const auto& c : cases) {
    std::vector<WORD> in;
    for (const WORD* p : c.pixels) in.insert(in.end(), p, p + 3);
    const LONG nLines = static_cast<LONG>(c.pixels.size()) / c.width;
    // The output starts as 0xEE, a value found in no expected result, so a padding byte or spare
    // nibble left unwritten is noticed.
    std::vector<BYTE> out(c.out.size(), 0xEE);
    MapColorsTo4Bit(map, in.data(), c.width, nLines, out.data(), c.stride);
    EXPECT_EQ(out, c.out) << c.what;
  }
}

// Stands in for a display with a palette; it is passed to the stage as a function in place of
// NoDisplayDepth.
int PaletteScreen() { return 256; }

TEST(TpalDiffusion, PaletteByDataTypeAndKind) {
  // Data type 3 is the one that depends on the screen: it stays colour, with no WIA palette,
  // unless the screen has a palette. For data type 4 the kind decides the size, 256 or 216
  // entries.
  const struct {
    LONG dataType, kind;
    bool paletteScreen;
    SHORT count;
    LONG format;
    bool wiaPalette;
  } cases[] = {
      {0, 1, false, 2, kFormatBilevel, true},   {1, 1, false, 2, kFormatBilevel2, true},
      {2, 1, false, 256, kFormatGrey16, true},  {3, 1, false, 256, kFormatRgb16, false},  // no palette screen
      {3, 1, true, 256, kFormatIndex8, true},   {4, 1, false, 256, kFormatIndex8, true},
      {4, 2, false, 216, kFormatIndex8, true},
  };
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kDataType, c.dataType);
    TpalDiffusion diffusion(root.Slot(), c.paletteScreen ? PaletteScreen : NoDisplayDepth);
    facade.Touch(kDataType);
    // Putting the palette kind builds the palette by itself, so BuildPalette is called only for
    // the other data types.
    if (c.dataType == 4) diffusion.PutValue(kPaletteParam3, c.kind);
    else diffusion.BuildPalette();
    EXPECT_EQ(diffusion.Palette().count, c.count) << c.dataType << " " << c.kind;
    EXPECT_EQ(diffusion.OutputFormat(), c.format) << c.dataType << " " << c.kind;
    EXPECT_EQ(diffusion.WiaPalette() != nullptr, c.wiaPalette) << c.dataType << " " << c.kind;
  }
}

TEST(TpalDiffusion, WiaPaletteRecordAndUserPalette) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  facade.Give(kDataType, 4);
  TpalDiffusion diffusion(root.Slot());
  PaletteRecord user;
  ClearPalette(&user);
  user.count = 999;  // more than a palette holds
  user.entries[1] = {1, 10, 20, 30};
  // The value is the record's address, so the record must stay alive while the stage reads it. It
  // is put before kind 4, which builds the palette from it.
  diffusion.PutValue(kPaletteParam1, reinterpret_cast<LONG_PTR>(&user));
  diffusion.PutValue(kPaletteParam3, 4);
  ASSERT_NE(diffusion.WiaPalette(), nullptr);
  const BYTE* p = diffusion.WiaPalette();
  // The record begins with two little-endian words, the version and the entry count, here cut from
  // 999 to 256. Entries of 4 bytes follow from offset 4, which puts entry 1 at offset 8.
  EXPECT_EQ(p[0] | p[1] << 8, 0x300);
  EXPECT_EQ(p[2] | p[3] << 8, 256);
  EXPECT_EQ(std::vector<BYTE>(p + 8, p + 12), (std::vector<BYTE>{10, 20, 30, 0}));
  EXPECT_EQ(facade.Get(kDiffusionParam6), reinterpret_cast<LONG_PTR>(p));
}

TEST(TpalDiffusion, AdaptivePaletteFromTheCollectedCells) {
  // 240 is the ceiling for clusters: 100 cells keep one each, while 300 have to be merged.
  const struct { int cells; SHORT clusters; } cases[] = {{100, 100}, {300, 240}};
  for (const auto& c : cases) {
    BlackboardRoot root;
    TpalDiffusion diffusion(root.Slot());
    for (int i = 0; i < c.cells; ++i) {
      // The counter is spread over the top four bits of the channels, so every i lands in a cell
      // of its own: 299 gives red 11, green 2, blue 1. The added 0x0800 lies below those bits.
      const WORD pixel[3] = {static_cast<WORD>((i % 16) << 12), static_cast<WORD>((i / 16 % 16) << 12),
                             static_cast<WORD>((i / 256) << 12 | 0x0800)};
      // Cells are added one to three times, yet the count returned below must still be the number
      // of different cells.
      for (int n = 0; n <= i % 3; ++n) diffusion.AddPixels(pixel, 1);
    }
    EXPECT_EQ(diffusion.BuildAdaptivePalette(), c.cells);
    EXPECT_EQ(diffusion.ClusterCount(), c.clusters);
    const PaletteRecord& palette = diffusion.AdaptivePalette();
    if (c.clusters < 240) {
      // A palette with fewer than 240 clusters is topped up, here checked by finding the standard
      // grey 192; a full one gets nothing more.
      EXPECT_GT(palette.count, c.clusters);  // completed with standard colours
      EXPECT_TRUE(FindColor(&palette, 192, 192, 192));
    } else {
      EXPECT_EQ(palette.count, 240);
    }
    EXPECT_LE(palette.count, 256);
  }
}

TEST(TpalDiffusion, ColourDiffusionToIndices) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  facade.Give(kDataType, 4);
  TpalDiffusion diffusion(root.Slot());
  facade.Touch(kDataType);
  diffusion.PutValue(kPaletteParam3, 2);  // the colour cube
  const StageRun run = RunStage(root.Slot(), diffusion, kFormatRgb16, 2, {{65535, 65535, 65535, 0, 0, 0}});
  ASSERT_EQ(run.stRead, 0);
  EXPECT_EQ(run.output.format, kFormatIndex8);
  // The descriptor points at the stage's own palette and not at a copy, so it can be used only
  // while the stage lives.
  EXPECT_EQ(run.output.palette, &diffusion.Palette());
  EXPECT_EQ(run.bytes[0], (std::vector<BYTE>{0, 215}));  // white, black
}

TEST(TpalDiffusion, OnlyPaletteColourOpensTheStage) {
  const struct {
    LONG dataType;
    LONG format;
  } cases[] = {{3, kFormatRgb16}, {4, kFormatIndex8}};
  const Lines lines = {{65535, 65535, 65535, 0, 0, 0}};
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kDataType, c.dataType);
    // A palette screen: colour would otherwise be reduced to the palette too.
    TpalDiffusion diffusion(root.Slot(), PaletteScreen);
    facade.Touch(kDataType);
    diffusion.BuildPalette();
    // Both data types announce an indexed format before opening, which makes the difference after
    // the run the work of the open itself.
    ASSERT_EQ(diffusion.OutputFormat(), kFormatIndex8) << c.dataType;
    const StageRun run = RunStage(root.Slot(), diffusion, kFormatRgb16, 2, lines);
    ASSERT_EQ(run.stRead, 0) << c.dataType;
    EXPECT_EQ(run.output.format, c.format) << c.dataType;
    EXPECT_EQ(diffusion.PassesThrough(), c.dataType != 4);
    if (c.dataType == 3) {
      // The stage passes data type 3 through, so the samples must arrive unchanged and not as
      // indices.
      EXPECT_EQ(run.out, lines);
    }
  }
}

}  // namespace
