// The read path's line operations over 600-dpi lines, beside memcpy of the
// same source bytes: each must keep well above the device's delivery rate.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "ZEM_ImgPrcs.h"

namespace {

constexpr DWORD kPixels = 5376;  // a full 8.96-inch line at 600 dpi
constexpr DWORD kColourBytes = kPixels * 3;

std::vector<BYTE> Line(std::size_t n) {
  std::vector<BYTE> v(n + 16);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

void BM_Memcpy(benchmark::State& state) {
  auto src = Line(kColourBytes), dst = Line(kColourBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kColourBytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * kColourBytes);
}

void BM_MirrorColour(benchmark::State& state) {
  auto line = Line(kColourBytes);
  for (auto _ : state) {
    CZEM_ImgPrcs::MirrorLine(line.data(), kColourBytes, 24);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * kColourBytes);
}

void BM_PackTo1Bit(benchmark::State& state) {
  auto grey = Line(kPixels), packed = Line(kPixels / 8);
  for (auto _ : state) {
    CZEM_ImgPrcs::PackTo1Bit(packed.data(), grey.data(), kPixels / 8, 1);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}

void BM_ResampleX_600to400(benchmark::State& state) {
  auto src = Line(kColourBytes), dst = Line(kColourBytes);
  for (auto _ : state) {
    CZEM_ImgPrcs::ResampleLineX(dst.data(), 400, kPixels * 2 / 3, src.data(), 600, kPixels, 8, 3);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * kColourBytes);
}

void BM_InterpolateY_600to400(benchmark::State& state) {
  auto prev = Line(kColourBytes), cur = Line(kColourBytes), out = Line(kColourBytes);
  DWORD rem = 0;
  for (auto _ : state) {
    // Every source line is consumed; two of three give an output line.
    CZEM_ImgPrcs::InterpolateLinesY(out.data(), 400, kPixels, prev.data(), cur.data(), 600, &rem, 8, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kColourBytes);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MirrorColour);
BENCHMARK(BM_PackTo1Bit);
BENCHMARK(BM_ResampleX_600to400);
BENCHMARK(BM_InterpolateY_600to400);

}  // namespace
