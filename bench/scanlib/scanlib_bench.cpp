// A 300-dpi colour A4 page from an in-process emulated scanner: through the
// scanner object's ReadScanEx, and through the device layer's dispatcher
// alone with the same parameter block, so the two rates stand side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScanHelpers.h"
#include "ScannerInterfaces.h"
#include "ZEMScanCtrl.h"
#include "stack_setup.h"
#include "lumora/clock.h"
#include "lumoraemu/device.h"
#include "win/com.h"
#include "win/files.h"
#include "win/modules.h"

namespace {

// These follow from kWidthMils and kHeightMils: 8268 * 300 / 1000 = 2480.4 and 11693 * 300 / 1000
// = 3507.9, rounded. Change both pairs together, so that the loaded sheet and the requested area
// stay the same size.
constexpr DWORD kWidth = 2480;   // 8.27 inches in 1/300 inch
constexpr DWORD kLength = 3508;  // 11.69 inches
constexpr int kWidthMils = 8268, kHeightMils = 11693;
// Three bytes a pixel make 7440 bytes a line and 26,099,520 a page. A buffer of kReadLines lines
// holds 476,160 bytes, so a page is 54 full buffers and 52 lines more.
constexpr DWORD kLineBytes = kWidth * 3;
constexpr DWORD kReadLines = 64;

// Both benchmarks start from these values, so a change here reaches both paths and the rates stay
// comparable.
SCANNER_PARAMETERS PageParameters() {
  SCANNER_PARAMETERS p{};
  p.dwWidth = kWidth;
  p.dwLength = kLength;
  p.dwScanMode = T_COLOR;
  p.byBitsPerChannel = 8;
  p.wXResolution = p.wYResolution = 300;
  p.wGreyChannel = T_GREY_NTSC;
  p.wScanMethod = T_SCAN_ADF;
  return p;
}

struct Bench {
  // Index 0 is behind hSession and stays locked by it; index 1 is left for the device layer to
  // open by name.
  std::unique_ptr<lumora::bench::EmulatedScanner> scanners[2];
  IScanner* pScanner = nullptr;
  DWORD hSession = 0;
};

// The static initialiser runs once, so both benchmarks share one system root and one pair of
// scanners, whichever runs first. The root must be in place before the module is installed into
// it. The Bench is never deleted, so the session stays open between benchmarks.
Bench& Prepare() {
  static Bench* pBench = [] {
    auto* b = new Bench;
    lumora::bench::UseFreshSystemRoot();
    lumora::clock::UseTestClock();  // device waits, if any, cost no time on either path
    for (unsigned i = 0; i < 2; ++i) b->scanners[i] = std::make_unique<lumora::bench::EmulatedScanner>(i);
    lumora::bench::InstallAndRegister("C:\\Windows\\system32\\scanlib.dll", SCANLIB_MODULE_FILE);
    lumora::bench::JoinMultithreadedApartment();
    if (CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner,
                         reinterpret_cast<void**>(&b->pScanner)) != S_OK)
      abort();
    DWORD err = 0;
    if (b->pScanner->OpenScannerSession(u"\\\\.\\usbscan0", 1, &b->hSession, &err) != S_OK ||
        b->pScanner->LockScanner(b->hSession, T_LOCK_PROCESS, 0, &err) != S_OK ||
        b->pScanner->InitializeScanner(b->hSession, &err) != S_OK)
      abort();
    return b;
  }();
  return *pBench;
}

void BM_ServerReadScanExColourA4(benchmark::State& state) {
  Bench& b = Prepare();
  const SCANNER_PARAMETERS params = PageParameters();
  std::vector<BYTE> buffer(kLineBytes * kReadLines);
  // 64 bits wide because the total runs over all iterations: at 26,099,520 bytes a page, a DWORD
  // would overflow on the 165th.
  int64_t bytes = 0;
  for (auto _ : state) {
    // Loading the sheet is not timed. The timed span runs from setting the parameters to StopScan,
    // matching the span in the device layer's loop.
    state.PauseTiming();
    b.scanners[0]->device->LoadChartSheets(0, 1, false, kWidthMils, kHeightMils);
    state.ResumeTiming();
    DWORD err = 0;
    if (b.pScanner->SetScannerParameters(b.hSession, &params, &err) != S_OK ||
        b.pScanner->StartScan(b.hSession, &err) != S_OK) {
      state.SkipWithError("the scan did not start");
      break;
    }
    DWORD got = 0;
    while (b.pScanner->ReadScanEx(b.hSession, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &err) == S_OK)
      bytes += got;
    // The call that ends the loop can still bring the page's last lines, so its count is added
    // too.
    bytes += got;
    b.pScanner->StopScan(b.hSession, &err);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ServerReadScanExColourA4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceLayerReadColourA4(benchmark::State& state) {
  Bench& b = Prepare();
  CZEMScanCtrl ctrl;
  ZSC_Status st{};
  // Each call sends a freshly zeroed command and shares the one st, so a result there must be used
  // before the next call.
  auto flow = [&](BYTE op, BYTE code, WORD dtq = 0, DWORD length = 0, const void* in = nullptr, void* out = nullptr) {
    ZCLVndCmd cmd{};
    cmd.dwSignature = zsc::kCommandSignature;
    cmd.byOP = op;
    cmd.byDTC = code;
    cmd.wDTQ = dtq;
    cmd.dwDataLength = length;
    return ZEMFlowCtrl(&ctrl, &cmd, const_cast<void*>(in), out, &st);
  };
  HANDLE h = CreateFileA("\\\\.\\usbscan1", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || !flow(zsc::ZOP_COMMAND, ZSCC_INITIALIZEDRIVER) ||
      !flow(zsc::ZOP_WRITE, ZSCC_CONNECTSCANNER, 0, sizeof(HANDLE), &h)) {
    state.SkipWithError("no device");
    return;
  }
  ctrl.SetFlag_CmdForNuvaro(TRUE);
  ctrl.SetFlag_CmdForFW(TRUE);
  // The block the scanner object sends for the same parameters.
  ScanParameterWIA block{};
  FillDefaultScanBlock(block);
  DeriveScanBlock(FALSE, PageParameters(), block);
  std::vector<BYTE> buffer(kLineBytes * kReadLines);
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.scanners[1]->device->LoadChartSheets(0, 1, false, kWidthMils, kHeightMils);
    state.ResumeTiming();
    if (!flow(zsc::ZOP_WRITE, ZSCC_SCAN_PARAM, 1, sizeof(block), &block) || !flow(zsc::ZOP_COMMAND, ZSCC_START_SCAN)) {
      state.SkipWithError("the scan did not start");
      break;
    }
    // dwSideB_TotalLines is summed as the bytes of each read, including the read that ends the
    // loop.
    while (flow(zsc::ZOP_READ, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buffer.size()), nullptr, buffer.data()))
      bytes += st.dwSideB_TotalLines;
    bytes += st.dwSideB_TotalLines;
    flow(zsc::ZOP_COMMAND, ZSCC_STOP_SCAN);
  }
  state.SetBytesProcessed(bytes);
  flow(zsc::ZOP_COMMAND, ZSCC_TERMINATE_DRIVER);
  CloseHandle(h);
}
BENCHMARK(BM_DeviceLayerReadColourA4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
