// lumora: installs the package into the system root and drives the scanner
// through the imaging driver as an imaging application would.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

constexpr const char* kUsage =
    "Usage: lumora COMMAND [options]\n"
    "  install [--scanner N]   prepare the system root: modules, COM servers, the emulated\n"
    "                          scanner at \\\\.\\usbscanN (default 0) and the device from imgdrv.inf\n"
    "                          with its co-installer\n"
    "  uninstall [--scanner N] remove the device on \\\\.\\usbscanN (its co-installer undoes its\n"
    "                          registration) and end the emulated scanner install attached there;\n"
    "                          modules and programs stay\n"
    "  devices                 list the installed imaging devices\n"
    "  props [--device NNNN]   the item tree and every property with its valid values\n"
    "  scan [options]          scan through the imaging driver:\n"
    "      --source feeder|duplex|flatbed   --mode color|gray|lineart   --resolution DPI\n"
    "      --batch[=PATTERN]   every page in the feeder (PATTERN with %d, default page%d.bmp)\n"
    "      -o FILE             output file (default scan.bmp)\n"
    "      --transfer callback|file\n"
    "  events                  run the Still Image event monitor in the foreground\n"
    "  emu ARGS...             pass ARGS to the emulated scanner's control (lumora-emu)\n"
    "The system root is LUMORA_SYSROOT (default ~/.local/state/lumora).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  using namespace lumora::cli;
  if (cmd == "install") return Install(args);
  if (cmd == "uninstall") return Uninstall(args);
  if (cmd == "devices") return Devices(args);
  if (cmd == "props") return Props(args);
  if (cmd == "scan") return Scan(args);
  if (cmd == "events") return Events(args);
  if (cmd == "emu") return Emu(args);
  std::fprintf(stderr, "lumora: unknown command %s\n%s", cmd.c_str(), kUsage);
  return 2;
}
