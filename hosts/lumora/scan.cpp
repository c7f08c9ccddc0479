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
#include "page_file.h"
#include "scan_pages.h"
#include "scan_setup.h"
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

void Progress(int percent) {
  static int last = -1;
  if (!isatty(2) || percent == last) return;
  last = percent;
  const int filled = percent * 40 / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "", percent);
  if (percent >= 100) std::fputc('\n', stderr), last = -1;
}

volatile sig_atomic_t g_stop = 0;
// The first Ctrl-C ends the scan in good order; a second one ends the program.
void OnSignal(int sig) {
  g_stop = 1;
  signal(sig, SIG_DFL);
}

// The device's port ("\\.\usbscan0") as its driver key names it.
std::string DevicePort(const std::string& instance) {
  const std::string key = std::string(kImageClassKey) + "\\" + instance;
  HKEY k;
  char port[MAX_PATH] = {};
  DWORD size = sizeof port - 1;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  RegQueryValueExA(k, "CreateFileName", nullptr, nullptr, reinterpret_cast<BYTE*>(port), &size);
  RegCloseKey(k);
  return port;
}

// A scan's failure for the user: the system's text when it is a file error.
std::string ScanErrorText(IWiaMiniDrv* drv, HRESULT hr, LONG devErr) {
  if (std::string text = FileErrorText(hr); !text.empty()) return text;
  if (std::string text = FileErrorText(devErr); !text.empty()) return text;
  return ErrorText(drv, hr, devErr);
}

}  // namespace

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
  std::string error;
  switch (ParseScanOptions(args, &o, &error)) {
    case ParseResult::Help:
      std::fputs(ScanUsage(), stdout);
      return 0;
    case ParseResult::Bad:
      std::fprintf(stderr, "lumora scan: %s (see lumora scan --help)\n", error.c_str());
      return 2;
    case ParseResult::Scan:
      break;
  }
  // The place for the pages is checked before a sheet is fed.
  if (int err = 0; !CheckOutputFolder(PageName(o, 1), &err)) {
    std::fprintf(stderr, "lumora: cannot write %s: %s (nothing was scanned)\n", PageName(o, 1).c_str(),
                 SystemErrorText(err).c_str());
    return 1;
  }
  // A file size limit is a write failure to report, not the end of the program.
  signal(SIGXFSZ, SIG_IGN);
  ComScope com;
  OpenDevice open;
  bool noDriver = false;
  // Scans go through the imaging driver; the scanner library stands in only
  // when no driver is installed.
  if (!OpenImagingDevice(o.device, &open, &noDriver)) return noDriver ? ScanThroughScannerLibrary(o) : 1;
  WiaDevice& d = *open.device;
  if (!SetUpScan(d, o, &error)) {
    std::fprintf(stderr, "lumora scan: %s\n", error.c_str());
    return 2;
  }
  BYTE* top = d.Item(u"\\Top");
  const std::string port = DevicePort(open.instance);
  const EMULATED_TRAY before = o.source == "flatbed" ? EMULATED_TRAY{} : ReadEmulatedTray(port);
  if (const long length = ScanLengthMils(o); before.bKnown && length && before.lLongestMils > length + 5)
    std::fprintf(stderr,
                 "lumora: warning: a sheet in the feeder is %.2f in long and the scan area %.2f in: the rest of it "
                 "is cut off (use --size legal or max)\n",
                 before.lLongestMils / 1000.0, length / 1000.0);

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  auto keepGoing = [](LONG percent) {
    Progress(percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent));
    return !g_stop;
  };
  CScanPages pages([&](int n) { return PageName(o, n); });
  LONG devErr = 0;
  HRESULT hr = S_OK;
  if (o.transfer == "callback") {
    CPageWriter writer(&pages, keepGoing);
    hr = d.AcquireToCallback(top, &writer, 0, &devErr);
    writer.Finish();
  } else {
    // A file transfer from the feeder scans one page: one acquisition per sheet and side.
    RecordingCallback client;
    client.OnMessage([&](const RecordingCallback::Message& m) { return keepGoing(m.percent); });
    const LONG wanted = PagesToAsk(o);
    for (LONG n = 1; wanted == 0 || n <= wanted; ++n) {
      CPageFile* page = pages.BeginPage();
      if (!page) break;
      hr = d.AcquireToFile(top, WindowsPath(std::filesystem::absolute(page->TempPath())), &client, &devErr);
      const BMP_FILE_STATE file = InspectBmpFile(page->TempPath());
      pages.EndPage(hr == S_OK && file.bWhole, file.bBegun);
      if (hr != S_OK || !file.bWhole || pages.HasWriteError() || o.source == "flatbed") break;
    }
  }
  Progress(100);
  if (!o.batch && o.source != "flatbed") {
    // The feeder may draw the next sheet in before the last side asked for is read.
    const EMULATED_TRAY after = ReadEmulatedTray(port);
    if (before.bKnown && after.bKnown && before.lSheets - after.lSheets > 1)
      std::fprintf(stderr,
                   "lumora: note: the feeder drew in %ld sheets for one; put the one not scanned back on the tray\n",
                   before.lSheets - after.lSheets);
  }
  auto failed = [&](const std::string& what) {
    std::fprintf(stderr, "lumora: %s\n", what.c_str());
    std::fprintf(stderr, "lumora: %s\n", pages.Account().c_str());
    return 1;
  };
  if (pages.HasWriteError()) return failed(pages.WriteError() + "; the scan was stopped");
  if (hr == S_FALSE || g_stop) return failed("scan cancelled");
  const bool kept = !pages.Kept().empty();
  if (hr == WIA_STATUS_END_OF_MEDIA || (kept && hr == WIA_ERROR_PAPER_EMPTY)) hr = S_OK;
  if (FAILED(hr)) return failed((kept ? "scan ended early: " : "scan: ") + ScanErrorText(d.MiniDrv(), hr, devErr));
  if (pages.CutPage()) return failed("a page came incomplete from the driver");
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
