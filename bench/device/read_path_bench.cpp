// A 600-dpi colour duplex A4 page read through the whole device layer (the
// dispatcher's host codes, rings, window cut and mirror) from an emulator in
// this process, beside the same page's raw delivery: block statuses and lines
// read straight from the transport. Both count the device's line bytes, so
// the rates compare; the layer must keep at least half of the raw rate.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZEMScanCtrl.h"
#include "lumora/sysroot.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "win/files.h"

namespace {

constexpr DWORD kA4Pixels = 8268 * 600 / 1000, kA4Lines = 11693 * 600 / 1000;

class Bench {
 public:
  Bench() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-devbench-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    lumora::SetSystemRoot(root_);
    lumora::emu::Settings s;
    s.speed = 0;
    device_ = std::make_shared<lumora::emu::Device>(s);
    server_ = std::make_unique<lumora::emu::DeviceServer>(device_, 0);
    std::string error;
    ok_ = server_->Start(&error);
    ctrl_.SetFlag_CmdForNuvaro(TRUE);
    ctrl_.SetFlag_CmdForFW(TRUE);
    handle_ = CreateFileA("\\\\.\\usbscan0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
    ok_ = ok_ && handle_ != INVALID_HANDLE_VALUE && Flow(zsc::ZOP_COMMAND, ZSCC_INITIALIZEDRIVER) &&
          Flow(zsc::ZOP_WRITE, ZSCC_CONNECTSCANNER, 0, sizeof handle_, &handle_);
  }
  ~Bench() {
    Flow(zsc::ZOP_COMMAND, ZSCC_TERMINATE_DRIVER);
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool ok() const { return ok_; }

  BOOL Flow(BYTE op, BYTE code, WORD dtq = 0, DWORD length = 0, void* in = nullptr, void* out = nullptr) {
    const ZCLVndCmd cmd = MakeVendorCmd(op, code, dtq, length);
    return ZEMFlowCtrl(&ctrl_, &cmd, in, out, &st_);
  }

  // A duplex single sheet in the feeder and its parameter block sent.
  bool Prepare() {
    device_->LoadChartSheets(0, 1, true, 8268, 11693);
    ScanParameterWIA b{};
    b.ADF = 15;
    b.OpticalXResolution = b.OpticalYResolution = 1200;
    b.BedWidth = 8500;
    b.BedHeight = 14000;
    b.DataType = 3;
    b.PixelBits = 24;
    b.Xresolution = b.Yresolution = 600;
    b.WidthPixels = kA4Pixels;
    b.WidthBytes = kA4Pixels * 3;
    b.Lines = kA4Lines;
    b.Window = {0, 0, kA4Pixels, kA4Lines};
    b.MaxBufferSize = b.WidthBytes;
    return Flow(zsc::ZOP_WRITE, ZSCC_SCAN_PARAM, 1, sizeof b, &b);
  }
  // The device's line bytes of the page: both sides.
  std::uint64_t DeviceBytes() const {
    return std::uint64_t{ctrl_.m_sZSCInfo4ReadScan.dwLines} * ctrl_.m_sZSCInfo4ReadScan.dwDevBytesPerLine * 2;
  }

  // Both sides through the dispatcher, 64 host lines per read.
  bool ReadThroughLayer() {
    std::vector<BYTE> buf(std::size_t{64} * kA4Pixels * 3);
    for (int side = 0; side < 2; ++side) {
      if (!Flow(zsc::ZOP_COMMAND, ZSCC_START_SCAN)) return false;
      while (Flow(zsc::ZOP_READ, ZSCC_BLOCK_IMAGE, 2, static_cast<DWORD>(buf.size()), nullptr, buf.data())) {
      }
      if (st_.dwLastErr != 0x1005 && st_.dwLastErr != 0x1006) return false;
      if (!Flow(zsc::ZOP_COMMAND, ZSCC_STOP_SCAN)) return false;
    }
    return true;
  }

  // The same page's block statuses and lines, straight from the transport.
  bool ReadRaw() {
    if (!Flow(zsc::ZOP_COMMAND, ZSCC_START_SCAN)) return false;
    const ZSC_INFO4READSCAN& info = ctrl_.m_sZSCInfo4ReadScan;
    CZEMChipLayer& zcl = ctrl_.m_objZCL;
    ZSC_ImgStatus st{};
    if (!zcl.SendVendorCmd(handle_, zsc::ZOP_READ, zsc::kDtcBlockImage8, zsc::kDtqImage8,
                           info.dwLines * info.dwOutBytesPerLine * 2, &st))
      return false;
    std::vector<BYTE> buf(std::size_t{255} * info.dwDevBytesPerLine);
    std::uint64_t a = 0, b = 0;
    for (;;) {
      if (!zcl.GetVendorData(handle_, &st, sizeof st) || st.dwLastErr) return false;
      const DWORD n = st.byBlockLines;
      if (n && !zcl.GetVendorData(handle_, buf.data(), n * info.dwDevBytesPerLine)) return false;
      const DWORD firstA = st.byBlockLineCase == 2 ? n / 2 : (n + 1) / 2;
      const DWORD lineA = st.byBlockLineCase == 0 ? n : st.byBlockLineCase == 3 ? 0 : firstA;
      a += lineA;
      b += n - lineA;
      if (a >= st.wSideA_SkipLines + st.dwSideB_TotalLines && b >= st.dwSideB_TotalLines) break;
    }
    return Flow(zsc::ZOP_COMMAND, ZSCC_STOP_SCAN);
  }

 private:
  std::filesystem::path root_;
  std::shared_ptr<lumora::emu::Device> device_;
  std::unique_ptr<lumora::emu::DeviceServer> server_;
  CZEMScanCtrl ctrl_;
  ZSC_Status st_{};
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool ok_ = false;
};

template <bool kThroughLayer>
void BM_A4Colour600DuplexPage(benchmark::State& state) {
  Bench bench;
  if (!bench.ok()) return state.SkipWithError("cannot connect to the emulated scanner");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!bench.Prepare()) return state.SkipWithError("parameter block refused");
    state.ResumeTiming();
    if (!(kThroughLayer ? bench.ReadThroughLayer() : bench.ReadRaw())) return state.SkipWithError("page read failed");
    bytes += bench.DeviceBytes();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_TEMPLATE(BM_A4Colour600DuplexPage, false)->Name("BM_A4Colour600DuplexPage_EmulatorRaw")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_A4Colour600DuplexPage, true)->Name("BM_A4Colour600DuplexPage_DeviceLayer")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
