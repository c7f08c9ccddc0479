// The whole engine on a 600-dpi A4 colour page: the reflective colour chain
// fed through the byte stream as the minidriver feeds it, beside the rate a
// USB 2.0 scanner delivers that page and libvips running the nearest
// equivalent chain; and the extra time the automatic colour analysis of a
// print adds to a pass.
#include <chrono>
#include <cmath>
#include <cstring>

#include "bench_support.h"
#include "pipeline/engine/filter_stream.h"
#include "pipeline/engine/keys.h"
#include "pipeline/engine/vellux.h"
#include "pipeline/stages/phot_prt.h"
#include "win/gdi.h"
#include "win/wia.h"

namespace {

using bench::kA4Width;

constexpr double kUsbBytesPerSecond = 35e6;  // raw data of a USB 2.0 scanner
constexpr size_t kChunkBytes = 64 * 1024;    // what the minidriver writes per chunk

// A flatbed colour item handed to the engine by callback.
class BenchProperties : public CBaseProperty {
 public:
  HRESULT ReadLong(PROPID id, LONG* pl) override {
    switch (id) {
      case WIA_IPA_DATATYPE: *pl = WIA_DATA_COLOR; return S_OK;
      case WIA_IPA_TYMED: *pl = TYMED_CALLBACK; return S_OK;
      case 71689: *pl = 0; return S_OK;  // exposure by brightness and contrast
      default: return E_FAIL;
    }
  }
  HRESULT ReadString(PROPID, BSTR*) override { return E_NOTIMPL; }
  HRESULT ReadGuid(PROPID, GUID*) override { return E_NOTIMPL; }
  HRESULT ReadBinary(PROPID, ULONG, BYTE*) override { return E_FAIL; }
  HRESULT WriteLong(PROPID, LONG) override { return S_OK; }
  HRESULT WriteString(PROPID, BSTR) override { return S_OK; }
  HRESULT WriteGuid(PROPID, const GUID&) override { return S_OK; }
};

// Counts the bytes of the rows it is handed, as a client that copies them.
class CountingEvents : public CVelluxEvents {
 public:
  LONG ImageCallback(LONG lReason, LONG, ULONG, LONG lLength, BYTE* pBuffer) override {
    if (lReason == kReasonData && pBuffer) {
      m_nBytes += static_cast<size_t>(lLength);
      benchmark::DoNotOptimize(pBuffer[lLength - 1]);
    }
    return 0;
  }
  size_t m_nBytes = 0;
};

// A top-down 24-bit BMP of the page: gradients with fine texture.
std::vector<BYTE> PageBmp(LONG nWidth, LONG nLines) {
  const size_t nStride = (static_cast<size_t>(nWidth) * 3 + 3) / 4 * 4;
  std::vector<BYTE> file(54 + nStride * nLines);
  BITMAPFILEHEADER f = {};
  BITMAPINFOHEADER h = {};
  f.bfType = 0x4D42;
  f.bfOffBits = 54;
  f.bfSize = static_cast<DWORD>(file.size());
  h.biSize = 40;
  h.biWidth = nWidth;
  h.biHeight = -nLines;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = static_cast<DWORD>(nStride * nLines);
  h.biXPelsPerMeter = h.biYPelsPerMeter = 23622;  // 600 dpi
  std::memcpy(file.data(), &f, 14);
  std::memcpy(file.data() + 14, &h, 40);
  for (LONG y = 0; y < nLines; ++y) {
    BYTE* pRow = file.data() + 54 + nStride * y;
    for (LONG x = 0; x < nWidth; ++x)
      for (int c = 0; c < 3; ++c) {
        const unsigned nNoise = ((static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u)) >> 28;
        pRow[x * 3 + c] = static_cast<BYTE>((x / 20 + y / 30 * (c + 1) + nNoise) % 256);
      }
  }
  return file;
}

void BM_ReflectiveColourChainThroughTheByteStreamA4(benchmark::State& state) {
  const LONG nLines = bench::BenchLines();
  const std::vector<BYTE> file = PageBmp(kA4Width, nLines);
  CVellux engine;
  CountingEvents events;
  BenchProperties props;
  LONG lCookie = 0;
  if (engine.Initialize() != S_OK || engine.Advise(&events, &lCookie) != S_OK) {
    state.SkipWithError("the engine did not start");
    return;
  }
  engine.SetTransparency(FALSE, FALSE);
  engine.CopyItemPropertiesToKeys(&props);
  CKQFilterStream* pStream = new CKQFilterStream;
  pStream->AddRef();
  const size_t nExpected = (file.size() - 54);
  double dSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    events.m_nBytes = 0;
    pStream->Reset(&engine);
    ULONG n = 0;
    pStream->Write(file.data(), 54, &n);
    for (size_t at = 54; at < file.size(); at += kChunkBytes) {
      pStream->Write(file.data() + at, static_cast<ULONG>(std::min(kChunkBytes, file.size() - at)), &n);
      engine.ProcessAvailable();
    }
    engine.ProcessAvailable();
    const HRESULT hr = engine.Finish();
    engine.ScanEnd();
    dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (hr != S_OK || events.m_nBytes != nExpected) {
      state.SkipWithError("the chain did not deliver the whole page");
      break;
    }
  }
  pStream->Release();
  bench::ReportPixels(state, kA4Width, nLines);
  const double dPixels = static_cast<double>(kA4Width) * nLines * static_cast<double>(state.iterations());
  const double dDevice = kUsbBytesPerSecond / 3 / 1e6;  // megapixels a second of 24-bit colour
  state.counters["device_MP/s"] = dDevice;
  if (dSeconds > 0) state.counters["x_device"] = dPixels / dSeconds / 1e6 / dDevice;
}
BENCHMARK(BM_ReflectiveColourChainThroughTheByteStreamA4)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef LUMORA_HAVE_VIPS
// The nearest libvips chain: tone curve (maplut), colour matrix (recomb) and
// a 3 x 3 filter (conv), back to 8 bits, on one thread.
void BM_VipsMaplutRecombConvA4(benchmark::State& state) {
  if (!bench::StartVips(state)) return;
  const LONG nLines = bench::BenchLines();
  std::vector<BYTE> pixels(static_cast<size_t>(kA4Width) * nLines * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>((i / 60 + i % 7) % 256);
  bench::VipsImages keep;
  VipsImage* pIn = keep.Keep(vips_image_new_from_memory(pixels.data(), pixels.size(), kA4Width, nLines, 3, VIPS_FORMAT_UCHAR));
  VipsImage* pLut = keep.Keep(vips_image_new_matrix(256, 1));
  for (int i = 0; i < 256; ++i) *VIPS_MATRIX(pLut, i, 0) = 255.0 * std::pow(i / 255.0, 1 / 2.2);
  VipsImage* pLut8 = nullptr;
  vips_cast(pLut, &pLut8, VIPS_FORMAT_UCHAR, nullptr);
  keep.Keep(pLut8);
  VipsImage* pMatrix = keep.Keep(vips_image_new_matrixv(3, 3, 1.1, -0.05, -0.05, -0.05, 1.1, -0.05, -0.05, -0.05, 1.1));
  VipsImage* pMask = keep.Keep(bench::VipsMask({0, -1, 0, -1, 8, -1, 0, -1, 0}, 4));
  VipsImage *pMapped = nullptr, *pMixed = nullptr, *pFiltered = nullptr, *pOut = nullptr;
  if (vips_maplut(pIn, &pMapped, pLut8, nullptr) || !keep.Keep(pMapped) ||
      vips_recomb(pMapped, &pMixed, pMatrix, nullptr) || !keep.Keep(pMixed) ||
      vips_conv(pMixed, &pFiltered, pMask, "precision", VIPS_PRECISION_FLOAT, nullptr) || !keep.Keep(pFiltered) ||
      vips_cast(pFiltered, &pOut, VIPS_FORMAT_UCHAR, nullptr) || !keep.Keep(pOut)) {
    state.SkipWithError(vips_error_buffer());
    return;
  }
  bench::RunVips(state, pOut, kA4Width, nLines);
}
BENCHMARK(BM_VipsMaplutRecombConvA4)->Unit(benchmark::kMillisecond);
#endif

// Pulls every line of the image through the stage once.
StageStatus OnePass(Transform& stage, LineBuffer& buffer, LONG nLines) {
  StageStatus st = stage.Open();
  for (LONG nDone = 0; !st && nDone < nLines;) {
    LONG n = buffer.nCapacity;
    st = stage.Read(n, &buffer);
    if (n == 0) break;
    nDone += n;
  }
  const StageStatus stClose = stage.Close();
  return st ? st : stClose;
}

// The print stage over a colour scan: one plain pass and one with the
// automatic exposure and colour pending (the pixels fed to the analyser and
// the analysis at the close), each iteration, timed apart.
void BM_PrintAnalysisPassA4(benchmark::State& state) {
  const LONG nLines = bench::BenchLines();
  const std::vector<WORD> image = bench::TestImage(kA4Width, std::min<LONG>(nLines, 512), 3);
  BlackboardRoot root;
  bench::Keys keys(root.Slot(), {{kExposureAuto, 1}, {kColorAuto, 1}});
  TphotPrt stage(root.Slot());
  bench::ImageSource source(root.Slot(), kFormatRgb16, kA4Width, image, nLines);
  stage.SetSource(&source);
  ImageDescriptor desc;
  desc.Initialise();
  desc.SetFormat(kFormatRgb16);
  desc.SetLayout(kLayoutWorking);
  desc.SetWidth(kA4Width);
  LineBuffer buffer(&desc);
  if (!buffer.Reserve(64)) {
    state.SkipWithError("no memory for the lines");
    return;
  }
  // The requests the stage found when it was made are served first.
  if (OnePass(stage, buffer, nLines)) {
    state.SkipWithError("the first pass failed");
    return;
  }
  double dPlain = 0, dAnalysis = 0;
  for (auto _ : state) {
    // The pass that delivers with no analysis pending.
    auto t0 = std::chrono::steady_clock::now();
    if (stage.IsExposurePending() || stage.IsColorPending() || OnePass(stage, buffer, nLines)) {
      state.SkipWithError("the plain pass failed");
      break;
    }
    dPlain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    keys.Touch(kExposureAuto);
    keys.Touch(kColorAuto);
    t0 = std::chrono::steady_clock::now();
    if (!stage.IsColorPending() || OnePass(stage, buffer, nLines) || stage.IsColorPending()) {
      state.SkipWithError("the analysis pass did not run its analysis");
      break;
    }
    dAnalysis += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  stage.SetSource(nullptr);
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["plain_ms"] = dPlain / n * 1e3;
  state.counters["analysis_ms"] = dAnalysis / n * 1e3;
  state.counters["extra_ms"] = (dAnalysis - dPlain) / n * 1e3;
}
BENCHMARK(BM_PrintAnalysisPassA4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
