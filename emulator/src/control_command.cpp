// The control commands of a device, shared by lumora-emu and the socket.
#include <cstdlib>
#include <sstream>
#include <vector>

#include "lumoraemu/server.h"

namespace lumora::emu {
namespace {

constexpr const char* kHelp =
    "Control commands (lumora-emu N COMMAND ..., or the library's RunControlCommand):\n"
    "  press B | release B          press or release button B (0 to 5)\n"
    "  panel N                      show N (0 to 255) on the front panel\n"
    "  panel-text TEXT              send TEXT as a panel-text event\n"
    "  firmware WORD                version word of the capability reply (default 0x0CAA4128)\n"
    "  load TRAY [duplex] FILE...   load BMP or PNM pages into tray 0 or 1 (duplex: front, back, ...)\n"
    "  paper TRAY|both|none [N] [a4|letter]  load N test-chart sheets (default 1, letter) into a tray, both, or empty them\n"
    "  sensor RAW|model             report a raw sensor byte, or the modelled one again\n"
    "  hatch open|closed            open or close the feeder hatch\n"
    "  page-limit N                 sheets per multi-page job (0: until the tray is empty)\n"
    "  speed F                      scale of device times (1 real, 0 instant)\n"
    "  busy-answers N               busy periods last N status answers (-1: their time)\n"
    "  pace BYTES_PER_SECOND        limit the bulk-in rate (0: unpaced; a real scanner ~35000000)\n"
    "  packet SIZE [BLOCK]          interrupt packet size and event block size\n"
    "  fault firmware CODE OP DTC [TIMES]   answer command (OP inquiry|command|read|write|any, DTC n|any) with CODE\n"
    "  fault block CODE             the next block status carries CODE (0x10B, 0x10C, 0x10D, ...)\n"
    "  fault jam SHEET [stuck]      sheet SHEET of the next job jams (stuck: the eject cannot clear it)\n"
    "  fault busy MS | fault busy answers N   the next busy period lasts that long\n"
    "  fault stall [OP DTC]         stop answering now, or after that command\n"
    "  fault short OP DTC BYTES     cut the reply to that command to BYTES\n"
    "  fault disconnect [OP DTC] [after BYTES]  go away now, after that command, or after BYTES of bulk-in\n"
    "  fault cancel [CODE]          cancel the job at the device (0x123)\n"
    "  fault clear                  remove every fault, reconnect and unstall\n"
    "  state                        lamp, sensors, NVRAM, last parameter block, recent commands, log\n"
    "  detach                       stop serving the scanner\n";

bool Number(const std::string& s, long long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtoll(s.c_str(), &end, 0);
  return *end == 0;
}

bool OpCode(const std::string& s, int* op) {
  static const std::pair<const char*, int> kOps[] = {
      {"inquiry", zsc::ZOP_INQUIRY}, {"command", zsc::ZOP_COMMAND}, {"read", zsc::ZOP_READ},
      {"write", zsc::ZOP_WRITE},     {"any", -1}};
  for (const auto& [name, code] : kOps)
    if (s == name) return *op = code, true;
  long long v;
  if (!Number(s, &v)) return false;
  *op = static_cast<int>(v);
  return true;
}

bool Match(const std::vector<std::string>& a, std::size_t at, CommandMatch* m) {
  long long dtc = -1;
  if (a.size() < at + 2 || !OpCode(a[at], &m->op) || !(a[at + 1] == "any" || Number(a[at + 1], &dtc))) return false;
  m->dtc = static_cast<int>(dtc);
  return true;
}

std::string Fault(Device& d, const std::vector<std::string>& a) {
  const std::string kind = a.size() > 1 ? a[1] : "";
  long long v = 0, n = 0;
  CommandMatch m;
  if (kind == "firmware" && a.size() >= 5 && Number(a[2], &v) && Match(a, 3, &m)) {
    d.InjectFirmwareError(m, static_cast<std::uint32_t>(v), a.size() > 5 && Number(a[5], &n) ? int(n) : 1);
  } else if (kind == "block" && a.size() == 3 && Number(a[2], &v)) {
    d.InjectFirmwareError({zsc::ZOP_READ, CommandMatch::kBlockStatus}, static_cast<std::uint32_t>(v));
  } else if (kind == "jam" && a.size() >= 3 && Number(a[2], &v) && v > 0) {
    d.InjectJam(static_cast<int>(v), a.size() > 3 && a[3] == "stuck");
  } else if (kind == "busy" && a.size() == 3 && Number(a[2], &v)) {
    d.InjectLongBusy(static_cast<std::uint32_t>(v));
  } else if (kind == "busy" && a.size() == 4 && a[2] == "answers" && Number(a[3], &v)) {
    d.InjectLongBusy(0, static_cast<int>(v));
  } else if (kind == "stall" && a.size() == 2) {
    d.InjectStall();
  } else if (kind == "stall" && Match(a, 2, &m)) {
    d.InjectStall(m);
  } else if (kind == "short" && a.size() == 5 && Match(a, 2, &m) && Number(a[4], &v)) {
    d.InjectShortReply(m, static_cast<std::size_t>(v));
  } else if (kind == "disconnect") {
    std::size_t at = 2;
    std::optional<CommandMatch> after;
    if (a.size() >= 4 && a[2] != "after" && Match(a, 2, &m)) after = m, at = 4;
    if (a.size() == at + 2 && a[at] == "after" && Number(a[at + 1], &v) && v > 0) {
      d.InjectDisconnect(after, static_cast<std::uint64_t>(v));
    } else if (a.size() == at) {
      d.InjectDisconnect(after);
    } else {
      return "error: fault disconnect [OP DTC] [after BYTES]";
    }
  } else if (kind == "cancel") {
    d.CancelAtDevice(a.size() > 2 && Number(a[2], &v) ? static_cast<std::uint32_t>(v) : zsc::kFwCancelled);
  } else if (kind == "clear" && a.size() == 2) {
    d.ClearFaults();
  } else {
    return "error: unknown fault; see lumora-emu --help";
  }
  return "ok\n";
}

}  // namespace

const char* ControlCommandHelp() { return kHelp; }

std::string RunControlCommand(Device& d, const std::string& line, bool* detach) {
  std::istringstream in(line);
  std::vector<std::string> a;
  for (std::string w; in >> w;) a.push_back(w);
  if (a.empty()) return "error: empty command";
  const std::string& cmd = a[0];
  long long v = 0, n = 0;
  auto arg = [&](std::size_t i, long long* out) { return a.size() > i && Number(a[i], out); };
  if ((cmd == "press" || cmd == "release") && arg(1, &v) && v >= 0 && v < 6) {
    cmd == "press" ? d.PressButton(static_cast<int>(v)) : d.ReleaseButton(static_cast<int>(v));
  } else if (cmd == "panel" && arg(1, &v) && v >= 0 && v <= 255) {
    d.SetPanel(static_cast<std::uint8_t>(v));
  } else if (cmd == "panel-text" && a.size() >= 2) {
    d.SendPanelText(line.substr(line.find(a[1])));
  } else if (cmd == "firmware" && arg(1, &v)) {
    d.SetFirmwareVersion(static_cast<std::uint32_t>(v));
  } else if (cmd == "load" && arg(1, &v) && (v == 0 || v == 1) && a.size() >= 3) {
    const bool duplex = a[2] == "duplex";
    std::vector<std::shared_ptr<Page>> pages;
    for (std::size_t i = duplex ? 3 : 2; i < a.size(); ++i) {
      std::string err;
      auto p = LoadImagePage(a[i], &err);
      if (!p) return "error: " + err;
      pages.push_back(p);
    }
    std::vector<Sheet> sheets;
    for (std::size_t i = 0; i < pages.size(); i += duplex ? 2 : 1)
      sheets.push_back({pages[i], duplex && i + 1 < pages.size() ? pages[i + 1] : nullptr});
    d.LoadSheets(static_cast<int>(v), std::move(sheets));
    return "loaded " + std::to_string(pages.size()) + " pages into tray " + std::to_string(v) + "\n";
  } else if (cmd == "paper" && a.size() >= 2) {
    n = 1;
    const bool a4 = a.back() == "a4";
    const std::size_t args = a.size() - (a4 || a.back() == "letter" ? 1 : 0);
    if (args > 2 && (!Number(a[2], &n) || n < 0)) return "error: paper TRAY|both|none [N] [a4|letter]";
    const int count = static_cast<int>(n), w = a4 ? 8268 : 8500, h = a4 ? 11693 : 11000;
    if (a[1] == "none") {
      d.LoadSheets(0, {}), d.LoadSheets(1, {});
    } else if (a[1] == "both") {
      d.LoadChartSheets(0, count, true, w, h), d.LoadChartSheets(1, count, true, w, h);
    } else if (Number(a[1], &v) && (v == 0 || v == 1)) {
      d.LoadChartSheets(static_cast<int>(v), count, true, w, h);
    } else {
      return "error: paper TRAY|both|none [N]";
    }
  } else if (cmd == "sensor" && a.size() == 2 && a[1] == "model") {
    d.SetSensorOverride(std::nullopt);
  } else if (cmd == "sensor" && arg(1, &v) && v >= 0 && v <= 255) {
    d.SetSensorOverride(static_cast<std::uint8_t>(v));
  } else if (cmd == "hatch" && a.size() == 2 && (a[1] == "open" || a[1] == "closed")) {
    d.SetHatchOpen(a[1] == "open");
  } else if (cmd == "page-limit" && arg(1, &v) && v >= 0) {
    d.SetPageLimit(static_cast<int>(v));
  } else if (cmd == "speed" && a.size() == 2) {
    d.SetSpeed(std::atof(a[1].c_str()));
  } else if (cmd == "busy-answers" && arg(1, &v)) {
    d.SetBusyAnswers(static_cast<int>(v));
  } else if (cmd == "pace" && a.size() == 2) {
    d.SetPace(std::atof(a[1].c_str()));
  } else if (cmd == "packet" && arg(1, &v) && v >= 0 && v <= 0xFFFF) {
    d.SetPacketSize(static_cast<std::uint16_t>(v), arg(2, &n) ? static_cast<std::uint16_t>(n) : 0);
  } else if (cmd == "fault") {
    return Fault(d, a);
  } else if (cmd == "state") {
    return d.StateText();
  } else if (cmd == "detach") {
    if (detach) *detach = true;
  } else {
    return "error: unknown or incomplete command \"" + line + "\"; see lumora-emu --help";
  }
  return "ok\n";
}

}  // namespace lumora::emu
