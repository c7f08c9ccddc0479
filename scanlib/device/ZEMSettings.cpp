// Device settings: records written to and read from the device, the NVRAM
// with its busy wait, and the bare refresh commands.
#include <cstring>

#include "ZEMScanCtrl.h"
#include "ZEM_Debug.h"
#include "lumora/clock.h"
#include "win/memory.h"

namespace {
// The pause follows each busy round, the last included, so a device that never goes idle costs 200
// * 500 ms, about 100 seconds, plus the inquiries.
constexpr DWORD kBusyRounds = 200;
constexpr DWORD kBusyPauseMs = 500;
constexpr DWORD kGammaBufferBytes = 0x60000;
constexpr WORD kNvramFirst = 0x1000;
constexpr DWORD kNvramEnd = 0x1200;  // one past the last address

// The writes whose trace differs from the common pattern of SendRecord.
struct SendTrace {
  const char* pszName;
  DWORD dwCmdLevel;           // of "SendVendorCmd return TRUE"
  const char* pszBeforeData;  // a line between command and data, or none
  BOOL bEndLine;              // the operation's own end line on success
};
// ZEM_CTRL_ERR is 0x22 and ZEM_CTRL_INFO 0x12, so under a mask of 0x20 the last row's success line
// is still written while the others' is dropped.
constexpr SendTrace kSendTraces[] = {
    {"SendGammaTable_16x8_RGB", ZEM_CTRL_INFO, nullptr, FALSE},
    {"SendDebugOptions", ZEM_CTRL_INFO, "==> Set DebugOption Data to FW\n", TRUE},
    {"SendMotorCurve", ZEM_CTRL_INFO, "==> Set MotorCurve Data to FW\n", TRUE},
    {"SendMotorDescrip", ZEM_CTRL_ERR, nullptr, TRUE},
};
constexpr SendTrace kCommonSendTrace = {nullptr, ZEM_CTRL_INFO, nullptr, TRUE};

// Names are compared by content, and one without a row gets kCommonSendTrace. Both results have
// static storage, so the reference SendRecord holds stays valid.
const SendTrace& SendTraceOf(const char* pszName) {
  for (const SendTrace& t : kSendTraces)
    if (std::strcmp(t.pszName, pszName) == 0) return t;
  return kCommonSendTrace;
}

}  // namespace

// Sends a record in two phases: the command announces byDTC, wDTQ and dwLength, then the data
// phase carries that many bytes from pData. The second runs only if the first succeeded, and a
// failure of either returns what FailTransfer gives. pszName also picks the row of kSendTraces, so
// renaming an operation can change its trace. There is no busy wait here, unlike in BareCommand.
BOOL CZEMScanCtrl::SendRecord(const char* pszName, HANDLE hDevice, BYTE byDTC, WORD wDTQ, const void* pData,
                              DWORD dwLength, ZSC_Status* pZSCStatus) {
  const SendTrace& trace = SendTraceOf(pszName);
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: %s==> #### Start #### \n", pszName);
  pZSCStatus->hDevice = hDevice;
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_WRITE, byDTC, wDTQ, dwLength, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(trace.dwCmdLevel, "==> SendVendorCmd return TRUE\n");
  if (trace.pszBeforeData) ZEM_TRACE(ZEM_CTRL_INFO, "%s", trace.pszBeforeData);
  if (!m_objZCL.SendVendorData(hDevice, pData, dwLength)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorData return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> SendVendorData return TRUE\n");
  if (trace.bEndLine) ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

// The same two phases as SendRecord with the data coming back, so pData needs room for dwLength
// bytes. Reads do not consult kSendTraces.
BOOL CZEMScanCtrl::GetRecord(const char* pszName, HANDLE hDevice, BYTE byDTC, WORD wDTQ, void* pData,
                             DWORD dwLength, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: %s==> #### Start #### \n", pszName);
  pZSCStatus->hDevice = hDevice;
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_READ, byDTC, wDTQ, dwLength, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> SendVendorCmd return TRUE\n");
  if (!m_objZCL.GetVendorData(hDevice, pData, dwLength)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ GetVendorData return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> GetVendorData return TRUE\n");
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

// Polls the device status until byPageCountCase is 0. FALSE means that an inquiry failed; running
// out of rounds returns TRUE, and pbExhausted, which may be null, is what tells that from idle.
// Reporting a failure is left to the caller. pszBusy is itself a format string and needs one
// integer conversion, while the other two texts are printed as they stand.
BOOL CZEMScanCtrl::WaitWhileBusy(HANDLE hDevice, ZSC_Status* pZSCStatus, const char* pszRound, const char* pszBusy,
                                 const char* pszIdle, BOOL* pbExhausted) {
  if (pbExhausted) *pbExhausted = FALSE;
  for (DWORD dwRound = 0; dwRound < kBusyRounds; ++dwRound) {
    ZEM_TRACE(ZEM_CTRL_INFO, "%s", pszRound);
    if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus, 0, 0, pZSCStatus)) return FALSE;
    if (pZSCStatus->byPageCountCase == 0) {
      ZEM_TRACE(ZEM_CTRL_INFO, "%s", pszIdle);
      return TRUE;
    }
    ZEM_TRACE(ZEM_CTRL_ERR, pszBusy, pZSCStatus->byPageCountCase);
    Sleep(kBusyPauseMs);
  }
  if (pbExhausted) *pbExhausted = TRUE;
  return TRUE;
}

// Sends a command without a data phase, hence the zero qualifier and length. As it passes no
// pbExhausted, a device still busy after the last round counts as success.
BOOL CZEMScanCtrl::BareCommand(const char* pszName, HANDLE hDevice, BYTE byDTC, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: %s==> #### Start #### \n", pszName);
  pZSCStatus->hDevice = hDevice;
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_COMMAND, byDTC, 0, 0, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  // The device stays busy a while after a refresh; later requests wait for it here.
  if (!WaitWhileBusy(hDevice, pZSCStatus, "==> Check Device Status\n", "==> The Status == %d\n",
                     "==> The Status == S_OK\n", nullptr)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

// Releases the old block before allocating, so its contents are lost even when the allocation
// fails. The new block is not zeroed. On failure m_pGammaBuf is null and the code goes straight
// into m_dwLastError, as there is no ZSC_Status to fill.
BOOL CZEMScanCtrl::AllocGammaBuffer() {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: SendGammaTable_8x8_RGB==> #### Start #### \n");
  HeapFree(GetProcessHeap(), 0, m_pGammaBuf);
  m_pGammaBuf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, kGammaBufferBytes));
  if (!m_pGammaBuf) {
    m_dwLastError = ZSC_ERR_OUT_OF_MEMORY;
    return FALSE;
  }
  return TRUE;
}

namespace {

// Wait after an NVRAM data phase. An exhausted wait still succeeds: the data
// phase is done, as every other exhausted busy wait goes on.
BOOL FinishNvram(CZEMScanCtrl* pCtrl, BOOL bWaited, BOOL bExhausted, ZSC_Status* pZSCStatus) {
  if (!bWaited) {
    // The code in the status wins; the transport's last error is used only when that is 0.
    const DWORD dwCode = pZSCStatus->dwLastErr ? pZSCStatus->dwLastErr : pCtrl->m_objZCL.GetLastErr();
    pCtrl->CheckError(dwCode, pZSCStatus);
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FALSE;
  }
  if (bExhausted) ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ NVRAM Status is still busy after %u rounds\n", kBusyRounds);
  return TRUE;
}

// An NVRAM transfer must stay inside the device's NVRAM.
BOOL NvramRangeOk(WORD wAddress, DWORD dwLength) {
  // The address is checked before the subtraction, which is unsigned and would wrap for an address
  // past the end. At 0x11F0 there are 0x10 bytes left, so a length of 16 passes and 17 is refused.
  // Length 0 passes at an address in range.
  return wAddress >= kNvramFirst && wAddress < kNvramEnd && dwLength <= kNvramEnd - wAddress;
}

}  // namespace

// The range check comes before any request, so a bad address or length gives ZSC_ERR_PARAMETER
// without reaching the device.
BOOL CZEMScanCtrl::GetNVRAM(HANDLE hDevice, WORD wAddress, DWORD dwLength, void* pBuffer, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: GetNVRAM==> #### Start #### Length(%lu)\n",
            static_cast<unsigned long>(dwLength));
  if (!NvramRangeOk(wAddress, dwLength)) return CheckError(ZSC_ERR_PARAMETER, pZSCStatus);
  pZSCStatus->hDevice = hDevice;
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_READ, zsc::kDtcNvram, wAddress, dwLength, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  // A zero length skips the data phase and leaves pBuffer alone, but the command and the busy wait
  // still run.
  if (dwLength && !m_objZCL.GetVendorData(hDevice, pBuffer, dwLength)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ GetVendorData return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  BOOL bExhausted = FALSE;
  const BOOL bWaited = WaitWhileBusy(hDevice, pZSCStatus, "==> Check Get NVRAM Status\n", "==> The Status == %d\n",
                                     "==> The Status == S_OK\n", &bExhausted);
  return FinishNvram(this, bWaited, bExhausted, pZSCStatus);
}

// Follows the order of GetNVRAM with the data going out. TRUE means the data phase succeeded, not
// that the device went idle: after an exhausted wait only the trace tells.
BOOL CZEMScanCtrl::SendNVRAM(HANDLE hDevice, WORD wAddress, DWORD dwLength, const void* pBuffer,
                             ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: SendNVRAM==> #### Start #### Length(%lu)\n",
            static_cast<unsigned long>(dwLength));
  if (!NvramRangeOk(wAddress, dwLength)) return CheckError(ZSC_ERR_PARAMETER, pZSCStatus);
  pZSCStatus->hDevice = hDevice;
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_WRITE, zsc::kDtcNvram, wAddress, dwLength, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  if (!m_objZCL.SendVendorData(hDevice, pBuffer, dwLength)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorData return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  BOOL bExhausted = FALSE;
  const BOOL bWaited = WaitWhileBusy(hDevice, pZSCStatus, "==> Check Get NVRAM Status\n", "==> The Status == %d\n",
                                     "==> The Status == S_OK\n", &bExhausted);
  return FinishNvram(this, bWaited, bExhausted, pZSCStatus);
}

BOOL CZEMScanCtrl::GetCalibImg(HANDLE hDevice, BYTE byHostCode, WORD wSet, DWORD dwLength, void* pBuffer,
                               ZSC_Status* pZSCStatus) {
  // The data type code is the host code less 8, cut to a byte: 10 gives 2, while a code below 8
  // wraps, 7 giving 255.
  return GetRecord("GetCalibImg", hDevice, static_cast<BYTE>(byHostCode - 8), wSet, pBuffer, dwLength, pZSCStatus);
}

BOOL CZEMScanCtrl::SendPanelValue(HANDLE hDevice, WORD wDTQ, DWORD dwLength, const void* pBuffer,
                                  ZSC_Status* pZSCStatus) {
  return SendRecord("SendPanelValue", hDevice, zsc::kDtcPanel, wDTQ, pBuffer, dwLength, pZSCStatus);
}
