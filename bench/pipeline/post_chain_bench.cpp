// Megapixels per second of the post-chain stages over a 600-dpi A4 colour
// image (a band of it by default), each beside the equivalent libvips
// operation on the same image in memory, one thread: the colour matrix beside
// recomb, the Laplacian sharpener beside conv with the same 3 x 3 Laplacian
// and beside vips sharpen, the turn by 90 degrees beside rot. The diffusion
// to black and white is measured here; ./bench.sh times ImageMagick's
// Floyd-Steinberg on the grey image that LUMORA_BENCH_PGM names, and checks
// the speed targets.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "lumora/sysroot.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/diffusion.h"
#include "pipeline/stages/matrix_mult.h"
#include "pipeline/stages/rotate90.h"
#include "pipeline/stages/sharp.h"
#include "pipeline/stages/sharp_map.h"

namespace {

using namespace bench;

// A profile-like colour correction.
constexpr double kMatrix[3][3] = {{1.25, -0.125, -0.125}, {-0.0625, 1.1875, -0.125}, {-0.03125, -0.21875, 1.25}};

class FixedMatrix : public TmatrixMult {
 public:
  explicit FixedMatrix(RootSlot* pRoot) : TmatrixMult(pRoot) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m_matrix.m[i][j] = kMatrix[i][j];
  }
  void BuildMatrix() override {}
};

void BM_TmatrixMultA4(benchmark::State& state) {
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  BlackboardRoot root;
  ImageSource source(root.Slot(), kFormatRgb16, kA4Width, image);
  FixedMatrix matrix(root.Slot());
  MeasureStage(state, matrix, source, nLines, [](FixedMatrix& m) { return m.Skips(); });
}
BENCHMARK(BM_TmatrixMultA4)->Unit(benchmark::kMillisecond);

// Strength 50 at sharpen level 2: k = 0.354 times the Laplacian.
void BM_TsharpMapA4(benchmark::State& state) {
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  BlackboardRoot root;
  Keys keys(root.Slot(), {{kSharpMapThreshold1 + 2, 50}, {kDataType, 3}});
  TsharpListener listener(root.Slot());
  ImageSource source(root.Slot(), kFormatRgb16, kA4Width, image);
  TsharpMap sharp(root.Slot());
  sharp.PutValue(kSharpenLevel, 2);
  MeasureStage(state, sharp, source, nLines, [](TsharpMap& m) { return m.Factor() == 0; });
}
BENCHMARK(BM_TsharpMapA4)->Unit(benchmark::kMillisecond);

// The turn keeps its image in a temporary file of the system root: one of
// the benchmark's own, removed at exit.
void UseOwnSystemRoot() {
  static const bool bDone = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return false;
    lumora::SetSystemRoot(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(lumora::SystemRoot(), ec);
    });
    return true;
  }();
  (void)bDone;
}

// A whole image per iteration: the open makes and maps the temporary file,
// the first read loads the image into it, the reads turn it line by line.
void BM_Trotate90A4(benchmark::State& state) {
  UseOwnSystemRoot();
  const LONG nLines = BenchLines(256);
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  BlackboardRoot root;
  ImageSource source(root.Slot(), kFormatRgb16, kA4Width, image, nLines);
  Trotate90 rotate(root.Slot());
  rotate.SetSource(&source);
  rotate.PutValue(kRotation, static_cast<LONG>(state.range(0)));
  ImageDescriptor desc;
  desc.Initialise();
  desc.SetFormat(kFormatRgb16);
  desc.SetWidth(state.range(0) == 180 ? kA4Width : nLines);
  LineBuffer buffer(&desc);
  constexpr LONG kBlock = 64;
  if (!buffer.Reserve(kBlock)) {
    state.SkipWithError("no memory for the lines");
    return;
  }
  for (auto _ : state) {
    rotate.PutValue(kRotation, static_cast<LONG>(state.range(0)));
    if (rotate.Open()) {
      state.SkipWithError("the turn did not open");
      break;
    }
    LONG nTotal = 0;
    for (LONG n = kBlock; n > 0; nTotal += n) {
      n = kBlock;
      if (rotate.Read(n, &buffer)) break;
    }
    rotate.Close();
    if (nTotal != (state.range(0) == 180 ? nLines : kA4Width)) {
      state.SkipWithError("the turn gave the wrong number of lines");
      break;
    }
  }
  ReportPixels(state, kA4Width, nLines);
}
BENCHMARK(BM_Trotate90A4)->Arg(90)->Arg(270)->Arg(180)->UseRealTime()->Unit(benchmark::kMillisecond);

// Writes the grey image as a 16-bit PGM for ImageMagick.
void WritePgm(const char* pPath, const std::vector<WORD>& grey, LONG nWidth, LONG nLines) {
  FILE* f = std::fopen(pPath, "wb");
  if (!f) return;
  std::fprintf(f, "P5\n%d %d\n65535\n", static_cast<int>(nWidth), static_cast<int>(nLines));
  std::vector<BYTE> row(static_cast<size_t>(nWidth) * 2);
  for (LONG y = 0; y < nLines; ++y) {
    for (LONG x = 0; x < nWidth; ++x) {
      const WORD v = grey[static_cast<size_t>(y) * nWidth + x];
      row[2 * x] = static_cast<BYTE>(v >> 8);
      row[2 * x + 1] = static_cast<BYTE>(v);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

// 16-bit grey (the chain makes grey before it diffuses) to one bit a pixel,
// serpentine, no dither.
void BM_TdiffusionBilevelA4(benchmark::State& state) {
  const LONG nLines = BenchLines();
  const std::vector<WORD> grey = TestImage(kA4Width, nLines, 1);
  if (const char* pPgm = std::getenv("LUMORA_BENCH_PGM")) WritePgm(pPgm, grey, kA4Width, nLines);
  BlackboardRoot root;
  Keys keys(root.Slot(), {{kDataType, 0}, {kThreshold, 32768}});
  ImageSource source(root.Slot(), kFormatGrey16, kA4Width, grey);
  Tdiffusion diffusion(root.Slot());
  keys.Touch(kDataType);
  MeasureStage(state, diffusion, source, nLines, [](Tdiffusion& d) { return d.PassesThrough(); });
}
BENCHMARK(BM_TdiffusionBilevelA4)->Unit(benchmark::kMillisecond);

#ifdef LUMORA_HAVE_VIPS
void BM_VipsRecombA4(benchmark::State& state) {
  if (!StartVips(state)) return;
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  VipsImages v;
  VipsImage* pIn = v.Keep(VipsFromMemory(image, kA4Width, nLines, 3));
  VipsImage* pMatrix = v.Keep(vips_image_new_matrix(3, 3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) *VIPS_MATRIX(pMatrix, j, i) = kMatrix[i][j];
  VipsImage* pOut = nullptr;
  if (vips_recomb(pIn, &pOut, pMatrix, nullptr)) pOut = nullptr;
  RunVips(state, v.Keep(pOut), kA4Width, nLines);
}
BENCHMARK(BM_VipsRecombA4)->Unit(benchmark::kMillisecond);

void BM_VipsConvLaplacianA4(benchmark::State& state) {
  if (!StartVips(state)) return;
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  VipsImages v;
  VipsImage* pIn = v.Keep(VipsFromMemory(image, kA4Width, nLines, 3));
  VipsImage* pMask = v.Keep(VipsMask({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1));
  VipsImage* pOut = nullptr;
  if (vips_conv(pIn, &pOut, pMask, "precision", VIPS_PRECISION_INTEGER, nullptr)) pOut = nullptr;
  RunVips(state, v.Keep(pOut), kA4Width, nLines);
}
BENCHMARK(BM_VipsConvLaplacianA4)->Unit(benchmark::kMillisecond);

// The unsharp mask in LabS, from and back to 16-bit RGB.
void BM_VipsSharpenA4(benchmark::State& state) {
  if (!StartVips(state)) return;
  const LONG nLines = BenchLines();
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  VipsImages v;
  VipsImage* pRaw = v.Keep(VipsFromMemory(image, kA4Width, nLines, 3));
  VipsImage* pIn = nullptr;
  VipsImage* pOut = nullptr;
  if (vips_copy(pRaw, &pIn, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr) ||
      vips_sharpen(v.Keep(pIn), &pOut, nullptr))
    pOut = nullptr;
  RunVips(state, v.Keep(pOut), kA4Width, nLines);
}
BENCHMARK(BM_VipsSharpenA4)->Unit(benchmark::kMillisecond);

void BM_VipsRotA4(benchmark::State& state) {
  if (!StartVips(state)) return;
  const LONG nLines = BenchLines(256);
  const std::vector<WORD> image = TestImage(kA4Width, nLines, 3);
  const VipsAngle angle = state.range(0) == 90 ? VIPS_ANGLE_D90 : state.range(0) == 270 ? VIPS_ANGLE_D270 : VIPS_ANGLE_D180;
  VipsImages v;
  VipsImage* pIn = v.Keep(VipsFromMemory(image, kA4Width, nLines, 3));
  VipsImage* pOut = nullptr;
  if (vips_rot(pIn, &pOut, angle, nullptr)) pOut = nullptr;
  RunVips(state, v.Keep(pOut), kA4Width, nLines);
}
BENCHMARK(BM_VipsRotA4)->Arg(90)->Arg(270)->Arg(180)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
