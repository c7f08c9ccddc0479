// Preparing a page: the scan's properties, the scanner lock and the scan
// parameters, then the device set-up in its fixed order.
#include <string>

#include "NuvaroError.h"
#include "RecordDumps.h"
#include "scan/KQScan.h"
#include "scan/ScanDumps.h"
#include "scan/TickCount60.h"

namespace {

// Rate of TickCount60, used to turn warm-up seconds into ticks.
constexpr DWORD kTicksPerSecond = 60;
// The fed length comes in 1/10 inch; the geometry is in 1/300 inch.
constexpr DWORD kFedLengthScale = 30;

}  // namespace

// Checks the properties against the scanner and keeps a copy for the later set-up steps. Nothing
// is stored in m_scanProps when a combination is refused.
HRESULT CKQScan::firstScanInit(SCAN_PROPS* p) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::firstScanInit", &hrOp);
  if (!p) return hrOp = E_POINTER;
  // Also resets the resolution walks to unfiltered, since they take an X resolution of 0 to mean
  // that no parameters are built yet.
  m_scanParams = {};
  BYTE bSWDuplex = 0;
  if (p->duplex) getDuplexSWControlAvailable(&bSWDuplex);
  // useXPA needs its interface and excludes the feeder; duplex needs both the feeder and software
  // control of it; a template needs useXPA and, where m_pXPA3 exists, a number below
  // wNumTemplates.
  if ((p->useXPA && !m_pXPA) || (p->useXPA && p->useADF) || (p->duplex && !p->useADF) || (p->duplex && !bSWDuplex) ||
      (p->XPATemplate && !p->useXPA) || (m_pXPA3 && p->useXPA && p->XPATemplate >= m_xpa3Caps.wNumTemplates)) {
    return hrOp = E_INVALIDARG;
  }
  if (m_scannerCaps.wPaperPath == 1 && !p->useADF) {
    m_pLog->PrintfAt(0x40, "CKQScan::firstScanInit wPaperPath == T_PATH_SCROLL && !pScanProps->useADF -- this "
                           "shouldn't matter...");
    return hrOp = E_INVALIDARG;
  }
  // Changes the caller's structure, and does so before the copy so that both hold the same
  // template.
  if (m_pXPA3 && p->useXPA && p->XPATemplate == 0) p->XPATemplate = 1;
  m_scanProps = *p;
  m_bScanPropsSet = 1;
  DumpScanProps(*m_pLog, m_scanProps);
  return hrOp;
}

// Takes the scan's lock, checks the network state, builds the parameters and asks the scanner for
// the resulting size. On success it returns with the lock held, and finalScanInit must follow to
// take it over.
HRESULT CKQScan::secondScanInit(DWORD* pdwPixelWidth, DWORD* pdwPixelHeight, DWORD* pdwBytesPerLine) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::secondScanInit", &hrOp);
  if (!pdwPixelWidth || !pdwPixelHeight || !pdwBytesPerLine) return hrOp = E_POINTER;
  if (FAILED(LockProcess(trace))) return hrOp = MappedError();
  // The scan's lock stays only when the set-up goes on to finalScanInit.
  auto giveBack = [&](HRESULT hr) {
    // Uses its own error variable so that m_dwErrorCode keeps the code of the failure that led
    // here.
    DWORD dwUnlockError = 0;
    m_pScanIntf->UnlockScanner(m_hSession, &dwUnlockError);
    return hr;
  };
  CLog& log = *m_pLog;
  log.PrintfAt(0x40, "CKQScan::secondScanInit : m_bReserved %d", m_bReserved);
  // A reservation already held makes the state check unnecessary. Otherwise a waiting scanner is
  // switched to ready, and a state that is neither waiting nor ready ends the set-up.
  if (!m_bReserved) {
    DWORD dwState = 0;
    HRESULT hr = getNetworkState(&dwState);
    log.PrintfAt(0x40, "CKQScan::secondScanInit : After getNetworkState m_bReserved %d", m_bReserved);
    if (FAILED(hr)) return hrOp = giveBack(hr);
    if (dwState == NETWORK_SCAN_WAITING) {
      log.PrintfAt(0x40, "CKQScan::firstScanInit : NETWORK_SCAN_WAITING; switch to NETWORK_SCAN_READY m_bReserved %d",
                   m_bReserved);
      putNetworkState(NETWORK_SCAN_READY);
    } else if (dwState != NETWORK_SCAN_READY) {
      putNetworkState(NETWORK_SCAN_RELEASED);
      return hrOp = giveBack(ZARN_E_SCANNER_COMMUNICATION_FAILED);
    }
  }
  HRESULT hr = setupScanParam();
  if (FAILED(hr)) {
    log.PrintfAt(0x40, "secondScanInit: setupScanParam failed hr %d", hr);
    return hrOp = giveBack(hr);
  }
  // Needs the finished m_scanParams. The line size and height it returns are used again later by
  // scan and DrainPage.
  trace.SetResult(m_pScanIntf->GetBufferInfo(m_hSession, &m_scanParams, &m_bufferInfo, &m_dwErrorCode));
  if (!trace.Succeeded()) {
    log.PrintfAt(0x40, "secondScanInit: GetBufferInfo failed m_dwErrorCode %d", m_dwErrorCode);
    return hrOp = giveBack(MappedError());
  }
  *pdwPixelWidth = m_bufferInfo.dwPixelWidth;
  *pdwPixelHeight = m_bufferInfo.dwPixelHeight;
  *pdwBytesPerLine = m_bufferInfo.dwBytesPerLine;
  return hrOp = trace.GetResult();
}

// Translates geometry, colour choice and source into m_scanParams. It sends nothing to the scanner
// and requires both the geometry and the properties to have been set.
HRESULT CKQScan::setupScanParam() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setupScanParam", &hrOp);
  if (!m_bGeomSet || !m_bScanPropsSet) return hrOp = ZARN_E_PROGRAMMER;
  const SCAN_PROPS& props = m_scanProps;
  const SCANNER_CAPABILITIES& caps = m_scannerCaps;
  SCANNER_PARAMETERS& p = m_scanParams;
  p.dwLeft = static_cast<DWORD>(m_geom.scanOriginX);
  p.dwTop = static_cast<DWORD>(m_geom.scanOriginY);
  p.dwWidth = static_cast<DWORD>(m_geom.scanExtentX);
  p.dwLength = static_cast<DWORD>(m_geom.scanExtentY);
  p.byBitsPerChannel = static_cast<BYTE>(m_bitsPerChannel);
  const bool bPreview = props.lowResPreview != 0;
  const bool bNetwork = m_ioType == 5;
  if (m_colorChannel == 0) {
    p.dwScanMode = T_COLOR;
    if (props.use6Color && (!bPreview || bNetwork)) p.dwScanMode = m_bSixColor[SourceIndex()] ? T_COLOR_S3L : T_COLOR;
    if (!bPreview && bNetwork) m_pLog->PrintfAt(0x40, "setupScanParam:  Network connect, final scan, blocking 6 color scan");
  } else {
    switch (m_colorChannel) {
      case 2: p.wGreyChannel = T_GREY_RED; break;
      case 3: p.wGreyChannel = T_GREY_GREEN; break;
      case 4: p.wGreyChannel = T_GREY_BLUE; break;
      // Prefers T_GREY_CCD, but only when both resolutions are within its limit, then T_GREY_NTSC,
      // then green. With a limit of 600, a 300 by 300 scan may use the CCD, while 1200 by 600
      // falls to T_GREY_NTSC if supported. A limit of 0 rules the CCD out.
      case 5: {
        WORD g = T_GREY_NTSC;
        const LONG ccdRes = caps.wMaxGreyCCDResolution;
        if ((caps.wGreyChannelsSupported & T_GREY_CCD) && ccdRes && m_geom.scanResX <= ccdRes &&
            m_geom.scanResY <= ccdRes) {
          g = T_GREY_CCD;
        }
        if (g != T_GREY_CCD && !(caps.wGreyChannelsSupported & T_GREY_NTSC)) g = T_GREY_GREEN;
        p.wGreyChannel = g;
        break;
      }
      default: break;
    }
    p.dwScanMode = m_bitsPerChannel == 1 ? T_BW : T_GREYSCALE;
  }
  p.wXResolution = static_cast<WORD>(m_geom.scanResX);
  p.wYResolution = static_cast<WORD>(m_geom.scanResY);
  p.dwScanOptions = 0;
  // Starts with the flatbed's options; the other two sources replace them, so that the preview
  // option is tested against the source in use.
  DWORD dwSourceOptions = caps.dwScanOptionsSupported;
  if (props.useXPA) {
    p.wScanMethod = props.photoNegative ? T_SCAN_XPA_NEGATIVE : T_SCAN_XPA_POSITIVE;
    dwSourceOptions = m_xpaCaps.dwScanOptionsSupported;
  } else if (props.useADF) {
    p.wScanMethod = T_SCAN_ADF;
    dwSourceOptions = m_adf2Caps.dwScanOptionsSupported;
  } else {
    p.wScanMethod = T_SCAN_FLATBED;
  }
  if (bPreview && (dwSourceOptions & T_OPTION_PREVIEW)) p.dwScanOptions = T_OPTION_PREVIEW;
  // Added with |= after the preview assignment, which would otherwise wipe it out.
  if (m_ditherThreshold && p.dwScanMode == T_BW) p.dwScanOptions |= T_OPTION_BW_DITHER;
  DumpScannerParameters(*m_pLog, p);
  return hrOp;
}

// Runs the steps and undoes them if one fails. The result is taken before the clean-up, so the
// caller sees the original failure.
HRESULT CKQScan::finalScanInit() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::finalScanInit", &hrOp);
  hrOp = FinalScanInitSteps(trace);
  if (FAILED(hrOp)) ReleaseFailedSetUp(trace);
  return hrOp;
}

HRESULT CKQScan::FinalScanInitSteps(CZarnHRESULT& trace) {
  CLog& log = *m_pLog;
  const SCAN_PROPS& props = m_scanProps;
  // Both flags are set before the first step that can fail. They record the lock secondScanInit
  // left held, which ReleaseFailedSetUp or scanTerm later gives back by them.
  m_bScanStarted = 1;
  m_bScanLocked = 1;
  HRESULT hr = S_OK;
  if (props.useADF && FAILED(hr = FinalScanInitFeeder(trace))) return hr;

  if (FAILED(hr = createScannerTonemap())) {
    log.PrintfAt(0x40, "GetScanWidthHeight: createScannerTonemap failed hr %d", hr);
    return hr;
  }
  if (FAILED(hr = setScannerTonemap())) {
    log.PrintfAt(0x40, "GetScanWidthHeight: setScannerTonemap failed hr %d", hr);
    return hr;
  }
  if (FAILED(hr = lampOn(props.useXPA))) return hr;
  // Waits for what is left of the warm-up, counted from the time the lamp went on. A warm-up of 30
  // seconds is 1800 ticks; sleeping a second at a time can overshoot by about one second.
  if (m_dwLampOnTime) {
    DWORD dwSeconds = 0;
    if (props.useXPA) {
      dwSeconds = m_xpaCaps.wLampWarmupTime;
      log.Printf("XPA warmup time: %d seconds", dwSeconds);
    } else {
      dwSeconds = m_scannerCaps.wLampWarmupTime;
      log.Printf("Flatbed warmup time: %d seconds", dwSeconds);
    }
    while (TickCount60() - m_dwLampOnTime < dwSeconds * kTicksPerSecond) Sleep(1000);
    // Zeroed so that the next page does not wait again. Clearing the flag below makes
    // InitializeScanner run once more with the warm lamp.
    m_dwLampOnTime = 0;
    m_bScannerInitialized = 0;
  }
  if (!m_bScannerInitialized) {
    trace.SetResult(m_pScanIntf->InitializeScanner(m_hSession, &m_dwErrorCode));
    if (!trace.Succeeded()) return MappedError();
    m_bScannerInitialized = 1;
  }
  if (m_pCompression && FAILED(hr = FinalScanInitCompression(trace))) return hr;
  // The calls run from left to right and stop at the first failure, whose code is then in hr.
  if (FAILED(hr = setDitherMatrix()) || FAILED(hr = finalScanInitHook()) || FAILED(hr = setRGBMatrix())) return hr;
  if (m_pXPA4 && props.useXPA && m_pTemplates) {
    for (WORD i = 0; i < m_xpa3Caps.wNumTemplates; ++i) {
      // The first template of the wanted type is selected; if there is none, no selection is made.
      if (m_pTemplates[i].wTemplateType != props.XPATemplateType) continue;
      m_pXPA4->SelectXPATemplate(m_hSession, i, &m_dwErrorCode);
      break;
    }
  }
  // The parameters built in secondScanInit reach the scanner here, after lamp, initialization and
  // matrix.
  trace.SetResult(m_pScanIntf->SetScannerParameters(m_hSession, &m_scanParams, &m_dwErrorCode));
  if (!trace.Succeeded()) return MappedError();
  if (FAILED(hr = setADFOptions())) return hr;
  if (!props.lowResPreview) {
    // The next scan feeds a new page; a preview leaves it for the final scan.
    m_bPaperFed = 0;
    m_dwFedLength = 0;
  }
  return trace.GetResult();
}

// Opens the feeder job on its first page and feeds a page unless one is already in. Later pages of
// the job find m_bJobLocked set and go straight to the feed.
HRESULT CKQScan::FinalScanInitFeeder(CZarnHRESULT& trace) {
  CLog& log = *m_pLog;
  BYTE bReady = 0;
  HRESULT hr = adfReady(&bReady);
  if (FAILED(hr)) {
    log.PrintfAt(0x40, "finalScanInit adfReady failed %x", static_cast<DWORD>(hr));
    return hr;
  }
  // An empty feeder is acceptable while m_bPaperFed is set: the last sheet may have been fed for a
  // preview and is now wanted for the final scan.
  if (!bReady && !m_bPaperFed) {
    log.PrintfAt(0x40, "finalScanInit ADF not ready and Paper not fed");
    return m_scannerCaps.wPaperPath == 1 ? ZARN_E_NEEDS_PAPER : ZARN_E_ADF_EMPTY;
  }
  // A second lock besides the scan's own. It is held across pages until EndFeederJob or
  // unlockScanner gives it back.
  if (!m_bJobLocked) {
    if (FAILED(LockProcess(trace))) {
      log.PrintfAt(0x40, "CKQScan::firstScanInit:LockScanner failed m_dwErrorCode %d", m_dwErrorCode);
      return MappedError();
    }
    if (FAILED(getDuplexEnabled(&m_bDuplexEnabled))) {
      log.PrintfAt(0x40, "CKQScan::firstScanInit:getDuplexEnabled failed m_dwErrorCode %d", m_dwErrorCode);
      HRESULT hrMapped = MappedError();
      // No job yet: its lock would be counted for ever.
      DWORD dwUnlockError = 0;
      m_pScanIntf->UnlockScanner(m_hSession, &dwUnlockError);
      return hrMapped;
    }
    // Set before ADFStartJob, so that a failure there makes ReleaseFailedSetUp end the job and
    // return its lock.
    m_bJobLocked = 1;
    if (m_pADF3) {
      trace.SetResult(m_pADF3->ADFStartJob(m_hSession, &m_dwErrorCode));
      if (!trace.Succeeded()) {
        log.PrintfAt(0x40, "CKQScan::firstScanInit:ADFStartJob failed m_dwErrorCode %d", m_dwErrorCode);
        return MappedError();
      }
    }
  }
  if (!m_bPaperFed && m_pADF2) {
    DWORD dwLength = 0;  // a length the scanner does not write must not cut a later extent
    trace.SetResult(m_pADF2->ADF2PaperFeed(m_hSession, &dwLength, &m_dwErrorCode));
    // An 11 inch page is reported as 110 and becomes 110 * 30 = 3300, which is 11 inches at 1/300
    // inch.
    m_dwFedLength = dwLength * kFedLengthScale;
    if (!trace.Succeeded()) {
      log.PrintfAt(0x40, "CKQScan::firstScanInit:ADF2PaperFeed failed m_dwErrorCode %d", m_dwErrorCode);
      return MappedError();
    }
    m_bPaperFed = 1;
  }
  return trace.GetResult();
}

void CKQScan::ReleaseFailedSetUp(CZarnHRESULT& trace) {
  // The minidriver returns without scanTerm after a failed set-up: what the
  // set-up locked is given back here, and its flags cleared so that nothing
  // is unlocked twice later. No scan runs in the device, so none is stopped.
  const DWORD dwError = m_dwErrorCode;
  const HRESULT hrRunning = trace.GetResult();
  DWORD dwIgnored = 0;
  // The scan's lock and the job's lock are separate, so each is given back under its own flag.
  // EndFeederJob also ejects the page and clears m_bPaperFed.
  if (m_bScanLocked) m_pScanIntf->UnlockScanner(m_hSession, &dwIgnored);
  if (m_bJobLocked) {
    EndFeederJob(trace, &dwIgnored);
  }
  m_bScanLocked = m_bScanStarted = m_bJobLocked = 0;
  // The clean-up calls overwrite m_dwErrorCode and the trace result; both are put back so that
  // they still describe the failed step.
  m_dwErrorCode = dwError;
  trace.SetResult(hrRunning);
}

// Builds the feeder options from the duplex setting and what the feeder supports. Other sources
// return S_OK at once.
HRESULT CKQScan::setADFOptions() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::setADFOptions", &hrOp);
  if (!m_scanProps.useADF) return hrOp;
  HRESULT hr = S_OK;
  if (m_adf2Caps.wADFType & 1) {
    BYTE bReady = 0;
    if (FAILED(hr = adfReady(&bReady))) return hrOp = hr;
    if (!bReady) return hrOp = m_scannerCaps.wPaperPath == 1 ? ZARN_E_NEEDS_PAPER : ZARN_E_ADF_EMPTY;
  }
  BYTE bDuplex = 0;
  if (FAILED(hr = getDuplexEnabled(&bDuplex))) return hrOp = hr;
  const DWORD dwSupported = m_adf2Caps.dwADFOptionsSupported;
  DWORD dwOptions = 0;
  std::string names;
  if (bDuplex) {
    dwOptions = T_ADF_DUPLEX;
    names = "T_ADF_DUPLEX";
    // Flipping is asked for only together with duplex, and only where the feeder offers it.
    if (dwSupported & T_ADF_FLIP_DUPLEX_PAGE_DATA) {
      dwOptions |= T_ADF_FLIP_DUPLEX_PAGE_DATA;
      names += " | T_ADF_FLIP_DUPLEX_PAGE_DATA";
    }
  }
  // Exactly one of the two flow options is set. Multipage flow needs the feeder's support and a
  // job of more than one sheet; otherwise single-page flow is used.
  if ((dwSupported & T_ADF_MULTIPAGE_FLOW) && !m_bOneSheetJob) {
    dwOptions |= T_ADF_MULTIPAGE_FLOW;
    names += " | T_ADF_MULTIPAGE_FLOW";
  } else {
    dwOptions |= T_ADF_SINGLEPAGE_FLOW;
    names += " | T_ADF_SINGLEPAGE_FLOW";
  }
  m_pLog->PrintfAt(0x40, "CKQScan::setADFOptions:  %s", names.c_str());
  // FinalScanInitFeeder merely skips the feed without this interface; here its absence ends the
  // set-up.
  if (!m_pADF2) return hrOp = ZARN_E_PROGRAMMER;
  trace.SetResult(m_pADF2->SetADFOptions(m_hSession, dwOptions, &m_dwErrorCode));
  return hrOp = trace.Succeeded() ? trace.GetResult() : MappedError();
}
