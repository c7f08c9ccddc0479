// lumora: installs the package into the system root and drives the scanner
// through the imaging driver as an imaging application would.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

constexpr const char* kUsage =
    "Usage: lumora COMMAND [options]   (lumora COMMAND --help for one command)\n"
    "  install [--scanner N]   prepare the system root: modules, COM servers, the emulated\n"
    "                          scanner at \\\\.\\usbscanN (default 0) and the device from imgdrv.inf\n"
    "                          with its co-installer\n"
    "  uninstall [--scanner N] remove the device on \\\\.\\usbscanN (its co-installer undoes its\n"
    "                          registration) and end the emulated scanner install attached there;\n"
    "                          modules and programs stay\n"
    "  devices                 list the installed imaging devices\n"
    "  props [--device NNNN]   the item tree and every property with its valid values\n"
    "  scan [options]          scan through the imaging driver (lumora scan --help)\n"
    "  events [--device NNNN]  run the Still Image event monitor in the foreground\n"
    "  emu ARGS...             pass ARGS to the emulated scanner's control (lumora-emu)\n"
    "The system root is LUMORA_SYSROOT (default ~/.local/state/lumora).\n";

// Each command's own help: its line of the usage above.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};
constexpr Command kCommands[] = {
    {"install", lumora::cli::Install}, {"uninstall", lumora::cli::Uninstall}, {"devices", lumora::cli::Devices},
    {"props", lumora::cli::Props},     {"scan", lumora::cli::Scan},           {"events", lumora::cli::Events},
    {"emu", lumora::cli::Emu},
};

void PrintCommandHelp(const std::string& cmd) {
  if (cmd == "scan") return void(std::fputs(lumora::cli::ScanUsage(), stdout));
  // The command's lines of the usage: its own and those indented under it.
  const std::string usage = kUsage, head = "  " + cmd + " ";
  std::size_t at = usage.find(head);
  std::printf("Usage: lumora %s\n", cmd.c_str());
  while (at != std::string::npos) {
    const std::size_t end = usage.find('\n', at);
    std::printf("%s\n", usage.substr(at, end - at).c_str());
    at = end + 1;
    if (usage.compare(at, 4, "    ") != 0) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (cmd != c.name) continue;
    // The emulator's control and the set-up commands have helps of their own.
    const bool ownHelp = cmd == "emu" || cmd == "install" || cmd == "uninstall";
    const bool help = !ownHelp && !args.empty() && (args[0] == "--help" || args[0] == "-h");
    if (help) return PrintCommandHelp(cmd), 0;
    return c.run(args);
  }
  std::fprintf(stderr, "lumora: unknown command %s\n%s", cmd.c_str(), kUsage);
  return 2;
}
