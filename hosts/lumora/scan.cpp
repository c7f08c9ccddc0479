// lumora props, scan and events: an imaging application and the event
// monitor over the installed driver.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "commands.h"
#include "lumora/sti_service.h"
#include "lumora/sysroot.h"
#include "win/com.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/winsvc.h"

namespace lumora::cli {
namespace {

struct ComScope {
  ComScope() { CoInitialize(nullptr); }
  ~ComScope() { CoUninitialize(); }
};

std::string DeviceOption(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--device") return args[i + 1];
  return {};
}

bool ParseScan(const std::vector<std::string>& a, ScanOptions* o) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    auto next = [&](std::string* out) { return i + 1 < a.size() ? (*out = a[++i], true) : false; };
    std::string v;
    if (s == "--source" && next(&o->source)) {
      if (o->source != "feeder" && o->source != "duplex" && o->source != "flatbed") return false;
    } else if (s == "--mode" && next(&o->mode)) {
      if (o->mode != "color" && o->mode != "gray" && o->mode != "lineart") return false;
    } else if (s == "--resolution" && next(&v)) {
      o->resolution = std::atoi(v.c_str());
      if (o->resolution <= 0) return false;
    } else if (s == "--batch") {
      o->batch = true;
    } else if (s.rfind("--batch=", 0) == 0) {
      o->batch = true, o->pattern = s.substr(8);
    } else if (s == "-o" && next(&o->output)) {
    } else if (s == "--transfer" && next(&o->transfer)) {
      if (o->transfer != "callback" && o->transfer != "file") return false;
    } else if (s == "--device" && next(&v)) {
    } else {
      return false;
    }
  }
  return true;
}

void Progress(int percent) {
  static int last = -1;
  if (!isatty(2) || percent == last) return;
  last = percent;
  const int filled = percent * 40 / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "", percent);
  if (percent >= 100) std::fputc('\n', stderr), last = -1;
}

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

}  // namespace

// The file name of page n (from 1): the pattern's %d, or -n before the extension.
std::string PageName(const ScanOptions& o, int n) {
  std::string p = o.pattern.empty() ? (o.batch ? "page%d.bmp" : o.output) : o.pattern;
  if (!o.batch) return p;
  if (auto at = p.find("%d"); at != std::string::npos) return p.replace(at, 2, std::to_string(n));
  auto dot = p.rfind('.');
  return p.insert(dot == std::string::npos ? p.size() : dot, "-" + std::to_string(n));
}

bool WriteBmp(const std::string& path, const std::vector<BYTE>& dib) {
  if (dib.size() < 40) return false;
  auto u32 = [&](std::size_t at) { return static_cast<DWORD>(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | dib[at + 3] << 24); };
  const DWORD bits = dib[14] | dib[15] << 8, used = u32(32);
  const DWORD colours = used ? used : bits <= 8 ? 1u << bits : 0;
  const DWORD offset = 14 + u32(0) + 4 * colours, size = 14 + static_cast<DWORD>(dib.size());
  BYTE header[14] = {'B', 'M'};
  for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<BYTE>(size >> 8 * i), header[10 + i] = static_cast<BYTE>(offset >> 8 * i);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(header), 14).write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
  return bool(f);
}

int Props(const std::vector<std::string>& args) {
  ComScope com;
  OpenDevice open;
  if (!OpenImagingDevice(DeviceOption(args), &open)) return 1;
  for (const WiaItemInfo& item : open.device->Items()) {
    std::string name(item.fullName.begin(), item.fullName.end());
    std::printf("%s (flags 0x%X)\n", name.c_str(), static_cast<unsigned>(item.flags));
    for (const WiaPropertyText& p : open.device->DescribeProperties(item.context))
      std::printf("  %6u %-36s %-2s %s%s%s\n", static_cast<unsigned>(p.id), p.name.c_str(), p.access.c_str(),
                  p.value.c_str(), p.valid.empty() ? "" : "  valid ", p.valid.c_str());
  }
  return 0;
}

int Scan(const std::vector<std::string>& args) {
  ScanOptions o;
  if (!ParseScan(args, &o)) {
    std::fprintf(stderr, "lumora scan: bad options (see lumora --help)\n");
    return 2;
  }
  ComScope com;
  OpenDevice open;
  bool noDriver = false;
  // Scans go through the imaging driver; the scanner library stands in only
  // when no driver is installed.
  constexpr bool kDriverAcquires = true;
  if (!kDriverAcquires) return ScanThroughScannerLibrary(o);
  if (!OpenImagingDevice(DeviceOption(args), &open, &noDriver)) return noDriver ? ScanThroughScannerLibrary(o) : 1;
  WiaDevice& d = *open.device;
  BYTE* top = d.Item(u"\\Top");
  if (!top) {
    std::fprintf(stderr, "lumora: the driver shows no image item\n");
    return 1;
  }
  LONG devErr = 0;
  auto fail = [&](const char* what, HRESULT hr) {
    std::fprintf(stderr, "lumora: %s: %s\n", what, ErrorText(d.MiniDrv(), hr, devErr).c_str());
    return 1;
  };
  const LONG select = o.source == "flatbed" ? FLATBED : o.source == "duplex" ? FEEDER | DUPLEX : FEEDER;
  HRESULT hr = d.WriteLong(d.RootItem(), WIA_DPS_DOCUMENT_HANDLING_SELECT, select, &devErr);
  if (FAILED(hr)) return fail(("source " + o.source).c_str(), hr);
  if (o.source != "flatbed") d.WriteLong(d.RootItem(), WIA_DPS_PAGES, o.batch ? 0 : 1, &devErr);
  hr = d.WriteLong(top, WIA_IPA_DATATYPE, o.mode == "color" ? WIA_DATA_COLOR : o.mode == "gray" ? WIA_DATA_GRAYSCALE : WIA_DATA_THRESHOLD, &devErr);
  if (FAILED(hr)) return fail(("mode " + o.mode).c_str(), hr);
  if (o.resolution) {
    PROPVARIANT v{};
    v.vt = VT_I4, v.lVal = o.resolution;
    hr = d.WriteProperties(top, {WIA_IPS_XRES, WIA_IPS_YRES}, {v, v}, &devErr);
    if (FAILED(hr)) return fail(("resolution " + std::to_string(o.resolution)).c_str(), hr);
  }
  RecordingCallback client;
  client.OnMessage([](const RecordingCallback::Message& m) {
    Progress(m.percent < 0 ? 0 : m.percent > 100 ? 100 : m.percent);
    return !g_stop;
  });
  signal(SIGINT, OnSignal);
  int pages = 0;
  if (o.transfer == "callback") {
    hr = d.AcquireToCallback(top, &client, 0, &devErr);
    for (const auto& page : client.Pages()) {
      if (page.empty()) continue;
      const std::string name = PageName(o, ++pages);
      if (!WriteBmp(name, page)) return std::fprintf(stderr, "lumora: cannot write %s\n", name.c_str()), 1;
      std::printf("%s\n", name.c_str());
    }
  } else {
    // A file transfer from the feeder scans one page: one acquisition per sheet and side.
    do {
      const std::string name = PageName(o, pages + 1);
      hr = d.AcquireToFile(top, WindowsPath(std::filesystem::absolute(name)), &client, &devErr);
      if (hr == S_OK) ++pages, std::printf("%s\n", name.c_str());
      else std::remove(name.c_str());
    } while (hr == S_OK && o.batch && o.source != "flatbed");
    if (pages && (hr == WIA_ERROR_PAPER_EMPTY || hr == WIA_STATUS_END_OF_MEDIA)) hr = S_OK;
  }
  Progress(100);
  if (hr == S_FALSE) return std::fprintf(stderr, "lumora: scan cancelled\n"), 1;
  if (hr == WIA_STATUS_END_OF_MEDIA) hr = S_OK;
  if (FAILED(hr)) return fail(pages ? "scan ended early" : "scan", hr);
  return 0;
}

namespace {

int g_stopPipe = -1;
void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_stopPipe, &byte, 1);
}

const char* ActionText(StiEventAction a) {
  switch (a) {
    case StiEventAction::Started: return "handler started";
    case StiEventAction::NotificationsOff: return "ignored: the device's hardware notifications are off";
    case StiEventAction::NoAction: return "ignored: the device's buttons are switched off";
    case StiEventAction::NoHandler: return "no handler registered";
    case StiEventAction::StartFailed: break;
  }
  return "handler failed to start";
}

// What starts this monitor again when the Still Image service is started.
std::string MonitorCommandLine(const std::string& instance) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return "\"" + WindowsPath(self) + "\" events --device " + instance;
}

int MonitorRunsElsewhere() {
  std::fprintf(stderr, "lumora: the Still Image event monitor already runs on this system root (process %ld)\n",
               GetServiceRecord("stisvc").processId);
  return 1;
}

}  // namespace

// The Still Image event monitor of one device, as the stisvc service's
// process: its window (unless the service is set up without it) takes
// set-up's refresh requests, a stop of the service ends it.
int Events(const std::vector<std::string>& args) {
  // The service runs one monitor: a second would take half the device's events.
  if (const long pid = GetServiceRecord("stisvc").processId; pid > 0 && pid != static_cast<long>(getpid()))
    return MonitorRunsElsewhere();
  ComScope com;
  OpenDevice open;
  // The service runs without an imaging driver too (there are no events
  // then); any other failure to open the device ends it.
  bool noDriver = false;
  if (!OpenImagingDevice(DeviceOption(args), &open, &noDriver) && !noDriver) return 1;
  if (noDriver)
    std::fprintf(stderr, "lumora: no imaging driver is installed: device %s delivers no events\n",
                 open.instance.c_str());
  const std::string key = std::string(kImageClassKey) + "\\" + open.instance;
  DWORD caps = 0, size = sizeof caps;
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
    RegQueryValueExA(k, "Capabilities", nullptr, nullptr, reinterpret_cast<BYTE*>(&caps), &size);
    RegCloseKey(k);
  }
  const std::string instance = open.instance;
  // A stop signal, on whichever thread it lands, wakes the read below.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
  g_stopPipe = pipeFds[1];
  signal(SIGINT, OnStopSignal);
  signal(SIGTERM, OnStopSignal);

  if (!AttachServiceProcess("stisvc", MonitorCommandLine(instance))) {
    if (GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) return MonitorRunsElsewhere();
    std::fprintf(stderr, "lumora: the Still Image service (stisvc) is disabled or not installed\n");
    return 1;
  }
  struct Detach {
    ~Detach() { DetachServiceProcess("stisvc"); }
  } detach;
  StiEventLoop loop(open.device ? open.device->Usd() : nullptr, caps, [&](const GUID& event) {
    char16_t text[40] = {};
    StringFromGUID2(event, text, 40);
    std::string guid(text, text + 38);
    DWORD error = 0;
    const StiEventAction action = DispatchStiEvent(instance, event, &error);
    if (action == StiEventAction::StartFailed)
      std::printf("event %s: %s (error %lu)\n", guid.c_str(), ActionText(action), static_cast<unsigned long>(error));
    else
      std::printf("event %s: %s\n", guid.c_str(), ActionText(action));
    std::fflush(stdout);
  });
  if (open.device && !loop.Start()) {
    std::fprintf(stderr, "lumora: device %s delivers no events (Capabilities %lu)\n", instance.c_str(),
                 static_cast<unsigned long>(caps));
    return 1;
  }
  StiMonitorWindow window([](WPARAM w, LPARAM l) {
    std::printf("refresh requested (%lu, %ld)\n", static_cast<unsigned long>(w), static_cast<long>(l));
    std::fflush(stdout);
  });
  if (GetServiceRecord("stisvc").setup.monitorWindow && !window.Open())
    std::fprintf(stderr, "lumora: the monitor's window could not be made; set-up restarts the service instead\n");
  if (open.device)
    std::printf("watching device %s for events; Ctrl-C ends\n", instance.c_str());
  else
    std::printf("monitor running without device events; Ctrl-C ends\n");
  std::fflush(stdout);
  char byte;
  while (read(pipeFds[0], &byte, 1) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace lumora::cli
