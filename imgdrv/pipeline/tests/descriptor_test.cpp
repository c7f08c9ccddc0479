// Image descriptor formats, layouts, padding and turns; line buffer rules.
#include <gtest/gtest.h>

#include "pipeline/stages/line_buffer.h"
#include "win/memory.h"

namespace {

// The layout is set last because it may replace the format set just before it. The default layout
// 1 leaves the formats of the line layout table below unchanged.
ImageDescriptor Make(LONG nFormat, LONG nWidth, LONG nLayout = 1) {
  ImageDescriptor desc;
  desc.Initialise();
  desc.SetWidth(nWidth);
  desc.SetFormat(nFormat);
  desc.SetLayout(nLayout);
  return desc;
}

TEST(Descriptor, InitialisedDefaults) {
  ImageDescriptor desc;
  desc.Initialise();
  EXPECT_EQ(desc.format, kFormatGrey8);
  EXPECT_EQ(desc.layout, 1);
  EXPECT_EQ(desc.polarity, 1);
  EXPECT_EQ(desc.scale, 1.0);
  EXPECT_EQ(desc.angle, 0);
  EXPECT_EQ(desc.palette, nullptr);
  EXPECT_EQ(desc.channels, 1u);
}

TEST(Descriptor, FormatGivesTheLineLayout) {
  struct Case {
    LONG format, width;
    ULONG channels, bitsPerSample, bitsPerPixel;
    LONG bytesPerPixel;
    ULONG bytesPerLine;
    LONG bytesPerSample;
  };
  // Line sizes are rounded up to whole bytes, and for the padded formats on to a multiple of four.
  // Format 1 at width 5 needs 15 bytes and takes 16; format 24 at width 9 needs 9 bits and takes 2
  // bytes, format 25 takes 4. Samples of 10 or 12 bits occupy two bytes each, and format 3 spends
  // four bytes on a 24-bit pixel.
  const Case cases[] = {
      {0, 5, 3, 8, 24, 3, 15, 1},   {1, 5, 3, 8, 24, 3, 16, 1},    {2, 4, 3, 8, 24, 3, 12, 1},
      {3, 5, 3, 8, 24, 4, 20, 1},   {4, 5, 3, 10, 30, 6, 30, 2},   {7, 2, 3, 12, 36, 6, 12, 2},
      {9, 5, 3, 16, 48, 6, 30, 2},  {11, 1, 3, 16, 48, 6, 6, 2},   {12, 5, 1, 8, 8, 1, 5, 1},
      {13, 5, 1, 8, 8, 1, 8, 1},    {14, 5, 1, 4, 4, 1, 3, 1},     {15, 9, 1, 4, 4, 1, 8, 1},
      {16, 3, 1, 10, 10, 2, 6, 2},  {19, 5, 1, 16, 16, 2, 10, 2},  {21, 3, 1, 8, 8, 1, 3, 1},
      {23, 5, 1, 8, 8, 1, 8, 1},    {24, 9, 1, 1, 1, 1, 2, 1},     {25, 9, 1, 1, 1, 1, 4, 1},
      {26, 16, 1, 1, 1, 1, 2, 1},   {27, 33, 1, 1, 1, 1, 8, 1},
  };
  for (const Case& c : cases) {
    const ImageDescriptor desc = Make(c.format, c.width);
    SCOPED_TRACE(c.format);
    EXPECT_EQ(desc.format, c.format);
    EXPECT_EQ(desc.channels, c.channels);
    EXPECT_EQ(desc.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(desc.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(desc.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(desc.bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(desc.bytesPerSample, c.bytesPerSample);
  }
}

TEST(Descriptor, LayoutRewritesTheFormat) {
  struct Case {
    LONG format, layout, want;
  };
  // Rows whose wanted format equals the given one are pairs the layout does not alter, such as 14
  // with layout 2. The last row shows that layouts 0 and 11 change nothing either.
  const Case cases[] = {
      {0, 2, 9},   {5, 2, 9},   {12, 2, 19}, {21, 2, 19}, {14, 2, 14}, {15, 2, 14}, {22, 2, 22}, {23, 2, 23},
      {25, 2, 24}, {27, 2, 26}, {13, 2, 13}, {10, 2, 10}, {9, 3, 3},   {19, 3, 13}, {27, 3, 26}, {22, 3, 23},
      {12, 4, 13}, {9, 4, 1},   {24, 4, 25}, {26, 4, 27}, {9, 5, 0},   {19, 6, 12}, {23, 7, 22}, {25, 7, 24},
      {0, 8, 9},   {12, 10, 19}, {23, 8, 22}, {9, 9, 0},  {19, 9, 12}, {15, 9, 12}, {22, 9, 0},  {27, 9, 12},
      {9, 1, 9},   {9, 11, 9},  {9, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " layout " << c.layout);
    EXPECT_EQ(Make(c.format, 7, c.layout).format, c.want);
  }
  // The sizes must follow the rewritten format: format 0 becomes 9 and grows from 3 to 6 bytes per
  // pixel, and format 12 becomes 13, whose 5-byte line is padded to 8.
  EXPECT_EQ(Make(0, 7, 2).bytesPerPixel, 6);
  EXPECT_EQ(Make(12, 5, 4).bytesPerLine, 8u);
}

TEST(Descriptor, PaddingBytes) {
  struct Case {
    LONG format, width, want;
  };
  // Padding is the line size less the bytes that hold pixels. Format 25 at width 9 uses 2 of 4
  // bytes, leaving 2; format 27 at width 33 uses 5 of 8, leaving 3.
  const Case cases[] = {
      {1, 5, 1}, {25, 9, 2}, {0, 5, 0}, {9, 3, 0}, {13, 5, 3}, {23, 6, 2},
      {15, 9, 3}, {14, 5, 0},  // the half-used last byte of a 4-bit line holds a pixel
      {27, 33, 3}, {10, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
    EXPECT_EQ(Make(c.format, c.width).PaddingBytes(), c.want);
  }
}

TEST(Descriptor, TurnsByQuarterTurnsWithinAFullCircle) {
  struct Case {
    LONG from, to;
    LONG wantAngle, wantWidth, wantLines;
  };
  // Width and lines swap when the turn between the two angles is an odd number of quarters, so 180
  // to 90 swaps and 180 to 0 does not. Angles wrap into one circle, -90 to 270 and 450 to 90,
  // while 45 is no quarter turn and leaves the descriptor as it was.
  const Case cases[] = {
      {0, 90, 90, 40, 100},  {0, 180, 180, 100, 40}, {90, 0, 0, 40, 100},  {0, -90, 270, 40, 100},
      {0, 450, 90, 40, 100}, {270, 0, 0, 40, 100},   {0, 45, 0, 100, 40},   {180, 90, 90, 40, 100},
      {180, 0, 0, 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    ImageDescriptor desc = Make(kFormatRgb16, 100);
    desc.SetLines(40);
    // The field is written directly so that the starting angle does not itself swap the 100 by 40
    // image.
    desc.angle = c.from;
    desc.SetAngle(c.to);
    EXPECT_EQ(desc.angle, c.wantAngle);
    EXPECT_EQ(desc.width, c.wantWidth);
    EXPECT_EQ(desc.lines, c.wantLines);
    EXPECT_EQ(desc.bytesPerLine, static_cast<ULONG>(6 * c.wantWidth));
  }
}

TEST(LineBuffer, ResizeRules) {
  ImageDescriptor desc = Make(kFormatGrey16, 3);
  LineBuffer buffer(&desc);
  EXPECT_FALSE(buffer.Resize(-1, 0));
  EXPECT_TRUE(buffer.Resize(0, 0));
  EXPECT_EQ(buffer.pData, nullptr);
  ASSERT_TRUE(buffer.Resize(2, 4));
  // Two lines of 6 bytes plus the 4 extra bytes asked for give 16, and the fill must cover the
  // extra ones too.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer.pData[i], 0xFF);
  BYTE* pBefore = buffer.pData;
  buffer.pData[0] = 7;
  EXPECT_TRUE(buffer.Resize(2, 0));  // already fits: kept as it is
  EXPECT_EQ(buffer.pData, pBefore);
  EXPECT_EQ(buffer.pData[0], 7);
  // Growing needs a new block. When that allocation fails the capacity drops to 0, so no caller
  // can count on the two lines held before.
  lumora::FailNextAllocations(1);
  EXPECT_FALSE(buffer.Resize(5, 0));
  EXPECT_EQ(buffer.nCapacity, 0);

  BYTE memory[12] = {};
  // Memory supplied from outside holds exactly two 6-byte lines. The buffer can neither grow nor
  // release it, so even Resize(0, 0), which succeeds on the buffer above, is refused.
  LineBuffer external(&desc, 2, memory);
  EXPECT_FALSE(external.Resize(4, 0));
  EXPECT_EQ(external.pData, memory);
  EXPECT_FALSE(external.Resize(0, 0));
}

TEST(LineBuffer, AddressesAreClampedIntoTheBuffer) {
  struct Case {
    LONG format, width, x, y;
    // Line number times line size plus the byte holding the pixel, after clamping. For the first
    // row x -3 becomes 0 and y 99 becomes 2, giving 2 * 24. Bilevel pixel 17 lies in byte 2 of its
    // 3-byte line.
    size_t wantOffset;
  };
  // Three lines of each layout.
  const Case cases[] = {
      {kFormatRgb16, 4, -3, 99, 2 * 24},       {kFormatRgb16, 4, 2, 1, 24 + 12},  {kFormatRgb16, 4, 9, 0, 18},
      {kFormatGrey4, 7, 5, 1, 4 + 2},          {kFormatGrey4Padded, 9, 8, 2, 16 + 4},
      {kFormatBilevel, 20, 17, 1, 3 + 2},      {kFormatBilevel2Padded, 20, 19, 2, 8 + 2},
      {kFormatGrey8, 5, 4, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " x " << c.x << " y " << c.y);
    ImageDescriptor desc = Make(c.format, c.width);
    LineBuffer buffer(&desc);
    ASSERT_TRUE(buffer.Reserve(3));
    EXPECT_EQ(static_cast<size_t>(buffer.PixelAddress(c.x, c.y) - buffer.pData), c.wantOffset);
  }
  ImageDescriptor desc = Make(kFormatGrey16, 4);
  LineBuffer buffer(&desc);
  // With no memory reserved there is nothing to clamp into, so the address is null.
  EXPECT_EQ(buffer.PixelAddress(0, 0), nullptr);
  ASSERT_TRUE(buffer.Reserve(2));
  EXPECT_EQ(reinterpret_cast<BYTE*>(buffer.SampleAddress(7, 5)), buffer.pData + 8 + 6);
}

}  // namespace
