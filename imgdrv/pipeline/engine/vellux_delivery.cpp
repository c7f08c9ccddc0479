// The image delivery: the DIB header, the blocks of rows and the end of the
// image go to the event sinks or to the output stream, and to the cooked
// dump when the diagnostics ask for one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/engine/dib.h"
#include "pipeline/engine/dib_dest.h"
#include "pipeline/engine/keys.h"
#include "pipeline/engine/vellux.h"
#include "win/com.h"
#include "win/files.h"
#include "win/registry.h"

namespace {

constexpr LONG kPaddingRowsPerCall = 50;

// 4-byte-aligned bytes per row of a DIB of that width and bit count.
ULONG PaddedStride(LONG nWidth, LONG nBitCount) {
  // Rounds the bits up to whole 32-bit words: 101 pixels at 24 bits are 2424 bits, (2424 + 31) /
  // 32 = 76 words, 304 bytes. The product is 64-bit so a wide row cannot overflow it.
  return static_cast<ULONG>((static_cast<LONGLONG>(nBitCount) * nWidth + 31) / 32 * 4);
}

// The pixel offset is the 14-byte file header, the 40-byte info header and 4 bytes per colour: 256
// colours give 54 + 1024 = 1078. The caller must have limited biClrUsed to the real palette and
// set biSizeImage.
BITMAPFILEHEADER FileHeaderFor(const BITMAPINFOHEADER& info) {
  BITMAPFILEHEADER f = {};
  f.bfType = 0x4D42;  // "BM"
  f.bfOffBits = 54 + 4 * info.biClrUsed;
  f.bfSize = f.bfOffBits + info.biSizeImage;
  return f;
}

// The info header followed by its colour table, as one block.
std::vector<BYTE> InfoAndPalette(const BITMAPINFOHEADER& info, const RGBQUAD* pPalette) {
  // The vector starts zeroed, so with a null palette the table is still present, all black, and
  // the block keeps the length that bfOffBits promises.
  std::vector<BYTE> bytes(sizeof(info) + 4 * static_cast<size_t>(info.biClrUsed));
  std::memcpy(bytes.data(), &info, sizeof(info));
  if (pPalette && info.biClrUsed) std::memcpy(bytes.data() + sizeof(info), pPalette, 4 * static_cast<size_t>(info.biClrUsed));
  return bytes;
}

// The result is dropped: a dump that cannot be written does not disturb the delivery.
void WriteAll(HANDLE hFile, const void* pData, size_t cb) {
  DWORD dwDone = 0;
  WriteFile(hFile, pData, static_cast<DWORD>(cb), &dwDone, nullptr);
}

// The dump settings of HKLM "Software\Orvane\Lumora\Vellux": the name for the
// kind, empty when the dumps are off or the name is not set.
bool DumpName(int nKind, std::string* pName) {
  // True means the dumps are enabled, even when no name was found; the caller then builds a
  // default name. The kind indexes a table here, so it must be range-checked before the call.
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\Vellux", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
    return false;
  DWORD dwEnabled = 0, dwType = 0, cb = sizeof(dwEnabled);
  const bool bEnabled = RegQueryValueExA(hKey, "Enabled", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwEnabled), &cb) ==
                            ERROR_SUCCESS && dwEnabled != 0;
  if (bEnabled) {
    static constexpr const char* kValues[] = {"RawFile", "CookedFile", "SegFile"};
    char szName[261] = {};
    // The first query overwrote cb with the size it returned. Passing 260 for a zeroed buffer of
    // 261 keeps a terminator even if the registry string was stored without one.
    cb = 260;
    if (RegQueryValueExA(hKey, kValues[nKind], nullptr, &dwType, reinterpret_cast<BYTE*>(szName), &cb) == ERROR_SUCCESS &&
        (dwType == REG_SZ || dwType == REG_EXPAND_SZ))
      pName->assign(szName, strnlen(szName, 260));
  }
  RegCloseKey(hKey);
  return bEnabled;
}

}  // namespace

// Failure is reported as null, not INVALID_HANDLE_VALUE, so callers can test the handle directly.
// An existing file of that name is emptied.
HANDLE CVellux::OpenDiagnosticFile(int nKind) {
  if (nKind < VELLUX_DUMP_RAW || nKind > VELLUX_DUMP_SEGMENT) return nullptr;
  std::string name;
  if (!DumpName(nKind, &name)) return nullptr;
  if (name.empty()) {
    static constexpr const char* kDefaults[] = {"\\scanraw.bmp", "\\scancooked.bmp", "\\scanseg.bmp"};
    char szTemp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(MAX_PATH, szTemp);
    // A result above MAX_PATH is the size needed, and the buffer then holds no usable path.
    if (n == 0 || n > MAX_PATH) return nullptr;
    // Trailing separators are stripped because the default names start with one: "C:\Temp\"
    // becomes "C:\Temp\scanraw.bmp".
    name = szTemp;
    while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    name += kDefaults[nKind];
  }
  HANDLE hFile = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  return hFile == INVALID_HANDLE_VALUE ? nullptr : hFile;
}

void CVellux::CloseCookedDump() {
  if (m_hDumpFile) CloseHandle(m_hDumpFile);
  // Clearing the handle lets the destructor call this again after DeliverEnd, and lets the next
  // header open a new dump.
  m_hDumpFile = nullptr;
}

void CVellux::CallSinks(LONG lReason, ULONG ulPercent, LONG lLength, BYTE* pBuffer) {
  // A sink must not unadvise itself from inside the callback, because the loop still stands on its
  // map entry.
  for (const auto& [lCookie, pSink] : m_sinks) {
    // The last sink called decides whether the delivery goes on.
    m_bAborted = pSink->ImageCallback(lReason, 0, ulPercent, lLength, pBuffer) == 1;
  }
}

void CVellux::OnKeyChanged(LONG nKey) {
  // The end is handled before the header check, so the dump is closed even when no header is
  // ready.
  if (nKey == kEndOfImage) {
    DeliverEnd();
    return;
  }
  if (Get(kDibHeaderReady) == 0) return;
  if (nKey == kDibHeader) DeliverHeader();
  if (nKey == kDibData) DeliverData();
}

void CVellux::DeliverHeader() {
  auto* pDib = reinterpret_cast<CDibHeader*>(static_cast<LONG_PTR>(Get(kDibHeader)));
  if (!pDib || !pDib->Header()) return;
  // Works on a copy; the changes below must not reach the header the stages share.
  BITMAPINFOHEADER info = *pDib->Header();
  // Keeps the colour table within the entries that exist: a header claiming 256 colours with 16 in
  // the palette is written with 16, and the pixels start at 54 + 64 = 118.
  info.biClrUsed = std::min<DWORD>(info.biClrUsed, static_cast<DWORD>(pDib->PaletteCount()));
  const BITMAPFILEHEADER file = FileHeaderFor(info);
  // These three describe the full image as announced; DeliverEnd and SendWhitePadding compare the
  // delivered rows with them.
  m_nImageHeight = std::abs(info.biHeight);
  m_nImageWidth = info.biWidth;
  m_nImageBitCount = info.biBitCount;
  // Rows go out top row first.
  BITMAPINFOHEADER topDown = info;
  // A negative height marks a top-down DIB, so 1100 becomes -1100. The output stream gets this
  // form, while the sinks get the header with its own sign.
  if (topDown.biHeight > 0) topDown.biHeight = -topDown.biHeight;
  if (Get(kOutputStream) != 0) {
    const std::vector<BYTE> block = InfoAndPalette(topDown, pDib->Palette());
    WriteOutput(&file, sizeof(file), STREAM_SEEK_END);
    WriteOutput(block.data(), static_cast<ULONG>(block.size()), STREAM_SEEK_END);
  } else {
    for (const auto& [lCookie, pSink] : m_sinks) {
      // Each sink gets a fresh block, because it receives a writable pointer and could change what
      // the next one sees.
      std::vector<BYTE> block = InfoAndPalette(info, pDib->Palette());
      m_bAborted = pSink->ImageCallback(CVelluxEvents::kReasonHeader, 0, 0, static_cast<LONG>(block.size()), block.data()) == 1;
    }
  }
  // The dump opens with the first header and DeliverEnd closes it; the handle stays null when
  // dumps are off.
  if (!m_hDumpFile) m_hDumpFile = OpenCookedDumpFile();
  if (m_hDumpFile) {
    const std::vector<BYTE> block = InfoAndPalette(m_bCallbackTransfer ? topDown : info, pDib->Palette());
    WriteAll(m_hDumpFile, &file, sizeof(file));
    WriteAll(m_hDumpFile, block.data(), block.size());
  }
}

void CVellux::DeliverData() {
  auto* pBlock = reinterpret_cast<LineBuffer*>(static_cast<LONG_PTR>(Get(kDibData)));
  auto* pRange = reinterpret_cast<const DibRowRange*>(static_cast<LONG_PTR>(Get(kDibValue20158)));
  if (!pBlock || !pBlock->pData || !pRange) return;
  // Copies 16 bytes, so DibRowRange must hold at least four LONGs. Element 2 is what DeliverEnd
  // later takes as the rows delivered.
  std::memcpy(m_lastBlock, pRange, sizeof(m_lastBlock));
  // The end row is exclusive: rows 100 to 150 at 2552 bytes make 50 * 2552 = 127600 bytes.
  const LONGLONG llBytes = static_cast<LONGLONG>(pRange->end - pRange->first) * pBlock->BytesPerRow();
  // The sinks take the length as a LONG, so an empty block or one beyond 31 bits is dropped.
  if (llBytes <= 0 || llBytes > 0x7FFFFFFF) return;
  const LONG nBytes = static_cast<LONG>(llBytes);
  // The dump is written before the abort test, so it keeps receiving rows after a sink has stopped
  // the delivery.
  if (m_hDumpFile) WriteAll(m_hDumpFile, pBlock->pData, static_cast<size_t>(nBytes));
  if (Get(kOutputStream) != 0) {
    WriteOutput(pBlock->pData, static_cast<ULONG>(nBytes), STREAM_SEEK_END);
    return;
  }
  // A stopped image is not delivered any further.
  if (m_bAborted) return;
  CallSinks(CVelluxEvents::kReasonData, static_cast<ULONG>(Get(kPercentDone)), nBytes, pBlock->pData);
}

void CVellux::RewriteShortHeaders(LONG nDelivered) {
  auto* pDib = reinterpret_cast<CDibHeader*>(static_cast<LONG_PTR>(Get(kDibHeader)));
  if (!pDib || !pDib->Header()) return;
  BITMAPINFOHEADER info = *pDib->Header();
  info.biClrUsed = std::min<DWORD>(info.biClrUsed, static_cast<DWORD>(pDib->PaletteCount()));
  info.biHeight = -nDelivered;
  // For 1000 rows of 850 pixels at 24 bits the stride is 2552, giving 2552000 bytes. The size must
  // be set before FileHeaderFor, which adds it to bfSize.
  info.biSizeImage = static_cast<DWORD>(nDelivered) * PaddedStride(info.biWidth, info.biBitCount);
  const BITMAPFILEHEADER file = FileHeaderFor(info);
  const std::vector<BYTE> block = InfoAndPalette(info, pDib->Palette());
  if (m_pOutputStream && Get(kOutputStream) != 0) {
    // The file header goes to the start and the info block continues from the current position;
    // appending it would put it behind the rows.
    WriteOutput(&file, sizeof(file), STREAM_SEEK_SET);
    WriteOutput(block.data(), static_cast<ULONG>(block.size()), STREAM_SEEK_CUR);
    // Leaves the position behind the last row instead of inside the headers.
    if (SUCCEEDED(m_hrOutputResult)) m_pOutputStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr);
  }
  if (m_hDumpFile) {
    SetFilePointer(m_hDumpFile, 0, nullptr, FILE_BEGIN);
    WriteAll(m_hDumpFile, &file, sizeof(file));
    // Only the info header is replaced; the colour table written by DeliverHeader is still in
    // place behind it.
    WriteAll(m_hDumpFile, &info, sizeof(info));
    // Cuts the file right after the delivered rows, so its length matches bfSize.
    SetFilePointer(m_hDumpFile, static_cast<LONG>(file.bfOffBits + info.biSizeImage), nullptr, FILE_BEGIN);
    SetEndOfFile(m_hDumpFile);
  }
}

void CVellux::SendWhitePadding(LONG nDelivered) {
  LONG nRows = m_nImageHeight - nDelivered;
  const ULONG nStride = PaddedStride(m_nImageWidth, m_nImageBitCount);
  if (nRows <= 0 || nStride == 0) return;
  // One buffer of at most 50 rows serves every call. If it cannot be allocated, the padding is
  // left out and DeliverEnd still announces the end.
  const SIZE_T cb = static_cast<SIZE_T>(std::min(nRows, kPaddingRowsPerCall)) * nStride;
  auto* pWhite = static_cast<BYTE*>(CoTaskMemAlloc(cb));
  if (!pWhite) return;
  std::memset(pWhite, 0xFF, cb);
  while (nRows > 0 && !m_bAborted) {
    const LONG n = std::min(nRows, kPaddingRowsPerCall);
    // Progress counts the rows before this block: with height 1100 and 1000 delivered, two blocks
    // of 50 report 90 and 95 percent.
    const ULONG ulPercent = static_cast<ULONG>(m_nImageHeight - nRows) * 100u / static_cast<ULONG>(m_nImageHeight);
    CallSinks(CVelluxEvents::kReasonData, ulPercent, static_cast<LONG>(static_cast<ULONG>(n) * nStride), pWhite);
    nRows -= n;
  }
  CoTaskMemFree(pWhite);
}

void CVellux::DeliverEnd() {
  const bool bOutput = Get(kOutputStream) != 0;
  const LONG nDelivered = m_lastBlock[2];
  // An aborted or failed image is left as it is; only one that ended early without error is made
  // consistent.
  if (!m_bAborted && SUCCEEDED(m_hrOutputResult) && nDelivered < m_nImageHeight) {
    if (bOutput || m_hDumpFile) RewriteShortHeaders(nDelivered);
    // In a callback transfer the sinks have already been told the full height, so the missing rows
    // are filled in rather than the header corrected.
    if (m_bCallbackTransfer && !bOutput) SendWhitePadding(nDelivered);
  }
  // The abort flag is tested again because a sink may have stopped the padding just above.
  if (!bOutput && !m_bAborted) CallSinks(CVelluxEvents::kReasonEnd, 100, 0, nullptr);
  CloseCookedDump();
}
