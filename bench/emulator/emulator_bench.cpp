// Reading an A4 600-dpi colour duplex page through "\\.\usbscanN" from the
// emulated scanner served by lumora-emu in another process, unpaced.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "lumora/io_object.h"
#include "lumora/sysroot.h"
#include "lumoraemu/server.h"
#include "zsc_wire.h"

namespace {

using namespace zsc;

// Starts an emulated scanner in a child process and times whole duplex pages read from it over the
// device handle. The constructor attaches and opens the device once per run; each iteration then
// loads paper, sends the parameter block, starts the scan and drains block statuses and lines
// until both side counters are full. Commands and data share one handle, so every reply must be
// read completely before the next command.
class Scanner {
 public:
  Scanner() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    // Set before std::system, since the child takes its environment from this process and must use
    // the same root.
    setenv("LUMORA_SYSROOT", root_.c_str(), 1);
    lumora::SetSystemRoot(root_);
    std::string cmd = std::string(LUMORA_EMU_PROGRAM) + " attach 0 --background --quiet --speed 0 > /dev/null";
    ok_ = std::system(cmd.c_str()) == 0;
    if (ok_) io_ = lumora::LookupHandleAs<lumora::IoObject>(lumora::OpenDevice("usbscan0", 0xC0000000, 0, 3, 0));
    ok_ = ok_ && io_;
  }
  ~Scanner() {
    std::string answer;
    // Detaches before the root is deleted, and also runs when the attach failed.
    lumora::emu::SendControlCommand(0, "detach", &answer);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  bool ok() const { return ok_; }
  bool Out(const void* p, DWORD n) {
    DWORD done = 0;
    return io_->Write(p, n, &done, nullptr) && done == n;
  }
  // Gives 0 on a failed read, so callers detect failures and short reads by comparing with the
  // size asked for.
  DWORD In(void* p, DWORD n) {
    DWORD done = 0;
    return io_->Read(p, n, &done, nullptr) ? done : 0;
  }
  ZSC_ImgStatus Command(std::uint8_t op, std::uint8_t dtc, std::uint16_t dtq, std::uint32_t length) {
    ZCLVndCmd c{kCommandSignature, op, 0, dtc, 0, dtq, 0, 0, length};
    ZSC_ImgStatus st{};
    // Preset to non-zero so that a command that could not be sent reads as an error.
    st.dwLastErr = 0xFFFFFFFF;
    if (Out(&c, sizeof c)) In(&st, sizeof st);
    return st;
  }

 private:
  std::filesystem::path root_;
  bool ok_ = false;
  std::shared_ptr<lumora::IoObject> io_;
};

void BM_A4Colour600DuplexPage(benchmark::State& state) {
  Scanner scanner;
  if (!scanner.ok()) return state.SkipWithError("cannot attach the scanner");
  // A4 (8268 x 11693 mils) on the device line of 5376 pixels; the page lengthened by the top margin.
  ScanParameterWIA b{};
  b.ADF = 15;
  b.OpticalXResolution = b.OpticalYResolution = 1200;
  b.BedWidth = 8960;
  b.WidthPixels = 5376;
  b.WidthBytes = 5376 * 3;
  // 11693 * 600 / 1000 truncates to 7015, so each side has 7055 lines.
  b.Lines = 11693 * 600 / 1000 + 40;
  b.DataType = 3;
  b.PixelBits = 24;
  b.Xresolution = b.Yresolution = 600;
  b.MaxBufferSize = 4960 * 3;
  std::string answer;
  // Room for 255 lines of 16128 bytes, reused for every block.
  std::vector<std::uint8_t> buf(255 * b.WidthBytes);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lumora::emu::SendControlCommand(0, "paper 0 1 a4", &answer);
    state.ResumeTiming();
    if (scanner.Command(ZOP_WRITE, kDtcScanParameters, 1, sizeof b).dwLastErr || !scanner.Out(&b, sizeof b) ||
        scanner.Command(ZOP_COMMAND, kDtcStartScan, 0, 0).dwLastErr ||
        scanner.Command(ZOP_READ, kDtcBlockImage8, kDtqImage8, b.Lines * b.MaxBufferSize * 2).dwLastErr)
      return state.SkipWithError("the scan did not start");
    std::uint32_t a = 0, bl = 0, skip = 0;
    while (true) {
      ZSC_ImgStatus st{};
      if (scanner.In(&st, sizeof st) != sizeof st || st.dwLastErr) return state.SkipWithError("block status");
      skip = st.wSideA_SkipLines;
      const DWORD n = st.byBlockLines * b.WidthBytes;
      if (scanner.In(buf.data(), n) != n) return state.SkipWithError("block lines");
      bytes += n;
      const std::uint32_t half = st.byBlockLineCase == 1 ? st.byBlockLines / 2 : st.byBlockLines;
      // Case 0 blocks advance only a, and case 3 blocks only bl.
      if (st.byBlockLineCase != 3) a += half;
      if (st.byBlockLineCase != 0) bl += half;
      // Side A also delivers its skipped lines: with a skip of 10, a must reach 7065 while bl
      // needs 7055.
      if (a >= skip + b.Lines && bl >= b.Lines) break;
    }
    scanner.Command(ZOP_COMMAND, kDtcStopScan, 0, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["page_MB"] = static_cast<double>(bytes) / state.iterations() / 1e6;
}
// Wall time is needed because the emulator's work happens in another process, outside this one's
// CPU time.
BENCHMARK(BM_A4Colour600DuplexPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
