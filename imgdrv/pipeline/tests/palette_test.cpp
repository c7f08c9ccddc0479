// The standard palettes and the colour search.
#include <gtest/gtest.h>

#include "pipeline/stages/palette.h"

namespace {

// An expected entry: `at` is the slot to look in and `index` the number stored there. They differ
// past the end of a short ramp, where slot 2 of two greys holds index 0.
struct Colour {
  int at, index, red, green, blue;
};

TEST(Palette, StandardPalettes) {
  struct Case {
    const char* name;
    void (*build)(PaletteRecord*);
    int count;
    std::vector<Colour> entries;
  };
  // Ramps step by 255 / (count - 1), 17 for sixteen greys, and a single grey is black. The cube
  // starts at white and falls in steps of 51, blue fastest, then green, then red. The system
  // palette has two cube entries exchanged: 86 = 2 * 36 + 2 * 6 + 2 would be the 153 grey, which
  // is expected at 15.
  const Case cases[] = {
      {"cleared", ClearPalette, 0, {{0, 0, 0, 0, 0}, {77, 77, 0, 0, 0}, {255, 255, 0, 0, 0}}},
      {"two greys", [](PaletteRecord* p) { GreyRampPalette(p, 2); }, 2, {{0, 0, 0, 0, 0}, {1, 1, 255, 255, 255}, {2, 0, 0, 0, 0}}},
      {"sixteen greys", [](PaletteRecord* p) { GreyRampPalette(p, 16); }, 16,
       {{0, 0, 0, 0, 0}, {1, 1, 17, 17, 17}, {15, 15, 255, 255, 255}}},
      {"256 greys", [](PaletteRecord* p) { GreyRampPalette(p, 256); }, 256, {{200, 200, 200, 200, 200}, {255, 255, 255, 255, 255}}},
      {"one grey", [](PaletteRecord* p) { GreyRampPalette(p, 1); }, 1, {{0, 0, 0, 0, 0}}},
      {"cube", ColourCubePalette, 216,
       {{0, 0, 255, 255, 255}, {1, 1, 255, 255, 204}, {6, 6, 255, 204, 255}, {36, 36, 204, 255, 255}, {215, 215, 0, 0, 0}}},
      {"system", SystemPalette, 256,
       {{15, 15, 153, 153, 153}, {86, 86, 255, 153, 102}, {216, 216, 128, 128, 128}, {222, 222, 0, 0, 128}, {223, 223, 192, 192, 192},
        {224, 224, 221, 221, 221}, {231, 231, 34, 34, 34}, {232, 232, 221, 0, 0}, {247, 247, 0, 34, 0}, {255, 255, 0, 0, 34}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteRecord palette;
    ClearPalette(&palette);
    palette.entries[255].red = 9;  // a builder either sets an entry or leaves it
    c.build(&palette);
    EXPECT_EQ(palette.count, c.count);
    for (const Colour& want : c.entries) {
      SCOPED_TRACE(want.at);
      const PaletteEntry& e = palette.entries[want.at];
      EXPECT_EQ(e.index, want.index);
      EXPECT_EQ(e.red, want.red);
      EXPECT_EQ(e.green, want.green);
      EXPECT_EQ(e.blue, want.blue);
    }
  }
}

// After clearing, all entries are black but the count is 0, so even black is not found.
TEST(Palette, FindColorSearchesTheValidEntriesOnly) {
  PaletteRecord palette;
  ClearPalette(&palette);
  EXPECT_FALSE(FindColor(&palette, 0, 0, 0));
  SystemPalette(&palette);
  EXPECT_TRUE(FindColor(&palette, 153, 153, 153));
  EXPECT_TRUE(FindColor(&palette, 0, 0, 34));
  EXPECT_FALSE(FindColor(&palette, 1, 2, 3));
  // With 215 valid entries the search ends at slot 214, before the 0, 0, 34 in slot 255.
  palette.count = 215;
  EXPECT_FALSE(FindColor(&palette, 0, 0, 34));
  palette.count = 1000;  // a wild count reads no further than the record
  EXPECT_TRUE(FindColor(&palette, 0, 0, 34));
}

}  // namespace
