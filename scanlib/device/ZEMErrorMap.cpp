// The device error map: transport, chip and firmware codes to host codes.
#include "ZEMScanCtrl.h"

namespace {

// Both ends of a range are inclusive; a single code has dwFirst equal to dwLast.
struct FirmwareEntry {
  DWORD dwFirst, dwLast, dwHost;
};
// Searched in order, first match wins. For example 0x105 falls in 0x103 to 0x106 and gives 0x1013.
constexpr FirmwareEntry kFirmwareMap[] = {
    {0x101, 0x101, 0x1012}, {0x102, 0x102, 0x1014}, {0x103, 0x106, 0x1013}, {0x107, 0x107, 0x1015},
    {0x108, 0x108, 0x1018}, {0x109, 0x109, 0x1019}, {0x10A, 0x10A, 0x100B}, {0x10B, 0x10B, 0x1016},
    {0x10C, 0x10C, 0x1017}, {0x10D, 0x10D, 0x101A}, {0x110, 0x110, 0x1019}, {0x121, 0x121, 0x1011},
    {0x122, 0x122, 0x1010}, {0x123, 0x123, 0x1011},
    // Chip-layer codes.
    {0x201, 0x201, 0x1001}, {0x202, 0x202, 0x1019}, {0x261, 0x261, 0x1002}, {0x262, 0x268, 0x1010},
    {0x2A1, 0x2A1, 0x1010},
};

}  // namespace

// Also updates m_bDeviceCancelled, so it is more than a lookup. Zero has no row and would come
// back as ZSC_ERR_UNKNOWN, so callers test for it first.
DWORD CZEMScanCtrl::MapErrorCode(DWORD dwCode) {
  if (dwCode > 0x1000) return dwCode;  // already a host code
  if (dwCode == zsc::kFwAbortComplete) m_bDeviceCancelled = 0;
  if (dwCode == zsc::kFwCancelledComm || dwCode == zsc::kFwCancelled) m_bDeviceCancelled = 1;
  for (const FirmwareEntry& e : kFirmwareMap)
    if (dwCode >= e.dwFirst && dwCode <= e.dwLast) return e.dwHost;
  return ZSC_ERR_UNKNOWN;
}

// A zero code leaves both the stored error and the caller's status as they were.
BOOL CZEMScanCtrl::CheckError(DWORD dwCode, ZSC_Status* pZSCStatus) {
  if (dwCode == 0) return TRUE;
  const DWORD dwHost = MapErrorCode(dwCode);
  m_dwLastError = dwHost;
  if (pZSCStatus) pZSCStatus->dwLastErr = dwHost;
  return FALSE;
}

// A firmware code already in the status wins; the chip layer's code only fills a zero. It stays
// unmapped here.
BOOL CZEMScanCtrl::FailTransfer(ZSC_Status* pZSCStatus) {
  if (pZSCStatus->dwLastErr == 0) pZSCStatus->dwLastErr = m_objZCL.GetLastErr();
  return FALSE;
}
