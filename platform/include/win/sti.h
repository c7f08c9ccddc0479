// Still Image as a user-mode device driver sees it: the driver's interface,
// the service's device control, and their records.
#pragma once

#include <cstddef>

#include "win/com.h"
#include "win/registry.h"
#include "win/types.h"

inline constexpr IID IID_IStiUSD{0x0C9BB460, 0x51AC, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};
inline constexpr IID IID_IStiDeviceControl{0x128A9860, 0x52DC, 0x11D0, {0x9E, 0xDF, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The Image device class.
inline constexpr GUID GUID_DEVCLASS_IMAGE{0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

constexpr DWORD STI_VERSION_REAL = 0x00000002;
constexpr DWORD STI_VERSION_FLAG_UNICODE = 0x01000000;

constexpr DWORD STI_GENCAP_NOTIFICATIONS = 0x00000001;
constexpr DWORD STI_GENCAP_POLLING_NEEDED = 0x00000002;
constexpr DWORD STI_GENCAP_GENERATE_ARRIVALEVENT = 0x00000004;
constexpr DWORD STI_GENCAP_AUTO_PORTSELECT = 0x00000008;
constexpr DWORD STI_GENCAP_WIA = 0x00000010;

constexpr DWORD STI_DEVSTATUS_ONLINE_STATE = 0x00000001;
constexpr DWORD STI_DEVSTATUS_EVENTS_STATE = 0x00000002;
constexpr DWORD STI_ONLINESTATE_OPERATIONAL = 0x00000001;
constexpr DWORD STI_EVENTHANDLING_ENABLED = 0x00000001;
constexpr DWORD STI_EVENTHANDLING_POLLING = 0x00000002;
constexpr DWORD STI_EVENTHANDLING_PENDING = 0x00000004;

constexpr int STI_MAX_INTERNAL_NAME_LENGTH = 128;
constexpr int MAX_NOTIFICATION_DATA = 64;

struct STI_USD_CAPS {
  DWORD dwVersion;
  DWORD dwGenericCaps;
};
using PSTI_USD_CAPS = STI_USD_CAPS*;
static_assert(sizeof(STI_USD_CAPS) == 8);

struct STI_DEVICE_STATUS {
  DWORD dwSize;
  DWORD StatusMask;
  DWORD dwOnlineState;
  DWORD dwHardwareStatusCode;
  DWORD dwEventHandlingState;
  DWORD dwPollingInterval;
};
using PSTI_DEVICE_STATUS = STI_DEVICE_STATUS*;
static_assert(sizeof(STI_DEVICE_STATUS) == 24);
static_assert(offsetof(STI_DEVICE_STATUS, dwEventHandlingState) == 16);

struct STI_ERROR_INFO {
  DWORD dwSize;
  DWORD dwGenericError;
  DWORD dwVendorError;
  WCHAR szExtendedErrorText[255];
};
using PSTI_ERROR_INFO = STI_ERROR_INFO*;
static_assert(sizeof(STI_ERROR_INFO) == 524);
static_assert(offsetof(STI_ERROR_INFO, szExtendedErrorText) == 12);

struct STI_DIAG {
  DWORD dwSize;
  DWORD dwBasicDiagCode;
  DWORD dwVendorDiagCode;
  DWORD dwStatusMask;
  STI_ERROR_INFO sErrorInfo;
};
using LPSTI_DIAG = STI_DIAG*;
static_assert(sizeof(STI_DIAG) == 540);
static_assert(offsetof(STI_DIAG, sErrorInfo) == 16);

struct STINOTIFY {
  DWORD dwSize;
  GUID guidNotificationCode;
  BYTE abNotificationData[MAX_NOTIFICATION_DATA];
};
using LPSTINOTIFY = STINOTIFY*;
static_assert(sizeof(STINOTIFY) == 84);
static_assert(offsetof(STINOTIFY, abNotificationData) == 20);

using STI_RAW_CONTROL_CODE = DWORD;

// What the service tells the driver of its device.
struct IStiDeviceControl : IUnknown {
  // The device path the driver opens (e.g. "\\.\usbscan0"), NUL-terminated in
  // cwMaxSize characters; STIERR_BUFFER_TOO_SMALL when it does not fit.
  virtual HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR lpszDevicePath, DWORD cwDevicePathSize) = 0;
};
using PSTIDEVICECONTROL = IStiDeviceControl*;

// The user-mode still-image driver.
struct IStiUSD : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL pHelDcb, DWORD dwStiVersion,
                                               HKEY hParametersKey) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS pDevCaps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS pDevStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG pBuffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE EscapeFunction, LPVOID lpInData, DWORD cbInDataSize,
                                           LPVOID pOutData, DWORD dwOutDataSize, LPDWORD pdwActualData) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD pdwLastDeviceError) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockDevice() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
  virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID lpBuffer, LPDWORD lpdwNumberOfBytes,
                                                LPOVERLAPPED lpOverlapped) = 0;
  virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID lpBuffer, DWORD nNumberOfBytes,
                                                 LPOVERLAPPED lpOverlapped) = 0;
  virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID lpBuffer, LPDWORD lpdwNumberOfBytes,
                                                   LPOVERLAPPED lpOverlapped) = 0;
  virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID lpBuffer, DWORD nNumberOfBytes,
                                                    LPOVERLAPPED lpOverlapped) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE hEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY lpNotify) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* pLastErrorInfo) = 0;
};
