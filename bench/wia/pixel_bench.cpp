// The imaging driver's own work on a 600-dpi colour page: the colour-order
// swap of one transfer buffer of scanner lines, each kernel beside the pixel
// loop and memcpy of the same bytes, and the row reversal of the page's BMP
// file with scratch of the transfer buffer's size and larger.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MiniDrv.h"
#include "PixelHelpers.h"
#include "lumora/sysroot.h"
#include "win/files.h"
#include "win/gdi.h"

namespace {

constexpr LONG kWidth = 5100;         // an 8.5-inch line at 600 dpi
constexpr LONG kStride = kWidth * 3;  // 24-bit rows, no padding at this width
constexpr LONG kRows = 7016;          // 11.69 inches
constexpr LONG kTransferBuffer = 0x40000;
constexpr LONG kSwapBytes = kTransferBuffer / kStride * kStride;  // the lines of one buffer

std::vector<BYTE> Lines() {
  std::vector<BYTE> v(static_cast<size_t>(kSwapBytes));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>(i * 131 + (i >> 9));
  return v;
}

void BM_SwapRedBlue(benchmark::State& state, const char* pszKernel) {
  void (*pfn)(BYTE*, LONG) = nullptr;
  for (const SWAP_KERNEL& k : UsableSwapKernels())
    if (std::strcmp(k.pszName, pszKernel) == 0) pfn = k.pfn;
  if (!pfn) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  std::vector<BYTE> lines = Lines();
  for (auto _ : state) {
    pfn(lines.data(), kSwapBytes);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(state.iterations() * kSwapBytes);
}
BENCHMARK_CAPTURE(BM_SwapRedBlue, portable, "portable");
BENCHMARK_CAPTURE(BM_SwapRedBlue, ssse3, "ssse3");
BENCHMARK_CAPTURE(BM_SwapRedBlue, avx2, "avx2");

// The swap the acquisition runs: the fastest kernel the processor has.
void BM_SwapRedBlueChosen(benchmark::State& state) {
  std::vector<BYTE> lines = Lines();
  for (auto _ : state) {
    SwapRedBlue(lines.data(), kSwapBytes);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(state.iterations() * kSwapBytes);
}
BENCHMARK(BM_SwapRedBlueChosen);

// The floor: one read and one write of the same bytes.
void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
  std::vector<BYTE> lines = Lines(), copy(lines.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), lines.data(), lines.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * kSwapBytes);
}
BENCHMARK(BM_MemcpyOfTheSameBytes);

// A bottom-up A4 colour file in a system root of the benchmark's own.
class PageFile {
 public:
  PageFile() {
    m_root = (std::filesystem::temp_directory_path() / "lumora-wia-bench-XXXXXX").string();
    if (!mkdtemp(m_root.data())) abort();
    lumora::SetSystemRoot(m_root);
    m_hFile = CreateFileA("C:\\Windows\\Temp\\page.bmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE) abort();
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = kWidth;
    info.biHeight = kRows;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(kStride) * kRows;
    file.bfType = 0x4D42;
    file.bfOffBits = 54;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    DWORD dwDone = 0;
    WriteFile(m_hFile, &file, sizeof(file), &dwDone, nullptr);
    WriteFile(m_hFile, &info, sizeof(info), &dwDone, nullptr);
    const std::vector<BYTE> lines = Lines();
    for (LONG r = 0; r < kRows; r += kSwapBytes / kStride) {
      const LONG n = std::min<LONG>(kRows - r, kSwapBytes / kStride);
      WriteFile(m_hFile, lines.data(), static_cast<DWORD>(n * kStride), &dwDone, nullptr);
    }
  }
  ~PageFile() {
    CloseHandle(m_hFile);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;
  HANDLE Handle() const { return m_hFile; }

 private:
  std::string m_root;
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// Scratch of the argument's size: the transfer buffer, a few megabytes, and
// less than a row pair (the one-pair fallback).
void BM_FlipBitmapA4Colour600(benchmark::State& state) {
  PageFile page;
  std::vector<BYTE> scratch(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    if (CKQwiaMiniDrv::FlipBitmap(page.Handle(), scratch.data(), static_cast<LONG>(scratch.size())) != S_OK) {
      state.SkipWithError("the flip failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStride) * kRows);
}
BENCHMARK(BM_FlipBitmapA4Colour600)
    ->Arg(kTransferBuffer)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Arg(kStride)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
