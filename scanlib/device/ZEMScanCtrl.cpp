// Life cycle, connection with the identity check, status and capability queries.
#include "ZEMScanCtrl.h"

#include <cstdio>
#include <cstring>

#include "ZEM_Debug.h"
#include "win/files.h"
#include "win/memory.h"
#include "zsc_device_ids.h"

// Manages the scanner object's life, its device handle and the queries for status and
// capabilities. InitializeDriver must come before a scan, since it arms the read command;
// TerminateDriver frees the parameter, gamma and line buffers and allows a new start. The handle
// is either borrowed through SendScannerHandle or found and opened by IqyScannerHandle, and
// m_bOwnHandle records which, so that ReleaseScanner closes only its own. Both ways accept a
// device only after CheckVIDnPID has matched its identity. The queries take the handle as an
// argument and go through m_objZCL.
CZEMScanCtrl::CZEMScanCtrl() {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: CZEMScanCtrl==> #### Start #### \n");
  ResetReadParam();
  // Must follow ResetReadParam, which zeroes the whole record. With 1, ServeRing reads side B; any
  // later reset puts the selector back to side A.
  m_sZSCReadParam.bSideSelector = 1;
}

CZEMScanCtrl::~CZEMScanCtrl() {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: ~CZEMScanCtrl==> #### Terminate #### \n");
  // Leaves the device handle alone, so ReleaseScanner can still close it afterwards.
  TerminateDriver();
  // A handle the object opened itself is its own to close; a borrowed one is not.
  if (m_bOwnHandle) ReleaseScanner();
}

// Clears all counters, flags and page numbers. The ends of A and B are then opened fully so lines
// pass before the page total is known; the end of B2 stays 0, so InRange rejects its lines until a
// total is set.
void CZEMScanCtrl::ResetReadParam() {
  m_sZSCReadParam = ZSC_READPARAM{};
  m_sZSCReadParam.dwEndLines[RING_A] = 0xFFFFFFFF;
  m_sZSCReadParam.dwEndLines[RING_B] = 0xFFFFFFFF;
}

BOOL CZEMScanCtrl::InitializeDriver() {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: InitializeDriver ==> #### Start #### \n");
  BOOL bResult;
  // A second call without TerminateDriver in between fails and drops the handle. The flag stays
  // set, so further calls fail too.
  if (m_bDriverInitialized) {
    m_hDevice = nullptr;  // forgotten, not closed
    m_bOwnHandle = FALSE;
    m_dwLastError = ZSC_ERR_NO_DEVICE;
    bResult = FALSE;
  } else {
    ReleaseScanner();
    m_bNeedSendReadScanCmd = 1;
    m_bDriverInitialized = 1;
    m_dwLastError = 0;
    bResult = TRUE;
  }
  std::memset(m_szName, 0, sizeof m_szName);
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", bResult);
  return bResult;
}

// Both ids must match. A device whose ids cannot be read counts as no match, and the handle is
// never closed here, so that stays with the caller.
BOOL CZEMScanCtrl::CheckVIDnPID(HANDLE hDevice, WORD wChkVID, WORD wChkPID) {
  WORD wDevVID = 0, wDevPID = 0;
  if (!m_objZCL.GetVIDnPID(hDevice, &wDevVID, &wDevPID)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> GetVIDnPID return FALSE !!\n");
    return FALSE;
  }
  if (wChkVID != wDevVID) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> wChkVID(0x%x) != wDevVID(0x%x) !!\n", wChkVID, wDevVID);
    return FALSE;
  }
  if (wChkPID != wDevPID) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> wChkVID(0x%x) != wDevVID(0x%x) !!\n", wChkPID, wDevPID);
    return FALSE;
  }
  return TRUE;
}

// Takes over a handle the caller has already opened. Nothing is stored until the identity check
// passes, so a refused handle leaves m_hDevice as it was.
BOOL CZEMScanCtrl::SendScannerHandle(const HANDLE* phDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: SendScannerHandle ==> #### Start #### \n");
  const HANDLE hDevice = phDevice ? *phDevice : nullptr;
  if (!hDevice) {
    m_dwLastError = pZSCStatus->dwLastErr = ZSC_ERR_NO_DEVICE;
    return FALSE;
  }
  if (!CheckVIDnPID(hDevice, zsc::kScannerVendorId, zsc::kScannerProductId)) {
    m_dwLastError = pZSCStatus->dwLastErr = ZSC_ERR_NO_DEVICE;
    ZEM_TRACE(ZEM_CTRL_ERR, "==>bDeviceFound is FALSE\n");
    return FALSE;  // the handle stays the caller's
  }
  m_hDevice = hDevice;
  m_bOwnHandle = FALSE;
  m_dwLastError = 0;
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return TRUE\n");
  return TRUE;
}

// Tries usbscan0 to usbscan255 and keeps the first device that matches. The outcome goes into
// m_dwLastError, not into pZSCStatus.
BOOL CZEMScanCtrl::IqyScannerHandle(ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: IqyScannerHandle ==> #### Start #### \n");
  (void)pZSCStatus;
  // Every still-image device is tried in turn: one that opens but is not the
  // scanner is closed and the search goes on, so a second device at a lower
  // index does not hide the scanner.
  for (int n = 0; n <= 255; ++n) {
    char szName[32];
    std::snprintf(szName, sizeof szName, "\\\\.\\usbscan%d", n);
    HANDLE hDevice = CreateFileA(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null, so a null test would miss
    // it. Gaps in the numbering are normal, and the search goes on.
    if (hDevice == INVALID_HANDLE_VALUE) {
      ZEM_TRACE(ZEM_CTRL_ERR, "CreateFileName : %s ==> *phDevice = 0x%8X\n", szName,
                static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hDevice)));
      continue;
    }
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Create the device file name is %s\n", szName);
    const BOOL bFound = CheckVIDnPID(hDevice, zsc::kScannerVendorId, zsc::kScannerProductId);
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Device Handle is 0x%X\n", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hDevice)));
    if (bFound) {
      m_hDevice = hDevice;
      m_bOwnHandle = TRUE;
      m_dwLastError = 0;
      return TRUE;
    }
    CloseHandle(hDevice);
  }
  m_dwLastError = ZSC_ERR_NO_DEVICE;
  return FALSE;
}

BOOL CZEMScanCtrl::ReleaseScanner() {
  // Only a handle the object opened is closed; a borrowed one is only forgotten,
  // so the scanner session that owns it never sees it closed twice.
  if (m_hDevice && m_bOwnHandle) CloseHandle(m_hDevice);
  // Clearing the handle makes a repeated call harmless, such as the one from InitializeDriver
  // before any connection.
  m_hDevice = nullptr;
  m_bOwnHandle = FALSE;
  return TRUE;
}

// May run more than once, because the destructor calls it again. The pointers are set to null
// after being freed, and HeapFree accepts null, so nothing is freed twice.
BOOL CZEMScanCtrl::TerminateDriver() {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: TerminateDriver ==> #### Start #### \n");
  ResetReadParam();
  HeapFree(GetProcessHeap(), 0, m_pZSCScParam_WIA);
  HeapFree(GetProcessHeap(), 0, m_pScParamDevice);
  HeapFree(GetProcessHeap(), 0, m_pGammaBuf);
  HeapFree(GetProcessHeap(), 0, m_pLineBuf);
  m_pZSCScParam_WIA = m_pScParamDevice = nullptr;
  m_pGammaBuf = m_pLineBuf = nullptr;
  m_dwLineBufBytes = 0;
  m_bDriverInitialized = 0;
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

BOOL CZEMScanCtrl::IqyDeviceStatus(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: IqyDeviceStatus ==> #### Start #### \n");
  const BOOL bResult = m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus, 0, 0, pZSCStatus);
  pZSCStatus->hDevice = hDevice;
  if (!bResult) {
    pZSCStatus->dwLastErr = m_objZCL.GetLastErr();
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FALSE;
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", bResult);
  return TRUE;
}

// Unlike IqyDeviceStatus, this sets neither the handle nor an error code in the record itself.
BOOL CZEMScanCtrl::IqyFWStatus(HANDLE hDevice, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: IqyFWStatus ==> #### Start #### \n");
  const BOOL bResult =
      m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_INQUIRY, zsc::kDtcFirmwareStatus, 0, 0, pZSCStatus);
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", bResult);
  return bResult;
}

namespace {

// Host defaults of the capability record: offset, width, value.
struct CapDefault {
  std::uint16_t wOffset;
  std::uint8_t byWidth;
  // Held in 32 bits whatever the field's width; only the low byWidth bytes are written.
  std::uint32_t dwValue;
};
constexpr CapDefault kCapDefaults[] = {
    {0, 1, 0},     {1, 1, 1},      {18, 1, 0},     {19, 1, 0},     {20, 2, 0},    {22, 2, 1},    {24, 4, 47},
    {28, 2, 1},    {30, 1, 1},     {31, 1, 1},     {32, 1, 1},     {33, 1, 1},    {34, 2, 0},    {36, 2, 600},
    {38, 2, 1200}, {40, 2, 1200},  {42, 2, 75},    {44, 4, 2550},  {48, 4, 10},   {52, 4, 3510}, {56, 4, 10},
    {60, 4, 2550}, {64, 4, 10},    {68, 4, 7020},  {72, 4, 20},    {76, 2, 1},    {78, 2, 1},    {80, 4, 7},
    {84, 4, 2},    {88, 4, 256},   {92, 4, 255},   {96, 1, 8},     {97, 1, 16},   {98, 1, 0},    {104, 1, 8},
    {105, 1, 16},  {106, 1, 0},    {112, 2, 31},   {114, 2, 1},    {116, 2, 8},   {118, 2, 1},   {120, 2, 0},
    {122, 2, 600}, {124, 2, 50},   {126, 2, 2},    {128, 2, 1},
};

}  // namespace

void CZEMScanCtrl::InitCap_Kalvex(ZSC_CapInfo* pCap) {
  BYTE* p = reinterpret_cast<BYTE*>(pCap);
  // Copying from the start of the value relies on little-endian order: the entry {36, 2, 600}
  // writes 0x58 and 0x02 to bytes 36 and 37. Bytes without an entry keep what the caller had
  // there.
  for (const CapDefault& d : kCapDefaults) std::memcpy(p + d.wOffset, &d.dwValue, d.byWidth);  // little-endian
  std::memcpy(p + 2, "0000", 5);  // with its NUL; bytes 7 to 17 are not written
}

// Writes the host defaults first, then adds the device's seven words at bytes 184 to 211. If the
// device fails, the caller still has the defaults, but dwDevice is untouched.
BOOL CZEMScanCtrl::GetCap_Kalvex(HANDLE hDevice, ZSC_CapInfo* pCap, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: GetCap_Kalvex ==> #### Start #### \n");
  if (!pCap) {
    m_dwLastError = pZSCStatus->dwLastErr = ZSC_ERR_NO_BUFFER;
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ pCap = NULL \n");
    return FALSE;
  }
  InitCap_Kalvex(pCap);
  // The reply lands in a local array, so a read that breaks off never leaves part of it in the
  // caller's record.
  DWORD dwReply[7] = {};
  BOOL bResult = m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_READ, zsc::kDtcCapabilities, 1, sizeof dwReply, pZSCStatus);
  if (!bResult) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
  } else if (!(bResult = m_objZCL.GetVendorData(hDevice, dwReply, sizeof dwReply))) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ GetVendorData return FALSE\n");
  }
  pZSCStatus->hDevice = hDevice;
  if (!bResult) {
    CheckError(m_objZCL.GetLastErr(), pZSCStatus);
    return FALSE;
  }
  std::memcpy(pCap->dwDevice, dwReply, sizeof dwReply);
  ZEM_TRACE(ZEM_CTRL_INFO, "==>(GetCap_Kalvex) ==== End ==== return %d\n", bResult);
  return TRUE;
}

// Zeroes all 24 bytes, the device handle included, so a handle still needed must be saved first.
void CZEMScanCtrl::ClearStatus(ZSC_Status* pZSCStatus) { std::memset(pZSCStatus, 0, sizeof *pZSCStatus); }
