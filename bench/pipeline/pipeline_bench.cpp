// Megapixels per second of the LUT stage over 600-dpi 16-bit colour lines
// (beside libvips's maplut on the same image, one thread) and of the five-line
// window's rotation (beside a plain copy of the same bytes).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pipeline/stages/tbuf5.h"
#include "pipeline/stages/tlut.h"

#ifdef LUMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr LONG kWidth = 5100;  // 8.5 inches at 600 dpi
constexpr LONG kLines = 64;
constexpr size_t kSamples = static_cast<size_t>(kWidth) * kLines * 3;

std::vector<WORD> TestImage() {
  std::vector<WORD> image(kSamples);
  for (size_t i = 0; i < kSamples; ++i) image[i] = static_cast<WORD>((i * 2654435761u) >> 16);
  return image;
}

// Three different curves, one per sample.
std::vector<WORD> Curve(double dGamma) {
  std::vector<WORD> curve(65536);
  for (int i = 0; i < 65536; ++i) curve[i] = static_cast<WORD>(std::pow(i / 65535.0, 1 / dGamma) * 65535 + 0.5);
  return curve;
}
const double kGammas[3] = {1.8, 2.2, 2.6};

// A source whose lines already lie in the caller's buffer: the stage under
// test is all that runs.
class InPlaceSource : public TransformHW {
 public:
  InPlaceSource(RootSlot* pRoot, LONG nFormat, LONG nWidth, LONG nLines) : TransformHW(pRoot) {
    m_descOutput.Initialise();
    m_descOutput.SetFormat(nFormat);
    m_descOutput.SetLayout(2);
    m_descOutput.SetWidth(nWidth);
    m_descOutput.SetLines(nLines);
  }
  StageStatus OnOpen() override {
    m_nNext = 0;
    return kStatusOk;
  }
  StageStatus Read(LONG& nLines, LineBuffer*) override {
    nLines = std::min(nLines, m_descOutput.lines - m_nNext);
    m_nNext += nLines;
    return kStatusOk;
  }
  LONG m_nNext = 0;
};

void ReportPixels(benchmark::State& state, LONG nWidth, LONG nLines) {
  const double dPixels = static_cast<double>(nWidth) * nLines;
  state.counters["MP/s"] = benchmark::Counter(dPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A scan-like image: smooth ramps with a little noise, so that neighbouring
// samples look up neighbouring entries, as they do on a page.
std::vector<WORD> ScanLikeImage() {
  std::vector<WORD> image(kSamples);
  for (size_t i = 0; i < kSamples; ++i) {
    const size_t x = i / 3 % kWidth, y = i / 3 / kWidth, c = i % 3;
    image[i] = static_cast<WORD>((x * 11 + y * 7 * (c + 1)) % 60000 + ((static_cast<unsigned>(i) * 2654435761u) >> 26));
  }
  return image;
}

void MeasureLut(benchmark::State& state, SHORT nMode, const std::vector<WORD>& image) {
  BlackboardRoot root;
  InPlaceSource source(root.Slot(), kFormatRgb16, kWidth, 1 << 30);
  Tlut lut(root.Slot());
  lut.SetMode(nMode);
  for (int k = 0; k < 4; ++k) {
    auto* pMap = new Ttonemap(65536);
    const std::vector<WORD> curve = Curve(k < 3 ? kGammas[k] : 1.4);
    std::memcpy(pMap->Entries(), curve.data(), 65536 * 2);
    if (k < 3) lut.SetSampleMap(k, pMap);
    else lut.SetCommonMap(pMap);
  }
  lut.SetSource(&source);
  lut.Open();
  ImageDescriptor desc = *lut.OutputDescriptor();
  LineBuffer buffer(&desc);
  buffer.Reserve(kLines);
  for (auto _ : state) {
    state.PauseTiming();  // each pass maps the same samples
    std::memcpy(buffer.pData, image.data(), kSamples * 2);
    state.ResumeTiming();
    LONG n = kLines;
    lut.Read(n, &buffer);
    benchmark::DoNotOptimize(buffer.pData[0]);
  }
  ReportPixels(state, kWidth, kLines);
}

// Per-sample maps over samples that jump all over the maps.
void BM_TlutColour600dpi(benchmark::State& state) { MeasureLut(state, Tlut::kModePerSample, TestImage()); }
BENCHMARK(BM_TlutColour600dpi);

// The chain's two uses over a scan-like page: per-sample maps, one common map.
void BM_TlutPerSampleScanLike600dpi(benchmark::State& state) {
  MeasureLut(state, Tlut::kModePerSample, ScanLikeImage());
}
BENCHMARK(BM_TlutPerSampleScanLike600dpi);
void BM_TlutCommonScanLike600dpi(benchmark::State& state) { MeasureLut(state, Tlut::kModeCommon, ScanLikeImage()); }
BENCHMARK(BM_TlutCommonScanLike600dpi);

#ifdef LUMORA_HAVE_VIPS
void BM_VipsMaplutColour600dpi(benchmark::State& state) {
  static const bool bStarted = VIPS_INIT("bench_pipeline") == 0;
  if (!bStarted) {
    state.SkipWithError("libvips did not start");
    return;
  }
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  const std::vector<WORD> image = TestImage();
  std::vector<WORD> table(65536 * 3);
  for (int k = 0; k < 3; ++k) {
    const std::vector<WORD> curve = Curve(kGammas[k]);
    for (int i = 0; i < 65536; ++i) table[i * 3 + k] = curve[i];
  }
  VipsImage* pIn = vips_image_new_from_memory(image.data(), kSamples * 2, kWidth, kLines, 3, VIPS_FORMAT_USHORT);
  VipsImage* pLut = vips_image_new_from_memory(table.data(), table.size() * 2, 65536, 1, 3, VIPS_FORMAT_USHORT);
  VipsImage* pOut = nullptr;
  if (!pIn || !pLut || vips_maplut(pIn, &pOut, pLut, nullptr)) {
    state.SkipWithError("vips_maplut failed");
    return;
  }
  VipsRegion* pRegion = vips_region_new(pOut);
  VipsRect whole = {0, 0, kWidth, kLines};
  for (auto _ : state) {
    if (vips_region_prepare(pRegion, &whole)) {
      state.SkipWithError("vips_region_prepare failed");
      break;
    }
    benchmark::DoNotOptimize(VIPS_REGION_ADDR(pRegion, 0, 0));
  }
  ReportPixels(state, kWidth, kLines);
  g_object_unref(pRegion);
  g_object_unref(pOut);
  g_object_unref(pLut);
  g_object_unref(pIn);
}
BENCHMARK(BM_VipsMaplutColour600dpi);
#endif

// A window filter that hands the centre row on, so what is measured is the
// window: a line copied in, a rotation and a line copied out per line, against
// one copy of the same bytes.
class CentreWindow : public Tbuf5 {
 public:
  using Tbuf5::Tbuf5;
  StageStatus Configure() override {
    m_bPassThrough = 0;
    return Tbuf5::Configure();
  }
  int FilterLine(WORD* pOut, WORD*, WORD*, WORD* pRow2, WORD*, WORD*) override {
    std::memcpy(pOut, pRow2, m_descInput.bytesPerLine);
    return 1;
  }
};

constexpr LONG kWindowLines = 256;

// A source that copies its lines out of an image in memory, as a line enters
// the window in a chain.
class CopyingSource : public InPlaceSource {
 public:
  CopyingSource(RootSlot* pRoot, const std::vector<BYTE>& image)
      : InPlaceSource(pRoot, kFormatRgb16, kWidth, kWindowLines), m_image(image) {}
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override {
    const LONG nFirst = m_nNext;
    InPlaceSource::Read(nLines, pBuffer);
    const size_t nStride = m_descOutput.bytesPerLine;
    std::memcpy(pBuffer->pData, m_image.data() + nFirst * nStride, nLines * nStride);
    return kStatusOk;
  }
  const std::vector<BYTE>& m_image;
};

void BM_Tbuf5Rotation600dpi(benchmark::State& state) {
  BlackboardRoot root;
  const std::vector<BYTE> image(static_cast<size_t>(kWidth) * 6 * kWindowLines, 0x5A);
  CopyingSource source(root.Slot(), image);
  CentreWindow window(root.Slot());
  window.SetSource(&source);
  window.Open();
  ImageDescriptor desc = *window.OutputDescriptor();
  LineBuffer buffer(&desc);
  buffer.Reserve(kWindowLines);
  for (auto _ : state) {
    window.Open();  // a new image; the rows stay allocated
    LONG n = kWindowLines;
    window.Read(n, &buffer);
    benchmark::DoNotOptimize(buffer.pData[0]);
  }
  ReportPixels(state, kWidth, kWindowLines);
}
BENCHMARK(BM_Tbuf5Rotation600dpi);

void BM_PlainCopy600dpi(benchmark::State& state) {
  const size_t nStride = static_cast<size_t>(kWidth) * 6;
  std::vector<BYTE> from(nStride * kWindowLines, 0x5A), to(nStride * kWindowLines);
  for (auto _ : state) {
    for (LONG y = 0; y < kWindowLines; ++y) std::memcpy(to.data() + y * nStride, from.data() + y * nStride, nStride);
    benchmark::DoNotOptimize(to.data()[0]);
  }
  ReportPixels(state, kWidth, kWindowLines);
}
BENCHMARK(BM_PlainCopy600dpi);

}  // namespace
