// A 600-dpi colour duplex page from an in-process emulated scanner, read
// through the scan engine's read-ahead and triple buffer, beside the same
// page read straight from the scanner object in the same run. The engine's
// run reports its rate as a share of the scanner object's ("of_scanlib");
// the read-ahead should keep at least 0.8 of it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScannerInterfaces.h"
#include "lumora/clock.h"
#include "lumoraemu/device.h"
#include "page_setup.h"
#include "stack_setup.h"
#include "scan/KQScan.h"
#include "win/com.h"
#include "win/modules.h"

namespace {

using enginetest::PAGE_SETUP;
using enginetest::PreparePage;

// Real time of the timed parts of a run.
class Stopwatch {
 public:
  void Start() { m_start = std::chrono::steady_clock::now(); }
  void Stop() { m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
  double Seconds() const { return m_seconds; }

 private:
  std::chrono::steady_clock::time_point m_start;
  double m_seconds = 0;
};

constexpr int kWidthMils = 8268, kHeightMils = 11693;  // A4
constexpr LONG kDpi = 600;
constexpr DWORD kRequest = 262144;  // what the minidriver asks per call

struct Bench {
  std::unique_ptr<lumora::bench::EmulatedScanner> scanners[2];
  IScanner* pDirect = nullptr;  // on usbscan1
  DWORD hDirect = 0;
  IADF2* pDirectFeeder = nullptr;
  CKQScan* pEngine = nullptr;  // on usbscan0
  double scanlibBytesPerSecond = 0;  // of this run's scanner-object benchmark
};

IScanner* NewScanner() {
  IScanner* p = nullptr;
  if (CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner, reinterpret_cast<void**>(&p)) !=
      S_OK)
    abort();
  return p;
}

Bench& Prepare() {
  static Bench* pBench = [] {
    auto* b = new Bench;
    lumora::bench::UseFreshSystemRoot();
    lumora::clock::UseTestClock();  // warm-up and device waits cost no time on either path
    for (unsigned i = 0; i < 2; ++i) b->scanners[i] = std::make_unique<lumora::bench::EmulatedScanner>(i);
    lumora::bench::InstallAndRegister("C:\\Windows\\system32\\scanlib.dll", SCANLIB_MODULE_FILE);
    lumora::bench::JoinMultithreadedApartment();
    IScanner* pForEngine = NewScanner();
    b->pEngine = CreateZarnKalvex(pForEngine);
    pForEngine->Release();
    if (!b->pEngine || b->pEngine->initDriver(u"\\\\.\\usbscan0", 1) != S_OK) abort();
    b->pDirect = NewScanner();
    DWORD err = 0;
    if (b->pDirect->OpenScannerSession(u"\\\\.\\usbscan1", 1, &b->hDirect, &err) != S_OK ||
        b->pDirect->LockScanner(b->hDirect, T_LOCK_PROCESS, 0, &err) != S_OK ||
        b->pDirect->InitializeScanner(b->hDirect, &err) != S_OK ||
        b->pDirect->QueryInterface(IID_IADF2, reinterpret_cast<void**>(&b->pDirectFeeder)) != S_OK)
      abort();
    return b;
  }();
  return *pBench;
}

PAGE_SETUP DuplexColourPage() {
  PAGE_SETUP s;
  s.props.useADF = s.props.duplex = 1;
  s.type = {0, 8, 0};
  s.dpi = kDpi;
  s.extentX = kWidthMils * 300 / 1000;
  s.extentY = kHeightMils * 300 / 1000;
  return s;
}

// The scanner object alone: for each side the parameters the engine sends,
// the start, reads of the minidriver's size to the end of the side, the stop.
void BM_ScanlibColourDuplex600(benchmark::State& state) {
  Bench& b = Prepare();
  // The engine's own set-up gives the parameters and the feeder options.
  b.scanners[0]->device->LoadChartSheets(0, 1, true, kWidthMils, kHeightMils);
  if (PreparePage(*b.pEngine, DuplexColourPage()).hr != S_OK) {
    state.SkipWithError("the engine's set-up failed");
    return;
  }
  const SCANNER_PARAMETERS params = b.pEngine->ScanParams();
  b.pEngine->scanTerm(1);
  DWORD err = 0;
  b.pDirectFeeder->SetADFOptions(b.hDirect, T_ADF_DUPLEX | T_ADF_FLIP_DUPLEX_PAGE_DATA | T_ADF_MULTIPAGE_FLOW, &err);
  std::vector<BYTE> buffer(kRequest);
  int64_t bytes = 0;
  Stopwatch watch;
  for (auto _ : state) {
    state.PauseTiming();
    b.scanners[1]->device->LoadChartSheets(0, 1, true, kWidthMils, kHeightMils);
    state.ResumeTiming();
    watch.Start();
    for (int side = 0; side < 2; ++side) {
      if (b.pDirect->SetScannerParameters(b.hDirect, &params, &err) != S_OK ||
          b.pDirect->StartScan(b.hDirect, &err) != S_OK) {
        state.SkipWithError("the scan did not start");
        return;
      }
      DWORD got = 0;
      while (b.pDirect->ReadScanEx(b.hDirect, buffer.data(), kRequest, &got, &err) == S_OK) bytes += got;
      bytes += got;
      b.pDirect->StopScan(b.hDirect, &err);
    }
    watch.Stop();
  }
  state.SetBytesProcessed(bytes);
  b.scanlibBytesPerSecond = static_cast<double>(bytes) / watch.Seconds();
  state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanlibColourDuplex600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The engine: both sides set up as the minidriver does (not timed), then read
// through the read-ahead in the minidriver's request size.
void BM_EngineColourDuplex600(benchmark::State& state) {
  Bench& b = Prepare();
  std::vector<BYTE> buffer(kRequest);
  int64_t bytes = 0;
  Stopwatch watch;
  for (auto _ : state) {
    state.PauseTiming();
    b.scanners[0]->device->LoadChartSheets(0, 1, true, kWidthMils, kHeightMils);
    state.ResumeTiming();
    for (int side = 0; side < 2; ++side) {
      state.PauseTiming();
      enginetest::PREPARED_PAGE page = PreparePage(*b.pEngine, DuplexColourPage());
      state.ResumeTiming();
      if (page.hr != S_OK) {
        state.SkipWithError("the engine's set-up failed");
        return;
      }
      watch.Start();
      // The minidriver's loop: requests until one delivers less.
      WORD wMarker = 2;
      for (;;) {
        DWORD dwCount = kRequest;
        if (b.pEngine->scan(wMarker, buffer.data(), kRequest, &dwCount, page.dwBytesPerLine) != S_OK) {
          state.SkipWithError("the engine's read failed");
          return;
        }
        wMarker = 0;
        bytes += dwCount;
        if (dwCount < kRequest) break;
      }
      watch.Stop();
      state.PauseTiming();
      b.pEngine->scanTerm(0);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  if (b.scanlibBytesPerSecond > 0) {
    state.counters["of_scanlib"] = static_cast<double>(bytes) / watch.Seconds() / b.scanlibBytesPerSecond;
  }
}
BENCHMARK(BM_EngineColourDuplex600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
