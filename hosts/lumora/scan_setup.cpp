// The driver's items set up for lumora scan, every refusal named with what
// the driver offers instead.
#include "scan_setup.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "lumoraemu/server.h"

namespace lumora::cli {
namespace {

// Carries the parsed options into the driver's item properties and stops at the first refusal,
// with earlier writes left in place. SetUpScan goes from source and page count on the root item to
// data type, resolution and extents on the image item; the extents come last because SetExtent
// needs the dpi to turn AreaMm's millimetres into pixels. ScanLengthMils uses the same AreaMm, so
// both speak of one area. ReadEmulatedTray stands apart and asks the emulated scanner instead.
constexpr double kMmPerInch = 25.4;

// The valid values of a property as `lumora props` shows them: the list
// ("75, 150, 200") or the range ("20..1700").
std::string ValidText(WiaDevice& d, BYTE* item, PROPID id) {
  for (const WiaPropertyText& p : d.DescribeProperties(item)) {
    if (p.id != id) continue;
    std::string v = p.valid;
    // Cut first, as the brace test needs '}' at the very end: "{75, 150}, nominal 75" would become
    // "75, 150".
    if (const auto nominal = v.find(", nominal"); nominal != std::string::npos) v.resize(nominal);
    if (v.size() >= 2 && v.front() == '{' && v.back() == '}') v = v.substr(1, v.size() - 2);
    return v;
  }
  return {};
}

// The highest value of a range property ("20..1700 step 1" gives 1700).
LONG RangeMax(WiaDevice& d, BYTE* item, PROPID id) {
  const std::string v = ValidText(d, item, id);
  const auto dots = v.find("..");
  // 0 stands for no known maximum: the property is a list or is not described. atol stops at the
  // first character after the digits, such as the space before "step 1".
  return dots == std::string::npos ? 0 : std::atol(v.c_str() + dots + 2);
}

std::string Sources(LONG caps) {
  std::string s;
  if (caps & FEEDER) s += "feeder";
  if (caps & DUPLEX) s += std::string(s.empty() ? "" : ", ") + "duplex";
  if (caps & FLATBED) s += std::string(s.empty() ? "" : ", ") + "flatbed";
  return s.empty() ? "none" : s;
}

std::string Millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f mm", mm);
  return text;
}

// The area asked for, in millimetres (0: the device's whole extent).
void AreaMm(const ScanOptions& o, double* widthMm, double* lengthMm) {
  *widthMm = *lengthMm = 0;
  // The result can be ignored: "max" is not in the table and leaves the zeros. -x and -y then each
  // replace one side, so -x alone keeps the size's length.
  PaperSize(o.size, widthMm, lengthMm);
  if (o.widthMm) *widthMm = o.widthMm;
  if (o.lengthMm) *lengthMm = o.lengthMm;
}

// Pixels of a length at dpi, a rounding step below the next pixel taken as it.
LONG Pixels(double mm, LONG dpi) { return static_cast<LONG>(std::floor(mm / kMmPerInch * dpi + 1e-3)); }

// Writes one extent; the option that asked for it is named on a refusal.
bool SetExtent(WiaDevice& d, BYTE* top, PROPID id, double mm, LONG dpi, const std::string& option, const char* what,
               std::string* error) {
  if (!mm) return true;
  const LONG max = RangeMax(d, top, id), px = Pixels(mm, dpi);
  // Undoes Pixels for the message: 1700 pixels at 200 dpi are 1700 * 25.4 / 200 = 215.9 mm. With
  // that maximum a request of 1701 pixels is lowered to 1700, and 1702 is refused.
  const double maxMm = max * kMmPerInch / dpi;
  // The size's own width may lie a fraction of a pixel past the device's.
  const LONG asked = max && px > max && px <= max + 1 ? max : px;
  LONG devErr = 0;
  if (max && asked > max) {
    *error = option + ": " + Millimetres(mm) + " is " + what + " than the scanner's " + Millimetres(maxMm);
    return false;
  }
  if (FAILED(d.WriteLong(top, id, asked, &devErr))) {
    *error = option + ": " + Millimetres(mm) + " (" + std::to_string(asked) + " pixels at " + std::to_string(dpi) +
             " dpi) is refused by the driver; valid " + ValidText(d, top, id) + " pixels";
    return false;
  }
  return true;
}

}  // namespace

// The flatbed test comes first, so --batch on the flatbed still gives 1; --batch in turn outranks
// duplex and gives 0.
LONG PagesToAsk(const ScanOptions& o) {
  if (o.source == "flatbed") return 1;
  return o.batch ? 0 : o.source == "duplex" ? 2 : 1;
}

long ScanLengthMils(const ScanOptions& o) {
  double w, l;
  AreaMm(o, &w, &l);
  return std::lround(l / kMmPerInch * 1000);
}

bool SetUpScan(WiaDevice& d, const ScanOptions& o, std::string* error) {
  BYTE* root = d.RootItem();
  BYTE* top = d.Item(u"\\Top");
  if (!root || !top) return *error = "the driver shows no image item", false;
  LONG caps = 0, devErr = 0;
  d.ReadLong(root, WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, &caps);
  // Duplex needs both bits, and the test below wants every bit of select in caps: a scanner
  // reporting DUPLEX without FEEDER is refused.
  const LONG select = o.source == "flatbed" ? FLATBED : o.source == "duplex" ? FEEDER | DUPLEX : FEEDER;
  if ((caps & select) != select || FAILED(d.WriteLong(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, select, &devErr)))
    return *error = "--source " + o.source + ": this scanner does not offer it; its sources: " + Sources(caps), false;
  if (o.source != "flatbed" && FAILED(d.WriteLong(root, WIA_DPS_PAGES, PagesToAsk(o), &devErr)))
    return *error = "the driver refuses the page count " + std::to_string(PagesToAsk(o)), false;
  const LONG type = o.mode == "color" ? WIA_DATA_COLOR : o.mode == "gray" ? WIA_DATA_GRAYSCALE : WIA_DATA_THRESHOLD;
  if (FAILED(d.WriteLong(top, WIA_IPA_DATATYPE, type, &devErr)))
    return *error = "--mode " + o.mode + ": the driver refuses it", false;
  if (o.resolution) {
    PROPVARIANT v{};
    v.vt = VT_I4, v.lVal = o.resolution;
    if (FAILED(d.WriteProperties(top, {WIA_IPS_XRES, WIA_IPS_YRES}, {v, v}, &devErr)))
      return *error = "--resolution " + std::to_string(o.resolution) + ": not offered by the driver; valid: " +
                      ValidText(d, top, WIA_IPS_XRES),
             false;
  }
  // Read back in either case, since without --resolution the driver's own setting holds; SetExtent
  // divides by these, so a 0 ends the set-up.
  LONG xdpi = 0, ydpi = 0;
  if (FAILED(d.ReadLong(top, WIA_IPS_XRES, &xdpi)) || FAILED(d.ReadLong(top, WIA_IPS_YRES, &ydpi)) || !xdpi || !ydpi)
    return *error = "the driver does not tell its resolution", false;
  double widthMm, lengthMm;
  AreaMm(o, &widthMm, &lengthMm);
  const std::string sizeOption = "--size " + o.size;
  return SetExtent(d, top, WIA_IPS_XEXTENT, widthMm, xdpi, o.widthMm ? "-x" : sizeOption, "wider", error) &&
         SetExtent(d, top, WIA_IPS_YEXTENT, lengthMm, ydpi, o.lengthMm ? "-y" : sizeOption, "longer", error);
}

EMULATED_TRAY ReadEmulatedTray(const std::string& port) {
  EMULATED_TRAY tray;
  unsigned index = 0;
  std::string answer;
  if (std::sscanf(port.c_str(), "\\\\.\\usbscan%u", &index) != 1 || !emu::SendControlCommand(index, "state", &answer))
    return tray;
  std::istringstream lines(answer);
  bool sheets = false, longest = false;
  for (std::string line; std::getline(lines, line);) {
    // Once a line has matched, the || skips further scans, so the first match keeps its value.
    sheets = sheets || std::sscanf(line.c_str(), "tray 0: %ld sheets", &tray.lSheets) == 1;
    longest = longest || std::sscanf(line.c_str(), "longest sheet: tray 0 %ld", &tray.lLongestMils) == 1;
  }
  // Both lines are needed: with one missing, a number may be filled in while bKnown stays false.
  tray.bKnown = sheets && longest;
  return tray;
}

}  // namespace lumora::cli
