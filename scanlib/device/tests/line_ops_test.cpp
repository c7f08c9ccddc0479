// Ring buffers and the line operations of the read path.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "ZEM_ImgPrcs.h"
#include "ZEM_RingBuf.h"
#include "win/memory.h"

namespace {

using Bytes = std::vector<BYTE>;

// Values count up from the start and wrap from 255 to 0, so a misplaced byte shows up by its
// value.
Bytes Seq(std::size_t n, int from = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), static_cast<BYTE>(from));
  return b;
}

// --- Rings ---

struct RingStep {
  // One ring operation and the state expected after it. The error stays set once raised, so the
  // steps after a failing one repeat its counts and positions.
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

// Everything the ring accepts goes into one log and everything it returns into another, and the
// two are compared at the end. This checks the order of the data across wraps, which the positions
// alone would not prove.
TEST_P(RingTest, PositionsCountsAndErrorsFollowEachStep) {
  const RingCase& c = GetParam();
  CZEM_RingBuf ring;
  ASSERT_TRUE(ring.Alloc(c.capacity));
  Bytes written, read;
  int next = 1;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const RingStep& s = c.steps[i];
    SCOPED_TRACE(testing::Message() << c.name << " step " << i);
    // Taken before the step runs, so the step that raises the error still goes through the normal
    // branches and only later ones land here. The checks below then prove that the refused call
    // changed nothing.
    const bool refused = ring.GetLastErr() != 0;  // a ring in error moves nothing
    if (refused) {
      Bytes any(s.n + 1);
      EXPECT_FALSE(s.write ? ring.Write(any.data(), s.n) : ring.Read(any.data(), s.n));
    } else if (s.write) {
      Bytes src = Seq(s.n, next);
      EXPECT_EQ(ring.Write(src.data(), s.n), s.result);
      // Only the bytes the ring took are logged: a write of 5 into 3 free bytes logs the first 3.
      // The next source still starts after all 5, so a ring that kept the wrong part would fail
      // the comparison.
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
  // A prefix comparison, because a case may end with bytes still in the ring.
  EXPECT_TRUE(std::equal(read.begin(), read.end(), written.begin()));
}

// In the second case 8 bytes are written and 6 read, leaving 2 at position 6. The next 6 bytes
// split into 2 up to the end and 4 at the front, so the write position is 4 and 8 are stored. A
// write ending exactly at the end leaves its position at the capacity, 10, while a read ending
// there goes to 0. In the full-ring case both positions are 4 with 10 bytes stored: the stored
// count, not the positions, tells full from empty.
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
      // Test names may hold only letters, digits and underscores, so the spaces of the case names
      // are replaced. The cast keeps isalnum defined for negative char values.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The steps build on each other: the error from the second Alloc must survive Reset and be cleared
// by Free, after which the ring can be allocated again. The forced failure at the end shows that
// running out of memory has its own code, apart from the one for a ring already in use.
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
  // For the refused cases the expected output equals the input, so they also prove that a refusal
  // leaves the line untouched. The two-byte 1-bit line is its own mirror image and shows only the
  // result; the next test shows the bits moving.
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

TEST(LineOps, OneBitMirrorReversesTheWholeBytes) {
  // 10 pixels in 2 bytes: the padding bits come to the front. The read path
  // relies on it: the device line is whole bytes and the front-side window
  // ends on a byte boundary, so the padding lies before the window's pixels.
  Bytes line = {0b10100000, 0b00000011};
  EXPECT_TRUE(CZEM_ImgPrcs::MirrorLine1Bit(line.data(), 2, 1));
  EXPECT_EQ(line, (Bytes{0b11000000, 0b00000101}));
  // Mirroring twice restores the line, so this second call must give back the original bytes.
  EXPECT_TRUE(CZEM_ImgPrcs::MirrorLine(line.data(), 2, 1)) << "the line mirror passes 1-bit lines on";
  EXPECT_EQ(line, (Bytes{0b10100000, 0b00000011}));
  Bytes one = {0b11000000};
  EXPECT_FALSE(CZEM_ImgPrcs::MirrorLine1Bit(one.data(), 1, 1));
  EXPECT_EQ(one, (Bytes{0b11000000}));
}

TEST(LineOps, PackThresholdIsAbove128AndMostSignificantFirst) {
  Bytes src = {128, 129, 0, 255, 128, 128, 128, 200, 129, 0, 0, 0, 0, 0, 0, 0};
  // Filled with ones so that the zero bits must really be written. Two output bytes take 16
  // samples, one per bit; the last 129 sets bit 7 of the second byte.
  Bytes dst(2, 0xFF);
  EXPECT_TRUE(CZEM_ImgPrcs::PackTo1Bit(dst.data(), src.data(), 2, 1));
  EXPECT_EQ(dst, (Bytes{0b01010001, 0b10000000}));
  EXPECT_FALSE(CZEM_ImgPrcs::PackTo1Bit(dst.data(), src.data(), 1, 1));
  EXPECT_FALSE(CZEM_ImgPrcs::PackTo1Bit(dst.data(), src.data(), 2, 8));
}

// At 600 to 400 each output pixel covers one and a half source pixels, so the middle source pixel
// is shared between both: 30, 60, 90 become 40 and 80. Divisions cut off the fraction.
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
  // In place is possible because each source pixel completes at most one output pixel, so writing
  // does not overtake reading. Six source pixels fill the four outputs exactly: the first two are
  // 50000 and 10000, and the white ones must stay 65535 without overflowing.
  CZEM_ImgPrcs::ResampleLineX(reinterpret_cast<BYTE*>(w.data()), 400, 4, reinterpret_cast<BYTE*>(w.data()), 600, 6, 16,
                              1);
  EXPECT_EQ(w[0], (400u * 60000 + 200u * 30000) / 600);
  EXPECT_EQ(w[1], (200u * 30000 + 400u * 0) / 600);
  EXPECT_EQ(w[2], 65535);
  EXPECT_EQ(w[3], 65535);
}

// The carry walk of the area average, sample by sample as the algorithm
// states it: the fast schedule must give the same bytes for every geometry.
template <typename T>
std::vector<T> ResampleReference(const std::vector<T>& src, DWORD dstRes, DWORD dstPixels, DWORD srcRes,
                                 DWORD channels) {
  // The source needs at least one pixel, since the clamp below takes 1 from this count.
  const DWORD srcPixels = static_cast<DWORD>(src.size() / channels);
  std::vector<T> out(std::size_t{dstPixels} * channels);
  std::vector<std::uint32_t> acc(channels, 0);
  DWORD carry = 0, k = 0;
  // The loop is bounded by the output, not the source, and yields at most one output pixel a
  // round. It therefore needs a destination resolution above zero and no higher than the source's.
  for (DWORD j = 0; k < dstPixels; ++j) {
    // Past the end of the line the last pixel is used again, which fills outputs the source does
    // not reach.
    const DWORD p = std::min(j, srcPixels - 1);
    const DWORD d = carry + dstRes;
    for (DWORD c = 0; c < channels; ++c) {
      const std::uint32_t v = src[p * channels + c];
      if (d < srcRes) {
        acc[c] += dstRes * v;
      } else {
        // The carry is the weight already collected, and this pixel adds just enough to reach
        // srcRes; the rest opens the next output. For 400/600 the first pixel gives carry 400, the
        // second completes an output with weight 200 and leaves 200, and the third completes the
        // next with 400 and leaves 0.
        out[k * channels + c] = static_cast<T>((acc[c] + (srcRes - carry) * v) / srcRes);
        acc[c] = (d - srcRes) * v;
      }
    }
    // The output index moves only after the channel loop, because all channels of a pixel are
    // written at the same index.
    if (d >= srcRes) ++k;
    carry = d < srcRes ? d : d - srcRes;
  }
  return out;
}

// The bits must match the sample type, as the line is passed as bytes. They also seed the
// generator, so a failing geometry fails again with the same data.
template <typename T>
void CheckResampleAgainstReference(DWORD bits) {
  struct Geometry {
    DWORD dstRes, srcRes, srcPixels, dstPixels;
  };
  // Drop-scan ratios, odd ones, lines shorter than a run, outputs past the end.
  const Geometry geometries[] = {{400, 600, 5376, 3584}, {100, 150, 1344, 896}, {240, 300, 2688, 2150},
                                 {300, 300, 100, 100},   {75, 1200, 400, 25},   {1000, 1200, 97, 81},
                                 {7, 13, 50, 40},        {100, 300, 1, 3},      {400, 600, 2, 4},
                                 {599, 600, 11, 11},     {1, 1200, 1300, 2},    {300, 600, 5376, 2688},
                                 {200, 600, 999, 333},   {256, 257, 771, 768},  {250, 600, 2000, 834},
                                 {150, 600, 64, 16}};
  std::mt19937 rng(bits);
  for (const Geometry& g : geometries)
    for (DWORD channels : {1u, 3u, 6u}) {
      SCOPED_TRACE(testing::Message() << g.dstRes << "/" << g.srcRes << " " << g.srcPixels << " px, " << channels
                                      << " channels, " << bits << " bits");
      std::vector<T> src(std::size_t{g.srcPixels} * channels);
      for (T& v : src) v = static_cast<T>(rng());
      const std::vector<T> want = ResampleReference(src, g.dstRes, g.dstPixels, g.srcRes, channels);
      // One extra sample holds a marker that shows a write past the output line. It is removed
      // before the comparison.
      std::vector<T> out(want.size() + 1, 0x5A);
      CZEM_ImgPrcs::ResampleLineX(reinterpret_cast<BYTE*>(out.data()), g.dstRes, g.dstPixels,
                                  reinterpret_cast<const BYTE*>(src.data()), g.srcRes, g.srcPixels, bits, channels);
      EXPECT_EQ(out.back(), 0x5A) << "nothing past the output line is written";
      out.pop_back();
      EXPECT_TRUE(out == want);
      // In place needs a line long enough for the output: three pixels from one, as in the 100/300
      // case, would not fit. Only the output part is compared afterwards.
      if (g.dstPixels <= g.srcPixels) {
        std::vector<T> line = src;
        CZEM_ImgPrcs::ResampleLineX(reinterpret_cast<BYTE*>(line.data()), g.dstRes, g.dstPixels,
                                    reinterpret_cast<const BYTE*>(line.data()), g.srcRes, g.srcPixels, bits, channels);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), line.begin())) << "in place";
      }
    }
}

TEST(LineOps, ResampleXGivesTheCarryWalksBytesForEveryGeometry) {
  CheckResampleAgainstReference<BYTE>(8);
  CheckResampleAgainstReference<WORD>(16);
}

TEST(LineOps, InterpolateYIsExactForEveryWeightAndDivisor) {
  // Extreme samples at every remainder, for resolutions on both sides of the
  // fast loops' limits: the blend is the integer formula, never one off.
  const BYTE b8[] = {0, 1, 127, 128, 254, 255};
  const WORD b16[] = {0, 1, 32767, 32768, 65534, 65535};
  for (DWORD dst : {1u, 100u, 240u, 400u, 1200u, 2047u, 2048u, 4801u}) {
    // Keeps the source above the destination, so the starting remainder computed below does not
    // fall under zero.
    const DWORD src = dst * 3 / 2 + 1;
    // The remainder after a delivered line runs from 1 to the destination resolution, so 0 is not
    // tried. Small destinations get each value; larger ones are sampled, 4801 in steps of 49.
    for (DWORD rem = 1; rem <= dst; rem += std::max<DWORD>(1, dst / 97)) {
      Bytes prev, cur;
      std::vector<WORD> prev16, cur16;
      // Each extreme is paired with each other one and with itself, giving 36 samples of previous
      // and current line.
      for (BYTE a : b8)
        for (BYTE b : b8) prev.push_back(a), cur.push_back(b);
      for (WORD a : b16)
        for (WORD b : b16) prev16.push_back(a), cur16.push_back(b);
      const DWORD n = static_cast<DWORD>(prev.size());
      Bytes out(n);
      std::vector<WORD> out16(n);
      // For destination 100, source 151 and remainder 1 this starts at 52: 52 + 100 - 151 = 1.
      DWORD r8 = rem - dst + src, r16 = r8;  // the call adds dst and takes src away: rem remains
      ASSERT_TRUE(CZEM_ImgPrcs::InterpolateLinesY(out.data(), dst, n, prev.data(), cur.data(), src, &r8, 8, 1));
      ASSERT_TRUE(CZEM_ImgPrcs::InterpolateLinesY(reinterpret_cast<BYTE*>(out16.data()), dst, n,
                                                  reinterpret_cast<const BYTE*>(prev16.data()),
                                                  reinterpret_cast<const BYTE*>(cur16.data()), src, &r16, 16, 1));
      ASSERT_EQ(r8, rem);
      for (DWORD i = 0; i < n; ++i) {
        // The remainder is the weight of the current line and the rest belongs to the previous
        // one. With destination 400 and remainder 101, samples 0 and 255 give 25755 / 400 = 64,
        // cut off rather than rounded. At a remainder equal to the destination the current line
        // comes out unchanged.
        ASSERT_EQ(out[i], ((dst - rem) * std::uint64_t{prev[i]} + rem * std::uint64_t{cur[i]}) / dst)
            << dst << " rem " << rem << " sample " << i;
        ASSERT_EQ(out16[i], ((dst - rem) * std::uint64_t{prev16[i]} + rem * std::uint64_t{cur16[i]}) / dst)
            << dst << " rem " << rem << " sample " << i;
      }
    }
  }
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
    // The remainder goes 400, then 800 - 600 = 200 with a line, then 600 without one, then 1000 -
    // 600 = 400 with one. A sum that only equals the source gives no line: it must exceed it. The
    // -1 entries keep the calls without output visible in the result.
    if (CZEM_ImgPrcs::InterpolateLinesY(&out, 400, 1, &lines[l - 1], &lines[l], 600, &rem, 8, 1)) outs.push_back(out);
    else outs.push_back(-1);
  }
  EXPECT_EQ(outs, (std::vector<int>{-1, (10 + 30) / 2, -1, 70}));
  EXPECT_EQ(rem, 400u);
  std::vector<WORD> prev = {1000, 2000}, cur = {3000, 4000}, out(2);
  // Starting from 400 the sum is 800, which leaves 200: half of the destination, so both lines
  // count equally in the 16-bit blend.
  rem = 400;
  EXPECT_TRUE(CZEM_ImgPrcs::InterpolateLinesY(reinterpret_cast<BYTE*>(out.data()), 400, 2,
                                              reinterpret_cast<BYTE*>(prev.data()), reinterpret_cast<BYTE*>(cur.data()),
                                              600, &rem, 16, 1));
  EXPECT_EQ(rem, 200u);
  EXPECT_EQ(out, (std::vector<WORD>{2000, 3000}));
}

}  // namespace
