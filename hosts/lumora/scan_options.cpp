// lumora scan's command line: every option checked as it is read, a bad one
// named with its value, numbers taken only when they are whole and in range.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace lumora::cli {
namespace {

// Turns the scan command's arguments into a ScanOptions, and that result into the names its pages
// get. ParseScanOptions walks the arguments once and stores each accepted value in *o before it
// reads the next, so after Bad or Help the struct may be partly filled. What depends on two
// options together is settled after the loop, so their order on the command line does not matter.
// PageName relies on that last step: it looks at the pattern for a batch and at the output name
// otherwise.
constexpr const char* kUsage =
    "Usage: lumora scan [options]   scan through the imaging driver\n"
    "  --source feeder|duplex|flatbed   where the paper is (default feeder); duplex scans both sides\n"
    "  --mode color|gray|lineart        (default color)\n"
    "  --resolution DPI                 one of the resolutions the driver offers (lumora props lists them)\n"
    "  --size letter|a4|legal|max       the scan area (default letter); max is the device's whole extent\n"
    "  -x MM, -y MM                     the scan area's width and length in millimetres, in place of the size's\n"
    "  -o FILE                          output file (default scan.bmp); with --source duplex one sheet is fed\n"
    "                                   and its back side goes to FILE with -back before the extension\n"
    "                                   (scan.bmp and scan-back.bmp)\n"
    "  --batch[=PATTERN]                every sheet in the feeder, each side a page; PATTERN holds %d for\n"
    "                                   the page number (default page%d.bmp); --batch -o FILE names the\n"
    "                                   pages FILE-1, FILE-2, ... in FILE's folder\n"
    "  --transfer callback|file         how the driver hands over each page (default callback)\n"
    "  --device NNNN                    the installed imaging device (default the first)\n"
    "The scanner reads the length asked for and does not look for a sheet's end: a sheet longer than the\n"
    "size is cut, so a legal sheet needs --size legal or max.\n"
    "Each page is written as .NAME.part in its folder and renamed to NAME once it is whole; a page the\n"
    "scan cut short is not kept, and the error says which pages were.\n";

constexpr struct {
  const char* name;
  double widthMm, lengthMm;
} kSizes[] = {{"letter", 215.9, 279.4}, {"a4", 210.0, 297.0}, {"legal", 215.9, 355.6}};

bool OneOf(const std::string& v, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (v == n) return true;
  return false;
}

// Millimetres: digits with an optional fraction ("215.9"), above 0.
bool Millimetres(const std::string& s, double* out) {
  const std::size_t dot = s.find('.');
  // Without a dot the fraction counts as "0", so "210" passes, while "210." and ".5" leave one
  // part empty and fail.
  const std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "0" : s.substr(dot + 1);
  // Digits alone on both sides keep out signs, exponents and a second dot: "1.2.3" splits into "1"
  // and "2.3".
  if (whole.empty() || frac.empty() || (whole + frac).find_first_not_of("0123456789") != std::string::npos)
    return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // Zero has to fail here because a width or length of 0 later means that -x or -y was not given.
  if (ec != std::errc() || end != s.data() + s.size() || !(v > 0) || v > 10000) return false;
  return *out = v, true;
}

}  // namespace

// Succeeds only for digits whose value lies in lo..hi, both ends included, and leaves *out alone
// otherwise. The digit test turns away "-5", which from_chars would accept for a long; a number
// too big for a long comes back as an error in ec.
bool WholeNumber(const std::string& s, long lo, long hi, long* out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  return *out = v, true;
}

const char* ScanUsage() { return kUsage; }

// Names match exactly, case included. An unknown name, "max" among them, leaves both outputs as
// they were, so a caller can preset them.
bool PaperSize(const std::string& name, double* widthMm, double* lengthMm) {
  for (const auto& s : kSizes)
    if (name == s.name) return *widthMm = s.widthMm, *lengthMm = s.lengthMm, true;
  return false;
}

ParseResult ParseScanOptions(const std::vector<std::string>& a, ScanOptions* o, std::string* error) {
  bool outputGiven = false, patternGiven = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& s = a[i];
    if (s == "--help" || s == "-h") return ParseResult::Help;
    auto bad = [&](const std::string& why) { return *error = why, ParseResult::Bad; };
    const bool takesValue = OneOf(s, {"--source", "--mode", "--resolution", "--size", "-x", "-y", "-o", "--transfer",
                                      "--device"});
    if (takesValue && i + 1 >= a.size()) return bad(s + " needs a value");
    // The next argument is taken whatever it looks like, so "-x -5" is reported as a bad length
    // and not as an unknown option.
    const std::string v = takesValue ? a[++i] : std::string();
    auto badValue = [&](const char* valid) { return bad(s + " " + v + ": " + valid); };
    long n = 0;
    if (s == "--source") {
      if (!OneOf(v, {"feeder", "duplex", "flatbed"})) return badValue("not a source (feeder, duplex or flatbed)");
      o->source = v;
    } else if (s == "--mode") {
      if (!OneOf(v, {"color", "gray", "lineart"})) return badValue("not a mode (color, gray or lineart)");
      o->mode = v;
    } else if (s == "--resolution") {
      if (!WholeNumber(v, 1, 100000, &n)) return badValue("not a whole number of dots per inch (1 to 100000)");
      o->resolution = static_cast<LONG>(n);
    } else if (s == "--size") {
      double w, l;
      if (v != "max" && !PaperSize(v, &w, &l)) return badValue("not a size (letter, a4, legal or max)");
      o->size = v;
    } else if (s == "-x" || s == "-y") {
      double mm = 0;
      if (!Millimetres(v, &mm)) return badValue("not a length in millimetres (such as 215.9)");
      (s == "-x" ? o->widthMm : o->lengthMm) = mm;
    } else if (s == "-o") {
      if (v.empty()) return bad("-o needs a file name");
      o->output = v, outputGiven = true;
    } else if (s == "--transfer") {
      if (!OneOf(v, {"callback", "file"})) return badValue("not a transfer (callback or file)");
      o->transfer = v;
    } else if (s == "--device") {
      o->device = v;
    } else if (s == "--batch") {
      o->batch = true;
    } else if (s.rfind("--batch=", 0) == 0) {
      // 8 is the length of "--batch=". A pattern without %d is accepted, since PageName then adds
      // the number itself.
      o->batch = true, o->pattern = s.substr(8), patternGiven = true;
      if (o->pattern.empty()) return bad("--batch= needs a pattern such as page%d.bmp");
    } else {
      return bad("unknown option " + s);
    }
  }
  if (outputGiven && patternGiven)
    return *error = "-o and --batch=PATTERN both name the pages: give one (--batch -o FILE numbers FILE)",
           ParseResult::Bad;
  // From here a batch has one source for its names: "--batch -o scan.bmp" leaves the pattern
  // scan.bmp and gives scan-1.bmp, scan-2.bmp.
  if (o->batch && outputGiven) o->pattern = o->output;
  return ParseResult::Scan;
}

// The file name of page n (from 1): the pattern's %d, or -n before the extension.
std::string PageName(const ScanOptions& o, int n) {
  std::string p = o.batch ? (o.pattern.empty() ? "page%d.bmp" : o.pattern) : o.output;
  const std::size_t slash = p.rfind('/'), from = slash == std::string::npos ? 0 : slash + 1;
  auto insert = [&](const std::string& tag) {
    // Only a dot inside the file name, past its first character, starts an extension: "out.d/scan"
    // has its last dot in the folder, so the tag goes at the end, as it does for ".scan".
    const std::size_t dot = p.rfind('.');
    return p.insert(dot == std::string::npos || dot <= from ? p.size() : dot, tag);
  };
  if (!o.batch) return n == 1 ? p : insert("-back");
  // The first %d anywhere in the path is replaced, folders included, and without padding: page 3
  // of "page%d.bmp" is page3.bmp.
  if (auto at = p.find("%d"); at != std::string::npos) return p.replace(at, 2, std::to_string(n));
  return insert("-" + std::to_string(n));
}

}  // namespace lumora::cli
