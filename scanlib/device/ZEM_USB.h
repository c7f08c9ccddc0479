// The still-image USB driver's transfers: bulk-in and bulk-out on a borrowed
// device handle, and the device descriptor request.
#pragma once

#include "ZEM_Globals.h"
#include "win/types.h"
#include "win/usbscan.h"

// Transport error codes.
inline constexpr DWORD USB_ERR_INVALID_HANDLE = 97;
inline constexpr DWORD USB_ERR_TIMEOUT = 98;
inline constexpr DWORD USB_ERR_READFILE = 99;
inline constexpr DWORD USB_ERR_WRITEFILE = 100;
inline constexpr DWORD USB_ERR_DESCRIPTOR = 101;
inline constexpr DWORD USB_ERR_OVERLAPPED_RESULT = 103;

// When this runs out, the read is cancelled and reported as USB_ERR_TIMEOUT.
inline constexpr DWORD USB_BULK_IN_WAIT_MS = 20000;
// Applies only to writes that WriteFile has accepted as complete, since a pending write is refused
// before the wait.
inline constexpr DWORD USB_BULK_OUT_WAIT_MS = 1000;

class CUSBBulkOnly : public CZEM_Globals {
 public:
  CUSBBulkOnly();
  ~CUSBBulkOnly() override;

  BOOL BulkInFromKenl(HANDLE hDevice, void* pBuffer, DWORD dwRequest, DWORD* pdwReturn);
  BOOL BulkOutToKenl(HANDLE hDevice, const void* pBuffer, DWORD dwRequest, DWORD* pdwReturn);
  DWORD GetLastErr();

 private:
  // Holds a USB_ERR_ code after a failure. A successful read may leave ERROR_IO_PENDING here, so
  // success is told by the return value.
  DWORD m_dwLastErr = 0;
};

class CUSBControl : public CZEM_Globals {
 public:
  CUSBControl();
  ~CUSBControl() override;

  BOOL GetDeviceDescriptor(HANDLE hDevice, DEVICE_DESCRIPTOR* pScanner_Desc);
  DWORD GetLastErr();

 private:
  DWORD m_dwLastErr = 0;
};
