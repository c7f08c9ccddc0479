// Still Image as a user-mode device driver sees it: the driver's interface,
// the service's device control, and their records.
#pragma once

#include <cstddef>

#include "win/com.h"
#include "win/registry.h"
#include "win/setupapi.h"  // GUID_DEVCLASS_IMAGE, the Image device class
#include "win/types.h"

inline constexpr IID IID_IStiUSD{0x0C9BB460, 0x51AC, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};
inline constexpr IID IID_IStiDeviceControl{0x128A9860, 0x52DC, 0x11D0, {0x9E, 0xDF, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

constexpr DWORD STI_VERSION_REAL = 0x00000002;
constexpr DWORD STI_VERSION_FLAG_UNICODE = 0x01000000;
constexpr DWORD STI_VERSION_MIN_ALLOWED = 0x00000002;
// The version a Unicode build passes.
constexpr DWORD STI_VERSION = STI_VERSION_REAL | STI_VERSION_FLAG_UNICODE;

inline constexpr IID IID_IStillImageW{0x641BD880, 0x2DC8, 0x11D0, {0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C}};

constexpr HRESULT STIERR_INVALID_PARAM = E_INVALIDARG;
constexpr HRESULT STIERR_OLD_VERSION = static_cast<HRESULT>(0x8007047E);
constexpr HRESULT STIERR_INVALID_DEVICE_NAME = static_cast<HRESULT>(0x8007007B);

using STI_DEVICE_TYPE = DWORD;
constexpr STI_DEVICE_TYPE StiDeviceTypeDefault = 0;
constexpr STI_DEVICE_TYPE StiDeviceTypeScanner = 1;
constexpr STI_DEVICE_TYPE StiDeviceTypeDigitalCamera = 2;
constexpr STI_DEVICE_TYPE StiDeviceTypeStreamingVideo = 3;

// GetDeviceList flags.
constexpr DWORD STIEDFL_ALLDEVICES = 0x00000000;
constexpr DWORD STIEDFL_ATTACHEDONLY = 0x00000001;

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

struct STI_DEV_CAPS {
  DWORD dwGeneric;
};

// One device of IStillImageW::GetDeviceList; the texts lie in the same block.
struct STI_DEVICE_INFORMATIONW {
  DWORD dwSize;
  STI_DEVICE_TYPE DeviceType;
  WCHAR szDeviceInternalName[STI_MAX_INTERNAL_NAME_LENGTH];
  STI_DEV_CAPS DeviceCapabilities;
  DWORD dwHardwareConfiguration;
  LPWSTR pszVendorDescription;
  LPWSTR pszDeviceDescription;
  LPWSTR pszPortName;
  LPWSTR pszPropProvider;
  LPWSTR pszLocalName;
};
using PSTI_DEVICE_INFORMATIONW = STI_DEVICE_INFORMATIONW*;
static_assert(sizeof(STI_DEVICE_INFORMATIONW) == 312);
static_assert(offsetof(STI_DEVICE_INFORMATIONW, szDeviceInternalName) == 8);
static_assert(offsetof(STI_DEVICE_INFORMATIONW, DeviceCapabilities) == 264);
static_assert(offsetof(STI_DEVICE_INFORMATIONW, pszVendorDescription) == 272);
static_assert(offsetof(STI_DEVICE_INFORMATIONW, pszLocalName) == 304);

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

// An application's view of the Still Image service (the calls made here).
struct IStillImageW : IUnknown {
  // Every installed still-image device of the type (StiDeviceTypeDefault:
  // all), flags STIEDFL_ALLDEVICES or STIEDFL_ATTACHEDONLY, as one block of
  // records freed with LocalFree (null when there is none).
  virtual HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD dwType, DWORD dwFlags, DWORD* pdwItemsReturned,
                                                  LPVOID* ppBuffer) = 0;
  // Switches whether the event monitor acts on the device's events; the
  // device is named by its internal name. STIERR_INVALID_DEVICE_NAME for a
  // name of no installed device.
  virtual HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR pwszDeviceName, BOOL bNewState) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR pwszDeviceName, BOOL* pbCurrentState) = 0;
};
using PSTIW = IStillImageW*;

// A new Still Image object (one reference). STIERR_OLD_VERSION below
// STI_VERSION_MIN_ALLOWED; CLASS_E_NOAGGREGATION with an outer object.
HRESULT StiCreateInstanceW(HINSTANCE hinst, DWORD dwVer, IStillImageW** ppSti, LPUNKNOWN punkOuter);
