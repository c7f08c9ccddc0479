// Reading a page through the read-ahead, cancelling it, and the end of a
// page or of a feeder run.
#include <algorithm>
#include <memory>
#include <new>

#include "NuvaroError.h"
#include "scan/KQScan.h"
#include "scan/ScannerLockGuard.h"

namespace {

// cancelScan waits up to 30 seconds for the scanner lock.
constexpr DWORD kLockTimeoutMs = 30000;
// The one nonzero read-ahead status that scan treats as a normal finish.
constexpr WORD kEndOfPage = 15;
// Lines per read when the rest of a page is dropped, and the most lines the
// scanner library holds of one side.
constexpr DWORD kDrainLines = 64;
constexpr DWORD kMaxSideLines = 16800;

}  // namespace

// Fills the buffer from the read-ahead thread in as many reads as it takes. *pdwCount works both
// ways: it must be nonzero on entry or nothing is read, and after a good run it holds the total.
HRESULT CKQScan::scan(WORD wMarker, BYTE* pBuffer, DWORD dwSize, DWORD* pdwCount, DWORD dwBytesPerLine) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::scan", &hrOp);
  if (!pBuffer || !pdwCount) return hrOp = E_POINTER;
  CLog& log = *m_pLog;
  log.Printf("Requested Size: %d, Bytes Per Line: %d", dwSize, dwBytesPerLine);
  DWORD dwTotal = 0, dwRemaining = dwSize, dwChunk = dwSize;
  WORD wStatus = 0;
  // *pdwCount is the count of the latest read here, so a read that brings nothing ends the loop
  // instead of repeating for ever.
  while (dwSize != 0 && *pdwCount != 0) {
    if (!m_ScanThreadNuvaro2.Scan(wMarker, pBuffer + dwTotal, dwChunk, pdwCount, &wStatus, dwBytesPerLine,
                                  m_bufferInfo.dwPixelHeight, m_pScanIntf, m_hSession)) {
      log.PrintfAt(0x40, "CKQScan::scan m_ScanThreadNuvaro2.Scan PROBLEM ZARN_E_UNKNOWN ");
      return hrOp = ZARN_E_UNKNOWN;
    }
    if (wStatus != 0 && wStatus != kEndOfPage) {
      log.PrintfAt(0x40, "CKQScan::scan m_ScanThreadNuvaro2.Scan PROBLEM status %d", wStatus);
      return hrOp = mapNuvaroError(wStatus);
    }
    if (wStatus == kEndOfPage) {
      log.PrintfAt(0x40, "CKQScan::scan m_ScanThreadNuvaro2.Scan TERR_SCANNER_END_OF_PAGE status %d", wStatus);
    }
    // The marker goes with the first read; later reads of the same call pass 0.
    wMarker = 0;
    dwTotal += *pdwCount;
    dwRemaining -= *pdwCount;
    // Keeps the next read inside the buffer. With 1000 asked for and 600 delivered, the next read
    // goes to offset 600 and asks for min(1000, 400) = 400.
    dwChunk = std::min(dwChunk, dwRemaining);
    if (wStatus == kEndOfPage || dwTotal >= dwSize) break;
  }
  *pdwCount = dwTotal;
  return hrOp;
}

HRESULT CKQScan::cancelScan() {
  CZarnHRESULT trace("CKQScan::cancelScan", nullptr);
  ScannerLockGuard guard(m_pScanIntf, m_hSession, T_LOCK_PROCESS, kLockTimeoutMs, &m_dwErrorCode);
  if (!guard.locked) return MappedError();
  HRESULT hr = CancelThroughScanner(m_pScanIntf, m_hSession, &m_dwErrorCode);
  // A scanner without a cancel of its own is cancelled through the read-ahead thread, and
  // E_NOINTERFACE is not passed to the trace.
  if (hr == E_NOINTERFACE) {
    m_ScanThreadNuvaro2.SignalCancel();
  } else {
    trace.SetResult(hr);
  }
  return trace.GetResult();
}

// Lets a clean-up run all its steps and still report the first failure. If one step fails with
// code 7 and a later one with 9, *pdwCode stays 7. The device call is made in the argument list,
// so m_dwErrorCode already belongs to hr on entry.
void CKQScan::KeepFirstError(CZarnHRESULT& trace, HRESULT hr, DWORD* pdwCode) {
  trace.SetResult(hr);
  // A failure without a code must not read as success.
  if (FAILED(hr) && *pdwCode == 0) *pdwCode = m_dwErrorCode ? m_dwErrorCode : TERR_UNKNOWN;
}

// Ends the job, ejects the page and gives the job's lock back, in that order. A failed step does
// not stop the next, and the flags are cleared regardless, so the lock is not given back twice.
void CKQScan::EndFeederJob(CZarnHRESULT& trace, DWORD* pdwCode) {
  if (m_pADF3) KeepFirstError(trace, m_pADF3->ADFEndJob(m_hSession, &m_dwErrorCode), pdwCode);
  if (m_pADF2) KeepFirstError(trace, m_pADF2->ADFEjectMedia(m_hSession, &m_dwErrorCode), pdwCode);
  KeepFirstError(trace, m_pScanIntf->UnlockScanner(m_hSession, &m_dwErrorCode), pdwCode);
  m_bJobLocked = 0;
  m_bPaperFed = 0;  // the page went out with the job
  m_dwFedLength = 0;
}

// Reads the rest of a page straight from the scanner and drops it. At 64 lines a read, the limit
// of 16800 lines allows at most 263 reads. Without a line size or memory it does nothing, and
// scanTerm goes on to StopScan.
void CKQScan::DrainPage() {
  const DWORD dwLine = m_bufferInfo.dwBytesPerLine;
  if (dwLine == 0) return;
  std::unique_ptr<BYTE[]> pScratch(new (std::nothrow) BYTE[static_cast<size_t>(dwLine) * kDrainLines]);
  if (!pScratch) return;
  // Never more than a side holds: a scanner that never ends the page is
  // stopped as before.
  for (DWORD dwLines = 0; dwLines < kMaxSideLines; dwLines += kDrainLines) {
    DWORD dwRead = 0, dwError = 0;
    const HRESULT hr = m_pScanIntf->ReadScanEx(m_hSession, pScratch.get(), dwLine * kDrainLines, &dwRead, &dwError);
    if (FAILED(hr) || dwRead == 0) break;  // the end of the page, or nothing more to have
  }
}

HRESULT CKQScan::scanTerm(BYTE bForced) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::scanTerm", &hrOp);
  // When the read-ahead's Stop answers true and the call is not forced, nothing is torn down:
  // locks and flags stay as they are for a later call.
  if (m_ScanThreadNuvaro2.Stop(FALSE) && !bForced) {
    m_pLog->PrintfAt(0x40, "CKQScan::scanTerm called entered - rapid shutdown");
    return hrOp;
  }
  DWORD code = 0;
  if (m_bScanStarted) {
    // Has to come before StopScan, while the scan can still deliver lines.
    if (!bForced && m_scanProps.useADF && m_ScanThreadNuvaro2.EndedByCount()) DrainPage();
    KeepFirstError(trace, m_pScanIntf->StopScan(m_hSession, &m_dwErrorCode), &code);
    ++m_dwScanCount;
    m_bScanStarted = 0;
  }
  if (m_bScanLocked) {
    KeepFirstError(trace, m_pScanIntf->UnlockScanner(m_hSession, &m_dwErrorCode), &code);
    m_bScanLocked = 0;
  }
  bool bJobEnded = false;
  // A page that is already fed keeps the job open, even on a forced call.
  if (m_scanProps.useADF && m_bJobLocked && !m_bPaperFed) {
    // Starting at 0 makes a failed adfReady that writes nothing count as an empty feeder, which
    // ends the job.
    BYTE bReady = 0;
    adfReady(&bReady);
    if (!bReady || bForced) {
      EndFeederJob(trace, &code);
      bJobEnded = true;
    }
  }
  // Comes after the feeder step because EndFeederJob clears m_bJobLocked: the reservation is held
  // between the pages of a job and released once the job is over.
  if (m_bReserved && !m_bJobLocked && m_ioType != 5) {
    if (m_pReserveIntf) {
      KeepFirstError(trace, m_pReserveIntf->JobReleaseHW(m_hSession, &m_dwErrorCode), &code);
      m_pLog->PrintfAt(0x40, "CKQScan::scanTerm called JobReleaseHW: return code (0 is fine) %d", m_dwErrorCode);
      KeepFirstError(trace, m_pScanIntf->UnlockScanner(m_hSession, &m_dwErrorCode), &code);
    }
    m_bReserved = 0;
  }
  // A failure takes precedence over S_FALSE, which tells the caller that the feeder job ended
  // here.
  if (code) return hrOp = mapNuvaroError(code);
  return hrOp = bJobEnded ? S_FALSE : S_OK;
}

HRESULT CKQScan::unlockScanner() {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::unlockScanner", &hrOp);
  if (m_bScanLocked) {
    // On failure m_bScanLocked stays set, so a later call tries this unlock again.
    if (FAILED(UnlockProcess(trace))) return hrOp = MappedError();
    m_bScanLocked = 0;
  }
  if (m_bJobLocked) {
    HRESULT hrEject = m_pADF2 ? m_pADF2->ADFEjectMedia(m_hSession, &m_dwErrorCode) : S_OK;
    trace.SetResult(hrEject);
    // Saved because the unlock below reports through m_dwErrorCode too, and an eject failure is
    // the one to return.
    const DWORD dwEjectError = m_dwErrorCode;
    HRESULT hrUnlock = UnlockProcess(trace);
    m_bJobLocked = 0;
    if (FAILED(hrEject)) return hrOp = mapNuvaroError(dwEjectError);
    if (FAILED(hrUnlock)) return hrOp = MappedError();
  }
  return hrOp;
}
