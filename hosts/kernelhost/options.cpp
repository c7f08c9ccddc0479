/*
 * Holds the help text and turns the command line into a HostOptions. ParseOptions walks the
 * arguments once, and its two lambdas fetch an option's value and advance the index. Named values
 * come from the tables here, and numbers go through ParseNumber with a limit for each option. The
 * first bad argument ends the parse with a message and no options; when an option is repeated, the
 * later value replaces the earlier one.
 */
#include "options.h"

#include <cstdlib>
#include <string_view>

// Repeats the names in kStatuses and kVersions by hand, so a new entry there has to be added to
// this text too.
const char kUsage[] =
    "Usage: lumora-kernelhost --driver PATH [options]\n"
    "Loads a kernel driver module into the simulated kernel, adds it over a simulated\n"
    "USB device, sends bulk IN transfers from above, removes the device and unloads,\n"
    "then prints what the driver wrote to the debugger and what it left behind.\n"
    "\n"
    "  --driver PATH          the driver module (a shared library exporting DriverEntry)\n"
    "  --registry-path TEXT   the service key handed to DriverEntry\n"
    "  --wdm VERSION          the system's WDM version: 1.00 1.05 1.10 1.20 1.30 (default) or none\n"
    "  --length N             bytes per transfer (default 65536)\n"
    "  --transfers N          transfers to send (default 1)\n"
    "  --fail-after K         the first transfer fails after K bytes\n"
    "  --status S             its USB status: dev-not-responding (default), toggle-mismatch,\n"
    "                         stall, crc, or a number such as 0xC0000004\n"
    "  --failed-rounds N      resubmissions that fail as well (no bytes moved)\n"
    "  --failed-resets N      pipe resets that fail\n"
    "  --mdl                  transfers describe their buffer with an MDL\n"
    "  --later                the lower stack completes the failure later, at DISPATCH_LEVEL\n"
    "  --fail-worker          the driver's worker thread cannot be created\n"
    "  --help                 this text\n"
    "Exit status: 0 when the kernel is left clean, 1 when not, 2 on a bad command line.\n";

namespace {

// Leaves *out alone on failure, and refuses empty text and anything after the digits.
bool ParseNumber(std::string_view text, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  // Base 0 lets the prefix choose: 16 is decimal, 0x10 is hexadecimal and 010 is octal, that is 8.
  unsigned long value = std::strtoul(s.c_str(), &end, 0);
  // strtoul accepts a minus sign and wraps the value round, so a leading one is refused here.
  if (*end || value > max || s[0] == '-') return false;
  *out = value;
  return true;
}

struct NamedStatus {
  std::string_view name;
  USBD_STATUS status;
};
constexpr NamedStatus kStatuses[] = {
    {"dev-not-responding", USBD_STATUS_DEV_NOT_RESPONDING},
    {"toggle-mismatch", USBD_STATUS_DATA_TOGGLE_MISMATCH},
    {"stall", USBD_STATUS_STALL_PID},
    {"crc", USBD_STATUS_CRC},
};

struct NamedVersion {
  std::string_view name;
  UCHAR major, minor;
};
// The minor number is written in hexadecimal with the same digits as the name: 1.30 is 0x30, not
// 30.
constexpr NamedVersion kVersions[] = {
    {"1.00", 1, 0x00}, {"1.05", 1, 0x05}, {"1.10", 1, 0x10}, {"1.20", 1, 0x20}, {"1.30", 1, 0x30}, {"none", 0, 0},
};

}  // namespace

std::optional<HostOptions> ParseOptions(int argc, char** argv, std::string* error) {
  HostOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      // Takes the next argument whatever it looks like, so "--driver --mdl" makes --mdl the path.
      // Moving i keeps the main loop from reading the value as an option.
      return std::string_view(argv[++i]);
    };
    auto number = [&](unsigned long max, auto* out) {
      auto v = value();
      unsigned long n;
      if (!v || !ParseNumber(*v, max, &n)) return false;
      *out = static_cast<std::remove_pointer_t<decltype(out)>>(n);
      return true;
    };
    bool ok = true;
    if (arg == "--help") {
      o.help = true;
    } else if (arg == "--driver") {
      auto v = value();
      ok = v && !v->empty();
      if (ok) o.driverPath = *v;
    } else if (arg == "--registry-path") {
      auto v = value();
      ok = v.has_value();
      if (ok) o.registryPath = *v;
    } else if (arg == "--wdm") {
      auto v = value();
      // Stays false unless a name matches, which covers a missing value as well as an unknown one.
      ok = false;
      for (const NamedVersion& version : kVersions) {
        if (v && *v == version.name) {
          o.wdmMajor = version.major;
          o.wdmMinor = version.minor;
          ok = true;
        }
      }
    } else if (arg == "--length") {
      // The limit is 16777216 bytes. Zero passes ParseNumber and is refused by the second test.
      ok = number(1u << 24, &o.length) && o.length > 0;
    } else if (arg == "--transfers") {
      ok = number(1000, &o.transfers);
    } else if (arg == "--fail-after") {
      // Read into a local first, because failAfter must stay unset without the option: 0 is a
      // valid value and means failing before any byte moves.
      ULONG k;
      ok = number(0xFFFFFFFFul, &k);
      if (ok) o.failAfter = k;
    } else if (arg == "--status") {
      auto v = value();
      ok = false;
      for (const NamedStatus& named : kStatuses) {
        if (v && *v == named.name) {
          o.status = named.status;
          ok = true;
        }
      }
      unsigned long n;
      // A number is tried only when no name matched, so 0xC0000004 is accepted while a misspelt
      // name is refused.
      if (!ok && v && ParseNumber(*v, 0xFFFFFFFFul, &n)) {
        o.status = static_cast<USBD_STATUS>(n);
        ok = true;
      }
    } else if (arg == "--failed-rounds") {
      ok = number(1000, &o.failedRounds);
    } else if (arg == "--failed-resets") {
      ok = number(1000, &o.failedResets);
    } else if (arg == "--mdl") {
      o.viaMdl = true;
    } else if (arg == "--later") {
      o.later = true;
    } else if (arg == "--fail-worker") {
      o.failWorker = true;
    } else {
      *error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
    // arg still names the option here, although value() may have moved i on to its value.
    if (!ok) {
      *error = "bad or missing value for " + std::string(arg);
      return std::nullopt;
    }
  }
  // --help lifts the need for a driver but does not stop the parse, so an unknown option after it
  // is still an error.
  if (!o.help && o.driverPath.empty()) {
    *error = "--driver is required";
    return std::nullopt;
  }
  return o;
}
