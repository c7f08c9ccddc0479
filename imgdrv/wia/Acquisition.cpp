// The acquisition: the page loop of drvAcquireItemData, the scan engine's
// set-up for the item, one page through the image engine or raw, the finish
// of a file, and the Plug and Play and cancel events that reach a running
// scan from another service thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "MiniDrv.h"
#include "PixelHelpers.h"
#include "TraceDumps.h"
#include "pipeline/engine/filter_stream.h"
#include "scan/KQScan.h"
#include "win/com.h"
#include "win/kernel.h"

namespace {

constexpr LONG kDefaultBufferSize = 0x40000;
constexpr DWORD kScanCompleteWaitMs = 30000;
constexpr int kScrollFedRepolls = 7;
constexpr DWORD kScrollFedScanner = 1;
// BMP file header, info header and a 256-entry palette.
constexpr size_t kLargestHeader = 14 + 40 + 4 * 256;

// Clears the scan flag and signals the scan-complete event on every way out
// of the acquisition.
class ScanFlagReset {
 public:
  ScanFlagReset(LONG& bScan, HANDLE hComplete) : m_bScan(bScan), m_hComplete(hComplete) {}
  ~ScanFlagReset() {
    std::atomic_ref<LONG>(m_bScan).store(0);
    if (m_hComplete) SetEvent(m_hComplete);
  }
  ScanFlagReset(const ScanFlagReset&) = delete;
  ScanFlagReset& operator=(const ScanFlagReset&) = delete;

 private:
  LONG& m_bScan;
  HANDLE m_hComplete;
};

LONG Flag(LONG& l) { return std::atomic_ref<LONG>(l).load(); }

LONG Stride(LONG lWidth, LONG lDepth) {
  return static_cast<LONG>((static_cast<LONGLONG>(lWidth) * lDepth + 31) / 32 * 4);
}

// Failures that say what was wrong with the request rather than with the
// device keep their own code.
bool IsRequestError(HRESULT hr) { return hr == E_INVALIDARG || hr == E_OUTOFMEMORY || hr == E_POINTER; }

// The device error the service shows a text for: the scan engine tells where
// the sheet jammed, the user is told that it jammed.
HRESULT DeviceError(HRESULT hr) {
  return hr == ZARN_E_ADF_JAMMED_INPUT_TRAY || hr == ZARN_E_ADF_JAMMED_OUTPUT_TRAY || hr == ZARN_E_ADF_JAMMED_CLEANOUT
             ? ZARN_E_ADF_JAMMED
             : hr;
}

}  // namespace

HRESULT CKQwiaMiniDrv::drvAcquireItemData(BYTE* pWiasContext, LONG, PMINIDRV_TRANSFER_CONTEXT pmdtc,
                                          LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvAcquireItemData", 0, nullptr, 0);
  CLog& log = trace.Log();
  log.PrintfAt(8, "drvAcquireItemData: about to set wiaShut: m_bScan = %d", static_cast<int>(Flag(m_bScan)));
  std::atomic_ref<LONG>(m_bScan).store(1);
  ResetEvent(m_hScanCompleteEvent);
  ScanFlagReset reset(m_bScan, m_hScanCompleteEvent);
  log.PrintfAt(8, "drvAcquireItemData: after wiaShut: m_bScan = %d", static_cast<int>(Flag(m_bScan)));

  if (!pWiasContext || !pmdtc || !plDevErrVal || !m_pKQScan || !m_pFilterStream || !m_pVellux) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  *plDevErrVal = 0;
  HRESULT hr = ValidateDataTransferContext(pmdtc);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  m_pCurrentTransfer = pmdtc;
  m_bUserCancel = 0;

  const bool bFeeder = IsFeederSelected(pWiasContext);
  const bool bDuplex = bFeeder && IsDuplexSelected(pWiasContext);
  const bool bCallback = pmdtc->tymed != TYMED_FILE;
  LONG lPages = 1;
  bool bUntilEmpty = false;
  if (bFeeder && bCallback) {
    lPages = GetPagesToScan(pWiasContext);
    if (lPages == 0) {
      lPages = 2 * m_lFeederMaxPages;
      bUntilEmpty = true;
    }
  }
  log.PrintfAt(0x40, "drvAcquireItemData: Pages to Scan = %d", static_cast<int>(lPages));
  // Only a run that goes on until the feeder is empty lets the device draw
  // the next sheet in ahead: any other run may stop with sheets left, and
  // ending its job then would lose the sheet already in the path.
  if (bFeeder) m_pKQScan->SetOneSheetJob(!bUntilEmpty);

  for (LONG lPage = 0; lPage < lPages; ++lPage) {
    // The back of a sheet is held by the scanner library once its front is
    // read, also from one file transfer to the next: the feeder may be empty
    // by then, and the side is still scanned.
    const bool bBackSide = bDuplex && m_bBackSidePending;
    if (bFeeder && !bBackSide) {
      BYTE bReady = 0;
      // An open hatch or a jam is the device's answer, not an empty feeder.
      hr = m_pKQScan->adfReady(&bReady);
      if (FAILED(hr)) {
        MapErrorStr(DeviceError(hr), plDevErrVal);
        hr = (hr == ZARN_E_NEEDS_PAPER || hr == ZARN_E_ADF_EMPTY) ? WIA_ERROR_PAPER_EMPTY
                                                                  : WIA_ERROR_DEVICE_COMMUNICATION;
        break;
      }
      if (!bReady && lPage > 0) {
        hr = bUntilEmpty ? S_OK : WIA_STATUS_END_OF_MEDIA;
        break;
      }
      if (!bReady) {
        DWORD dwType = 0;
        m_pKQScan->getScannerType(&dwType);
        // A scroll-fed scanner may take a moment to see the sheet it was given.
        for (int i = 0; dwType == kScrollFedScanner && !bReady && i < kScrollFedRepolls; ++i) {
          log.PrintfAt(0x40, "drvAcquireItemData: Scroll device: No paper : count = %d", i);
          m_pKQScan->adfReady(&bReady);
        }
        if (!bReady) {
          // A jam or an open hatch also reads as no paper: the user is told which.
          const HRESULT hrReason = FeederNotReadyReason();
          if (FAILED(hrReason) && hrReason != ZARN_E_ADF_EMPTY && hrReason != ZARN_E_NEEDS_PAPER) {
            MapErrorStr(DeviceError(hrReason), plDevErrVal);
            hr = WIA_ERROR_DEVICE_COMMUNICATION;
            break;
          }
          log.PrintfAt(0x40, "drvAcquireItemData: ADF Paper Empty: returnning WIA_ERROR_PAPER_EMPTY");
          *plDevErrVal = ZARN_E_ADF_EMPTY;
          hr = WIA_ERROR_PAPER_EMPTY;
          break;
        }
      }
    }
    LONG lPreview = 0;
    if (wiasReadPropLong(pWiasContext, kPropPreview, &lPreview, nullptr, TRUE) == S_OK && lPreview) {
      hr = ScanItemRaw(pWiasContext, pmdtc);
    } else {
      m_pFilterStream->Reset(m_pVellux);
      hr = ScanItem(pWiasContext, pmdtc);
    }
    if (m_bUserCancel) {
      log.PrintfAt(0x40, "drvAcquireItemData: user canceled the scan ");
      hr = S_FALSE;
      break;
    }
    if (FAILED(hr)) {
      log.PrintfAt(0x40, "drvAcquireItemData:  an error occurred m_bSuspend %d", static_cast<int>(Flag(m_bSuspend)));
      MapErrorStr(DeviceError(hr), plDevErrVal);
      if (hr == ZARN_E_NEEDS_PAPER || hr == ZARN_E_ADF_EMPTY) {
        log.PrintfAt(0x40, "drvAcquireItemData: unexpected ADF paper issue: paper removed prior to scan");
        hr = WIA_ERROR_PAPER_EMPTY;
      } else if (!IsRequestError(hr)) {
        // The service shows the device error's text: the jam, the open hatch.
        hr = WIA_ERROR_DEVICE_COMMUNICATION;
      }
      break;
    }
    if (bDuplex) m_bBackSidePending = !bBackSide;
    log.PrintfAt(0x40, "drvAcquireItemData: Scanned Page %d ", static_cast<int>(lPage + 1));
    if (bFeeder && bCallback) hr = wiasSendEndOfPage(pWiasContext, lPage + 1, pmdtc);
    if (FAILED(hr)) break;
  }
  // A run that stops with sheets left in the feeder ends their job here:
  // the scanner is not kept from other programs between acquisitions. Its
  // sheets were fed one job each, so none is in the path now. Only a sheet
  // whose back is still to come keeps its job, for the next call.
  if (FAILED(hr) || hr == S_FALSE || !bDuplex) m_bBackSidePending = 0;
  if (m_pKQScan->JobLocked() && !m_bBackSidePending) m_pKQScan->scanTerm(1);
  m_pCurrentTransfer = nullptr;
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::SetImageType(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::SetImageType", 0, nullptr, 0);
  LONG lDataType = 0, lBits = 8, lChannels = 1;
  HRESULT hr = wiasReadPropLong(pWiasContext, WIA_IPA_DATATYPE, &lDataType, nullptr, TRUE);
  if (SUCCEEDED(hr)) hr = wiasReadPropLong(pWiasContext, WIA_IPA_BITS_PER_CHANNEL, &lBits, nullptr, TRUE);
  if (SUCCEEDED(hr)) hr = wiasReadPropLong(pWiasContext, WIA_IPA_CHANNELS_PER_PIXEL, &lChannels, nullptr, TRUE);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  IMAGE_INFO type{5, 8, 0};
  switch (lDataType) {
    case WIA_DATA_THRESHOLD:
      break;
    case WIA_DATA_DITHER: {
      BYTE bActive = 0;
      DWORD dwLevel = 0;
      if (SUCCEEDED(m_pKQScan->getHWThresholdActive(&bActive)) && bActive &&
          SUCCEEDED(m_pKQScan->getHWThresholdLevel(&dwLevel)))
        type.ditherThreshold = static_cast<LONG>(dwLevel);
      break;
    }
    case WIA_DATA_GRAYSCALE:
      type.bitsPerChannel = static_cast<DWORD>(lBits);
      break;
    case WIA_DATA_COLOR:
      type = {0, static_cast<DWORD>(lBits), 0};
      lChannels = 3;
      break;
    default:
      trace.SetResult(E_INVALIDARG);
      return trace.GetResult();
  }
  hr = m_pKQScan->initImtyp(&type);
  if (FAILED(hr)) {
    trace.Log().PrintfAt(0x40, "initImtyp failed hr %d", static_cast<int>(hr));
    trace.SetResult(hr);
    return trace.GetResult();
  }
  trace.SetResult(wiasWritePropLong(pWiasContext, kPropSourceDepth, lChannels * static_cast<LONG>(type.bitsPerChannel)));
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::GetScanWidthHeight(BYTE* pWiasContext, GEOM_CONTROL* pGeom, DWORD* pdwPixels, DWORD* pdwLines,
                                          DWORD* pdwBytesPerLine) {
  CHRESULT trace("CKQwiaMiniDrv::GetScanWidthHeight", 0, nullptr, 0);
  CLog& log = trace.Log();
  auto fail = [&](const char* pszFormat, HRESULT hr) {
    log.Printf(pszFormat, static_cast<int>(hr));
    trace.SetResult(hr);
    return hr;
  };
  SCAN_PROPS props{};
  props.useADF = IsFeederSelected(pWiasContext);
  if (props.useADF || !IsTMASelected(pWiasContext)) {
    props.duplex = props.useADF && IsDuplexSelected(pWiasContext);
  } else {
    props.useXPA = 1;
  }
  props.photoNegative = props.useXPA && IsNegativeFilmSelected(pWiasContext);
  HRESULT hr = m_pKQScan->firstScanInit(&props);
  if (FAILED(hr)) return fail("GetScanWidthHeight: firstScanInit failed hr %x", hr);
  hr = m_pKQScan->getGeomControl(pGeom);
  if (FAILED(hr)) return fail("GetScanWidthHeight: getGeomControl failed hr %x", hr);
  const struct {
    PROPID id;
    LONG* pl;
  } kGeometry[] = {{WIA_IPS_XPOS, &pGeom->reqOriginX},   {WIA_IPS_YPOS, &pGeom->reqOriginY},
                   {WIA_IPS_XEXTENT, &pGeom->reqExtentX}, {WIA_IPS_YEXTENT, &pGeom->reqExtentY},
                   {WIA_IPS_XRES, &pGeom->reqResX},       {WIA_IPS_YRES, &pGeom->reqResY}};
  for (const auto& g : kGeometry) {
    hr = wiasReadPropLong(pWiasContext, g.id, g.pl, nullptr, TRUE);
    if (FAILED(hr)) return fail("GetScanWidthHeight: reading the scan area failed hr %d", hr);
  }
  pGeom->reqWidth = pGeom->reqExtentX;
  pGeom->reqHeight = pGeom->reqExtentY;
  BYTE bDownScale = 0;
  DWORD dwResInfo = 0;
  hr = m_pKQScan->initGeom2(pGeom, 0, &bDownScale, &dwResInfo);
  if (FAILED(hr)) return fail("GetScanWidthHeight: initGeom2 failed hr %d", hr);
  hr = SetImageType(pWiasContext);
  if (FAILED(hr)) return fail("GetScanWidthHeight: SetImageType failed hr %d", hr);
  wiasWritePropLong(pWiasContext, kPropResInfo, static_cast<LONG>(dwResInfo));
  // The scan's lock is taken here and kept for finalScanInit.
  hr = m_pKQScan->secondScanInit(pdwPixels, pdwLines, pdwBytesPerLine);
  if (FAILED(hr)) return fail("GetScanWidthHeight: secondScanInit failed hr %d", hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::ScanItem(BYTE* pWiasContext, PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  return ScanPage(pWiasContext, pmdtc, false);
}

HRESULT CKQwiaMiniDrv::ScanItemRaw(BYTE* pWiasContext, PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  return ScanPage(pWiasContext, pmdtc, true);
}

HRESULT CKQwiaMiniDrv::ScanPage(BYTE* pWiasContext, PMINIDRV_TRANSFER_CONTEXT pmdtc, bool bRaw) {
  CHRESULT trace(bRaw ? "CKQwiaMiniDrv::ScanItemRaw" : "CKQwiaMiniDrv::ScanItem", 0, nullptr, 0);
  CLog& log = trace.Log();
  const char* const pszName = bRaw ? "ScanItemRaw" : "ScanItem";
  const bool bFile = pmdtc->tymed == TYMED_FILE;
  HRESULT hr = wiasGetImageInformation(pWiasContext, 0, pmdtc);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  pmdtc->cbOffset = 0;
  DumpTransferContext(log, pmdtc);
  if (pmdtc->lItemSize < 0) {
    log.PrintfAt(0x40, "ScanItem: Max file size exceeded.");
    trace.SetResult(E_OUTOFMEMORY);
    return trace.GetResult();
  }
  m_hrTransfer = S_OK;
  m_cbFileRows = 0;
  const LONG lReqXRes = pmdtc->lXRes, lReqYRes = pmdtc->lYRes;
  const LONG lWidth = pmdtc->lWidthInPixels, lLines = pmdtc->lLines;
  BYTE* const pKeptBuffer = pmdtc->pTransferBuffer;
  const LONG lKeptBufferSize = pmdtc->lBufferSize;
  const bool bClassBuffer = pmdtc->bClassDrvAllocBuf != 0;
  LONG lOwnBufferSize = 0;
  if (wiasReadPropLong(pWiasContext, WIA_IPA_MIN_BUFFER_SIZE, &lOwnBufferSize, nullptr, TRUE) != S_OK ||
      lOwnBufferSize <= 0)
    lOwnBufferSize = kDefaultBufferSize;
  // The buffer the client's rows are handed over in. One that cannot hold one
  // row of the client's image is refused before the scanner is touched.
  const LONG lClientBufferSize = bClassBuffer ? lKeptBufferSize : lOwnBufferSize;
  if (lClientBufferSize < pmdtc->cbWidthInBytes || pmdtc->cbWidthInBytes <= 0) {
    log.PrintfAt(0x80000000, "%s: buffer of %d bytes is smaller than a row of %d bytes", pszName,
                 static_cast<int>(lClientBufferSize), static_cast<int>(pmdtc->cbWidthInBytes));
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }

  GEOM_CONTROL geom{};
  DWORD dwPixels = 0, dwScanLines = 0, dwBytesPerLine = 0;
  hr = GetScanWidthHeight(pWiasContext, &geom, &dwPixels, &dwScanLines, &dwBytesPerLine);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  hr = m_pKQScan->finalScanInit();
  if (FAILED(hr)) {
    log.PrintfAt(0x40, "finalScanInit failed");
    trace.SetResult(hr);
    return trace.GetResult();
  }

  // From here on every way out goes through scanTerm.
  LONG lDepth = 0;
  wiasReadPropLong(pWiasContext, kPropSourceDepth, &lDepth, nullptr, TRUE);
  const LONG lStride = Stride(lWidth, lDepth);
  const LONG lScanStride = static_cast<LONG>(dwBytesPerLine);
  const LONG lRowBytes = std::max(lStride, lScanStride);
  // The scanner's lines, which may be wider than the client's rows, are read
  // into the driver's own buffer, so the client's buffer need hold only one
  // of its own rows. Without a class driver's buffer it is also the client's.
  const LONG lBufferSize = std::max(lOwnBufferSize, lRowBytes);
  BYTE* pBuffer = nullptr;
  BYTE* pResample = nullptr;
  const bool bResample = geom.scanResX != lReqXRes || geom.scanResY != lReqYRes;
  LONG lLinesPerChunk = 0;
  if (lDepth <= 0 || lScanStride <= 0) {
    log.PrintfAt(0x80000000, "%s: no line geometry (depth %d, %d bytes per line)", pszName, static_cast<int>(lDepth),
                 static_cast<int>(lScanStride));
    hr = E_INVALIDARG;
  } else {
    pBuffer = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(lBufferSize)));
    if (!pBuffer) hr = E_OUTOFMEMORY;
    if (!bClassBuffer) {
      pmdtc->pTransferBuffer = pBuffer;
      pmdtc->lBufferSize = lBufferSize;
    }
  }
  if (SUCCEEDED(hr)) {
    lLinesPerChunk = lBufferSize / lRowBytes;
    if (bResample) {
      const LONGLONG llRows = static_cast<LONGLONG>(lLinesPerChunk) * lReqYRes / std::max<LONG>(1, geom.scanResY) + 2;
      pResample = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(llRows * lStride)));
      if (!pResample) hr = E_OUTOFMEMORY;
    }
  }

  // Headers: to the byte stream (which starts the image engine) or, raw, to
  // the client; the raw path's file gets the file header too.
  std::array<BYTE, kLargestHeader> header{};
  LONG lHeader = 0;
  if (SUCCEEDED(hr)) hr = InitBMPHeader(pmdtc, lDepth, header.data(), &lHeader, !bRaw || bFile);
  auto emit = [&](BYTE* pBytes, LONG cb, LONG lPercent) -> HRESULT {
    if (bRaw) return WriteTransferBuffer(pBytes, cb, lPercent);
    ULONG cbWritten = 0;
    HRESULT hrWrite = m_pFilterStream->Write(pBytes, static_cast<ULONG>(cb), &cbWritten);
    return FAILED(hrWrite) ? hrWrite : cbWritten == static_cast<ULONG>(cb) ? S_OK : STG_E_MEDIUMFULL;
  };
  auto dump = [&](const BYTE* pBytes, LONG cb) {
    DWORD dwDone = 0;
    if (m_hRawDumpFile) WriteFile(m_hRawDumpFile, pBytes, static_cast<DWORD>(cb), &dwDone, nullptr);
  };
  if (SUCCEEDED(hr)) {
    hr = emit(header.data(), lHeader, 0);
    if (!bRaw) {
      m_hRawDumpFile = m_pVellux->OpenDumpFile();
      dump(header.data(), lHeader);
    }
  }

  LONG lLinesRead = 0, lRowsWritten = 0;
  double dCarry = 0;
  bool bShort = false;
  WORD wPhase = 2;
  while (SUCCEEDED(hr) && lLinesRead < static_cast<LONG>(dwScanLines) && !bShort && !m_bUserCancel &&
         SUCCEEDED(m_hrTransfer)) {
    const LONG n = std::min(static_cast<LONG>(dwScanLines) - lLinesRead, lLinesPerChunk);
    const DWORD dwWanted = static_cast<DWORD>(n * lScanStride);
    DWORD dwRead = dwWanted;
    hr = m_pKQScan->scan(wPhase, pBuffer, dwWanted, &dwRead, dwBytesPerLine);
    wPhase = 0;
    if (hr == ZARN_E_CANCEL_PRESSED) {
      m_bUserCancel = 1;
      break;
    }
    if (FAILED(hr)) {
      if (hr == ZARN_E_SCANNER_COMMUNICATION_FAILED && !bRaw)
        log.PrintfAt(0x40, "CKQwiaMiniDrv::ScanItem: ZARN_E_SCANNER_COMMUNICATION_FAILED hr %d", static_cast<int>(hr));
      log.PrintfAt(0x40, "CKQwiaMiniDrv::ScanItem: m_pKQScan->scan failed hr %d", static_cast<int>(hr));
      break;
    }
    if (dwRead < dwWanted) {
      bShort = true;  // the feeder's end of the page
      hr = S_OK;
    }
    if (lDepth == 24) SwapRedBlue(pBuffer, static_cast<LONG>(dwRead));
    const LONG lRows = static_cast<LONG>(dwRead) / lScanStride;
    const LONG lPercent = bRaw ? static_cast<LONG>(static_cast<LONGLONG>(lLinesRead) * 100 / dwScanLines) : 0;
    BYTE* pOut = pBuffer;
    LONG lOutRows = lRows;
    if (!bResample) {
      RepackPixels(pBuffer, lRows * lScanStride, lStride, lScanStride);
    } else {
      // Output rows for this chunk; the fractions carry over to the next one.
      const double dExact = static_cast<double>(lRows) * lReqYRes / geom.scanResY;
      lOutRows = static_cast<LONG>(dExact);
      dCarry += dExact - lOutRows;
      if (dCarry >= 1.0 - 1e-9) {
        ++lOutRows;
        dCarry -= 1.0;
      }
      if (lOutRows && lRows)
        BilinearInterp(pBuffer, pResample, lScanStride, lStride, static_cast<LONG>(dwPixels), lWidth, lRows, lOutRows,
                       lDepth);
      if (!lRows) lOutRows = 0;
      pOut = pResample;
    }
    lLinesRead += lRows;
    if (lOutRows) {
      hr = emit(pOut, lOutRows * lStride, lPercent);
      dump(pOut, lOutRows * lStride);
      lRowsWritten += lOutRows;
    }
    log.PrintfAt(0x40, "%s: currentLine %d actualLines %d", pszName, static_cast<int>(lLinesRead),
                 static_cast<int>(lRows));
    if (SUCCEEDED(hr) && !bRaw) hr = m_pVellux->ProcessAvailable();
  }
  if (SUCCEEDED(hr) && FAILED(m_hrTransfer)) hr = m_hrTransfer;
  if (!bRaw && Flag(m_bSuspend) == 1) {
    log.PrintfAt(0x40, "treating as cancel as we are being suspended/hibernated");
    m_bUserCancel = 1;
  }

  const bool bCancelled = m_bUserCancel != 0;
  m_pKQScan->scanTerm(bCancelled || FAILED(hr));
  if (!bRaw) {
    if (FAILED(hr) || bCancelled) {
      m_pVellux->Abort();
    } else {
      HRESULT hrEngine = m_pVellux->ProcessAvailable();
      if (SUCCEEDED(hrEngine)) hrEngine = m_pVellux->Finish();
      if (FAILED(hrEngine)) {
        log.PrintfAt(0x80000000, "ScanItem: the image engine failed hr 0x%x", static_cast<unsigned>(hrEngine));
        m_pVellux->Abort();
        hr = E_FAIL;
      } else if (FAILED(m_hrTransfer)) {
        hr = m_hrTransfer;
      }
    }
    m_pVellux->ScanEnd();
  }
  if (pResample) CoTaskMemFree(pResample);

  // A short raw page in the client's buffer is filled up with white rows,
  // as the image engine fills a processed one, so that it has the height its
  // header announces.
  if (bRaw && !bFile && SUCCEEDED(hr) && !m_bUserCancel && lRowsWritten < std::abs(lLines)) {
    const LONG lRowsPerBlock = std::max<LONG>(1, std::min<LONG>(std::abs(lLines) - lRowsWritten, lLinesPerChunk));
    auto* pWhite = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(lRowsPerBlock) * lStride));
    if (!pWhite) hr = E_OUTOFMEMORY;
    if (pWhite) std::memset(pWhite, 0xFF, static_cast<size_t>(lRowsPerBlock) * lStride);
    while (pWhite && SUCCEEDED(hr) && !m_bUserCancel && lRowsWritten < std::abs(lLines)) {
      const LONG n = std::min(lRowsPerBlock, std::abs(lLines) - lRowsWritten);
      hr = WriteTransferBuffer(pWhite, n * lStride, 100);
      lRowsWritten += n;
    }
    if (pWhite) CoTaskMemFree(pWhite);
  }
  if (!bFile && pmdtc->cbOffset != pmdtc->lItemSize && SUCCEEDED(hr) && !bCancelled) {
    log.PrintfAt(0x40, "%s: TYMED_CALLBACK Error: pmdtc->cbOffset != pmdtc->lItemSize", pszName);
    DumpTransferContext(log, pmdtc);
  }
  if (bFile && SUCCEEDED(hr) && !m_bUserCancel) {
    HANDLE hFile = reinterpret_cast<HANDLE>(pmdtc->hFile);
    // The rows in the file: those the engine delivered, or raw, those written.
    const LONG lFileRows =
        bRaw ? lRowsWritten : static_cast<LONG>(m_cbFileRows / std::max<LONG>(1, pmdtc->cbWidthInBytes));
    if (lFileRows < std::abs(lLines)) {
      if (DWORD err = TruncateFile(hFile, lFileRows)) hr = HRESULT_FROM_WIN32(err);
    }
    // The engine's header announces bottom-up rows, written top row first;
    // the raw header announces top-down rows, which they are.
    if (SUCCEEDED(hr) && !bRaw) hr = FlipBitmap(hFile, pBuffer, lBufferSize);
  }
  if (pBuffer) CoTaskMemFree(pBuffer);
  pmdtc->pTransferBuffer = bClassBuffer ? pmdtc->pTransferBuffer : pKeptBuffer;
  pmdtc->lBufferSize = bClassBuffer ? pmdtc->lBufferSize : lKeptBufferSize;
  if (m_hRawDumpFile) {
    if (lRowsWritten < std::abs(lLines)) TruncateFile(m_hRawDumpFile, lRowsWritten);
    CloseHandle(m_hRawDumpFile);
    m_hRawDumpFile = nullptr;
  }
  trace.SetResult(m_bUserCancel ? S_FALSE : hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvNotifyPnpEvent(const GUID* pEventGUID, BSTR, ULONG) {
  CHRESULT trace("CKQwiaMiniDrv::drvNotifyPnpEvent", 0, nullptr, 0);
  CLog& log = trace.Log();
  if (!pEventGUID) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  const GUID& e = *pEventGUID;
  const int bScan = static_cast<int>(Flag(m_bScan));
  if (IsEqualGUID(e, WIA_EVENT_DEVICE_DISCONNECTED)) {
    log.Printf("drvNotifyPnpEvent: WIA_EVENT_DEVICE_DISCONNECTED  m_bScan %d", bScan);
    SetNotificationHandle(nullptr);
    SetEvent(m_hShutdownEvent);
    if (Flag(m_bScan) == 1) {
      log.Printf("m_bScan==TRUE, waiting for close");
      const DWORD dwVal = WaitForSingleObject(m_hScanCompleteEvent, kScanCompleteWaitMs);
      if (dwVal == WAIT_OBJECT_0)
        log.PrintfAt(0x40, "drvNotifyPnpEvent: WIA_EVENT_DEVICE_DISCONNECTED WAIT_OBJECT_0 dwVal %d", static_cast<int>(dwVal));
      else if (dwVal == WAIT_ABANDONED)
        log.PrintfAt(0x40, "drvNotifyPnpEvent: WIA_EVENT_DEVICE_DISCONNECTED WAIT_ABANDONED dwVal %d", static_cast<int>(dwVal));
      else if (dwVal == WAIT_TIMEOUT)
        log.PrintfAt(0x40, "drvNotifyPnpEvent: WIA_EVENT_DEVICE_DISCONNECTED Wait Timeout hit %d", static_cast<int>(dwVal));
      else
        log.PrintfAt(0x40, "drvNotifyPnpEvent:Unknown error %d, GetLastError=%d", static_cast<int>(dwVal),
                     static_cast<int>(::GetLastError()));
    } else {
      log.Printf("m_bScan==FALSE, exiting");
    }
  } else if (IsEqualGUID(e, WIA_EVENT_POWER_SUSPEND)) {
    log.Printf("drvNotifyPnpEvent: WIA_EVENT_POWER_SUSPEND  m_bScan %d", bScan);
    SetNotificationHandle(nullptr);
    SetEvent(m_hShutdownEvent);
    std::atomic_ref<LONG>(m_bSuspend).store(1);
    if (Flag(m_bScan) == 1) {
      log.PrintfAt(0x40, "drvNotifyPnpEvent: WIA_EVENT_POWER_SUSPEND  m_bScan == TRUE m_bScan %d", bScan);
      WaitForSingleObject(m_hScanCompleteEvent, kScanCompleteWaitMs);
      log.PrintfAt(0x40, "drvNotifyPnpEvent: WIA_EVENT_POWER_SUSPEND  WaitForSingleObject done");
    }
  } else if (IsEqualGUID(e, WIA_EVENT_POWER_RESUME)) {
    ResetEvent(m_hShutdownEvent);
    log.Printf("drvNotifyPnpEvent: WIA_EVENT_POWER_RESUME  m_bScan %d", bScan);
    HANDLE hNotify;
    {
      std::lock_guard guard(m_eventLock);
      hNotify = m_hNotify;
    }
    // Outside the lock: setting the handle takes it itself.
    if (Flag(m_bSuspend) && hNotify && hNotify != INVALID_HANDLE_VALUE) SetNotificationHandle(hNotify);
    std::atomic_ref<LONG>(m_bSuspend).store(0);
  } else if (IsEqualGUID(e, WIA_EVENT_DEVICE_CONNECTED)) {
    log.Printf("drvNotifyPnpEvent: WIA_EVENT_DEVICE_CONNECTED  m_bScan %d", bScan);
  } else if (IsEqualGUID(e, WIA_EVENT_CANCEL_IO)) {
    if (Flag(m_bScan) && m_pKQScan) trace.SetResult(m_pKQScan->cancelScan());
  }
  return trace.GetResult();
}
