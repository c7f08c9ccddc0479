// The block image read path: block statuses, sorting of lines into the rings
// A, B and B2, the window cut, and the reads the host asks for.
#include <algorithm>
#include <cstring>

#include "ZEMScanCtrl.h"
#include "ZEM_Debug.h"
#include "win/memory.h"

namespace {

// Moves image lines from the scanner to the host through ring buffers. GetReadScanEx sends the
// read command once per scan, then hands block reads to ServeRing unless the scan is a drop scan.
// ServeRing calls GetBlkImgFromFW while the rings have room; that reads a block status, then the
// block's lines, and sorts them by side into the rings. ServeRing then copies bytes from the ring
// of the selected side to the host. The counters, line limits and page-end flags in
// m_sZSCReadParam tie these steps together across calls. ReadScan bypasses the rings and reads raw
// lines.
constexpr DWORD kFetchFreeLines = 32;
constexpr DWORD kMaxPasses = 2000;
// One line more than kFetchFreeLines, so a ring of the smallest size can still have more than 32
// lines free and pass the fetch test in ServeRing.
constexpr DWORD kMinRingLines = 33;
constexpr std::uint64_t kMaxRingLines = 16800;
// A page case 1 status with a total at or below this ends the fetch before any line data is read:
// 150 stops, 151 goes on.
constexpr DWORD kPageCase1MinTotal = 150;

// The page end of the side being delivered: 0x1006 when the feeder reported
// paper on a page of case 0, else 0x1005.
DWORD EndOfPageCode(const ZSC_READPARAM& rp) {
  return rp.bPaperInFeeder && rp.bPageCase0 ? ZSC_ERR_END_OF_PAGE_FEEDER : ZSC_ERR_END_OF_PAGE;
}

BOOL InRange(DWORD dwCount, DWORD dwStart, DWORD dwEnd) { return dwCount > dwStart && dwCount <= dwEnd; }

}  // namespace

// Copies only the fields the host sees and forces byPageCountCase to 0. dwSideB_TotalLines is left
// alone on purpose: in the read status it carries the bytes delivered, not the page total.
void CZEMScanCtrl::CopyStatus(const ZSC_ImgStatus* pBlockStatus, ZSC_ImgStatus* pReadStatus) {
  pReadStatus->dwLastErr = pBlockStatus->dwLastErr;
  pReadStatus->bySensorStatus = pBlockStatus->bySensorStatus;
  pReadStatus->byButtonStatus = pBlockStatus->byButtonStatus;
  pReadStatus->byPageCountCase = 0;
  pReadStatus->byPageCount = pBlockStatus->byPageCount;
}

void CZEMScanCtrl::ShowBlockImageStatus(const ZSC_ImgStatus* p) {
  ZEM_TRACE(ZEM_CTRL_INFO, "----------- Show ZSC Block Image Status -----------\n");
  ZEM_TRACE(ZEM_CTRL_INFO, "dwLastErr\t= 0x%.4X\n", p->dwLastErr);
  ZEM_TRACE(ZEM_CTRL_INFO, "bySensorStatus\t= 0x%.2X\n", p->bySensorStatus);
  ZEM_TRACE(ZEM_CTRL_INFO, "byButtonStatus\t= %d\n", p->byButtonStatus);
  ZEM_TRACE(ZEM_CTRL_INFO, "byPageCountCase\t= %d\n", p->byPageCountCase);
  ZEM_TRACE(ZEM_CTRL_INFO, "byPageCount\t= %d\n", p->byPageCount);
  ZEM_TRACE(ZEM_CTRL_INFO, "byBlockLineCase\t= %d\n", p->byBlockLineCase);
  ZEM_TRACE(ZEM_CTRL_INFO, "byBlockLines\t= %d\n", p->byBlockLines);
  ZEM_TRACE(ZEM_CTRL_INFO, "wSideA_SkipLines\t= %d\n", p->wSideA_SkipLines);
  ZEM_TRACE(ZEM_CTRL_INFO, "dwSideB_TotalLines\t= %d\n", static_cast<int>(p->dwSideB_TotalLines));
}

// The size depends on the ring and the page case. In the special 1200 dpi case ring A gets 96
// device lines for each output line in one request, so a 10-line request gives 960 lines. A result
// of 0 means the size cannot be had.
DWORD CZEMScanCtrl::RingBytes(const ZSC_INFO4READSCAN& sInfo, BYTE byPageCase, int nRing) const {
  // Sizes are computed in 64 bits; one that does not fit the ring's counters cannot be had.
  const std::uint64_t qwLine = sInfo.dwDevBytesPerLine;
  // Ten percent headroom, capped: 3000 lines give 3300, while 16000 would give 17600 and is cut to
  // 16800. The ull suffix keeps the multiplication from wrapping in 32 bits.
  const std::uint64_t qwU = std::min<std::uint64_t>(sInfo.dwLines * 11ull / 10, kMaxRingLines);
  std::uint64_t qwBytes;
  if (nRing == RING_B2)
    qwBytes = qwLine * 3000;
  else if (byPageCase == 0 && nRing == RING_A && sInfo.bSpecial1200Dpi)
    qwBytes = (sInfo.dwOutBytesPerLine ? sInfo.dwReadRequest / sInfo.dwOutBytesPerLine : 0) * qwLine * 96;
  else if (byPageCase == 0)
    qwBytes = qwU * qwLine;
  else if (nRing == RING_A)
    qwBytes = std::uint64_t{sInfo.dwLines} * qwLine;
  else
    qwBytes = std::uint64_t{sInfo.dwLines} * qwLine * 3 / 2;
  // The floor also rescues the special case where dwOutBytesPerLine is 0 and the product above
  // comes out as 0.
  qwBytes = std::max<std::uint64_t>(qwBytes, kMinRingLines * qwLine);
  return qwBytes > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(qwBytes);
}

BOOL CZEMScanCtrl::AllocRings(const ZSC_INFO4READSCAN& sInfo, BYTE byPageCase, ZSC_ImgStatus* pBlockStatus) {
  for (int nRing : {RING_A, RING_B, RING_B2}) {
    CZEM_RingBuf& ring = m_objRingBuf[nRing];
    // Runs for every block with lines, so a ring already in use must be skipped or its undelivered
    // lines would be lost.
    if (!ring.IsEmpty()) continue;
    const DWORD dwBytes = RingBytes(sInfo, byPageCase, nRing);
    if (dwBytes == 0 || !ring.Alloc(dwBytes)) {
      pBlockStatus->dwLastErr =
          dwBytes == 0 || ring.GetLastErr() == ZEM_RING_NO_MEMORY ? ZSC_ERR_OUT_OF_MEMORY : ZSC_ERR_RING;
      if (dwBytes == 0) ring.Free();
      return FALSE;
    }
  }
  return TRUE;
}

// Fetches one block and sorts it into the rings. TRUE means the block was handled, even if it was
// empty; on FALSE the caller looks at dwLastErr in pBlk. The order is fixed: the status tells how
// many lines follow and sets the limits that decide which of them are kept.
BOOL CZEMScanCtrl::GetBlkImgFromFW(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, ZSC_ImgStatus* pBlk) {
  ZSC_READPARAM& rp = m_sZSCReadParam;
  const BOOL bRead = m_objZCL.GetVendorData(hDevice, pBlk, sizeof *pBlk);
  // After a failed read the field may hold anything, so it is cleared to make the mapping below
  // use the transport's own error.
  if (!bRead) pBlk->dwLastErr = 0;
  ShowBlockImageStatus(pBlk);
  // Saved before the mapping below replaces dwLastErr, so the member keeps the device's code.
  m_sBlockStatus = *pBlk;
  if (!bRead || pBlk->dwLastErr) {
    pBlk->dwLastErr = MapErrorCode(pBlk->dwLastErr ? pBlk->dwLastErr : m_objZCL.GetLastErr());
    return FALSE;
  }
  // An empty block is no error. ServeRing simply takes another pass, and no line data is
  // requested.
  if (pBlk->byBlockLines == 0) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Block Lines = 0");
    return TRUE;
  }
  const BYTE byCase = pBlk->byPageCountCase;
  const DWORD dwTotal = pBlk->dwSideB_TotalLines, dwSkip = pBlk->wSideA_SkipLines;
  // Added as signed numbers, since the Y offsets may be negative: TOP_Y 5, BTM_Y -3 and skip 100
  // give 102. Without a skip, side A starts at 0.
  const DWORD dwStartA = dwSkip ? static_cast<DWORD>(rp.TOP_Y + rp.BTM_Y + static_cast<int>(dwSkip)) : 0;
  // Page cases above 1 always end in a parameter error, but case 2 still records the page numbers
  // of both sides first.
  if (byCase >= 2) {
    if (byCase == 2) {
      rp.byPageCount[0] = static_cast<BYTE>(pBlk->byPageCount + 1);
      rp.byPageCount[1] = pBlk->byPageCount;
    }
    pBlk->dwLastErr = ZSC_ERR_PARAMETER;
    return FALSE;
  }
  if (byCase == 0) {
    rp.byPageCount[0] = rp.byPageCount[1] = pBlk->byPageCount;
    rp.bPageCase0 = 1;
    // Set here but never cleared here; it lasts until ResetReadParam, and EndOfPageCode reads it
    // when the page is finished.
    if (sInfo.MultiPage && (pBlk->bySensorStatus & 0x80)) rp.bPaperInFeeder = 1;
    rp.dwStartLines[RING_B] = rp.TOP_Y > 0 ? static_cast<DWORD>(rp.TOP_Y) : 0;
    rp.dwStartLines[RING_A] = dwStartA;
    // A total of 0 keeps the earlier limits. After ResetReadParam those of A and B are 0xFFFFFFFF,
    // so lines are accepted without an upper end until a total arrives.
    if (dwTotal) {
      rp.dwEndLines[RING_B] = dwTotal;
      // Shifts the end so both sides keep equally many lines: with total 1000, B start 20 and A
      // start 120, A ends at 1100 and each side keeps 980.
      rp.dwEndLines[RING_A] = dwTotal + rp.dwStartLines[RING_A] - rp.dwStartLines[RING_B];
    }
  } else {
    rp.byPageCount[0] = pBlk->byPageCount;
    // In page case 1 the B lines belong to the page after the A lines, so they get the next page
    // number and go to their own ring, B2. The cast wraps 255 to 0.
    rp.byPageCount[1] = static_cast<BYTE>(pBlk->byPageCount + 1);
    rp.bPageCase0 = 0;
    rp.dwStartLines[RING_B2] = static_cast<DWORD>(static_cast<int>(rp.TOP_Y));
    rp.dwStartLines[RING_A] = dwStartA;
    if (dwTotal) {
      rp.dwEndLines[RING_B2] = dwTotal;
      rp.dwEndLines[RING_A] = dwTotal + rp.dwStartLines[RING_A] - rp.dwStartLines[RING_B2];
      if (dwTotal <= kPageCase1MinTotal) return FALSE;
    }
  }

  const DWORD dwLine = sInfo.dwDevBytesPerLine, dwWin = sInfo.dwOutBytesPerLine;
  const std::uint64_t qwBlock = std::uint64_t{pBlk->byBlockLines} * dwLine;
  // The block buffer is kept from block to block (a fresh one per block
  // costs its pages' first touch every time) and grows when a block needs more.
  if (m_qwBlockBufBytes < qwBlock + 1024) {
    HeapFree(GetProcessHeap(), 0, m_pBlockBuf);
    m_pBlockBuf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, qwBlock + 1024));
    // A failed allocation records size 0, so the next block tries again instead of relying on the
    // old size.
    m_qwBlockBufBytes = m_pBlockBuf ? qwBlock + 1024 : 0;
  }
  BYTE* pBlock = m_pBlockBuf;
  if (!pBlock) {
    pBlk->dwLastErr = ZSC_ERR_OUT_OF_MEMORY;
    return FALSE;
  }
  if (!m_objZCL.GetVendorData(hDevice, pBlock, static_cast<DWORD>(qwBlock))) {
    m_bBlockDataFailed = TRUE;
    if (byCase == 0) pBlk->dwLastErr = MapErrorCode(m_objZCL.GetLastErr());
    return FALSE;
  }
  if (!AllocRings(sInfo, byCase, pBlk)) return FALSE;
  // Each side's window must lie inside the device line before anything is copied.
  const std::uint64_t qwStartA = std::uint64_t{dwLine} - sInfo.dwOutStartBytes[BTM] - dwWin;
  const BOOL bFitsA = std::uint64_t{sInfo.dwOutStartBytes[BTM]} + dwWin <= dwLine;
  const BOOL bFitsB = std::uint64_t{sInfo.dwOutStartBytes[TOP]} + dwWin <= dwLine;
  const DWORD dwBitsPerPixel = DWORD{sInfo.byBitsPerChannel} * sInfo.byChannels;
  // Indexed by byBlockLineCase; the order must match the side test in the loop.
  static const char* const kCaseNames[4] = {"K_ALL_A", "K_ABABAB", "K_BABABA", "K_ALL_B"};
  const BYTE byLineCase = pBlk->byBlockLineCase;
  BOOL bResult = TRUE;
  // Lines of an unknown layout are neither counted nor stored, yet the page-end tests below still
  // run.
  if (byLineCase > 3) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> byBlockLineCase => default : \n");
  } else {
    for (DWORD i = 0; i < pBlk->byBlockLines && bResult; ++i) {
      BYTE* pLineStart = pBlock + std::uint64_t{i} * dwLine;
      // Case 0 is all A, case 1 starts with A, case 2 starts with B. Case 3 matches none of these,
      // so every line goes to B.
      const BOOL bSideA = byLineCase == 0 || (byLineCase == 1 && i % 2 == 0) || (byLineCase == 2 && i % 2 == 1);
      if (bSideA) {
        // Counts each line received, including those outside the limits, because the page-end
        // tests compare this with the device's totals.
        const DWORD dwCount = ++rp.dwReadLinesFromFW[RING_A];
        if (InRange(dwCount, rp.dwStartLines[RING_A], rp.dwEndLines[RING_A])) {
          if (!bFitsA) {
            pBlk->dwLastErr = ZSC_ERR_PARAMETER;
            bResult = FALSE;
            break;
          }
          BYTE* pWin = pLineStart + qwStartA;
          // Mirrored in place in the block buffer, before the copy into the ring. Only the window
          // is stored, so rings hold output lines, not device lines.
          CZEM_ImgPrcs::MirrorLine(pWin, dwWin, dwBitsPerPixel);
          if (!m_objRingBuf[RING_A].Write(pWin, dwWin)) {
            pBlk->dwLastErr = ZSC_ERR_RING;
            bResult = FALSE;
            break;
          }
          ++rp.dwSavedLinesToZSC[RING_A];
        }
        ZEM_TRACE(ZEM_CTRL_INFO, "==> %s ==> A<End> \n", kCaseNames[byLineCase]);
        continue;
      }
      const int nRing = byCase == 0 ? RING_B : RING_B2;
      const DWORD dwCount = ++rp.dwReadLinesFromFW[nRing];
      if (InRange(dwCount, rp.dwStartLines[nRing], rp.dwEndLines[nRing])) {
        if (!bFitsB) {
          pBlk->dwLastErr = ZSC_ERR_PARAMETER;
          bResult = FALSE;
          break;
        }
        if (!m_objRingBuf[nRing].Write(pLineStart + sInfo.dwOutStartBytes[TOP], dwWin)) {
          pBlk->dwLastErr = ZSC_ERR_RING;
          bResult = FALSE;
          break;
        }
        ++rp.dwSavedLinesToZSC[nRing];
      }
      if (byLineCase == 3)
        ZEMDebug().PrintBlock(-1, "==> K_ALL_B ==> B<End> \n");
      else
        ZEM_TRACE(ZEM_CTRL_INFO, "==> %s ==> B<End> \n", kCaseNames[byLineCase]);
    }
  }
  if (!bResult) return FALSE;

  // Tested after the whole block is sorted. With skip 100 and total 1000, side A ends once 1100
  // lines have arrived.
  if (dwSkip + dwTotal == rp.dwReadLinesFromFW[RING_A]) {
    if (byCase == 0)
      ZEM_TRACE(ZEM_CTRL_INFO,
                "---------------[A] GET END OF PAGE for bEndOfPage[A] return TRUE ------------\n");
    ++m_dwEndedPagesA;
    rp.bEndOfPage[RING_A] = 1;
  }
  // In page case 1 the new B lines went to B2, so the RING_B count compared here comes from
  // earlier blocks.
  if (byCase == 0 ? rp.dwReadLinesFromFW[RING_B] >= dwTotal : rp.dwReadLinesFromFW[RING_B] == dwTotal) {
    if (byCase == 0)
      ZEM_TRACE(ZEM_CTRL_INFO,
                "---------------[B] GET END OF PAGE for bEndOfPage[B] return TRUE ------------\n");
    rp.bEndOfPage[RING_B] = 1;
  }
  return TRUE;
}

// Fills one host request from the selected side's ring, fetching blocks as needed. FALSE does not
// always mean failure: the last bytes of a page arrive together with an end-of-page code, so
// callers must check dwSideB_TotalLines before dropping the buffer. b16Bit changes the fetch rule
// for special 1200 dpi and the answer when an ended ring is empty.
BOOL CZEMScanCtrl::ServeRing(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                             ZSC_ImgStatus* pReadStatus, BOOL b16Bit) {
  ZSC_READPARAM& rp = m_sZSCReadParam;
  const DWORD R = sInfo.dwReadRequest, dwLine = sInfo.dwDevBytesPerLine;
  const DWORD dwFetchFree = kFetchFreeLines * dwLine;
  ZEM_TRACE(ZEM_CTRL_INFO, "\t==>\t dwOutRequestBytes(%d) ,dwInLineBytes(%d) , dwOutLineBytes(%d) \n",
            static_cast<int>(R), static_cast<int>(dwLine), static_cast<int>(sInfo.dwOutBytesPerLine));
  pReadStatus->dwSideB_TotalLines = 0;
  CZEM_RingBuf& ringA = m_objRingBuf[RING_A];
  CZEM_RingBuf& ringB = m_objRingBuf[RING_B];
  BOOL bLastFetch = FALSE;
  for (DWORD dwPass = 0;; ++dwPass) {
    ZEM_TRACE(ZEM_CTRL_INFO,
              "\t==>\t bEndOfPage[A](%d) ,bEndOfPage[B](%d) , [A].RemainBytes(%d) , [B].RemainBytes(%d)\n",
              rp.bEndOfPage[RING_A], rp.bEndOfPage[RING_B], static_cast<int>(ringA.RemainBytes()),
              static_cast<int>(ringB.RemainBytes()));
    BOOL bFetch;
    if (sInfo.Duplex) {
      // Once both sides have ended nothing more is fetched, and later requests only drain the
      // rings.
      if (rp.bEndOfPage[RING_A] && rp.bEndOfPage[RING_B])
        bFetch = FALSE;
      else if (ringA.IsEmpty() && ringB.IsEmpty())
        bFetch = TRUE;
      else if (!b16Bit && sInfo.bSpecial1200Dpi)
        bFetch = ringA.RemainBytes() > dwFetchFree;
      else
        bFetch = ringA.RemainBytes() > dwFetchFree || ringB.RemainBytes() > dwFetchFree;
    } else {
      bFetch = !rp.bEndOfPage[RING_A] && (ringA.IsEmpty() || ringA.RemainBytes() > dwFetchFree);
    }
    if (bFetch) {
      ZSC_ImgStatus sBlk{};
      bLastFetch = GetBlkImgFromFW(hDevice, sInfo, &sBlk);
      // Copied before the result is tested, so the error code of a failed fetch reaches the host.
      CopyStatus(&sBlk, pReadStatus);
      if (!bLastFetch) return FALSE;
    }
    const int nSide = rp.bSideSelector ? RING_B : RING_A;
    if (nSide == RING_A)
      ZEM_TRACE(ZEM_CTRL_INFO, "\t==>\t Read Front Side (Side A) \n");
    else
      ZEM_TRACE(ZEM_CTRL_INFO, "\t==>\t ~if(!m_sZSCReadParam.bReadBackImg)//Read Back Side (Side B) \n");
    CZEM_RingBuf& ring = m_objRingBuf[nSide];
    const DWORD S = ring.StoredBytes();
    const BOOL bEnded = rp.bEndOfPage[nSide];
    DWORD dwTake = 0;
    BOOL bPageEnds = FALSE;
    if (S > R) {
      dwTake = R;
    } else if (S == R) {
      dwTake = R;
      // An exact fit ends the page now only if the host asked for at least the kept lines. With
      // limits 20 and 1000, dwLines 980 ends here; with 900 the call returns TRUE and a later
      // request finds the ring empty.
      bPageEnds = bEnded && sInfo.dwLines >= rp.dwEndLines[nSide] - rp.dwStartLines[nSide];
    } else if (bEnded) {
      dwTake = S;
      bPageEnds = TRUE;
      // An ended, empty ring gives ZSC_ERR_NOTHING_LEFT for 8-bit reads. A 16-bit read goes on and
      // reports the page end with 0 bytes.
      if (S == 0 && !b16Bit) {
        pReadStatus->dwLastErr = ZSC_ERR_NOTHING_LEFT;
        return FALSE;
      }
    } else {
      ZEM_TRACE(ZEM_CTRL_INFO, nSide == RING_A ? "\t==>\t Read Front Side and going to While Loop\n"
                                               : "\t==>\t Read Back Side and going to While Loop\n");
      // Bounds the wait for a device that keeps sending too little data; the call then returns the
      // last fetch result with no bytes delivered.
      if (dwPass + 1 > kMaxPasses) {
        ZEM_TRACE(ZEM_CTRL_ERR, "\t==>\t if( byWhileCount > 1000) \n");
        return bLastFetch;
      }
      continue;
    }
    // Bytes that were never copied are never counted as delivered.
    if (dwTake && !ring.Read(pHostBuf, dwTake)) {
      pReadStatus->dwLastErr = ZSC_ERR_RING;
      return FALSE;
    }
    pReadStatus->dwSideB_TotalLines = dwTake;
    if (sInfo.dwOutBytesPerLine) rp.dwDeliveredLines[nSide] += dwTake / sInfo.dwOutBytesPerLine;
    ZEM_TRACE(ZEM_CTRL_INFO, nSide == RING_A ? "\t==>\t AP Read RingBuf[A]%u Line" : "\t==>\t AP Read RingBuf[B] %u Line",
              rp.dwDeliveredLines[nSide]);
    if (bPageEnds) {
      pReadStatus->dwLastErr = EndOfPageCode(rp);
      return FALSE;
    }
    return TRUE;
  }
}

BOOL CZEMScanCtrl::ReadScanEx_B8S_DM_RB(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                                        ZSC_ImgStatus* pReadStatus) {
  return ServeRing(hDevice, sInfo, pHostBuf, pReadStatus, FALSE);
}

BOOL CZEMScanCtrl::ReadScanEx_B16S_DM_RB(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                                         ZSC_ImgStatus* pReadStatus) {
  return ServeRing(hDevice, sInfo, pHostBuf, pReadStatus, TRUE);
}

// sInfo is a copy, so the request size is also stored in the member record for later use.
BOOL CZEMScanCtrl::GetReadScanEx(HANDLE hDevice, const ZCLVndCmd* pCmd, ZSC_INFO4READSCAN sInfo, BYTE* pHostBuf,
                                 ZSC_ImgStatus* pReadStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: GetReadScanEx ==> #### Start #### \n");
  sInfo.dwReadRequest = m_sZSCInfo4ReadScan.dwReadRequest = pCmd->dwDataLength;
  if (pCmd->byDTC == ZSCC_LINE_IMAGE) {
    ZEM_TRACE(ZEM_CTRL_INFO, "\t==>\t pCmd->byDTC == ZSCC_LINE_IMAG \n");
    return FALSE;
  }
  if (pCmd->byDTC != ZSCC_BLOCK_IMAGE) return FALSE;
  // Byte count of the whole scan, doubled for duplex: 3000 lines of 2550 bytes give 15,300,000. It
  // is computed in 64 bits and clamped when sent.
  const std::uint64_t qwLength =
      std::uint64_t{sInfo.dwLines} * sInfo.dwOutBytesPerLine * (sInfo.Duplex ? 2 : 1);
  const WORD wDTQ = pCmd->wDTQ;
  if (wDTQ != zsc::kDtqImage8 && wDTQ != zsc::kDtqImage16) return FALSE;
  // InitializeDriver sets this flag. It is cleared after the first send whatever the result, so
  // later requests of the scan go straight to the rings.
  if (m_bNeedSendReadScanCmd) {
    ZEM_TRACE(ZEM_CTRL_INFO, "\t==>\t Protect ReadScanCmd\n");
    ZSC_Status sStatus{};
    if (!IqyDeviceStatus(hDevice, &sStatus)) {
      pReadStatus->dwLastErr = ZSC_ERR_STATUS;
      return FALSE;
    }
    if (sStatus.bySensorStatus == 0) {
      pReadStatus->dwLastErr = ZSC_ERR_NO_PAPER;
      return FALSE;
    }
    const BYTE byDTC = wDTQ == zsc::kDtqImage8 ? zsc::kDtcBlockImage8 : zsc::kDtcBlockImage16;
    // Its own failure shows in the block status that follows.
    m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_READ, byDTC, wDTQ, static_cast<DWORD>(std::min<std::uint64_t>(qwLength, 0xFFFFFFFFu)),
                           &sStatus);
    m_bNeedSendReadScanCmd = 0;
  }
  if (sInfo.bDropScan) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Drop Scan Mode\n");
    return ReadDropScan(hDevice, sInfo, pHostBuf, pReadStatus);
  }
  if (wDTQ == zsc::kDtqImage16) return ReadScanEx_B16S_DM_RB(hDevice, sInfo, pHostBuf, pReadStatus);
  return ReadScanEx_B8S_DM_RB(hDevice, sInfo, pHostBuf, pReadStatus);
}

BOOL CZEMScanCtrl::ReadScan(HANDLE hDevice, const ZCLVndCmd* pCmd, ZSC_INFO4READSCAN sInfo, BYTE* pHostBuf,
                            ZSC_ImgStatus* pReadStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: ReadScan ==> #### Start #### \n");
  sInfo.dwReadRequest = m_sZSCInfo4ReadScan.dwReadRequest = pCmd->dwDataLength;
  if (pCmd->wDTQ != 3) return FALSE;
  return ReadScan_L8_RAW(hDevice, sInfo, pHostBuf, pReadStatus);
}

// Reads all dwLines device lines into a scratch buffer but hands over just the start of the first
// two. With 5100-byte device lines and a 5000-byte window, the host gets 10000 bytes, the second
// half taken from offset 5100.
BOOL CZEMScanCtrl::ReadScan_L8_RAW(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                                   ZSC_ImgStatus* pReadStatus) {
  const std::uint64_t qwBytes = std::uint64_t{sInfo.dwLines} * sInfo.dwDevBytesPerLine;
  const DWORD dwWin = sInfo.dwOutBytesPerLine;
  // Two window lines go to the caller: the request must hold them, and they must lie in the device lines read.
  if (qwBytes > 0xFFFFFFFFull || dwWin > sInfo.dwDevBytesPerLine || sInfo.dwLines < 2 ||
      sInfo.dwReadRequest < 2ull * dwWin) {
    pReadStatus->dwLastErr = ZSC_ERR_PARAMETER;
    return FALSE;
  }
  ZSC_Status sStatus{};
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_READ, zsc::kDtcLineImage, 3, static_cast<DWORD>(qwBytes), &sStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "\t==>\t Send SendVendorCmd command Failed!! \n");
    return FALSE;
  }
  BYTE* pInLineBuf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, qwBytes));
  if (!pInLineBuf) {
    ZEM_TRACE(ZEM_CTRL_ERR, "Create pInLineBuf was failed");
    pReadStatus->dwLastErr = ZSC_ERR_OUT_OF_MEMORY;
    return FALSE;
  }
  const BOOL bRead = m_objZCL.GetVendorData(hDevice, pInLineBuf, static_cast<DWORD>(qwBytes));
  if (bRead) {
    std::memcpy(pHostBuf, pInLineBuf, dwWin);
    std::memcpy(pHostBuf + dwWin, pInLineBuf + sInfo.dwDevBytesPerLine, dwWin);
  }
  HeapFree(GetProcessHeap(), 0, pInLineBuf);
  ZEM_TRACE(ZEM_CTRL_INFO, "\t==>\t ZSC_ImgStatus : dwLastErr(%d), bySensorStatus(%d), byButtonStatus(%d), ",
            static_cast<int>(pReadStatus->dwLastErr), pReadStatus->bySensorStatus, pReadStatus->byButtonStatus);
  ZEM_TRACE(ZEM_CTRL_INFO, " byFWInfo(%d), byPageCount(%d) , dwScanningLines(%d) \n", pReadStatus->byPageCountCase,
            pReadStatus->byPageCount, static_cast<int>(pReadStatus->dwSideB_TotalLines));
  return bRead;
}
