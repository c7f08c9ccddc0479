/*
 * Carries out blocking USB transfers on top of overlapped file I/O, on a device handle that is
 * passed in and not closed here. A bulk call checks the handle, starts the transfer with a local
 * OVERLAPPED record and event, waits a limited time for the event and then fetches the byte count.
 * On a timeout the transfer is cancelled and has to end before the event is closed and the record
 * leaves the stack. The descriptor request goes through DeviceIoControl instead and uses no event.
 * Failures return FALSE, and the last error code is held per object.
 */
#include "ZEM_USB.h"

#include "ZEM_Debug.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/kernel.h"

namespace {

// CreateFile reports failure as INVALID_HANDLE_VALUE, while a handle that was never opened is
// often null, so both are refused.
BOOL IsInvalid(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

// Ends a transfer that is still pending: cancels it and waits for its end, so
// that no OVERLAPPED record or event stays in use after the call returns.
void CancelAndWait(HANDLE hDevice, OVERLAPPED* pOv) {
  // CancelIo reaches only requests issued by the calling thread, so this must run on the thread
  // that started the transfer. It also cancels that thread's other pending requests on the same
  // handle.
  CancelIo(hDevice);
  DWORD dwIgnored = 0;
  // The last argument makes the call block until the transfer has ended. Its result is ignored,
  // because finished or cancelled, the transfer no longer needs the record.
  GetOverlappedResult(hDevice, pOv, &dwIgnored, TRUE);
}

}  // namespace

CUSBBulkOnly::CUSBBulkOnly() { ZEM_TRACE(ZEM_USB_INFO, "CUSBBulkOnly:\t CUSBBulkOnly\t==>\t #### Start #### \n"); }
CUSBBulkOnly::~CUSBBulkOnly() { ZEM_TRACE(ZEM_USB_INFO, "CUSBBulkOnly:\t ~CUSBBulkOnly\t==>\t #### Terminate #### \n"); }

DWORD CUSBBulkOnly::GetLastErr() {
  ZEM_TRACE(ZEM_USB_INFO, "CUSBBulkOnly:\t GetLastErr\t==>\t #### Start #### \n");
  ZEM_TRACE(ZEM_USB_INFO, "GetLastErr\t==>\t Last Error Code (%lu) !\n", static_cast<unsigned long>(m_dwLastErr));
  return m_dwLastErr;
}

// Blocks until the read completes or USB_BULK_IN_WAIT_MS runs out. A short read counts as success:
// asked for 512 bytes and given 100, it returns TRUE with *pdwReturn at 100, so the caller has to
// compare the counts.
BOOL CUSBBulkOnly::BulkInFromKenl(HANDLE hDevice, void* pBuffer, DWORD dwRequest, DWORD* pdwReturn) {
  ZEM_TRACE(ZEM_USB_INFO, "CUSBBulkOnly:\t BulkInFromKenl\t==>\t #### Start #### \n");
  ZEM_TRACE(ZEM_USB_INFO, "BulkInFromKenl\t==>\t dwRequest = %lu \n", static_cast<unsigned long>(dwRequest));
  m_dwLastErr = 0;
  // Cleared before the first check, so that a failed call reports 0 bytes, even one that timed out
  // after part of the data came in.
  if (pdwReturn) *pdwReturn = 0;
  if (IsInvalid(hDevice)) {
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t hDevice(%8X) is Invalid!!\n",
              static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hDevice)));
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t @@@@ Fail @@@@ \n");
    m_dwLastErr = USB_ERR_INVALID_HANDLE;
    return FALSE;
  }
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DWORD dwStartTime = GetSysTime();
  ZEM_TRACE(ZEM_USB_INFO, "BulkInFromKenl\t==>\t dwStartTime = %u \n", dwStartTime);
  DWORD dwRead = 0;
  const BOOL bRead = ReadFile(hDevice, pBuffer, dwRequest, &dwRead, &ov);
  // The system's error code is fetched straight after ReadFile, before a trace or another call can
  // replace it.
  m_dwLastErr = bRead ? ERROR_SUCCESS : GetLastError();
  ZEM_TRACE(ZEM_USB_INFO, "BulkInFromKenl\t==>\t ReadFile took %u ms, GetLastError (%lu) \n",
            GetSysTime() - dwStartTime, static_cast<unsigned long>(m_dwLastErr));
  // ERROR_IO_PENDING is the normal answer for an overlapped read that has started. Any other error
  // means nothing is in flight, so the event can be closed without a cancel.
  if (!bRead && m_dwLastErr != ERROR_IO_PENDING) {
    m_dwLastErr = USB_ERR_READFILE;
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t ReadFile Failed (%lu) !\n", static_cast<unsigned long>(m_dwLastErr));
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t @@@@ Fail @@@@ \n");
    CloseHandleSafe(ov.hEvent);
    return FALSE;
  }
  if (WaitForSingleObject(ov.hEvent, USB_BULK_IN_WAIT_MS) != WAIT_OBJECT_0) {
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t dwStartTime = %u, dwEndTime = %u \n", dwStartTime, GetSysTime());
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t Overlapped.hEvent TimeOut(%d).\n", int(USB_BULK_IN_WAIT_MS));
    // The order matters: with the read still pending, closing the event would take away the handle
    // it signals, and returning would let it complete into a dead stack frame.
    CancelAndWait(hDevice, &ov);
    CloseHandleSafe(ov.hEvent);
    m_dwLastErr = USB_ERR_TIMEOUT;
    return FALSE;
  }
  ZEM_TRACE(ZEM_USB_INFO, "BulkInFromKenl\t==>\t Overlapped.hEvent Signaled\n");
  BOOL bResult = TRUE;
  // This count replaces the one from ReadFile, which is not meaningful while an overlapped read is
  // pending.
  if (GetOverlappedResult(hDevice, &ov, &dwRead, TRUE)) {
    ZEM_TRACE(ZEM_USB_INFO, "BulkInFromKenl\t==>\t ReadFile Successed, Request (%lu) <=> Return (%lu)\n",
              static_cast<unsigned long>(dwRequest), static_cast<unsigned long>(dwRead));
    if (pdwReturn) *pdwReturn = dwRead;
  } else {
    ZEM_TRACE(ZEM_USB_ERR, "BulkInFromKenl\t==>\t GetOverlappedResult error (%lu) !\n",
              static_cast<unsigned long>(GetLastError()));
    m_dwLastErr = USB_ERR_OVERLAPPED_RESULT;
    bResult = FALSE;
  }
  CloseHandleSafe(ov.hEvent);
  ZEM_TRACE(ZEM_USB_INFO, "BulkInFromKenl\t==>\t ==== End ==== \n");
  return bResult;
}

// Follows the path of BulkInFromKenl, except that the write has to be complete when WriteFile
// returns: a pending one ends as USB_ERR_WRITEFILE. A count below dwRequest still returns TRUE, so
// the caller compares here too.
BOOL CUSBBulkOnly::BulkOutToKenl(HANDLE hDevice, const void* pBuffer, DWORD dwRequest, DWORD* pdwReturn) {
  ZEM_TRACE(ZEM_USB_INFO, "CUSBBulkOnly:\t BulkOutToKenl\t==>\t #### Start #### \n");
  ZEM_TRACE(ZEM_USB_INFO, "BulkOutToKenl\t==>\t dwRequest = %lu \n", static_cast<unsigned long>(dwRequest));
  m_dwLastErr = 0;
  if (pdwReturn) *pdwReturn = 0;
  if (IsInvalid(hDevice)) {
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t hDevice(%8X) is Invalid!!\n",
              static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hDevice)));
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t @@@@ Fail @@@@ \n");
    m_dwLastErr = USB_ERR_INVALID_HANDLE;
    return FALSE;
  }
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD dwWritten = 0;
  const BOOL bWrite = WriteFile(hDevice, pBuffer, dwRequest, &dwWritten, &ov);
  if (!bWrite) {
    // Kept in a local because the calls in CancelAndWait may change the thread's last error, and
    // the trace below prints the code of the write.
    const DWORD dwError = GetLastError();
    // A write the driver leaves pending is refused, but it is first ended, so
    // that the transfer no longer uses this frame's record and event.
    if (dwError == ERROR_IO_PENDING) CancelAndWait(hDevice, &ov);
    m_dwLastErr = USB_ERR_WRITEFILE;
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t WriteFile Failed (%lu) !\n", static_cast<unsigned long>(dwError));
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t @@@@ Fail @@@@ \n");
    CloseHandleSafe(ov.hEvent);
    return FALSE;
  }
  // Reached only after WriteFile reported completion, so the event is normally signaled already
  // and the wait returns at once.
  if (WaitForSingleObject(ov.hEvent, USB_BULK_OUT_WAIT_MS) != WAIT_OBJECT_0) {
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t Overlapped.hEvent TimeOut(%d).\n", int(USB_BULK_OUT_WAIT_MS));
    CancelAndWait(hDevice, &ov);
    CloseHandleSafe(ov.hEvent);
    m_dwLastErr = USB_ERR_TIMEOUT;
    return FALSE;
  }
  BOOL bResult = TRUE;
  if (GetOverlappedResult(hDevice, &ov, &dwWritten, TRUE)) {
    if (pdwReturn) *pdwReturn = dwWritten;
  } else {
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t GetOverlappedResult Error (%lu) !\n",
              static_cast<unsigned long>(GetLastError()));
    ZEM_TRACE(ZEM_USB_ERR, "BulkOutToKenl\t==>\t @@@@ Fail @@@@ \n");
    m_dwLastErr = USB_ERR_OVERLAPPED_RESULT;
    bResult = FALSE;
  }
  CloseHandleSafe(ov.hEvent);
  if (bResult) ZEM_TRACE(ZEM_USB_INFO, "BulkOutToKenl\t==>\t ==== End ==== \n");
  return bResult;
}

CUSBControl::CUSBControl() { ZEM_TRACE(ZEM_USB_INFO, "CUSBControl:\t CUSBControl\t==>\t #### Start #### \n"); }
CUSBControl::~CUSBControl() { ZEM_TRACE(ZEM_USB_INFO, "CUSBControl:\t ~CUSBControl\t==>\t #### Terminate #### \n"); }

DWORD CUSBControl::GetLastErr() {
  ZEM_TRACE(ZEM_USB_INFO, "CUSBControl:\t GetLastErr\t==>\t #### Start #### \n");
  ZEM_TRACE(ZEM_USB_INFO, "GetLastErr\t==>\t Last Error Code (%lu) !\n", static_cast<unsigned long>(m_dwLastErr));
  return m_dwLastErr;
}

// Unlike the bulk calls, this does not clear m_dwLastErr on entry, so the return value, not
// GetLastErr, tells whether the request worked.
BOOL CUSBControl::GetDeviceDescriptor(HANDLE hDevice, DEVICE_DESCRIPTOR* pScanner_Desc) {
  ZEM_TRACE(ZEM_USB_INFO, "CUSBControl:\t GetDeviceDescriptor\t==>\t #### Start #### \n");
  if (IsInvalid(hDevice)) {
    ZEM_TRACE(ZEM_USB_ERR, "ControlInFromKenl\t==>\t hDevice(%8X) is Invalid!!\n",
              static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hDevice)));
    ZEM_TRACE(ZEM_USB_ERR, "ControlInFromKenl\t==>\t @@@@ Fail @@@@ \n");
    m_dwLastErr = USB_ERR_INVALID_HANDLE;
    return FALSE;
  }
  if (!pScanner_Desc) {
    ZEM_TRACE(ZEM_USB_ERR, "GetDeviceDescriptor\t==>\t pScanner_Desc is NULL !\n");
    ZEM_TRACE(ZEM_USB_ERR, "GetDeviceDescriptor\t==>\t @@@@ Fail @@@@ \n");
    return FALSE;
  }
  DWORD dwReturned = 0;
  // The caller's record is both input and output buffer, so its former contents go to the driver
  // and are then overwritten by the answer. dwReturned has to be passed because there is no
  // OVERLAPPED record.
  if (!DeviceIoControl(hDevice, IOCTL_GET_DEVICE_DESCRIPTOR, pScanner_Desc, sizeof *pScanner_Desc, pScanner_Desc,
                       sizeof *pScanner_Desc, &dwReturned, nullptr)) {
    m_dwLastErr = USB_ERR_DESCRIPTOR;
    ZEM_TRACE(ZEM_USB_ERR, "GetDeviceDescriptor\t==>\t DeviceIoControl return Error(%d) !\n", int(m_dwLastErr));
    return FALSE;
  }
  return TRUE;
}
