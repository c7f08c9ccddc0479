/*
 * Feeds the chain with the rows of a scan that arrives as a BMP, from the input stream if there is
 * one, else from the file named in the registry. TfileSrc::Create builds the stage and calls
 * OpenBmp, which picks the reader and fills the output descriptor; only a stage that opened is
 * handed out. Read then pulls rows through the reader, with m_nRowsRead as the place reached, and
 * Close sets that place back to the top.
 */
#include "pipeline/engine/bmp_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/engine/keys.h"
#include "pipeline/engine/trace.h"
#include "win/registry.h"
#include "win/threads.h"

namespace {

// The descriptor format of a BMP bit count; -1 for none.
LONG FormatOfBitCount(WORD nBits, bool bLinear) {
  switch (nBits) {
    case 1: return kFormatBilevel;
    case 8: return bLinear ? kFormatGrey8Encoded : kFormatGrey8;
    case 10: return kFormatGrey10;
    case 12: return kFormatGrey12Msb;
    case 16: return kFormatGrey16;
    case 24: return bLinear ? kFormatBgr8Encoded : kFormatBgr8;
    case 30: return kFormatRgb10;
    case 36: return kFormatRgb12Msb;
    case 48: return kFormatRgb16;
    default: return -1;
  }
}

LONG DpiOf(LONG nPelsPerMeter) {
  if (nPelsPerMeter == 0) return 72;
  // An inch is 0.0254 metres, and the added 5 raises the result by 0.127 dpi. 11811 gives 11816 x
  // 254 / 10000 = 300.13, which with 0.5 added and the fraction cut off is 300 dpi.
  return static_cast<LONG>((static_cast<double>(nPelsPerMeter) + 5) * 254 / 10000 + 0.5);
}

// The scan-from-file path of HKCU "Software\Orvane\Dravel", or empty.
std::string ScanFilePath() {
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Dravel", 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
  DWORD dwType = 0, dwValue = 0, cb = sizeof(dwValue);
  std::string path;
  if (RegQueryValueExA(hKey, "ScanFromFile", nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cb) == ERROR_SUCCESS &&
      dwType == REG_DWORD && dwValue != 0) {
    char szPath[261] = {};
    // One byte less than szPath holds, so a value the registry stores without its terminator still
    // ends in a zero. A longer value makes the query fail and leaves the path empty.
    cb = 260;
    if (RegQueryValueExA(hKey, "ScanFilePath", nullptr, &dwType, reinterpret_cast<BYTE*>(szPath), &cb) == ERROR_SUCCESS &&
        (dwType == REG_SZ || dwType == REG_EXPAND_SZ))
      path.assign(szPath, strnlen(szPath, 260));
  }
  RegCloseKey(hKey);
  return path;
}

}  // namespace

TBmpFileSource::TBmpFileSource(RootSlot* pRoot) : Tsource(pRoot) {
  Provide(kSourceReady);
  Provide(kSourceValue20228);
}

TBmpFileSource::~TBmpFileSource() {
  if (m_pReader) m_pReader->Close();
}

bool TBmpFileSource::OpenBmp(std::string* pError) {
  if (IStream* pStream = reinterpret_cast<IStream*>(static_cast<LONG_PTR>(Get(kInputStream)))) {
    m_pReader = BmpStream::Open(pStream, pError);
  } else {
    const std::string path = ScanFilePath();
    if (path.empty()) {
      if (pError) *pError = "BMP source: no input stream and no scan file";
      return false;
    }
    m_pReader = BmpFile::Open(path.c_str(), pError);
  }
  if (!m_pReader) return false;
  const bool bLinear = Get(kLinearOutput) != 0;
  const BITMAPINFOHEADER& h = m_pReader->InfoHeader();
  const LONG nFormat = FormatOfBitCount(h.biBitCount, bLinear);
  if (nFormat < 0) {
    m_pReader.reset();
    if (pError) *pError = "BMP source: unsupported bit count";
    return false;
  }
  // Each value is stored before its key is provided, so GetValue can answer for it at once.
  m_bOpened = 1;
  Provide(kSourceValue20335);
  m_nBitsPerPixel = h.biBitCount;
  Provide(kSourceBitsPerPixel);
  ImageDescriptor& d = m_descOutput;
  d.Initialise();
  d.SetFormat(nFormat);
  d.SetLayout(1);
  d.SetWidth(m_pReader->Width());
  d.SetLines(m_pReader->Lines());
  d.xResolution = DpiOf(h.biXPelsPerMeter);
  d.yResolution = DpiOf(h.biYPelsPerMeter);
  d.xPercent = 100;
  d.yPercent = 100;
  d.scale = 2.0;
  // Window messages waiting in this thread's queue get their turn.
  MSG msg;
  for (int i = 0; i < 20 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

LONGLONG TBmpFileSource::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kSourceBitsPerPixel: return m_nBitsPerPixel;
    case kSourceReady: case kSourceValue20212: return 1;
    case kSourceValue20228: return m_bValue20228;
    case kSourceDepth8: return 8;
    case kSourceValue20335: return m_bOpened;
    default: return 0;
  }
}

void TBmpFileSource::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kSourceValue20228) m_bValue20228 = llValue != 0;
}

StageStatus TBmpFileSource::Read(LONG& nLines, LineBuffer* pBuffer) {
  // Touched before the first rows only, though again on each call for as long as a stream has not
  // delivered a whole row.
  if (m_nRowsRead == 0) Touch(kSourceTouch);
  if (nLines < 0) return kStatusBadArgument;
  const StageStatus st = BeforeRead(nLines, pBuffer);
  if (st) return st;
  const LONG nLeft = m_descOutput.lines - m_nRowsRead;
  // With 1000 lines, 990 read and 32 asked for, 10 are left; a buffer that fits 8 brings the count
  // down to 8.
  LONG nCount = std::min(nLines, nLeft);
  if (nCount > 0 && (!pBuffer || !pBuffer->pData)) return kStatusBadArgument;
  if (nCount > 0) nCount = std::min(nCount, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  nLines = std::max<LONG>(nCount, 0);
  if (nCount <= 0 || !m_pReader) return kStatusOk;
  // Rows are packed, and so are the source's lines (RowBytes is the stride).
  if (!m_pReader->ReadRows(pBuffer->pData, m_nRowsRead, nCount)) {
    nLines = 0;
    return kStatusSourceRead;
  }
  // The reader may have lowered nCount to 0 because the stream holds no whole row yet, so zero
  // lines with kStatusOk do not by themselves mean the end of the image.
  nLines = nCount;
  m_nRowsRead += nCount;
  return kStatusOk;
}

StageStatus TBmpFileSource::Close() {
  // The reader stays open; BmpFile seeks by this count, so its next read starts at the top row.
  m_nRowsRead = 0;
  return Tsource::Close();
}

TBmpFileSource* TfileSrc::Create() {
  TBmpFileSource* pSource = new (std::nothrow) TBmpFileSource(m_pRoot);
  if (!pSource) return nullptr;
  std::string error;
  if (pSource->OpenBmp(&error)) return pSource;
  // Deleted before the report, so the error code is set through a separate collaborator on the
  // same root.
  delete pSource;
  PipelineTrace(("TfileSrc::Create: " + error + "\n").c_str());
  cCollaborator reporter(m_pRoot);
  reporter.Set(kErrorCode, kStatusNoSource);
  return nullptr;
}
