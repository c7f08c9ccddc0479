// Ring buffers and the line operations of the read path.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "ZEM_ImgPrcs.h"
#include "ZEM_RingBuf.h"
#include "win/memory.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Seq(std::size_t n, int from = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), static_cast<BYTE>(from));
  return b;
}

// --- Rings ---

struct RingStep {
  bool write;      // write or read
  DWORD n;
  BOOL result;
  DWORD stored, readPos, writePos, error;
};

struct RingCase {
  const char* name;
  DWORD capacity;
  std::vector<RingStep> steps;
};

class RingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingTest, PositionsCountsAndErrorsFollowEachStep) {
  const RingCase& c = GetParam();
  CZEM_RingBuf ring;
  ASSERT_TRUE(ring.Alloc(c.capacity));
  Bytes written, read;
  int next = 1;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const RingStep& s = c.steps[i];
    SCOPED_TRACE(testing::Message() << c.name << " step " << i);
    const bool refused = ring.GetLastErr() != 0;  // a ring in error moves nothing
    if (refused) {
      Bytes any(s.n + 1);
      EXPECT_FALSE(s.write ? ring.Write(any.data(), s.n) : ring.Read(any.data(), s.n));
    } else if (s.write) {
      Bytes src = Seq(s.n, next);
      EXPECT_EQ(ring.Write(src.data(), s.n), s.result);
      written.insert(written.end(), src.begin(), src.begin() + ring.LastCount());
      next += static_cast<int>(s.n);
    } else {
      Bytes dst(s.n + 1, 0xEE);
      EXPECT_EQ(ring.Read(dst.data(), s.n), s.result);
      read.insert(read.end(), dst.begin(), dst.begin() + ring.LastCount());
    }
    EXPECT_EQ(ring.StoredBytes(), s.stored);
    EXPECT_EQ(ring.RemainBytes(), c.capacity - s.stored);
    EXPECT_EQ(ring.ReadPos(), s.readPos);
    EXPECT_EQ(ring.WritePos(), s.writePos);
    EXPECT_EQ(ring.GetLastErr(), s.error);
  }
  // Whatever was read came out in the order it was written.
  ASSERT_LE(read.size(), written.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingTest,
    ::testing::Values(
        RingCase{"fill and drain", 10, {{true, 10, TRUE, 10, 0, 10, 0}, {false, 10, TRUE, 0, 0, 0, 0}}},
        RingCase{"read across the wrap point to empty resets both positions",
                 10,
                 {{true, 8, TRUE, 8, 0, 8, 0},
                  {false, 6, TRUE, 2, 6, 8, 0},
                  {true, 6, TRUE, 8, 6, 4, 0},
                  {false, 8, TRUE, 0, 0, 0, 0},
                  {true, 3, TRUE, 3, 0, 3, 0}}},
        RingCase{"a read of exactly the tail leaves the read position at 0",
                 10,
                 {{true, 10, TRUE, 10, 0, 10, 0},
                  {false, 7, TRUE, 3, 7, 10, 0},
                  {true, 5, TRUE, 8, 7, 5, 0},
                  {false, 3, TRUE, 5, 0, 5, 0}}},
        RingCase{"empty read is TRUE with nothing moved", 10, {{false, 4, TRUE, 0, 0, 0, 0}}},
        RingCase{"a write beyond the free space stores what fits and fails",
                 10,
                 {{true, 7, TRUE, 7, 0, 7, 0}, {true, 5, FALSE, 10, 0, 10, 0xA005}, {false, 1, FALSE, 10, 0, 10, 0xA005}}},
        RingCase{"a full ring with positions off 0 refuses writes",
                 10,
                 {{true, 6, TRUE, 6, 0, 6, 0},
                  {false, 4, TRUE, 2, 4, 6, 0},
                  {true, 8, TRUE, 10, 4, 4, 0},
                  {true, 1, FALSE, 10, 4, 4, 0xA005}}},
        RingCase{"a read beyond the stored bytes takes them all and fails",
                 10,
                 {{true, 4, TRUE, 4, 0, 4, 0}, {false, 6, FALSE, 0, 0, 0, 0xA004}, {true, 2, FALSE, 0, 0, 0, 0xA004}}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Ring, AllocAndFreeRules) {
  CZEM_RingBuf ring;
  EXPECT_TRUE(ring.IsEmpty());
  ASSERT_TRUE(ring.Alloc(16));
  EXPECT_FALSE(ring.IsEmpty());
  EXPECT_FALSE(ring.Alloc(32)) << "a ring holding a buffer keeps it";
  EXPECT_EQ(ring.GetLastErr(), 0xA001u);
  EXPECT_EQ(ring.TotalBytes(), 16u);
  ring.Reset();
  EXPECT_EQ(ring.GetLastErr(), 0xA001u) << "Reset keeps the error";
  EXPECT_TRUE(ring.Free());
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(ring.GetLastErr(), 0u);
  lumora::FailNextAllocations(1);
  EXPECT_FALSE(ring.Alloc(16));
  EXPECT_EQ(ring.GetLastErr(), 0xA002u);
}

// --- Line operations ---

TEST(LineOps, MirrorSwapsSamplesAndKeepsTheirBytes) {
  struct Case {
    DWORD bits;
    Bytes in, out;
    BOOL result;
  };
  const Case cases[] = {
      {24, Seq(15), {13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}, TRUE},  // 5 pixels: 0<->4, 1<->3
      {8, {1, 2, 3}, {3, 2, 1}, TRUE},
      {16, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}, TRUE},
      {48, Seq(12), {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}, TRUE},
      {24, {1, 2, 3, 4}, {1, 2, 3, 4}, FALSE},  // not a whole number of samples
      {4, {1, 2}, {1, 2}, FALSE},               // no whole byte per sample
      {1, {0x80, 0x01}, {0x80, 0x01}, TRUE},    // bit-level over the bytes
      {1, {0x81}, {0x81}, FALSE},               // one byte is left alone
  };
  for (const Case& c : cases) {
    Bytes line = c.in;
    EXPECT_EQ(CZEM_ImgPrcs::MirrorLine(line.data(), static_cast<DWORD>(line.size()), c.bits), c.result) << c.bits;
    EXPECT_EQ(line, c.out) << c.bits;
  }
}

TEST(LineOps, MirrorOfOneBitPixelsKeepsTheImageInPlace) {
  // 10 pixels, not a multiple of 8: pixels 0 and 2 set, padding bits 0.
  // Mirroring the padded bytes would shift the image by the six padding bits;
  // mirroring the pixel width puts pixels 9 and 7 at the front.
  Bytes line = {0b10100000, 0b00000000};
  Bytes bytewise = line;
  CZEM_ImgPrcs::MirrorLine1Bit(bytewise.data(), 2, 1);
  EXPECT_EQ(bytewise, (Bytes{0b00000000, 0b00000101})) << "the byte mirror moves the padding to the front";
  EXPECT_TRUE(CZEM_ImgPrcs::MirrorPixels1Bit(line.data(), 10));
  EXPECT_EQ(line, (Bytes{0b00000001, 0b01000000}));
  Bytes one = {0b11000000};
  EXPECT_TRUE(CZEM_ImgPrcs::MirrorPixels1Bit(one.data(), 3));
  EXPECT_EQ(one, (Bytes{0b01100000}));
}

TEST(LineOps, PackThresholdIsAbove128AndMostSignificantFirst) {
  Bytes src = {128, 129, 0, 255, 128, 128, 128, 200, 129, 0, 0, 0, 0, 0, 0, 0};
  Bytes dst(2, 0xFF);
  EXPECT_TRUE(CZEM_ImgPrcs::PackTo1Bit(dst.data(), src.data(), 2, 1));
  EXPECT_EQ(dst, (Bytes{0b01010001, 0b10000000}));
  EXPECT_FALSE(CZEM_ImgPrcs::PackTo1Bit(dst.data(), src.data(), 1, 1));
  EXPECT_FALSE(CZEM_ImgPrcs::PackTo1Bit(dst.data(), src.data(), 2, 8));
}

TEST(LineOps, ResampleXAveragesAreas) {
  struct Case {
    DWORD dstRes, srcRes, dstPixels, channels;
    Bytes src, out;
  };
  const Case cases[] = {
      // 600 to 400: (400a + 200b) / 600 and (200b + 400c) / 600.
      {400, 600, 2, 1, {30, 60, 90}, {(400 * 30 + 200 * 60) / 600, (200 * 60 + 400 * 90) / 600}},
      {300, 300, 4, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},                          // same resolution copies
      {100, 300, 1, 3, {3, 6, 9, 4, 7, 10, 5, 8, 11}, {4, 7, 10}},           // one pixel per three, per channel
      {150, 300, 3, 1, {10, 20, 30, 40}, {15, 35, 40}},                      // past the end: the last pixel again
  };
  for (const Case& c : cases) {
    Bytes dst(c.out.size());
    CZEM_ImgPrcs::ResampleLineX(dst.data(), c.dstRes, c.dstPixels, c.src.data(), c.srcRes,
                                static_cast<DWORD>(c.src.size() / c.channels), 8, c.channels);
    EXPECT_EQ(dst, c.out) << c.dstRes << "/" << c.srcRes;
  }
  // In place and in 16-bit samples.
  std::vector<WORD> w = {60000, 30000, 0, 65535, 65535, 65535};
  CZEM_ImgPrcs::ResampleLineX(reinterpret_cast<BYTE*>(w.data()), 400, 4, reinterpret_cast<BYTE*>(w.data()), 600, 6, 16,
                              1);
  EXPECT_EQ(w[0], (400u * 60000 + 200u * 30000) / 600);
  EXPECT_EQ(w[1], (200u * 30000 + 400u * 0) / 600);
  EXPECT_EQ(w[2], 65535);
  EXPECT_EQ(w[3], 65535);
}

TEST(LineOps, InterpolateYFollowsItsFormula) {
  // Source 600, destination 400, from remainder 0: lines 1 and 2 give their
  // average, line 3 nothing, line 4 itself. The formula leaves the remainder
  // at 400, not at the 0 that the example text gives: the formula holds.
  DWORD rem = 0;
  const BYTE lines[5] = {0, 10, 30, 50, 70};
  std::vector<int> outs;
  for (int l = 1; l <= 4; ++l) {
    BYTE out = 0;
    if (CZEM_ImgPrcs::InterpolateLinesY(&out, 400, 1, &lines[l - 1], &lines[l], 600, &rem, 8, 1)) outs.push_back(out);
    else outs.push_back(-1);
  }
  EXPECT_EQ(outs, (std::vector<int>{-1, (10 + 30) / 2, -1, 70}));
  EXPECT_EQ(rem, 400u);
  std::vector<WORD> prev = {1000, 2000}, cur = {3000, 4000}, out(2);
  rem = 400;
  EXPECT_TRUE(CZEM_ImgPrcs::InterpolateLinesY(reinterpret_cast<BYTE*>(out.data()), 400, 2,
                                              reinterpret_cast<BYTE*>(prev.data()), reinterpret_cast<BYTE*>(cur.data()),
                                              600, &rem, 16, 1));
  EXPECT_EQ(rem, 200u);
  EXPECT_EQ(out, (std::vector<WORD>{2000, 3000}));
}

}  // namespace
