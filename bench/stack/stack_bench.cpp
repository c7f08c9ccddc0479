// Both sides of an A4 600-dpi colour sheet from the emulated scanner to BMP
// files through the whole stack (one file transfer per side, as an
// application asks for them), unpaced and with the scanner paced at the
// rate of a USB 2.0 device, so that the two rates stand side by side. Rates
// are of raw device data, the bytes the scanner sent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "device_install.h"
#include "imgdrv_clsid.h"
#include "lumora/sti_service.h"
#include "lumora/wia_service.h"
#include "lumoraemu/device.h"
#include "stack_setup.h"
#include "win/com.h"
#include "win/registry.h"
#include "win/wia.h"

namespace {

constexpr int kWidthMils = 8268, kHeightMils = 11693;  // A4
constexpr LONG kDpi = 600;
constexpr double kUsbBytesPerSecond = 35e6;

struct Stack {
  std::unique_ptr<lumora::bench::EmulatedScanner> scanner;
  IUnknown* pDriver = nullptr;
  std::unique_ptr<lumora::WiaDevice> wia;
  BYTE* pTop = nullptr;
};

void SetDword(const std::string& key, const char* name, DWORD value) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(h);
  }
}

// The package installed into a fresh system root, the scanner attached and
// the imaging service's session open, once per process.
Stack& Prepare() {
  static Stack* pStack = [] {
    auto* s = new Stack;
    lumora::bench::UseFreshSystemRoot();
    s->scanner = std::make_unique<lumora::bench::EmulatedScanner>(0);
    lumora::bench::JoinMultithreadedApartment();
    lumora::bench::InstallAndRegister("C:\\Windows\\system32\\scanlib.dll", SCANLIB_MODULE_FILE);
    lumora::bench::InstallAndRegister("C:\\Windows\\system32\\imgdrv.dll", IMGDRV_MODULE_FILE);
    std::string error;
    lumora::devinstall::InfFile inf;
    lumora::devinstall::InstalledDevice dev;
    if (!inf.Load(IMGDRV_INF_FILE, &error) ||
        !lumora::devinstall::InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", &dev, &error))
      abort();
    SetDword(dev.driverKey + "\\DeviceData", "LoadSettingsOnce", 2);
    SetDword(dev.driverKey + "\\DeviceData", "InstantLampWarmUp", 0);
    if (CoCreateInstance(CLSID_MiniDrv, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                         reinterpret_cast<void**>(&s->pDriver)) != S_OK)
      abort();
    lumora::WiaDeviceConfig config;
    config.deviceId = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
    config.portName = u"\\\\.\\usbscan0";
    config.driverKeyPath = dev.driverKey;
    config.vendor = u"Orvane";
    config.description = u"Orvane Lumora 5130";
    if (lumora::WiaDevice::Start(s->pDriver, config, &s->wia) != S_OK) abort();
    s->pTop = s->wia->Item(u"\\Top");
    PROPVARIANT v{};
    v.vt = VT_I4;
    v.lVal = kDpi;
    if (!s->pTop || s->wia->WriteLong(s->wia->RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX) != S_OK ||
        s->wia->WriteLong(s->pTop, WIA_IPA_DATATYPE, WIA_DATA_COLOR) != S_OK ||
        s->wia->WriteProperties(s->pTop, {WIA_IPS_XRES, WIA_IPS_YRES}, {v, v}) != S_OK)
      abort();
    // The scan area is the sheet's: the item's default is the largest page.
    PROPVARIANT w{}, h{};
    w.vt = h.vt = VT_I4;
    w.lVal = (kWidthMils * kDpi + 500) / 1000;
    h.lVal = (kHeightMils * kDpi + 500) / 1000;
    if (s->wia->WriteProperties(s->pTop, {WIA_IPS_XEXTENT, WIA_IPS_YEXTENT}, {w, h}) != S_OK) abort();
    return s;
  }();
  return *pStack;
}

double g_unpacedBytesPerSecond = 0;

struct SheetRun {
  double seconds = 0;        // both sides' acquisitions, start to last file closed
  double bytes = 0;          // raw device data: what the scanner sent of its image stream
  double deviceSeconds = 0;  // from the stream's first byte to its last
};

// One sheet a round, both sides, one file each. The scanner sends both sides
// while the front is read (the scanner library keeps the back), so the
// device's whole stream falls within the front's acquisition.
SheetRun RunSheets(benchmark::State& state, double pace) {
  Stack& s = Prepare();
  lumora::emu::Device& device = *s.scanner->device;
  device.SetPace(pace);
  SheetRun run;
  for (auto _ : state) {
    device.LoadChartSheets(0, 1, true, kWidthMils, kHeightMils);
    const auto start = std::chrono::steady_clock::now();
    for (int side = 0; side < 2; ++side) {
      lumora::RecordingCallback client;
      const std::string name = "C:\\Windows\\Temp\\side" + std::to_string(side) + ".bmp";
      if (s.wia->AcquireToFile(s.pTop, name, &client) != S_OK) {
        state.SkipWithError("the acquisition failed");
        return run;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const lumora::emu::StreamStats stream = device.LastStream();
    run.seconds += seconds;
    run.bytes += static_cast<double>(stream.bytes);
    run.deviceSeconds += static_cast<double>(stream.lastUs - stream.firstUs) / 1e6;
  }
  state.SetBytesProcessed(static_cast<int64_t>(run.bytes));
  return run;
}

void BM_StackDuplexA4Colour600Unpaced(benchmark::State& state) {
  const SheetRun run = RunSheets(state, 0);
  g_unpacedBytesPerSecond = run.seconds > 0 ? run.bytes / run.seconds : 0;
  state.counters["MBps"] = g_unpacedBytesPerSecond / 1e6;
  state.counters["x_usb2"] = g_unpacedBytesPerSecond / kUsbBytesPerSecond;
}
BENCHMARK(BM_StackDuplexA4Colour600Unpaced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_StackDuplexA4Colour600PacedUsb2(benchmark::State& state) {
  const SheetRun run = RunSheets(state, kUsbBytesPerSecond);
  const double rate = run.seconds > 0 ? run.bytes / run.seconds : 0;
  state.counters["MBps"] = rate / 1e6;
  state.counters["usb2_MBps"] = kUsbBytesPerSecond / 1e6;
  // 1.0: the host took the stream as fast as the device sends it; 0.95 is the floor.
  if (run.deviceSeconds > 0) state.counters["device_kept_pace"] = run.bytes / kUsbBytesPerSecond / run.deviceSeconds;
  if (rate > 0 && g_unpacedBytesPerSecond > 0) state.counters["unpaced_ratio"] = g_unpacedBytesPerSecond / rate;
}
BENCHMARK(BM_StackDuplexA4Colour600PacedUsb2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
