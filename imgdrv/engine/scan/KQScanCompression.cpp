// The compression of the scan data on the wire: its type, the JPEG level
// from the profile, and the step of the device set-up that sends them.
#include "profile/scan_attrib.h"
#include "scan/KQScan.h"

namespace {

// Bit 2 of a data type's word: no profile JPEG table applies to it.
constexpr DWORD kNoProfileTable = 4;
constexpr DWORD kLevelSelector = 1;

void TraceCompressionType(CLog& log, DWORD dwType) {
  const char* name = dwType == COMPRESS_NONE  ? "COMPRESS_NONE"
                     : dwType == COMPRESS_YCC ? "COMPRESS_YCC"
                     : dwType == COMPRESS_JPG ? "COMPRESS_JPG"
                                              : "";
  log.PrintfAt(0x40, "Compression Type = %s", name);
}

}  // namespace

HRESULT CKQScan::setCompressionType(DWORD dwType) {
  HRESULT hrOp = S_OK;
  // The trace is given the address of hrOp, so the returns assign hrOp instead of passing a bare
  // value; the variable then matches what the caller gets.
  CZarnHRESULT trace("CKQScan::setCompressionType", &hrOp);
  // Without a compression interface the data can only come uncompressed, so asking for that
  // succeeds and any other type is refused.
  if (!m_pCompression) return hrOp = dwType == COMPRESS_NONE ? S_OK : E_INVALIDARG;
  if (!(dwType & m_compressionCaps.dwCompressionTypes)) return hrOp = E_INVALIDARG;
  m_compressionType = dwType;
  TraceCompressionType(*m_pLog, dwType);
  return hrOp;
}

HRESULT CKQScan::getCompressionType(DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getCompressionType", &hrOp);
  if (!pdw) return hrOp = E_POINTER;
  *pdw = m_compressionType;
  TraceCompressionType(*m_pLog, m_compressionType);
  return hrOp;
}

// Works out m_compressionLevel for the current image type and resolution but sends nothing;
// FinalScanInitCompression does that. Level 0 stands for no JPEG.
HRESULT CKQScan::getCompressionLevel() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getCompressionLevel", &hrOp);
  const COMPRESSION_CAPABILITIES& caps = m_compressionCaps;
  if (!m_pCompression || !(m_compressionType & caps.dwCompressionTypes) || m_compressionType != COMPRESS_JPG) {
    return hrOp = E_INVALIDARG;
  }
  void (CScanAttrib::*getter)(DWORD*, SPF_JPEG_QFACTOR**) = nullptr;
  DWORD dwFlags = 0;
  // The image type picks both the profile table and the capability flags: 1 bit, 8 bits with a
  // nonzero colour channel, or 8 bits with channel 0, which is colour. Other depths have no table
  // and start from level 0.
  if (m_bitsPerChannel == 1) {
    getter = &CScanAttrib::getJpegQFactors1;
    dwFlags = caps.dwBWFlags;
  } else if (m_bitsPerChannel == 8 && m_colorChannel != 0) {
    getter = &CScanAttrib::getJpegQFactors8;
    dwFlags = caps.dwGreyFlags;
  } else if (m_bitsPerChannel == 8) {
    getter = &CScanAttrib::getJpegQFactors24;
    dwFlags = caps.dwColorFlags;
  }
  if (!getter) {
    m_compressionLevel = 0;
  } else {
    DWORD dwCount = 0;
    SPF_JPEG_QFACTOR* pList = nullptr;
    if (m_pScanAttrib) (m_pScanAttrib->*getter)(&dwCount, &pList);
    if (dwFlags & kNoProfileTable) dwCount = 0;
    if (!pList || dwCount == 0) {
      m_compressionLevel = 0;
    } else if (m_scanProps.lowResPreview) {
      m_compressionLevel = 1;
    } else {
      for (DWORD i = 0; i < dwCount; ++i) {
        // The first entry whose limit reaches the scan resolution wins, so the list has to rise by
        // maxResolution. With limits 150, 300 and 600, a scan at 200 takes the 300 entry. An entry
        // with JPEG off gives level 0.
        if (pList[i].maxResolution < m_geom.scanResY) continue;
        m_compressionLevel = pList[i].jpegOn ? static_cast<DWORD>(pList[i].quality) : 0;
        break;
      }
    }
    // The getter hands over the list, so it is freed here on each path, also when the flags made
    // the count 0.
    CoTaskMemFree(pList);
  }
  if (m_compressionLevel) {
    // Only a nonzero level is clamped, as 0 must survive to mean uncompressed. With a minimum of
    // 10, the preview's level 1 becomes 10.
    if (m_compressionLevel < caps.dwMinJPEGLevel) m_compressionLevel = caps.dwMinJPEGLevel;
    if (m_compressionLevel > caps.dwMaxJPEGLevel) m_compressionLevel = caps.dwMaxJPEGLevel;
  } else if (!(caps.dwCompressionTypes & COMPRESS_NONE)) {
    // A scanner that cannot send uncompressed data has no use for level 0, so it gets its lowest
    // JPEG level.
    m_compressionLevel = caps.dwMinJPEGLevel;
  }
  m_pLog->PrintfAt(0x40, "Compression Level: %d", m_compressionLevel);
  return hrOp = trace.GetResult();
}

HRESULT CKQScan::FinalScanInitCompression(CZarnHRESULT& trace) {
  CLog& log = *m_pLog;
  if (m_compressionType == COMPRESS_JPG) {
    HRESULT hr = getCompressionLevel();
    if (FAILED(hr)) return hr;
    if (m_compressionLevel) {
      log.Printf("Setting JPEG compression level %d", m_compressionLevel);
      trace.SetResult(m_pCompression->SetCompressionLevel(m_hSession, kLevelSelector, m_compressionLevel, &m_dwErrorCode));
      if (!trace.Succeeded()) return MappedError();
    }
  }
  const WORD wMaxY = m_compressionCaps.wMaxCompressYResolution;
  // A maximum of 0 means no limit. This fallback changes only what the scanner is told:
  // m_compressionType keeps the caller's choice, so getCompressionType still reports it and the
  // next set-up starts from it.
  if ((m_compressionLevel == 0 && m_compressionType == COMPRESS_JPG) || (wMaxY && m_geom.scanResY > wMaxY)) {
    log.PrintfAt(0x40, "Setting compression type to T_COMPRESS_NONE");
    trace.SetResult(m_pCompression->SetCompressionType(m_hSession, COMPRESS_NONE, &m_dwErrorCode));
    return trace.Succeeded() ? trace.GetResult() : MappedError();
  }
  TraceCompressionType(log, m_compressionType);
  trace.SetResult(m_pCompression->SetCompressionType(m_hSession, m_compressionType, &m_dwErrorCode));
  if (!trace.Succeeded()) return MappedError();
  if (m_compressionType != COMPRESS_NONE) {
    log.PrintfAt(0x40, "FinalScanInit: T_COMPRESS_WIRE_ONLY");
    // The transfer mode is sent only once a compressed type has been accepted; uncompressed scans
    // return without setting it.
    trace.SetResult(m_pCompression->SetCompressionTransferMode(m_hSession, T_COMPRESS_WIRE_ONLY, &m_dwErrorCode));
    if (!trace.Succeeded()) return MappedError();
  }
  return trace.GetResult();
}

HRESULT CKQScan::setDitherMatrix() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setDitherMatrix", &hrOp);
  return hrOp;
}

// Does nothing and succeeds; being virtual, it lets a derived engine add a step of its own.
HRESULT CKQScan::finalScanInitHook() { return S_OK; }
