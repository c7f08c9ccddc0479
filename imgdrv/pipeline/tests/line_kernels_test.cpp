// The AVX2 kernels of the hot line filters against their portable loops:
// random and extreme rows, every narrow width, odd widths, grey and colour.
#include <gtest/gtest.h>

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

TEST(LineKernels, SharpenLaplacianMatchesThePortableLoop) {
  if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(21);
  // Strengths that leave the table small, saturate it at its bound, and
  // negate it (a softening response).
  for (double dStrength : {10.0, 100.0, 400.0, -80.0}) {
    std::vector<LONG> table;
    bool bOk = false;
    BuildResponseTable(dStrength, false, 1, &table, &bOk);
    ASSERT_TRUE(bOk);
    for (int nChannels : {1, 3})
      for (size_t nWidth : Widths())
        for (Fill fill : kFills) {
          const size_t n = nWidth * nChannels;
          const Rows r = MakeRows(n, fill, rng);
          std::vector<WORD> want(n), got(n, 0x1234);
          SharpenLaplacianLinePortable(want.data(), r.up.data(), r.line.data(), r.down.data(), static_cast<LONG>(nWidth),
                                       nChannels, table.data());
          ASSERT_TRUE(SharpenLaplacianLineAvx2(got.data(), r.up.data(), r.line.data(), r.down.data(),
                                               static_cast<LONG>(nWidth), nChannels, table.data()));
          ASSERT_EQ(got, want) << "strength " << dStrength << ", " << nChannels << " channels, width " << nWidth;
        }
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
