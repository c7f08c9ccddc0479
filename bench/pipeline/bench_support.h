// What the pipeline benchmarks share: the 600-dpi test image, sources that
// hand its lines to the stage under test, the megapixel counter, and the
// libvips side (one thread, no operation cache, the whole output prepared as
// one region from an image in memory).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "pipeline/engine/blackboard.h"
#include "pipeline/stages/transform.h"

#ifdef LUMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace bench {

constexpr LONG kA4Width = 4960;  // 8.27 inches at 600 dpi
constexpr LONG kA4Lines = 7016;  // 11.69 inches

// Lines of the test image: LUMORA_BENCH_LINES (./bench.sh sets a whole A4
// page), else a small band, so that a brief run in CI stays brief.
inline LONG BenchLines(LONG nDefault = 64) {
  const char* p = std::getenv("LUMORA_BENCH_LINES");
  const long n = p ? std::strtol(p, nullptr, 10) : 0;
  return n > 0 ? static_cast<LONG>(std::min<long>(n, kA4Lines)) : nDefault;
}

// A scan-like 16-bit image: smooth gradients across and down the page with
// fine texture, different in each channel.
inline std::vector<WORD> TestImage(LONG nWidth, LONG nLines, int nChannels) {
  std::vector<WORD> image(static_cast<size_t>(nWidth) * nLines * nChannels);
  size_t i = 0;
  for (LONG y = 0; y < nLines; ++y)
    for (LONG x = 0; x < nWidth; ++x)
      for (int c = 0; c < nChannels; ++c, ++i) {
        const unsigned nNoise = ((static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u)) >> 21;
        const unsigned v = (static_cast<unsigned>(x) * 11 + static_cast<unsigned>(y) * 7 * (c + 1)) % 60000 + nNoise;
        image[i] = static_cast<WORD>(std::min(v, 65535u));
      }
  return image;
}

inline void ReportPixels(benchmark::State& state, LONG nWidth, LONG nLines) {
  const double dPixels = static_cast<double>(nWidth) * nLines;
  state.counters["MP/s"] = benchmark::Counter(dPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A working-layout source of endless lines that copies each line out of an
// image in memory, its rows over and over, as a line enters a stage in a
// chain. The stage under test and one copy of its input are what runs.
class ImageSource : public TransformHW {
 public:
  ImageSource(RootSlot* pRoot, LONG nFormat, LONG nWidth, const std::vector<WORD>& image, LONG nAnnounced = 1 << 30)
      : TransformHW(pRoot), m_image(image) {
    m_descOutput.Initialise();
    m_descOutput.SetFormat(nFormat);
    m_descOutput.SetLayout(kLayoutWorking);
    m_descOutput.SetWidth(nWidth);
    m_descOutput.SetLines(nAnnounced);
    m_nRows = static_cast<LONG>(image.size() * 2 / m_descOutput.bytesPerLine);
  }
  StageStatus OnOpen() override {
    m_nNext = 0;
    return kStatusOk;
  }
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override {
    nLines = std::min({nLines, m_descOutput.lines - m_nNext, pBuffer->LinesThatFit(m_descOutput.bytesPerLine)});
    const size_t nStride = m_descOutput.bytesPerLine;
    const BYTE* pImage = reinterpret_cast<const BYTE*>(m_image.data());
    for (LONG i = 0; i < nLines;) {
      const LONG nRow = (m_nNext + i) % m_nRows;
      const LONG nRun = std::min(nLines - i, m_nRows - nRow);
      std::memcpy(pBuffer->pData + i * nStride, pImage + nRow * nStride, nRun * nStride);
      i += nRun;
    }
    m_nNext += nLines;
    return kStatusOk;
  }

 private:
  const std::vector<WORD>& m_image;
  LONG m_nRows = 1;
  LONG m_nNext = 0;
};

// Answers fixed key values, as the engine facade would.
class Keys : public cCollaborator {
 public:
  Keys(RootSlot* pRoot, std::map<LONG, LONGLONG> values) : cCollaborator(pRoot), m_values(std::move(values)) {
    for (const auto& [nKey, llValue] : m_values) Provide(nKey);
  }
  LONGLONG GetValue(LONG nKey, LONGLONG*) override {
    const auto it = m_values.find(nKey);
    return it == m_values.end() ? 0 : it->second;
  }

 private:
  std::map<LONG, LONGLONG> m_values;
};

// Reads nLines lines of the opened stage per iteration into one buffer.
inline void PullLines(benchmark::State& state, Transform& stage, LONG nWidth, LONG nLines) {
  ImageDescriptor desc = *stage.OutputDescriptor();
  LineBuffer buffer(&desc);
  if (!buffer.Reserve(nLines)) {
    state.SkipWithError("no memory for the lines");
    return;
  }
  for (auto _ : state) {
    LONG n = nLines;
    if (stage.Read(n, &buffer) || n != nLines) {
      state.SkipWithError("the stage gave fewer lines");
      break;
    }
    benchmark::DoNotOptimize(buffer.pData[0]);
    benchmark::ClobberMemory();
  }
  ReportPixels(state, nWidth, nLines);
}

// Opens the stage over its source (a whole-image width of kA4Width), pulls
// nLines lines per iteration and closes it; skipped when bPassing says the
// opened stage hands its lines on untouched.
template <class Stage, class Passing>
void MeasureStage(benchmark::State& state, Stage& stage, Transform& source, LONG nLines, Passing bPassing) {
  stage.SetSource(&source);
  stage.Open();
  if (bPassing(stage)) state.SkipWithError("the stage passes its lines through");
  else PullLines(state, stage, kA4Width, nLines);
  stage.Close();
}

#ifdef LUMORA_HAVE_VIPS
inline bool StartVips(benchmark::State& state) {
  static const bool bStarted = VIPS_INIT("bench_pipeline") == 0;
  if (!bStarted) {
    state.SkipWithError("libvips did not start");
    return false;
  }
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  return true;
}

// Owns the images of one comparison and unrefs them at the end.
struct VipsImages {
  std::vector<VipsImage*> images;
  VipsImage* Keep(VipsImage* p) {
    if (p) images.push_back(p);
    return p;
  }
  ~VipsImages() {
    for (auto it = images.rbegin(); it != images.rend(); ++it) g_object_unref(*it);
  }
};

inline VipsImage* VipsFromMemory(const std::vector<WORD>& image, LONG nWidth, LONG nLines, int nBands) {
  return vips_image_new_from_memory(image.data(), image.size() * 2, nWidth, nLines, nBands, VIPS_FORMAT_USHORT);
}

// A 3 x 3 integer mask with its scale.
inline VipsImage* VipsMask(const int (&k)[9], int nScale) {
  VipsImage* pMask = vips_image_new_matrix(3, 3);
  for (int i = 0; i < 9; ++i) *VIPS_MATRIX(pMask, i % 3, i / 3) = k[i];
  vips_image_set_double(pMask, "scale", nScale);
  vips_image_set_double(pMask, "offset", 0);
  return pMask;
}

// Prepares the whole of pOut once per iteration.
inline void RunVips(benchmark::State& state, VipsImage* pOut, LONG nPixelsWide, LONG nPixelsHigh) {
  if (!pOut) {
    state.SkipWithError(vips_error_buffer());
    return;
  }
  VipsRegion* pRegion = vips_region_new(pOut);
  VipsRect whole = {0, 0, pOut->Xsize, pOut->Ysize};
  for (auto _ : state) {
    if (vips_region_prepare(pRegion, &whole)) {
      state.SkipWithError(vips_error_buffer());
      break;
    }
    benchmark::DoNotOptimize(VIPS_REGION_ADDR(pRegion, 0, 0));
  }
  ReportPixels(state, nPixelsWide, nPixelsHigh);
  g_object_unref(pRegion);
}
#endif

}  // namespace bench
