// The AVX2 kernels of the hot line filters against their portable loops:
// random and extreme rows, every narrow width, odd widths, grey and colour.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "pipeline/stages/cpu_features.h"
#include "pipeline/stages/pixel_shuffle.h"
#include "pipeline/stages/response_table.h"
#include "pipeline/stages/sharp_map.h"
#include "pipeline/stages/smooth5.h"

namespace {

enum class Fill { kRandom, kExtremes, kSmooth };

// Three rows of one test image, each its own allocation of the exact size
// so that the sanitizer build sees any read past a row.
struct Rows {
  std::vector<WORD> up, line, down;
};

Rows MakeRows(size_t nSamples, Fill fill, std::mt19937& rng) {
  auto row = [&](int nRow) {
    std::vector<WORD> v(nSamples);
    for (size_t i = 0; i < nSamples; ++i) {
      switch (fill) {
        case Fill::kRandom: v[i] = static_cast<WORD>(rng()); break;
        // Black and white side by side: the differences and the results clamp.
        case Fill::kExtremes: v[i] = (rng() & 1) ? 65535 : 0; break;
        case Fill::kSmooth: v[i] = static_cast<WORD>(30000 + 40 * static_cast<int>(i) + 300 * nRow + rng() % 64); break;
      }
    }
    return v;
  };
  return {row(0), row(1), row(2)};
}

std::vector<size_t> Widths() {
  std::vector<size_t> widths;
  for (size_t w = 1; w <= 40; ++w) widths.push_back(w);
  for (size_t w : {63u, 64u, 65u, 257u, 4961u}) widths.push_back(w);
  return widths;
}

constexpr Fill kFills[] = {Fill::kRandom, Fill::kExtremes, Fill::kSmooth};

// Factors (strengths through BuildResponseTable, and raw ones) that leave the
// responses small, saturate them at their bound, negate them (a softening
// response), make every product zero or tiny, or overflow the product.
std::vector<double> ResponseFactors() {
  std::vector<double> factors;
  for (double dStrength : {10.0, 100.0, 400.0, -80.0, 0.0}) {
    std::vector<LONG> table;
    bool bOk = false;
    factors.push_back(BuildResponseTable(dStrength, false, 1, &table, &bOk));
  }
  for (double k : {1e-300, -1e-300, 5e-324, 1.0 / 3.0, -0.25, 1.0, 16384.0 / 65535.0, 0.25000000000000006, 1e300,
                   -1e300, 1.7976931348623157e308, -0.0})
    factors.push_back(k);
  return factors;
}

// The table of factor k, built as the stage builds it.
std::vector<LONG> TableOf(double k) {
  std::vector<LONG> table(kResponseEntries);
  for (LONG L = -kResponseCentre; L < kResponseCentre; ++L) table[L + kResponseCentre] = LaplacianResponse(L, k);
  return table;
}

TEST(LineKernels, ComputedResponsesMatchTheTableForEveryL) {
  if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  std::vector<LONG> aL;
  for (LONG L = -65535; L <= 65535; ++L) aL.push_back(L);
  for (double k : ResponseFactors()) {
    const std::vector<LONG> table = TableOf(k);
    std::vector<LONG> got(aL.size(), 0x5A5A);
    ASSERT_TRUE(LaplacianResponsesAvx2(aL.data(), static_cast<LONG>(aL.size()), k, got.data()));
    for (size_t j = 0; j < aL.size(); ++j)
      ASSERT_EQ(got[j], table[aL[j] + kResponseCentre]) << "k " << k << ", L " << aL[j];
  }
  // The stage's own build agrees with the scalar response it shares.
  std::vector<LONG> built;
  bool bOk = false;
  const double k = BuildResponseTable(250, true, 2, &built, &bOk);
  ASSERT_TRUE(bOk);
  EXPECT_EQ(built, TableOf(k));
}

TEST(LineKernels, SharpenLaplacianMatchesThePortableLoop) {
  if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(21);
  for (double k : ResponseFactors()) {
    const std::vector<LONG> table = TableOf(k);
    for (int nChannels : {1, 3})
      for (size_t nWidth : Widths())
        for (Fill fill : kFills) {
          const size_t n = nWidth * nChannels;
          const Rows r = MakeRows(n, fill, rng);
          std::vector<WORD> want(n), got(n, 0x1234), dispatched(n, 0x4321);
          SharpenLaplacianLinePortable(want.data(), r.up.data(), r.line.data(), r.down.data(), static_cast<LONG>(nWidth),
                                       nChannels, table.data());
          ASSERT_TRUE(SharpenLaplacianLineAvx2(got.data(), r.up.data(), r.line.data(), r.down.data(),
                                               static_cast<LONG>(nWidth), nChannels, k));
          ASSERT_EQ(got, want) << "k " << k << ", " << nChannels << " channels, width " << nWidth;
          SharpenLaplacianLine(dispatched.data(), r.up.data(), r.line.data(), r.down.data(), static_cast<LONG>(nWidth),
                               nChannels, table.data(), k);
          ASSERT_EQ(dispatched, want);
        }
  }
}

TEST(LineKernels, SharpenLeavesAFactorItCannotComputeToTheTable) {
  const std::vector<WORD> up(64, 100), line(64, 40000), down(64, 100);
  std::vector<LONG> table(kResponseEntries);
  for (LONG L = -kResponseCentre; L < kResponseCentre; ++L) table[L + kResponseCentre] = L < 0 ? -7 : 7;
  for (double k : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(ResponseComputable(k));
    std::vector<WORD> out(64, 0);
    EXPECT_FALSE(SharpenLaplacianLineAvx2(out.data(), up.data(), line.data(), down.data(), 64, 1, k));
    EXPECT_EQ(out, std::vector<WORD>(64, 0)) << "nothing written";
    SharpenLaplacianLine(out.data(), up.data(), line.data(), down.data(), 64, 1, table.data(), k);
    EXPECT_EQ(out[10], 40007) << "the table's response";
  }
}

TEST(LineKernels, Smooth5MatchesThePortableLoop) {
  if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(5);
  const struct {
    size_t channels;
    LONG limit;
  } cases[] = {
      {1, 0}, {1, 64}, {1, 65535}, {3, 0}, {3, 512}, {3, 4096},
  };
  for (const auto& c : cases)
    for (size_t nWidth : Widths())
      for (Fill fill : kFills) {
        const size_t n = nWidth * c.channels;
        const Rows r = MakeRows(n, fill, rng);
        std::vector<WORD> want(n), got(n, 0x1234);
        Smooth5LinePortable(want.data(), r.up.data(), r.line.data(), r.down.data(), nWidth, c.channels, c.limit);
        ASSERT_TRUE(Smooth5LineAvx2(got.data(), r.up.data(), r.line.data(), r.down.data(), nWidth, c.channels, c.limit));
        ASSERT_EQ(got, want) << c.channels << " channels, limit " << c.limit << ", width " << nWidth;
      }
}

TEST(LineKernels, ChannelShufflesMatchThePortableLoops) {
  std::mt19937 rng(8);
  for (size_t nPixels : Widths()) {
    // Exact-size buffers: the blocks must not read or write past either end.
    std::vector<BYTE> bgr(3 * nPixels);
    std::vector<WORD> rgb(3 * nPixels);
    for (BYTE& b : bgr) b = static_cast<BYTE>(rng());
    for (WORD& w : rgb) w = static_cast<WORD>(rng());
    std::vector<WORD> wideWant(3 * nPixels), wideGot(3 * nPixels, 0x1234);
    WidenBgr8(bgr.data(), wideWant.data(), nPixels, true);
    WidenBgr8(bgr.data(), wideGot.data(), nPixels);
    ASSERT_EQ(wideGot, wideWant) << nPixels << " pixels widened";
    std::vector<BYTE> narrowWant(3 * nPixels), narrowGot(3 * nPixels, 0x5A);
    NarrowToBgr8(rgb.data(), narrowWant.data(), nPixels, true);
    NarrowToBgr8(rgb.data(), narrowGot.data(), nPixels);
    ASSERT_EQ(narrowGot, narrowWant) << nPixels << " pixels narrowed";
  }
  // The portable loops themselves, on one pixel.
  const BYTE bgr1[3] = {1, 2, 3};
  WORD wide1[3];
  WidenBgr8(bgr1, wide1, 1, true);
  EXPECT_EQ(wide1[0], 0x0300);
  EXPECT_EQ(wide1[2], 0x0100);
  const WORD rgb1[3] = {0x1199, 0x22AA, 0x33BB};
  BYTE narrow1[3];
  NarrowToBgr8(rgb1, narrow1, 1, true);
  EXPECT_EQ(narrow1[0], 0x33);
  EXPECT_EQ(narrow1[2], 0x11);
}

}  // namespace
