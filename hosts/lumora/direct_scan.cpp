// lumora scan without an imaging driver: the pages straight from the scanner
// interface library's scanner object, each written as a BMP file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "NuvaroError.h"
#include "ScannerInterfaces.h"
#include "commands.h"
#include "scan_pages.h"

namespace lumora::cli {
namespace {

constexpr char16_t kPort[] = u"\\\\.\\usbscan0";
constexpr DWORD kLockTimeoutMs = 30000;
// The device's whole extent (8.5 x 14 inches) in the library's units of 1/300 inch.
constexpr DWORD kMaxWidth = 2550, kMaxLength = 4200;
constexpr WORD kDefaultDpi = 200;
// Reads that bring nothing before the scanner counts as silent.
constexpr int kMaxEmptyReads = 1000;

std::string ScannerErrorText(DWORD code) {
  switch (code) {
    case TERR_ADF_EMPTY:
      return "the feeder is empty";
    case TERR_ADF_JAMMED:
    case TERR_APF_JAMMED:
    case TERR_JAM_INPUT_TRAY:
    case TERR_JAM_OUTPUT_TRAY:
    case TERR_JAM_CLEANOUT:
    case TERR_ADF_PICK_FAILED:
      return "paper is jammed in the feeder";
    case TERR_ADF_HATCH_OPEN:
      return "the feeder hatch is open";
    case TERR_SCANNER_NOT_FOUND:
    case TERR_SCANNER_COMMUNICATION_FAILED:
    case TERR_UNPLUGGED:
      return "the scanner does not answer";
    case TERR_SCANNER_LOCK_FAILED:
    case TERR_BUSY:
      return "the scanner is in use by another program";
    default:
      return std::string(NuvaroErrorName(code)) + " (" + std::to_string(code) + ")";
  }
}

template <class I>
struct ComRef {
  I* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

// An open, locked session on the scanner, unlocked and closed on the way out.
class CDirectSession {
 public:
  explicit CDirectSession(IScanner* pScanner) : m_pScanner(pScanner) {}
  ~CDirectSession() {
    DWORD err = 0;
    if (m_bLocked) m_pScanner->UnlockScanner(m_hSession, &err);
    if (m_hSession) m_pScanner->CloseScannerSession(m_hSession, &err);
  }
  // Opens, locks and initialises; the library's error code on failure.
  DWORD Open() {
    DWORD err = 0;
    if (FAILED(m_pScanner->OpenScannerSession(kPort, 1, &m_hSession, &err))) return err ? err : TERR_SCANNER_NOT_FOUND;
    if (FAILED(m_pScanner->LockScanner(m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &err))) return err;
    m_bLocked = true;
    if (FAILED(m_pScanner->InitializeScanner(m_hSession, &err))) return err ? err : TERR_SCANNER_COMMUNICATION_FAILED;
    return TERR_NONE;
  }
  DWORD Handle() const { return m_hSession; }

 private:
  IScanner* m_pScanner;
  DWORD m_hSession = 0;
  bool m_bLocked = false;
};

struct PAGE_FORMAT {
  DWORD dwPixels;
  DWORD dwLineBytes;  // as the scanner delivers a line
  WORD wBitCount;     // of a BMP pixel
};

// Reads one side to its end of page: whole lines, top-down. Any other
// failure is the library's error code in *pdwError.
bool ReadSide(IScanner* pScanner, DWORD h, const PAGE_FORMAT& f, std::vector<BYTE>* pImage, DWORD* pdwError) {
  std::vector<BYTE> buffer(static_cast<std::size_t>(f.dwLineBytes) * 64);
  pImage->clear();
  int nEmpty = 0;
  for (;;) {
    DWORD got = 0, err = 0;
    const HRESULT hr = pScanner->ReadScanEx(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &err);
    got = std::min<DWORD>(got, static_cast<DWORD>(buffer.size()));
    pImage->insert(pImage->end(), buffer.begin(), buffer.begin() + got);
    if (FAILED(hr)) {
      if (err == TERR_ADF_END_OF_PAGE || err == TERR_SCANNER_END_OF_PAGE) break;
      *pdwError = err ? err : TERR_SCANNER_COMMUNICATION_FAILED;
      return false;
    }
    nEmpty = got ? 0 : nEmpty + 1;
    if (nEmpty > kMaxEmptyReads) {
      *pdwError = TERR_SCANNER_COMMUNICATION_FAILED;
      return false;
    }
  }
  pImage->resize(pImage->size() / f.dwLineBytes * f.dwLineBytes);
  return true;
}

void Put32(std::vector<BYTE>& v, std::size_t at, DWORD x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> 8 * i);
}

// The scanned side (top-down lines, RGB for colour, 1 = white for line art) as
// a DIB: bottom-up BGR rows padded to 4 bytes, a palette below 24 bits.
std::vector<BYTE> SideAsDib(const std::vector<BYTE>& image, const PAGE_FORMAT& f, WORD wDpi) {
  const DWORD rows = static_cast<DWORD>(image.size() / f.dwLineBytes);
  const DWORD colours = f.wBitCount == 24 ? 0 : 1u << f.wBitCount;
  const DWORD stride = (f.dwPixels * f.wBitCount + 31) / 32 * 4;
  const std::size_t bitsAt = 40 + 4 * colours;
  std::vector<BYTE> dib(bitsAt + static_cast<std::size_t>(stride) * rows);
  Put32(dib, 0, 40);
  Put32(dib, 4, f.dwPixels);
  Put32(dib, 8, rows);
  dib[12] = 1;
  dib[14] = static_cast<BYTE>(f.wBitCount);
  Put32(dib, 20, stride * rows);
  const DWORD ppm = static_cast<DWORD>(wDpi * 10000 / 254);
  Put32(dib, 24, ppm);
  Put32(dib, 28, ppm);
  Put32(dib, 32, colours);
  for (DWORD c = 0; c < colours; ++c) {
    const BYTE v = static_cast<BYTE>(c * 255 / (colours - 1));
    dib[40 + 4 * c] = dib[41 + 4 * c] = dib[42 + 4 * c] = v;
  }
  const DWORD copy = std::min(stride, f.dwLineBytes);
  for (DWORD r = 0; r < rows; ++r) {
    const BYTE* src = image.data() + static_cast<std::size_t>(r) * f.dwLineBytes;
    BYTE* dst = dib.data() + bitsAt + static_cast<std::size_t>(rows - 1 - r) * stride;
    if (f.wBitCount != 24) {
      std::copy(src, src + copy, dst);
      continue;
    }
    for (DWORD x = 0; x < f.dwPixels; ++x)
      dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
  }
  return dib;
}

int Fail(const char* what, DWORD code) {
  std::fprintf(stderr, "lumora: %s: %s\n", what, ScannerErrorText(code).c_str());
  return 1;
}

}  // namespace

int ScanThroughScannerLibrary(const ScanOptions& o) {
  if (o.source == "flatbed") {
    std::fprintf(stderr, "lumora: no imaging driver is installed, and the scanner library scans from the feeder only\n");
    return 1;
  }
  ComRef<IScanner> scanner;
  HRESULT hr = CoCreateInstance(CLSID_SCANLIB, nullptr, CLSCTX_INPROC_SERVER, IID_IScanner, scanner.Out());
  if (FAILED(hr)) {
    std::fprintf(stderr, "lumora: no imaging driver is installed and the scanner library cannot be created (0x%08X; run lumora install)\n",
                 static_cast<unsigned>(hr));
    return 1;
  }
  ComRef<IADF2> adf;
  if (FAILED(scanner.p->QueryInterface(IID_IADF2, adf.Out())))
    return std::fprintf(stderr, "lumora: the scanner library has no feeder interface\n"), 1;
  CDirectSession session(scanner.p);
  if (DWORD err = session.Open()) return Fail("the scanner at \\\\.\\usbscan0", err);
  const DWORD h = session.Handle();

  const bool duplex = o.source == "duplex";
  SCANNER_PARAMETERS params{};
  double widthMm = 0, lengthMm = 0;  // "max" has no size: the whole extent
  PaperSize(o.size, &widthMm, &lengthMm);
  if (o.widthMm) widthMm = o.widthMm;
  if (o.lengthMm) lengthMm = o.lengthMm;
  auto units = [](double mm, DWORD max) { return mm ? std::min(max, static_cast<DWORD>(mm / 25.4 * 300)) : max; };
  params.dwWidth = units(widthMm, kMaxWidth);
  params.dwLength = units(lengthMm, kMaxLength);
  params.dwScanMode = o.mode == "color" ? T_COLOR : o.mode == "gray" ? T_GREYSCALE : T_BW;
  params.byBitsPerChannel = params.dwScanMode == T_BW ? 1 : 8;
  params.wXResolution = params.wYResolution = o.resolution ? static_cast<WORD>(o.resolution) : kDefaultDpi;
  // Colour comes as the device reads it; grey and line art from its green channel.
  params.wGreyChannel = params.dwScanMode == T_COLOR ? T_GREY_NTSC : T_GREY_GREEN;
  params.wScanMethod = T_SCAN_ADF;
  BUFFER_INFO info{};
  DWORD err = 0;
  if (FAILED(scanner.p->GetBufferInfo(h, &params, &info, &err)) || !info.dwBytesPerLine)
    return Fail(("resolution " + std::to_string(params.wXResolution)).c_str(), err ? err : TERR_INVALID_PARAMETER);
  const PAGE_FORMAT format{info.dwPixelWidth, info.dwBytesPerLine,
                           static_cast<WORD>(params.dwScanMode == T_COLOR ? 24 : params.dwScanMode == T_GREYSCALE ? 8 : 1)};

  CScanPages pages([&](int n) { return PageName(o, n); });
  auto fail = [&](const char* what, DWORD code) {
    Fail(what, code);
    std::fprintf(stderr, "lumora: %s\n", pages.Account().c_str());
    return 1;
  };
  std::vector<BYTE> side;
  do {
    const char* failure = pages.Kept().empty() ? "scan" : "scan ended early";
    BYTE ready = 0;
    if (FAILED(adf.p->ADFIsReady(h, &ready, &err)) || !ready) {
      if (!pages.Kept().empty() && err == TERR_ADF_EMPTY) break;  // every sheet is through
      return fail(failure, err ? err : TERR_UNKNOWN);
    }
    if (FAILED(adf.p->SetADFOptions(h, duplex ? T_ADF_DUPLEX : 0, &err)) ||
        FAILED(scanner.p->SetScannerParameters(h, &params, &err)))
      return fail(failure, err ? err : TERR_UNKNOWN);
    // Each side is a start, its reads to the end of the page and a stop; the
    // sheet passes once, its back side kept by the library for the second start.
    for (int s = 0; s < (duplex ? 2 : 1); ++s) {
      DWORD ignored = 0;
      if (FAILED(scanner.p->StartScan(h, &err)) || !ReadSide(scanner.p, h, format, &side, &err)) {
        scanner.p->StopScan(h, &ignored);
        return fail(pages.Kept().empty() ? "scan" : "scan ended early", err ? err : TERR_UNKNOWN);
      }
      if (FAILED(scanner.p->StopScan(h, &err))) return fail("scan", err ? err : TERR_UNKNOWN);
      const std::vector<BYTE> dib = SideAsDib(side, format, params.wXResolution);
      BYTE header[14];
      BmpFileHeader(dib.data(), dib.size(), header);
      CPageFile* page = pages.BeginPage();
      if (!page || !page->WriteAt(0, header, sizeof header) || !page->WriteAt(sizeof header, dib.data(), dib.size()))
        pages.WriteFailed();
      else
        pages.EndPage(true);
      if (pages.HasWriteError()) {
        std::fprintf(stderr, "lumora: %s; the scan was stopped\n", pages.WriteError().c_str());
        std::fprintf(stderr, "lumora: %s\n", pages.Account().c_str());
        return 1;
      }
    }
  } while (o.batch);
  const std::size_t kept = pages.Kept().size();
  std::fprintf(stderr, "lumora: no imaging driver is installed: %d page%s came straight through the scanner library\n",
               static_cast<int>(kept), kept == 1 ? "" : "s");
  return 0;
}

}  // namespace lumora::cli
