// lumora-emu: attaches an emulated scanner at "\\.\usbscanN" of the system
// root and serves it, and sends control commands to one that runs.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lumora/sysroot.h"
#include "lumoraemu/server.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  lumora-emu attach N [options]   attach a scanner at \\\\.\\usbscanN and serve it\n"
    "  lumora-emu N COMMAND ...        send a control command to the scanner at N\n"
    "  lumora-emu --help\n"
    "\n"
    "The system root is LUMORA_SYSROOT (default ~/.local/state/lumora); the scanner\n"
    "keeps its NVRAM in <root>/devices/usbscanN.state and listens on usbscanN.sock.\n"
    "\n"
    "Attach options:\n"
    "  --background         serve in the background; returns once the scanner is attached\n"
    "  --vid ID --pid ID    USB ids (default the scanner's own: another pair is a foreign device)\n"
    "  --speed F            scale of device times (1 real, 0 instant)\n"
    "  --busy-answers N     busy periods last N status answers instead of their time\n"
    "  --pace B             limit bulk-in to B bytes per second (a real scanner ~35000000)\n"
    "  --packet-size N      interrupt packet size (default 8; 0 and 1 allowed)\n"
    "  --event-block N      bytes per interrupt event (the driver's InterruptBlockSize)\n"
    "  --button-mode M      1 index, 2 signal, 3 mask, 4 value (default)\n"
    "  --panel-text         send the panel number as panel text when it changes\n"
    "  --page-limit N       sheets per multi-page job\n"
    "  --skip MILS          side-A skip lines in 1/1000 inch (default 200)\n"
    "  --erased             start from an erased NVRAM (all 0xFF) instead of the seeds\n"
    "  --quiet              do not log refused commands to standard error\n"
    "\n"
    "Example: attach a scanner, load two BMP pages and press a button from a second terminal:\n"
    "  lumora-emu attach 0\n"
    "  lumora-emu 0 load 0 page1.bmp page2.bmp\n"
    "  lumora-emu 0 press 1\n"
    "\n";

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool Index(const char* s, unsigned* index) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < 0 || v > 255) return false;
  *index = static_cast<unsigned>(v);
  return true;
}

int Attach(unsigned index, int argc, char** argv) {
  lumora::emu::Settings s;
  s.logToStderr = true;
  bool background = false;
  for (int i = 0; i < argc; ++i) {
    std::string o = argv[i];
    auto value = [&](double* out) {
      if (i + 1 >= argc) return false;
      *out = std::strtod(argv[++i], nullptr);
      return true;
    };
    double v = 0;
    if (o == "--background") background = true;
    else if (o == "--panel-text") s.panelTextEvents = true;
    else if (o == "--erased") s.erasedNvram = true;
    else if (o == "--quiet") s.logToStderr = false;
    else if (o == "--vid" && i + 1 < argc) s.vendorId = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (o == "--pid" && i + 1 < argc) s.productId = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (o == "--speed" && value(&v)) s.speed = v;
    else if (o == "--busy-answers" && value(&v)) s.busyAnswers = static_cast<int>(v);
    else if (o == "--pace" && value(&v)) s.paceBytesPerSecond = v;
    else if (o == "--packet-size" && value(&v)) s.packetSize = static_cast<std::uint16_t>(v);
    else if (o == "--event-block" && value(&v)) s.eventBlockSize = static_cast<std::uint16_t>(v);
    else if (o == "--button-mode" && value(&v)) s.buttonMode = static_cast<int>(v);
    else if (o == "--page-limit" && value(&v)) s.pageLimit = static_cast<int>(v);
    else if (o == "--skip" && value(&v)) s.sideASkipMils = static_cast<int>(v);
    else {
      std::fprintf(stderr, "lumora-emu: unknown option %s\n%s", o.c_str(), kUsage);
      return 2;
    }
  }
  s.statePath = lumora::emu::DeviceStatePath(index);
  int ready[2] = {-1, -1};
  if (background) {
    if (pipe(ready) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) {
      ::close(ready[1]);
      char ok = 0;
      bool attached = ::read(ready[0], &ok, 1) == 1 && ok == 1;
      if (attached) std::printf("scanner attached at \\\\.\\usbscan%u (pid %d)\n", index, pid);
      return attached ? 0 : 1;
    }
    ::close(ready[0]);
    setsid();
  }
  auto device = std::make_shared<lumora::emu::Device>(s);
  lumora::emu::DeviceServer server(device, index);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "lumora-emu: %s\n", error.c_str());
    if (background) {
      char no = 0;
      (void)!::write(ready[1], &no, 1);
    }
    return 1;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  if (background) {
    char yes = 1;
    (void)!::write(ready[1], &yes, 1);
    ::close(ready[1]);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1);
  } else {
    std::printf("scanner attached at \\\\.\\usbscan%u; Ctrl-C or \"lumora-emu %u detach\" ends it\n", index, index);
    std::fflush(stdout);
  }
  while (!g_stop && !server.StopRequested()) device->WaitForChange(100);
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::printf("%s%s", kUsage, lumora::emu::ControlCommandHelp());
    return argc < 2 ? 2 : 0;
  }
  unsigned index;
  if (!std::strcmp(argv[1], "attach")) {
    if (argc < 3 || !Index(argv[2], &index)) {
      std::fprintf(stderr, "lumora-emu: attach needs an index 0 to 255\n");
      return 2;
    }
    return Attach(index, argc - 3, argv + 3);
  }
  if (!Index(argv[1], &index) || argc < 3) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + std::string(argv[i]);
  std::string answer;
  bool ok = lumora::emu::SendControlCommand(index, line, &answer);
  std::fputs(answer.c_str(), ok ? stdout : stderr);
  if (!answer.empty() && answer.back() != '\n') std::fputc('\n', ok ? stdout : stderr);
  return ok ? 0 : 1;
}
