// Scan start, stop and abort with their device waits, and paper motion.
#include <cstring>

#include "ZEMScanCtrl.h"
#include "ZEM_Debug.h"
#include "lumora/clock.h"
#include "win/memory.h"

namespace {
// These three values are in milliseconds: the start poll may run 200 seconds, the drain of an
// abort 60 seconds, and an abort then pauses 2 seconds.
constexpr DWORD kStartPollMs = 200000;
constexpr DWORD kDrainMs = 60000;
constexpr DWORD kAbortPauseMs = 2000;
// CmdEjectMedia tests bySensorStatus against this mask, so any of bits 2, 3, 5 and 6 is enough to
// send the eject. A status of 0x04 matches, 0x13 does not.
constexpr BYTE kJamBits = 0x6C;

// Compares free room with capacity instead of using IsEmpty, which tells whether the ring has a
// buffer. An allocated ring with nothing stored therefore does not hold data.
BOOL HoldsData(const CZEM_RingBuf& ring) { return ring.RemainBytes() < ring.TotalBytes(); }
}  // namespace

// IsEmpty is about the buffer, not the stored bytes: CmdStopScan allocates a ring when it returns
// true. The test skips rings that have nothing to free.
void CZEMScanCtrl::ReleaseRings() {
  for (int i : {RING_A, RING_B, RING_B2})
    if (!m_objRingBuf[i].IsEmpty()) m_objRingBuf[i].Free();
}

// Drops the stored lines through Reset instead of Free, for the page changes in CmdStopScan, where
// the rings are used again for the next sheet.
void CZEMScanCtrl::ClearRings() {
  for (int i : {RING_A, RING_B, RING_B2})
    if (!m_objRingBuf[i].IsEmpty()) m_objRingBuf[i].Reset();
}

// Works in two steps. A pending start request sends the command and polls the device; then the
// branch for the page mode updates the side, face and stop flags, even when no command was sent.
// With no command sent, the result stays FALSE if no mode branch applies, for example a line read
// in duplex.
BOOL CZEMScanCtrl::CmdStartScan(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CmdStartScan ==> #### Start #### \n");
  ZSC_INFO4READSCAN& sInfo = m_sZSCInfo4ReadScan;
  ZSC_READPARAM& rp = m_sZSCReadParam;
  const BOOL M = sInfo.MultiPage, D = sInfo.Duplex, L = sInfo.bLineRead;
  if (!D) rp.bSideSelector = 0;
  BOOL bResult = FALSE;
  pZSCStatus->hDevice = hDevice;
  if (m_bNeedSendStartScanCmd) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> m_bNeedSendStartScanCmd = TRUE\n");
    ZEM_TRACE(ZEM_CTRL_INFO, "==>Send VendorCmd to FW\n");
    if (m_bCmdForNuvaro && m_bCmdForFW) m_bCmdForFW = 0;
    m_bNeedSendReadScanCmd = 1;
    // Preset to 1 because the duplex branches below invert it: the call that sends the command
    // ends on side 0, and the next start, which sends nothing, moves to side 1.
    rp.bSideSelector = 1;
    // Dropped before the send, so one request gives one command. CmdStopScan and CmdEjectMedia
    // raise it again when m_bCmdForNuvaro is set.
    m_bNeedSendStartScanCmd = 0;
    // Buffers of an earlier scan must go before the new one starts, since the new scan may have
    // another line size or page length.
    for (int i : {RING_A, RING_B})
      if (!m_objRingBuf[i].IsEmpty()) m_objRingBuf[i].Free();
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Send (Start Scan) Start Time:%u ", GetSysTime());
    const BOOL bSent = m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, zsc::kDtcStartScan, 0, 0, pZSCStatus);
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Send (Start Scan) End Time:%u ", GetSysTime());
    if (!bSent) {
      ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
      return FailTransfer(pZSCStatus);
    }
    // The poll yields 1 ms between inquiries, so its deadline also passes on the layer's test clock.
    const DWORD dwTimeOut = GetSysTime() + kStartPollMs;
    // The elapsed time is an unsigned difference, so it stays right when the tick count wraps:
    // from 0xFFFFFF00 to 0x00000100 gives 512 ms. A comparison with dwTimeOut would fail there,
    // which is why that value is just traced.
    const DWORD dwBegin = GetSysTime();
    for (;;) {
      ZEM_TRACE(ZEM_CTRL_INFO, "==>Check Start Scan Status");
      // Running out of time ends the poll without an error; the result below is still TRUE. A
      // failed inquiry, in contrast, leaves the method at once.
      if (GetSysTime() - dwBegin >= kStartPollMs) {
        ZEM_TRACE(ZEM_CTRL_ERR, "Z_GetSysTime (%u)< dwTimeOut(%u)", GetSysTime(), dwTimeOut);
        break;
      }
      ZEM_TRACE(ZEM_CTRL_INFO, "==> Send (Start Scan->Get Status) Start Time:%u ", GetSysTime());
      if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus, 0, 0, pZSCStatus)) {
        ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ Get Device Status return FALSE");
        return FailTransfer(pZSCStatus);
      }
      // A value of 0 in this field ends the wait; any other value means another inquiry after 1
      // ms.
      if (pZSCStatus->byPageCountCase == 0) {
        ZEM_TRACE(ZEM_CTRL_INFO, "==> Send (Start Scan->Get Status) End Time:%u ", GetSysTime());
        break;
      }
      Sleep(1);
    }
    bResult = TRUE;
  }

  if (M && D && !L) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>StartScan is DuplexMultiPage\n");
    // One start call is made per page side, so face and side flip together here. With ADF code 31,
    // UpFace is 0 after the parameters are sent and 1 after the first start.
    sInfo.UpFace = !sInfo.UpFace;
    m_bNeedSendStopScanCmd = 0;
    rp.bSideSelector = !rp.bSideSelector;
    bResult = TRUE;
  } else {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>The StartScan isn't DuplexMultiPage\n");
  }
  if (!M && !D && !L) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>StartScan is SimplexSinglePage\n");
    rp.bSideSelector = 0;
    // A single simplex page is the whole scan, so the next CmdStopScan has to send the stop. The
    // multipage branches clear this flag instead, because more sheets may follow.
    m_bNeedSendStopScanCmd = 1;
    if (m_bCmdForNuvaro) m_bCmdForFW = 1;
    bResult = TRUE;
    ZEM_TRACE(ZEM_CTRL_INFO, "==>The StartScan isn't SimpleMultiPageScan\n");
  } else {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>The StartScan isn't SimpleSingleScan\n");
    if (M && !D) {
      ZEM_TRACE(ZEM_CTRL_INFO, "==>StartScan is SimplexMultiPage\n");
      m_bNeedSendStopScanCmd = 0;
      rp.bSideSelector = 0;
      bResult = TRUE;
    } else {
      ZEM_TRACE(ZEM_CTRL_INFO, "==>The StartScan isn't SimpleMultiPageScan\n");
    }
  }
  if (!M && D && !L) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>StartScan is DuplexSinglePage\n");
    // Both flags flip on each pass through this branch, so two starts in a row bring them back to
    // their former values. An extra start call would put the side out of step.
    m_bNeedSendStopScanCmd = !m_bNeedSendStopScanCmd;
    rp.bSideSelector = !rp.bSideSelector;
    bResult = TRUE;
  } else {
    ZEM_TRACE(ZEM_CTRL_ERR, "==>StartScan isn't DuplexSinglePage\n");
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End(StartScan) ==== return %d\n", bResult);
  return bResult;
}

// Sends the stop, frees the rings and waits for the device to become idle. The rings go even when
// the send fails, so callers must not expect stored lines afterwards.
BOOL CZEMScanCtrl::SendStopCommand(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "==> Send StopScanCmd to FW \n");
  const BOOL bSent = m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, zsc::kDtcStopScan, 0, 0, pZSCStatus);
  ReleaseRings();
  if (!bSent) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd(%d) return FALSE\n", zsc::kDtcStopScan);
    return CheckError(pZSCStatus->dwLastErr ? pZSCStatus->dwLastErr : m_objZCL.GetLastErr(), pZSCStatus);
  }
  // The null argument means that the caller is not told when the rounds run out; that case counts
  // as a finished stop.
  if (!WaitWhileBusy(hDevice, pZSCStatus, "==> Check StopScan Status\n",
                     "==>Check StopScan Status is not ok,The pZSCStatus->Status = (%d)\n",
                     "==>Check StopScan Status OK!!\n", nullptr)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd(%d) return FALSE\n", zsc::kDtcDeviceStatus);
    return CheckError(pZSCStatus->dwLastErr ? pZSCStatus->dwLastErr : m_objZCL.GetLastErr(), pZSCStatus);
  }
  return TRUE;
}

// The first part sends a pending stop and clears the page state. If the read command had already
// been sent, the method ends there; otherwise the part for the page mode prepares the rings and
// counters for the next sheet. In multipage modes without a pending stop, the device is stopped
// only if the page has ended and bPaperInFeeder is set.
BOOL CZEMScanCtrl::CmdStopScan(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CmdStopScan ==> #### Start #### \n");
  ZSC_INFO4READSCAN& sInfo = m_sZSCInfo4ReadScan;
  ZSC_READPARAM& rp = m_sZSCReadParam;
  const BOOL M = sInfo.MultiPage, D = sInfo.Duplex;
  pZSCStatus->hDevice = hDevice;
  BOOL S = FALSE;
  if (m_bNeedSendStopScanCmd || m_bNeedSendReadScanCmd) {
    if (m_bCmdForNuvaro) {
      m_bCmdForFW = 1;
      m_bNeedSendStartScanCmd = 1;
    }
    // Cleared before the command goes out, so the page state is fresh even when the stop fails.
    rp.bEndOfPage[RING_A] = rp.bEndOfPage[RING_B] = 0;
    rp.dwReadLinesFromFW[RING_A] = rp.dwReadLinesFromFW[RING_B] = 0;
    rp.dwSavedLinesToZSC[RING_A] = rp.dwSavedLinesToZSC[RING_B] = 0;
    if (!SendStopCommand(hDevice, pZSCStatus)) return FALSE;
    S = TRUE;
    // Zero means that a read command is outstanding. The stop has ended it, so the flag is raised
    // again to make the next read send a new one.
    if (!m_bNeedSendReadScanCmd) {
      m_bNeedSendReadScanCmd = 1;
      ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
      return TRUE;
    }
  }
  if (!M && D) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>The StopScan is DuplexSinglePage,Just return TRUE\n");
    S = TRUE;
  } else if (M && D) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>StopScan Is DuplexMultiPage\n");
    S = TRUE;
    CZEM_RingBuf& ringA = m_objRingBuf[RING_A];
    CZEM_RingBuf& ringB = m_objRingBuf[RING_B];
    CZEM_RingBuf& ringB2 = m_objRingBuf[RING_B2];
    // Ring B is used up while B2 already holds lines of the next sheet, so these become ring B's
    // content. If ring B still holds data, neither this block nor the cleanup below runs, and the
    // back side of the current sheet stays readable.
    if (!HoldsData(ringB) && HoldsData(ringB2)) {
      ZEM_TRACE(ZEM_CTRL_INFO, "==> StopScan (DM) into 1A2B\n");
      if (!ringB.IsEmpty()) ringB.Reset();
      if (!ringA.IsEmpty()) ringA.Reset();
      // The bytes pass through a temporary block of exactly the stored size, which is freed before
      // the result is checked so that a failed move does not leak it.
      const DWORD dwBytes = ringB2.StoredBytes();
      BYTE* pMove = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, dwBytes));
      // Without memory the next sheet's back side would be lost: the stop fails with it.
      if (!pMove) return CheckError(ZSC_ERR_OUT_OF_MEMORY, pZSCStatus);
      BOOL bMoved = ringB2.Read(pMove, dwBytes);
      // The size comes from the scan description and not from dwBytes, because the rest of the
      // page still has to fit behind the moved lines.
      if (bMoved && ringB.IsEmpty()) bMoved = ringB.Alloc(RingBytes(sInfo, 0, RING_B));
      if (bMoved) bMoved = ringB.Write(pMove, dwBytes);
      HeapFree(GetProcessHeap(), 0, pMove);
      if (!bMoved) return CheckError(ZSC_ERR_RING, pZSCStatus);
      ringB2.Reset();
      // The line counts must move with the bytes, or ring B would hold lines that its counters do
      // not know. B2 then starts again from zero.
      rp.dwReadLinesFromFW[RING_B] = rp.dwReadLinesFromFW[RING_B2];
      rp.dwSavedLinesToZSC[RING_B] = rp.dwSavedLinesToZSC[RING_B2];
      rp.bEndOfPage[RING_A] = rp.bEndOfPage[RING_B] = 0;
      rp.dwReadLinesFromFW[RING_A] = rp.dwSavedLinesToZSC[RING_A] = 0;
      rp.dwReadLinesFromFW[RING_B2] = rp.dwSavedLinesToZSC[RING_B2] = 0;
    }
    // This cannot follow directly on a move, which has just cleared the end of page for ring B.
    // The feeder flag is dropped before the send, so a repeated stop request does not send the
    // command twice for the same sheet.
    if (rp.bPageCase0 && rp.bSideSelector && rp.bEndOfPage[RING_B] && rp.bPaperInFeeder) {
      rp.bPaperInFeeder = 0;
      m_bCmdForFW = 1;
      if (!SendStopCommand(hDevice, pZSCStatus)) return FALSE;
    }
    // With no back side left in either ring the sheet is finished, so the page flags and the front
    // counters are cleared and the rings emptied.
    if (!HoldsData(ringB) && !HoldsData(ringB2)) {
      ZEM_TRACE(ZEM_CTRL_INFO, "==> StopScan (DM) into no 2B\n");
      rp.dwReadLinesFromFW[RING_B] = rp.dwReadLinesFromFW[RING_B2];
      rp.dwSavedLinesToZSC[RING_B] = rp.dwSavedLinesToZSC[RING_B2];
      rp.bEndOfPage[RING_A] = rp.bEndOfPage[RING_B] = 0;
      rp.dwReadLinesFromFW[RING_A] = rp.dwSavedLinesToZSC[RING_A] = 0;
      ClearRings();
    }
  } else if (M && !D) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==>StopScan Is SimplexMultiPage\n");
    S = TRUE;
    // The simplex counterpart of the duplex check above: the end of page is read from ring A, as
    // there is no back side.
    if (rp.bEndOfPage[RING_A] && rp.bPaperInFeeder) {
      rp.bPaperInFeeder = 0;
      m_bCmdForFW = 1;
      if (!SendStopCommand(hDevice, pZSCStatus)) return FALSE;
    }
    rp.bEndOfPage[RING_A] = rp.bEndOfPage[RING_B] = 0;
    rp.dwReadLinesFromFW[RING_A] = rp.dwReadLinesFromFW[RING_B] = 0;
    rp.dwSavedLinesToZSC[RING_A] = rp.dwSavedLinesToZSC[RING_B] = 0;
    for (int i : {RING_B, RING_A})
      if (!m_objRingBuf[i].IsEmpty()) m_objRingBuf[i].Reset();
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", S);
  return S;
}

// Chooses between stop and abort. A page is aborted when its read command is out and ring A has
// not reached the end of page, or when a duplex multipage back side is still in ring B with no
// paper flagged in the feeder. Other requests go to CmdStopScan.
BOOL CZEMScanCtrl::StopScanRequest(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  const ZSC_READPARAM& rp = m_sZSCReadParam;
  const BOOL bAbortPage = !m_bNeedSendReadScanCmd && !rp.bEndOfPage[RING_A];
  const BOOL bAbortBack = m_sZSCInfo4ReadScan.MultiPage && m_sZSCInfo4ReadScan.Duplex &&
                          HoldsData(m_objRingBuf[RING_B]) && rp.bSideSelector == 1 && !rp.bPaperInFeeder;
  if (bAbortPage || bAbortBack) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==>AbortScan\n");
    CmdAbortScan(hDevice, pZSCStatus);
    // The answer comes from the status and not from the return value of CmdAbortScan, which has
    // already turned the completion code into 0.
    return CheckError(pZSCStatus->dwLastErr, pZSCStatus);
  }
  return CmdStopScan(hDevice, pZSCStatus);
}

// Reads the given number of device lines into a scratch block and throws them away, to keep the
// data stream in step. At 8064 bytes per line, 64 lines take 516,096 bytes. Nothing is read when
// the size is 0 or the memory is short.
void CZEMScanCtrl::CleanData(HANDLE hDevice, DWORD dwLines) {
  ZEM_TRACE(ZEM_CTRL_INFO, "==>==>Cleaning Data...\n");
  const std::uint64_t qwBytes = std::uint64_t{dwLines} * m_sZSCInfo4ReadScan.dwDevBytesPerLine;
  BYTE* pScratch = qwBytes ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, qwBytes)) : nullptr;
  if (pScratch) m_objZCL.GetVendorData(hDevice, pScratch, static_cast<DWORD>(qwBytes));
  HeapFree(GetProcessHeap(), 0, pScratch);
  ZEM_TRACE(ZEM_CTRL_INFO, "==>==>Data(%d) was cleaned\n", static_cast<int>(qwBytes));
}

// Sends the abort, drains image blocks that the device still delivers, then resets the page state.
// The cleanup also runs when the send fails, and the return value tells whether the command was
// sent.
BOOL CZEMScanCtrl::CmdAbortScan(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CmdAbortScan ==> #### Start #### \n");
  const BOOL bSent = m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, zsc::kDtcAbortScan, 0, 0, pZSCStatus);
  if (bSent && pZSCStatus->byBlockLineCase != pZSCStatus->byBlockLines) {
    ZEM_TRACE(ZEM_CTRL_INFO,
              "==> CLearData Start\n,pZSCStatus->byPanelCount(%d),pZSCStatus->byPanelErrCode(%d)\n",
              pZSCStatus->byBlockLineCase, pZSCStatus->byBlockLines);
    const DWORD dwBegin = GetSysTime();
    // The drain also ends on the firmware's cancel and on a status that could
    // not be read, so it never reads lines out of step with the device.
    while (pZSCStatus->dwLastErr != zsc::kFwAbortComplete && !m_bDeviceCancelled &&
           pZSCStatus->dwLastErr != zsc::kFwCancelledComm && pZSCStatus->dwLastErr != zsc::kFwCancelled &&
           GetSysTime() - dwBegin < kDrainMs) {
      ZEM_TRACE(ZEM_CTRL_INFO, "==> Will Clear Data,pZSCStatus->dwLastErr(%d)\n", int(pZSCStatus->dwLastErr));
      // The lines announced by the last status come before the next status in the stream. Skipping
      // them would fill the status with image bytes.
      if (pZSCStatus->byBlockLines) CleanData(hDevice, pZSCStatus->byBlockLines);
      ZEM_TRACE(ZEM_CTRL_INFO, "==> Get Status to Check the data that is correct?\n");
      if (!m_objZCL.GetVendorData(hDevice, pZSCStatus, sizeof(ZSC_ImgStatus))) break;
      Sleep(1);
    }
    ZEM_TRACE(ZEM_CTRL_INFO, "==>Clean Data was Done\n");
  }
  // This code is the expected end of an abort, so it is not passed on as an error.
  if (pZSCStatus->dwLastErr == zsc::kFwAbortComplete) pZSCStatus->dwLastErr = 0;
  if (m_bCmdForNuvaro) m_bCmdForFW = 1;
  m_bDeviceCancelled = 0;
  // The pause applies on every path, so the call takes at least 2 seconds, even after a failed
  // send.
  Sleep(kAbortPauseMs);
  ClearRings();
  ReleaseRings();
  ZSC_READPARAM& rp = m_sZSCReadParam;
  rp.bEndOfPage[RING_A] = rp.bEndOfPage[RING_B] = 0;
  for (int i : {RING_A, RING_B, RING_B2}) rp.dwReadLinesFromFW[i] = rp.dwSavedLinesToZSC[i] = 0;
  if (!m_bCmdForNuvaro) m_bNeedSendReadScanCmd = 1;
  // Set after the drain, because the status reads there overwrite the caller's structure.
  pZSCStatus->hDevice = hDevice;
  if (!bSent) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==>About Scan @@@@ SendVendorCmd return FALSE\n");
    FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", bSent);
  return bSent;
}

// Returns as soon as the command is accepted; it does not wait for the paper to arrive.
BOOL CZEMScanCtrl::CmdPickMedia(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CmdPickMedia ==> #### Start #### \n");
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, zsc::kDtcPickMedia, 0, 0, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

BOOL CZEMScanCtrl::CmdLoopPaperFeed(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CmdLoopPaperFeed ==> #### Start #### \n");
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, zsc::kDtcLoopPaperFeed, 0, 0, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

// Asks the device for its state first and sends the eject just when that answer calls for it. With
// m_bCmdForNuvaro set, it also prepares a new start command, whether or not paper is moved.
BOOL CZEMScanCtrl::CmdEjectMedia(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CmdEjectMedia ==> #### Start #### \n");
  if (m_bCmdForNuvaro) {
    m_bCmdForFW = 1;
    m_bNeedSendStartScanCmd = 1;
    m_sZSCReadParam.bEndOfPage[RING_A] = m_sZSCReadParam.bEndOfPage[RING_B] = 0;
  }
  // A read command is still outstanding, so neither the inquiry nor the eject is put between its
  // transfers; the call reports success.
  if (!m_bNeedSendReadScanCmd) return TRUE;
  // A local status keeps a failed inquiry out of the caller's answer.
  ZSC_Status sStatus{};
  const BOOL bAsked = m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus, 0, 0, &sStatus);
  // A failed inquiry or a reported error counts as a reason to eject, since the path could then
  // not be shown to be free.
  if (!bAsked || sStatus.dwLastErr || (sStatus.bySensorStatus & kJamBits)) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Send Eject Cmd\n");
    if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, zsc::kDtcEjectMedia, 0, 0, pZSCStatus)) {
      ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
      return FailTransfer(pZSCStatus);
    }
    return TRUE;
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> Check Sensor is No Paper Jam, so don't send Eject Cmd\n");
  return TRUE;
}
