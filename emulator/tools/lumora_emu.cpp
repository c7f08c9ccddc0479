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
#include <thread>
#include <vector>

#include "lumora/sysroot.h"
#include "lumoraemu/server.h"
#include "lumoraemu/values.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  lumora-emu attach N [options]   attach a scanner at \\\\.\\usbscanN (N 0 to 255) and serve it\n"
    "  lumora-emu N COMMAND ...        send a control command to the scanner at N\n"
    "  lumora-emu N detach             end the scanner at N (its serving process exits)\n"
    "  lumora-emu --help\n"
    "\n"
    "The system root is LUMORA_SYSROOT (default ~/.local/state/lumora); the scanner\n"
    "keeps its NVRAM in <root>/devices/usbscanN.state and listens on usbscanN.sock.\n"
    "An attached scanner runs until \"lumora-emu N detach\", Ctrl-C or a TERM signal; it\n"
    "sleeps while nothing talks to it. A second attach at the same N is refused and\n"
    "leaves the running scanner alone.\n"
    "\n"
    "Attach options:\n"
    "  --background         serve in the background; returns once the scanner is attached\n"
    "  --vid ID --pid ID    USB ids, 0 to 0xFFFF (default the scanner's own: another pair is a foreign device)\n"
    "  --speed F            scale of device times (0 to 1000; 1 real, 0 instant)\n"
    "  --busy-answers N     busy periods last N status answers instead of their time (-1 to 1000000)\n"
    "  --pace B             limit bulk-in to B bytes per second (0 to 1e10; a real scanner ~35000000)\n"
    "  --packet-size N      interrupt packet size (0 to 1024, default 8; 0 and 1 allowed)\n"
    "  --event-block N      bytes per interrupt event, the driver's InterruptBlockSize (1 to 4096)\n"
    "  --button-mode M      1 index, 2 signal, 3 mask, 4 value (default)\n"
    "  --panel-text         send the panel number as panel text when it changes\n"
    "  --page-limit N       sheets per multi-page job (0 to 500; 0: until the tray is empty)\n"
    "  --skip MILS          side-A skip lines in 1/1000 inch (0 to 10000, default 200)\n"
    "  --erased             start from an erased NVRAM (all 0xFF) instead of the seeds\n"
    "  --quiet              do not log refused commands to standard error\n"
    "\n"
    "Example: attach a scanner, load two BMP pages and press a button from a second terminal:\n"
    "  lumora-emu attach 0\n"
    "  lumora-emu 0 load 0 page1.bmp page2.bmp\n"
    "  lumora-emu 0 press 1\n"
    "  lumora-emu 0 detach\n"
    "\n";

// Accepts whole numbers from 0 to 255 and leaves *index alone on failure. The parser's message is
// dropped because the callers print their own text.
bool Index(const char* s, unsigned* index) {
  long long v = 0;
  std::string ignored;
  if (!lumora::emu::WholeValue(s, "N", 0, 255, &v, &ignored)) return false;
  *index = static_cast<unsigned>(v);
  return true;
}

// The value of option `o` at argv[i + 1], checked against its range.
class Options {
 public:
  Options(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // Returns false after printing the reason, whether the value is missing or out of range. The hex
  // flag is handed on to the parser; only the USB ids set it.
  bool Whole(int* i, const char* o, long long lo, long long hi, long long* v, bool hex = false) {
    if (*i + 1 >= argc_) return Fail(std::string(o) + " needs a value");
    std::string error;
    // Advances the caller's loop index onto the value, so the loop does not read the value as the
    // next option. For "--skip 200" the index ends on "200" and the loop then steps past it.
    if (lumora::emu::WholeValue(argv_[++*i], o, lo, hi, v, &error, hex)) return true;
    return Fail(error);
  }
  bool Real(int* i, const char* o, double lo, double hi, double* v) {
    if (*i + 1 >= argc_) return Fail(std::string(o) + " needs a value");
    std::string error;
    if (lumora::emu::RealValue(argv_[++*i], o, lo, hi, v, &error)) return true;
    return Fail(error);
  }
  // Always returns false, so a caller can report and fail in one expression.
  bool Fail(const std::string& message) {
    std::fprintf(stderr, "lumora-emu: %s (see lumora-emu --help)\n", message.c_str());
    return false;
  }

 private:
  int argc_;
  char** argv_;
};

// Goes through the arguments left to right, so a repeated option overrides the earlier one. The
// settings may be partly changed when it returns false, and the caller must then drop them.
bool ParseAttachOptions(int argc, char** argv, lumora::emu::Settings* s, bool* background) {
  Options opt(argc, argv);
  for (int i = 0; i < argc; ++i) {
    const std::string o = argv[i];
    long long v = 0;
    double f = 0;
    bool ok = true;
    if (o == "--background") {
      *background = true;
    } else if (o == "--panel-text") {
      s->panelTextEvents = true;
    } else if (o == "--erased") {
      s->erasedNvram = true;
    } else if (o == "--quiet") {
      s->logToStderr = false;
    } else if (o == "--vid" || o == "--pid") {
      // Both ids share this branch; the option name is passed on so that an error message names
      // the right one.
      ok = opt.Whole(&i, o.c_str(), 0, 0xFFFF, &v, true);
      (o == "--vid" ? s->vendorId : s->productId) = static_cast<std::uint16_t>(v);
    } else if (o == "--speed") {
      ok = opt.Real(&i, "--speed", 0, 1000, &f);
      s->speed = f;
    } else if (o == "--busy-answers") {
      ok = opt.Whole(&i, "--busy-answers", -1, 1000000, &v);
      s->busyAnswers = static_cast<int>(v);
    } else if (o == "--pace") {
      ok = opt.Real(&i, "--pace", 0, 1e10, &f);
      s->paceBytesPerSecond = f;
    } else if (o == "--packet-size") {
      ok = opt.Whole(&i, "--packet-size", 0, 1024, &v);
      s->packetSize = static_cast<std::uint16_t>(v);
    } else if (o == "--event-block") {
      ok = opt.Whole(&i, "--event-block", 1, 4096, &v);
      s->eventBlockSize = static_cast<std::uint16_t>(v);
    } else if (o == "--button-mode") {
      ok = opt.Whole(&i, "--button-mode", 1, 4, &v);
      s->buttonMode = static_cast<int>(v);
    } else if (o == "--page-limit") {
      ok = opt.Whole(&i, "--page-limit", 0, lumora::emu::kMaxTraySheets, &v);
      s->pageLimit = static_cast<int>(v);
    } else if (o == "--skip") {
      ok = opt.Whole(&i, "--skip", 0, 10000, &v);
      s->sideASkipMils = static_cast<int>(v);
    } else {
      // A value without its option also ends up here, since each option that takes a value has
      // already consumed it.
      ok = opt.Fail("unknown option " + o);
    }
    if (!ok) return false;
  }
  return true;
}

// Returns the exit code of the process: 2 for bad options, 1 when the scanner could not be
// attached, 0 after an orderly stop. With --background the parent returns early with 0 or 1 while
// the child goes on to serve.
int Attach(unsigned index, int argc, char** argv) {
  lumora::emu::Settings s;
  s.logToStderr = true;
  bool background = false;
  if (!ParseAttachOptions(argc, argv, &s, &background)) return 2;
  s.statePath = lumora::emu::DeviceStatePath(index);
  // The signals that end the scanner are taken by one thread with sigwait, so
  // the main thread can sleep until a stop without a timer. Threads started
  // from here on inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Must come before the fork and before the device and the server are created. A thread started
  // earlier would not have the mask, and a signal delivered to it would end the process without
  // the Stop below.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  int ready[2] = {-1, -1};
  if (background) {
    // The pipe carries one byte from the child to the waiting parent: 1 for attached, 0 for
    // failed.
    if (pipe(ready) != 0) return 1;
    // Forks before the device, the server and the signal thread exist, because only the calling
    // thread survives in a child.
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) {
      ::close(ready[1]);
      char ok = 0;
      // The parent has closed its own write end, so a child that dies before reporting gives end
      // of file here. The read then returns 0 and counts as not attached, instead of blocking for
      // good.
      bool attached = ::read(ready[0], &ok, 1) == 1 && ok == 1;
      if (attached) std::printf("scanner attached at \\\\.\\usbscan%u (pid %d)\n", index, pid);
      return attached ? 0 : 1;
    }
    ::close(ready[0]);
    // Moves the child into a session of its own, so a Ctrl-C in the terminal that started it does
    // not reach the scanner.
    setsid();
  }
  auto device = std::make_shared<lumora::emu::Device>(s);
  // Shared with the signal thread, which may outlive this function.
  auto server = std::make_shared<lumora::emu::DeviceServer>(device, index);
  std::string error;
  if (!server->Start(&error)) {
    // Standard error is still the one inherited from the caller, so the reason is printed before
    // the parent learns of the failure and returns.
    std::fprintf(stderr, "lumora-emu: %s\n", error.c_str());
    if (background) {
      char no = 0;
      (void)!::write(ready[1], &no, 1);
    }
    return 1;
  }
  // The signal set and the server pointer are captured by value because the thread is detached:
  // when the scanner is ended by a detach command, it is still waiting in sigwait while Attach
  // returns. A signal only requests the stop; the main thread does the shutdown.
  std::thread([server, stops] {
    int sig = 0;
    sigwait(&stops, &sig);
    server->RequestStop();
  }).detach();
  if (background) {
    // Reports success only after Start has succeeded, so the scanner can be opened as soon as the
    // parent has returned.
    char yes = 1;
    (void)!::write(ready[1], &yes, 1);
    ::close(ready[1]);
    // Standard input and output are replaced so that the background process does not hold the
    // caller's terminal or pipe; a script that captures the output would otherwise never see its
    // end. Standard error stays open for the log of refused commands.
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1);
  } else {
    std::printf("scanner attached at \\\\.\\usbscan%u; Ctrl-C or \"lumora-emu %u detach\" ends it\n", index, index);
    // The process blocks right after this, so without the flush the line would sit in the buffer
    // whenever output goes to a file or a pipe.
    std::fflush(stdout);
  }
  // Sleeps until the signal thread or a control command asks for the stop; only then is the server
  // shut down from this thread.
  server->WaitUntilStopRequested();
  server->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::printf("%s%s", kUsage, lumora::emu::ControlCommandHelp());
    // Asking for help succeeds, but running with no arguments prints the same text and counts as a
    // usage error.
    return argc < 2 ? 2 : 0;
  }
  unsigned index;
  if (!std::strcmp(argv[1], "attach")) {
    if (argc < 3 || !Index(argv[2], &index)) {
      std::fprintf(stderr, "lumora-emu: attach needs an index 0 to 255\n");
      return 2;
    }
    // Skips the program name, "attach" and the index, so the option parser sees only the options.
    return Attach(index, argc - 3, argv + 3);
  }
  // Anything but "attach" must be an index followed by at least one command word; "lumora-emu 0"
  // alone prints the usage.
  if (!Index(argv[1], &index) || argc < 3) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // The remaining arguments are turned into the single command line that the running scanner
  // receives.
  const std::string line = lumora::emu::ControlLine(std::vector<std::string>(argv + 2, argv + argc));
  std::string answer;
  bool ok = lumora::emu::SendControlCommand(index, line, &answer);
  // An accepted command's answer goes to standard output and a refusal to standard error, so a
  // script can capture results without the errors. A line end is added only if the answer has
  // none.
  std::fputs(answer.c_str(), ok ? stdout : stderr);
  if (!answer.empty() && answer.back() != '\n') std::fputc('\n', ok ? stdout : stderr);
  return ok ? 0 : 1;
}
