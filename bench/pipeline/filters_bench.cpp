// Megapixels per second of the scanner-side window filters over 600-dpi
// 16-bit colour: the noise smoother and the soften filter with non-zero
// strengths, beside libvips's conv with a 3 x 3 integer mask on the same
// image in memory, one thread. ./bench.sh checks that each filter is at least
// as fast as conv.
#include "bench_support.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/smooth5.h"
#include "pipeline/stages/soften_center.h"

namespace {

using namespace bench;

void BM_Tsmooth5Colour600dpi(benchmark::State& state) {
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  BlackboardRoot root;
  ImageSource source(root.Slot(), kFormatRgb16, kA4Width, image);
  Tsmooth5 smooth(root.Slot());  // on, strength 4, by default
  MeasureStage(state, smooth, source, nLines, [](Tsmooth5& s) { return s.WorkingStrength() <= 0; });
}
BENCHMARK(BM_Tsmooth5Colour600dpi)->Unit(benchmark::kMillisecond);

void BM_TsoftenCenterColour600dpi(benchmark::State& state) {
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  BlackboardRoot root;
  Keys keys(root.Slot(), {{kDataType, 3}, {kSoftenParam1, 30}, {kSoftenParam2, 40}, {kSoftenParam3, -50}});
  ImageSource source(root.Slot(), kFormatRgb16, kA4Width, image);
  TsoftenCenter soften(root.Slot());
  MeasureStage(state, soften, source, nLines, [](TsoftenCenter& s) { return s.PassesThrough(); });
}
BENCHMARK(BM_TsoftenCenterColour600dpi)->Unit(benchmark::kMillisecond);

#ifdef LUMORA_HAVE_VIPS
// conv with a 3 x 3 integer mask: the box mean beside the smoother, the
// Laplacian sharpen beside the soften filter.
void VipsConv(benchmark::State& state, const int (&k)[9], int nScale) {
  if (!StartVips(state)) return;
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  VipsImages v;
  VipsImage* pIn = v.Keep(VipsFromMemory(image, kA4Width, nLines, 3));
  VipsImage* pMask = v.Keep(VipsMask(k, nScale));
  VipsImage* pOut = nullptr;
  if (vips_conv(pIn, &pOut, pMask, "precision", VIPS_PRECISION_INTEGER, nullptr)) pOut = nullptr;
  RunVips(state, v.Keep(pOut), kA4Width, nLines);
}

void BM_VipsConvBoxColour600dpi(benchmark::State& state) { VipsConv(state, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9); }
BENCHMARK(BM_VipsConvBoxColour600dpi)->Unit(benchmark::kMillisecond);

void BM_VipsConvLaplacianColour600dpi(benchmark::State& state) { VipsConv(state, {0, -1, 0, -1, 5, -1, 0, -1, 0}, 1); }
BENCHMARK(BM_VipsConvLaplacianColour600dpi)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
