// The control commands of a device, shared by lumora-emu and the socket.
// Every value is checked and every failure is an "error:" answer; the device
// keeps serving whatever a command line holds.
#include <cstdio>
#include <filesystem>
#include <new>
#include <sstream>
#include <vector>

#include "lumoraemu/server.h"
#include "lumoraemu/values.h"

namespace lumora::emu {
namespace {

// The ranges are written out as text, not derived from the checks, so a bound changed in Run,
// Fault, Load or Paper must be changed here too.
constexpr const char* kHelp =
    "Control commands (lumora-emu N COMMAND ..., or the library's RunControlCommand):\n"
    "  press B | release B          press or release button B (0 to 5)\n"
    "  panel N                      show N (0 to 255) on the front panel\n"
    "  panel-text TEXT              send TEXT as a panel-text event\n"
    "  firmware WORD                version word of the capability reply (default 0x0CAA4128)\n"
    "  load TRAY [duplex] FILE...   load BMP or PNM pages into tray 0 or 1 (duplex: front, back, ...);\n"
    "                               regular files of at most 256 MiB, at most 500 sheets\n"
    "  paper TRAY|both|none [N] [a4|letter]  load N test-chart sheets (default 1, letter; 0 to 500)\n"
    "                               into a tray, both, or empty them\n"
    "  sensor RAW|model             report a raw sensor byte (0 to 255), or the modelled one again\n"
    "  hatch open|closed            open or close the feeder hatch (opening it clears a jam)\n"
    "  page-limit N                 sheets per multi-page job (0 to 500; 0: until the tray is empty)\n"
    "  speed F                      scale of device times (0 to 1000; 1 real, 0 instant)\n"
    "  busy-answers N               busy periods last N status answers (-1 to 1000000; -1: their time)\n"
    "  pace BYTES_PER_SECOND        limit the bulk-in rate (0 to 1e10; 0: unpaced; a real scanner ~35000000)\n"
    "  packet SIZE [BLOCK]          interrupt packet size (0 to 1024) and event block size (1 to 4096;\n"
    "                               omitted: one packet)\n"
    "  fault firmware CODE OP DTC [TIMES]   answer command (OP inquiry|command|read|write|any or 0 to 255,\n"
    "                               DTC 0 to 255 or any) with CODE (0x1 to 0xFFFFFFFF), TIMES times (1 to 1000000)\n"
    "  fault block CODE             the next block status carries CODE (0x10B, 0x10C, 0x10D, ...)\n"
    "  fault jam SHEET [stuck] [early]   sheet SHEET (1 to 500) of the next job jams at its pick; the sheet\n"
    "                               before is delivered whole first. early: a duplex job that draws the\n"
    "                               sheet in while the last lines of the one before are due reports the\n"
    "                               jam at once and cuts that sheet. stuck: the eject cannot clear it\n"
    "  fault case1 short | fault case1 total N   the next page-case-1 block of a duplex job comes one line\n"
    "                               short, or announces N (0 to 150) lines a side; the host aborts the scan\n"
    "  fault busy MS | fault busy answers N   the next busy period lasts MS (0 to 3600000) or N status\n"
    "                               answers (0 to 1000000)\n"
    "  fault stall [OP DTC]         stop answering now, or after that command\n"
    "  fault short OP DTC BYTES     cut the reply to that command to BYTES (0 to 15)\n"
    "  fault disconnect [OP DTC] [after BYTES]  go away now, after that command, or after BYTES of bulk-in\n"
    "  fault cancel [CODE]          cancel the job at the device (0x123)\n"
    "  fault clear                  remove every fault (a jam included), reconnect and unstall\n"
    "  state                        lamp, sensors, NVRAM, last parameter block, recent commands, log\n"
    "  detach                       stop serving the scanner and end its lumora-emu process\n"
    "\n"
    "A control line is words separated by blanks. Inside a word, a blank, '%' or a control\n"
    "character travels as %XX (its byte in hex), so any path survives; lumora-emu makes FILE\n"
    "paths absolute in the caller's folder before it sends them.\n";

// Adds the prefix and the line end, so callers pass the bare reason.
std::string Error(const std::string& what) { return "error: " + what + "\n"; }

// The decoded words of one command, with the command itself at index 0. The checks return false
// and leave their reason in error; callers chain them with &&, so the first failure stops the
// chain and its text is the one reported.
class Line {
 public:
  explicit Line(std::vector<std::string> words) : a(std::move(words)) {}
  std::size_t Size() const { return a.size(); }
  // Not range-checked: test Size() before indexing.
  const std::string& operator[](std::size_t i) const { return a[i]; }
  // Accepts word i as a whole number from lo to hi. A word that is not there is reported as
  // missing, so callers need no size test for required values.
  bool Whole(std::size_t i, const char* what, long long lo, long long hi, long long* v, bool hex = false) {
    if (i >= a.size()) return Missing(what);
    return WholeValue(a[i], what, lo, hi, v, &error, hex);
  }
  bool Real(std::size_t i, const char* what, double lo, double hi, double* v) {
    if (i >= a.size()) return Missing(what);
    return RealValue(a[i], what, lo, hi, v, &error);
  }
  // Returns false in every case, so that a check can return it directly.
  bool Missing(const char* what) {
    error = std::string(what) + " is missing";
    return false;
  }
  // At most n words.
  bool Ends(std::size_t n) {
    // Names the first surplus word: "panel 5 6" with n = 2 gives: unexpected "6" after panel.
    if (a.size() <= n) return true;
    error = "unexpected \"" + a[n] + "\" after " + a[0];
    return false;
  }
  std::vector<std::string> a;
  std::string error;
};

// Tries the names first, then a number from 0 to 255. "any" becomes -1, which no number can
// produce. A missing word falls through to Whole, which reports it.
bool OpCode(Line& l, std::size_t i, int* op) {
  static const std::pair<const char*, int> kOps[] = {
      {"inquiry", zsc::ZOP_INQUIRY}, {"command", zsc::ZOP_COMMAND}, {"read", zsc::ZOP_READ},
      {"write", zsc::ZOP_WRITE},     {"any", -1}};
  if (i < l.Size())
    for (const auto& [name, code] : kOps)
      if (l[i] == name) return *op = code, true;
  long long v;
  if (!l.Whole(i, "OP", 0, 255, &v)) return false;
  *op = static_cast<int>(v);
  return true;
}

// Reads two words, OP at index at and DTC right after it. For "any" dtc keeps its -1. When this
// fails m may be half filled, so callers must not use it.
bool Match(Line& l, std::size_t at, CommandMatch* m) {
  long long dtc = -1;
  if (!OpCode(l, at, &m->op)) return false;
  if (!(at + 1 < l.Size() && l[at + 1] == "any") && !l.Whole(at + 1, "DTC", 0, 255, &dtc)) return false;
  m->dtc = static_cast<int>(dtc);
  return true;
}

// The largest 32-bit value, so a code that passed the check survives the cast to std::uint32_t
// unchanged.
constexpr long long kMaxCode = 0xFFFFFFFFll;

// Each branch checks its words before it calls the device, so a rejected line injects nothing.
// Order matters where one kind has several forms: the narrower test, such as "busy answers", must
// come before the plain "busy".
std::string Fault(Device& d, Line& l) {
  const std::string kind = l.Size() > 1 ? l[1] : "";
  long long v = 0, n = 1;
  CommandMatch m;
  bool ok = true;
  if (kind == "firmware") {
    // In "fault firmware 0x10B read any 3" CODE is word 2, OP and DTC are words 3 and 4, and TIMES
    // is word 5. Without TIMES, n keeps its initial 1.
    ok = l.Whole(2, "CODE", 1, kMaxCode, &v, true) && Match(l, 3, &m) &&
         (l.Size() < 6 || l.Whole(5, "TIMES", 1, 1000000, &n)) && l.Ends(6);
    if (ok) d.InjectFirmwareError(m, static_cast<std::uint32_t>(v), static_cast<int>(n));
  } else if (kind == "block") {
    ok = l.Whole(2, "CODE", 1, kMaxCode, &v, true) && l.Ends(3);
    // A block fault is a firmware fault with a special DTC, which Device::StreamIn asks for when
    // it builds a block status.
    if (ok) d.InjectFirmwareError({zsc::ZOP_READ, CommandMatch::kBlockStatus}, static_cast<std::uint32_t>(v));
  } else if (kind == "jam") {
    bool stuck = false, early = false;
    ok = l.Whole(2, "SHEET", 1, kMaxTraySheets, &v);
    // "stuck" and "early" may come in either order. For another word Ends(i) must fail, since word
    // i exists, and it also fills in the error text.
    for (std::size_t i = 3; ok && i < l.Size(); ++i) {
      if (l[i] == "stuck")
        stuck = true;
      else if (l[i] == "early")
        early = true;
      else
        ok = l.Ends(i);
    }
    if (ok) d.InjectJam(static_cast<int>(v), stuck, early);
  } else if (kind == "case1" && l.Size() == 3 && l[2] == "short") {
    // The sign tells the two forms apart in StreamIn: -1 drops a line, while 0 to 150 replaces the
    // announced total.
    d.InjectCaseOneFault(-1);
  } else if (kind == "case1" && l.Size() > 2 && l[2] == "total") {
    ok = l.Whole(3, "N", 0, 150, &v) && l.Ends(4);
    if (ok) d.InjectCaseOneFault(static_cast<int>(v));
  } else if (kind == "busy" && l.Size() > 2 && l[2] == "answers") {
    ok = l.Whole(3, "N", 0, 1000000, &v) && l.Ends(4);
    // The time is a placeholder here: InjectLongBusy ignores it once answers is 0 or more.
    if (ok) d.InjectLongBusy(0, static_cast<int>(v));
  } else if (kind == "busy") {
    ok = l.Whole(2, "MS", 0, 3600000, &v) && l.Ends(3);
    if (ok) d.InjectLongBusy(static_cast<std::uint32_t>(v));
  } else if (kind == "stall" && l.Size() == 2) {
    d.InjectStall();
  } else if (kind == "stall") {
    ok = Match(l, 2, &m) && l.Ends(4);
    if (ok) d.InjectStall(m);
  } else if (kind == "short") {
    ok = Match(l, 2, &m) && l.Whole(4, "BYTES", 0, 15, &v) && l.Ends(5);
    if (ok) d.InjectShortReply(m, static_cast<std::size_t>(v));
  } else if (kind == "disconnect") {
    // Index where "after" may stand: 2 without a command, 4 behind OP and DTC. In "fault
    // disconnect read 40 after 512" it is 4, so BYTES is word 5 and the line must end at 6.
    std::size_t at = 2;
    std::optional<CommandMatch> after;
    if (l.Size() > 2 && l[2] != "after") {
      ok = Match(l, 2, &m);
      after = m, at = 4;
    }
    if (ok && l.Size() > at) {
      // A word other than "after" makes Ends(at) fail, because that word is itself surplus.
      ok = l[at] == "after" ? l.Whole(at + 1, "BYTES", 1, 1ll << 50, &v) && l.Ends(at + 2) : l.Ends(at);
      if (ok) d.InjectDisconnect(after, static_cast<std::uint64_t>(v));
    } else if (ok) {
      d.InjectDisconnect(after);
    }
  } else if (kind == "cancel") {
    // The default code, overwritten only when the line gives one.
    v = zsc::kFwCancelled;
    ok = (l.Size() < 3 || l.Whole(2, "CODE", 1, kMaxCode, &v, true)) && l.Ends(3);
    if (ok) d.CancelAtDevice(static_cast<std::uint32_t>(v));
  } else if (kind == "clear") {
    ok = l.Ends(2);
    if (ok) d.ClearFaults();
  } else {
    // A "case1" line without "short" or "total" as its third word also ends up here.
    return Error("unknown fault \"" + kind + "\"; see lumora-emu --help");
  }
  return ok ? "ok\n" : Error("fault " + kind + ": " + l.error);
}

// Reads every file before it touches the tray, so one unreadable image leaves the sheets already
// loaded in place. On success the new stack replaces the old one.
std::string Load(Device& d, Line& l) {
  long long tray;
  if (!l.Whole(1, "TRAY", 0, 1, &tray)) return Error("load: " + l.error);
  const bool duplex = l.Size() > 2 && l[2] == "duplex";
  const std::size_t first = duplex ? 3 : 2;
  // The size test keeps the unsigned subtraction from wrapping round when the line stops before
  // the first FILE.
  const std::size_t files = l.Size() > first ? l.Size() - first : 0;
  if (files == 0) return Error("load: no FILE given");
  // Checked before any image is read. Duplex allows twice the files, since two pages share a
  // sheet.
  if (files > static_cast<std::size_t>(kMaxTraySheets) * (duplex ? 2 : 1))
    return Error("load: " + std::to_string(files) + " pages do not fit a tray of " + std::to_string(kMaxTraySheets) +
                 " sheets");
  std::vector<std::shared_ptr<Page>> pages;
  for (std::size_t i = first; i < l.Size(); ++i) {
    std::string err;
    auto p = LoadImagePage(l[i], &err);
    if (!p) return Error("load: " + err);
    pages.push_back(p);
  }
  std::vector<Sheet> sheets;
  // With duplex, three files give two sheets: pages 0 and 1, then page 2 with no back. Without it
  // each page is a sheet of its own.
  for (std::size_t i = 0; i < pages.size(); i += duplex ? 2 : 1)
    sheets.push_back({pages[i], duplex && i + 1 < pages.size() ? pages[i + 1] : nullptr});
  d.LoadSheets(static_cast<int>(tray), std::move(sheets));
  return "loaded " + std::to_string(pages.size()) + " pages into tray " + std::to_string(tray) + "\n";
}

// Parses from the end, because both N and the paper size may be left out: "paper 0 a4" drops "a4"
// first and then finds no N, so one sheet is loaded.
std::string Paper(Device& d, Line& l) {
  if (l.Size() < 2) return Error("paper: TRAY|both|none is missing");
  long long n = 1, tray = 0;
  std::size_t end = l.Size();
  const bool a4 = l[end - 1] == "a4";
  // end > 2 keeps word 1 as the tray, whatever it says. From here on end counts the words without
  // the paper size.
  if (end > 2 && (a4 || l[end - 1] == "letter")) --end;
  if (end > 2 && !l.Whole(2, "N", 0, kMaxTraySheets, &n)) return Error("paper: " + l.error);
  if (end > 3) return Error("paper: unexpected \"" + l[3] + "\"; paper TRAY|both|none [N] [a4|letter]");
  // Sheet sizes in 1/1000 inch: A4 is 210 x 297 mm, letter is 8.5 x 11 inches.
  const int count = static_cast<int>(n), w = a4 ? 8268 : 8500, h = a4 ? 11693 : 11000;
  if (l[1] == "none") {
    d.LoadSheets(0, {}), d.LoadSheets(1, {});
  } else if (l[1] == "both") {
    // true asks for a chart on both sides. A count of 0 builds no sheets and so empties the tray.
    d.LoadChartSheets(0, count, true, w, h), d.LoadChartSheets(1, count, true, w, h);
  } else if (l.Whole(1, "TRAY", 0, 1, &tray)) {
    d.LoadChartSheets(static_cast<int>(tray), count, true, w, h);
  } else {
    return Error("paper: " + l.error + " (or both, none)");
  }
  return "ok\n";
}

// Dispatches on the first word. Simple commands fall through to the shared answer at the end;
// load, paper, fault and state return their own text. l must hold at least one word.
std::string Run(Device& d, Line& l, bool* detach) {
  const std::string& cmd = l[0];
  long long v = 0, n = 0;
  double f = 0;
  bool ok = true;
  if (cmd == "press" || cmd == "release") {
    ok = l.Whole(1, "button", 0, 5, &v) && l.Ends(2);
    if (ok) cmd == "press" ? d.PressButton(static_cast<int>(v)) : d.ReleaseButton(static_cast<int>(v));
  } else if (cmd == "panel") {
    ok = l.Whole(1, "N", 0, 255, &v) && l.Ends(2);
    if (ok) d.SetPanel(static_cast<std::uint8_t>(v));
  } else if (cmd == "panel-text") {
    if (l.Size() < 2) return Error("panel-text: TEXT is missing");
    std::string text;
    // Words are joined with one blank each, so a run of blanks in the text survives only when it
    // was sent as %20.
    for (std::size_t i = 1; i < l.Size(); ++i) text += (i > 1 ? " " : "") + l[i];
    d.SendPanelText(text);
  } else if (cmd == "firmware") {
    ok = l.Whole(1, "WORD", 0, kMaxCode, &v, true) && l.Ends(2);
    if (ok) d.SetFirmwareVersion(static_cast<std::uint32_t>(v));
  } else if (cmd == "load") {
    return Load(d, l);
  } else if (cmd == "paper") {
    return Paper(d, l);
  } else if (cmd == "sensor" && l.Size() == 2 && l[1] == "model") {
    // No value means that SensorByte computes the byte again.
    d.SetSensorOverride(std::nullopt);
  } else if (cmd == "sensor") {
    ok = l.Whole(1, "RAW", 0, 255, &v) && l.Ends(2);
    if (ok) d.SetSensorOverride(static_cast<std::uint8_t>(v));
  } else if (cmd == "hatch" && l.Size() == 2 && (l[1] == "open" || l[1] == "closed")) {
    // Another word after "hatch", or none, is answered as an unknown or incomplete command.
    d.SetHatchOpen(l[1] == "open");
  } else if (cmd == "page-limit") {
    ok = l.Whole(1, "N", 0, kMaxTraySheets, &v) && l.Ends(2);
    if (ok) d.SetPageLimit(static_cast<int>(v));
  } else if (cmd == "speed") {
    ok = l.Real(1, "F", 0, 1000, &f) && l.Ends(2);
    if (ok) d.SetSpeed(f);
  } else if (cmd == "busy-answers") {
    // -1 is let through on purpose: a negative setting makes StartBusy go by time instead of
    // counting answers.
    ok = l.Whole(1, "N", -1, 1000000, &v) && l.Ends(2);
    if (ok) d.SetBusyAnswers(static_cast<int>(v));
  } else if (cmd == "pace") {
    ok = l.Real(1, "BYTES_PER_SECOND", 0, 1e10, &f) && l.Ends(2);
    if (ok) d.SetPace(f);
  } else if (cmd == "packet") {
    // Without BLOCK, n stays 0, and QueueEvent then raises the block to the size of one packet.
    ok = l.Whole(1, "SIZE", 0, 1024, &v) && (l.Size() < 3 || l.Whole(2, "BLOCK", 1, 4096, &n)) && l.Ends(3);
    if (ok) d.SetPacketSize(static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(n));
  } else if (cmd == "fault") {
    return Fault(d, l);
  } else if (cmd == "state" && l.Size() == 1) {
    return d.StateText();
  } else if (cmd == "detach" && l.Size() == 1) {
    // Only sets the flag; ending the service is up to the caller. A null pointer is allowed, and
    // the answer is still "ok".
    if (detach) *detach = true;
  } else {
    return Error("unknown or incomplete command \"" + cmd + "\"; see lumora-emu --help");
  }
  return ok ? "ok\n" : Error(cmd + ": " + l.error);
}

// Returns -1 for a character that is not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* ControlCommandHelp() { return kHelp; }

std::string EncodeControlWord(const std::string& word) {
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative in a signed char, pass the <=
  // 0x20 test and be escaped.
  for (unsigned char c : word) {
    // '%' is escaped too, or DecodeControlWord could take a literal "%41" for an "A". A blank
    // becomes %20.
    if (c <= 0x20 || c == 0x7F || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string DecodeControlWord(const std::string& word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only a '%' with two hex digits behind it is an escape; anything else is copied as it stands,
    // so "100%" stays "100%".
    const bool escape = word[i] == '%' && i + 2 < word.size() && HexDigit(word[i + 1]) >= 0 &&
                        HexDigit(word[i + 2]) >= 0;
    if (escape) {
      const int hi = HexDigit(word[i + 1]), lo = HexDigit(word[i + 2]);
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop itself steps over the '%'.
      i += 2;
    } else {
      out += word[i];
    }
  }
  return out;
}

// Builds the line that RunControlCommand takes apart again. args starts with the command word.
std::string ControlLine(const std::vector<std::string>& args) {
  std::string line;
  const bool load = !args.empty() && args[0] == "load";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    // load TRAY [duplex] FILE...: the files are the caller's, not the daemon's folder's.
    const bool file = load && i >= 2 && !(i == 2 && word == "duplex") && !word.empty();
    if (file) {
      std::error_code ec;
      std::filesystem::path p = std::filesystem::absolute(word, ec);
      // If the path cannot be made absolute, the word is sent as given. The normal form removes
      // "." and ".." by text alone, without following links.
      if (!ec) word = p.lexically_normal().string();
    }
    line += (i ? " " : "") + EncodeControlWord(word);
  }
  return line;
}

// Splits at blanks first and decodes each word afterwards. The other way round, a path sent as
// "my%20scan.bmp" would fall into two words.
std::string RunControlCommand(Device& d, const std::string& line, bool* detach) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(DecodeControlWord(w));
  // Run and the handlers below read l[0], so an empty line has to stop here.
  if (words.empty()) return Error("empty command");
  Line l(std::move(words));
  // A command that cannot be carried out is an answer, never the end of the device.
  try {
    return Run(d, l, detach);
  } catch (const std::bad_alloc&) {
    return Error(l[0] + ": out of memory");
  } catch (const std::exception& e) {
    return Error(l[0] + ": " + e.what());
  }
}

}  // namespace lumora::emu
