// Megapixels per second of the hot line kernels of the chain, each beside
// its portable loop, over 600-dpi colour lines already in memory: the
// Laplacian sharpener, the noise smoother and the two channel shuffles at
// the ends of the chain. The lines of LUMORA_BENCH_LINES (default 64) pass
// per iteration.
#include "bench_support.h"
#include "pipeline/stages/cpu_features.h"
#include "pipeline/stages/pixel_shuffle.h"
#include "pipeline/stages/response_table.h"
#include "pipeline/stages/sharp_map.h"
#include "pipeline/stages/smooth5.h"

namespace {

using namespace bench;

// This is the line stride counted in WORD samples, not bytes, so it can be added straight to WORD
// pointers. The cast widens the width before the multiplication.
constexpr size_t kSamplesPerLine = static_cast<size_t>(kA4Width) * 3;

// Each line of the image with the one above and below (the edges repeated).
template <class Kernel>
void RunLines(benchmark::State& state, Kernel kernel) {
  // Image and output are allocated before the timed loop, so an iteration covers only the kernel
  // calls. The output is a separate buffer because each kernel reads the lines above and below its
  // own. Filtering in place would hand it an upper neighbour that had already been changed.
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  std::vector<WORD> out(image.size());
  for (auto _ : state) {
    for (LONG y = 0; y < nLines; ++y) {
      const WORD* pLine = image.data() + static_cast<size_t>(y) * kSamplesPerLine;
      const WORD* pUp = y > 0 ? pLine - kSamplesPerLine : pLine;
      const WORD* pDown = y + 1 < nLines ? pLine + kSamplesPerLine : pLine;
      kernel(out.data() + static_cast<size_t>(y) * kSamplesPerLine, pUp, pLine, pDown);
    }
    // Nothing reads the output afterwards, so these two calls keep the compiler from dropping the
    // stores as dead work.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportPixels(state, kA4Width, nLines);
}

void Sharpen(benchmark::State& state, bool bPortable) {
  // The check comes first, so the AVX2 kernel is never called on a processor that lacks those
  // instructions; the run is reported as skipped instead.
  if (!bPortable && !CpuHasAvx2()) return state.SkipWithError("no AVX2 here");
  std::vector<LONG> table;
  bool bOk = false;
  // One call yields both forms of the response: the portable kernel looks it up in the table, the
  // AVX2 kernel takes the returned factor.
  const double dFactor = BuildResponseTable(100, false, 1, &table, &bOk);
  RunLines(state, [&](WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown) {
    // The choice is made once per line, not per sample, so it adds little to the measured time.
    if (bPortable) SharpenLaplacianLinePortable(pOut, pUp, pLine, pDown, kA4Width, 3, table.data());
    else SharpenLaplacianLineAvx2(pOut, pUp, pLine, pDown, kA4Width, 3, dFactor);
  });
}
void BM_SharpenLinePortable(benchmark::State& state) { Sharpen(state, true); }
void BM_SharpenLineAvx2(benchmark::State& state) { Sharpen(state, false); }
BENCHMARK(BM_SharpenLinePortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpenLineAvx2)->Unit(benchmark::kMillisecond);

void Smooth(benchmark::State& state, bool bPortable) {
  if (!bPortable && !CpuHasAvx2()) return state.SkipWithError("no AVX2 here");
  // Integer division drops the remainder: 2097120 / 4095 gives 512. Both kernels get this same
  // limit.
  const LONG nLimit = 4 * 524280 / 4095;  // the default strength's bound
  RunLines(state, [&](WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown) {
    if (bPortable) Smooth5LinePortable(pOut, pUp, pLine, pDown, kA4Width, 3, nLimit);
    else Smooth5LineAvx2(pOut, pUp, pLine, pDown, kA4Width, 3, nLimit);
  });
}
void BM_Smooth5LinePortable(benchmark::State& state) { Smooth(state, true); }
void BM_Smooth5LineAvx2(benchmark::State& state) { Smooth(state, false); }
BENCHMARK(BM_Smooth5LinePortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smooth5LineAvx2)->Unit(benchmark::kMillisecond);

void Widen(benchmark::State& state, bool bPortable) {
  const LONG nLines = BenchLines();
  const size_t nPixels = static_cast<size_t>(kA4Width) * nLines;
  std::vector<BYTE> in(3 * nPixels);
  // The multiplication binds before the shift, and the cast keeps bits 24 to 31 of the product: i
  // = 1 gives 158, i = 2 gives 60. The bytes are therefore varied but identical on every run.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<BYTE>(i * 2654435761u >> 24);
  std::vector<WORD> out(3 * nPixels);
  for (auto _ : state) {
    // The whole block goes through in one call, as a pixel needs no neighbours; the flag selects
    // the path inside the function.
    WidenBgr8(in.data(), out.data(), nPixels, bPortable);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportPixels(state, kA4Width, nLines);
}
void BM_WidenBgr8Portable(benchmark::State& state) { Widen(state, true); }
void BM_WidenBgr8Ssse3(benchmark::State& state) { Widen(state, false); }
BENCHMARK(BM_WidenBgr8Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidenBgr8Ssse3)->Unit(benchmark::kMillisecond);

void Narrow(benchmark::State& state, bool bPortable) {
  const LONG nLines = BenchLines();
  const size_t nPixels = static_cast<size_t>(kA4Width) * nLines;
  const std::vector<WORD> in = TestImage(kA4Width, nLines, 3);
  std::vector<BYTE> out(3 * nPixels);
  for (auto _ : state) {
    // The input is const and the output is overwritten, so every iteration converts the same
    // samples.
    NarrowToBgr8(in.data(), out.data(), nPixels, bPortable);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportPixels(state, kA4Width, nLines);
}
void BM_NarrowToBgr8Portable(benchmark::State& state) { Narrow(state, true); }
void BM_NarrowToBgr8Ssse3(benchmark::State& state) { Narrow(state, false); }
BENCHMARK(BM_NarrowToBgr8Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowToBgr8Ssse3)->Unit(benchmark::kMillisecond);

}  // namespace
