// The scan manager's interface as the 32-bit programs use it: one class that
// answers IKQScnMgr and IScnMgrDeviceList, and the device record it fills.
// Methods the programs never call keep their slots as placeholders, so every
// operation sits at its position in the table (IUnknown's three first).
#pragma once

#include <cstddef>

#include "win/com.h"
#include "win/types.h"

struct IScanner;  // the scanner interface family (scanlib)

// One connected scanner, 1,088 bytes in the caller's memory.
struct SCNMGR_DEVICE_INFO {
  WCHAR wszName[256];            // display name, holding the model number
  WCHAR wszDevName[256];         // device name for IScanner::OpenScannerSession
  USHORT wDevIOType;             // I/O type for OpenScannerSession; 5 is network
  USHORT wReserved;
  CLSID clsidScanner;            // class of the scanner interface object
  WCHAR wszModel[16];            // model number text
  WCHAR wszImageClassIndex[6];   // instance subkey of the Image class key, "0000"
};
static_assert(sizeof(SCNMGR_DEVICE_INFO) == 1088);
static_assert(offsetof(SCNMGR_DEVICE_INFO, wszDevName) == 512);
static_assert(offsetof(SCNMGR_DEVICE_INFO, wDevIOType) == 1024);
static_assert(offsetof(SCNMGR_DEVICE_INFO, clsidScanner) == 1028);
static_assert(offsetof(SCNMGR_DEVICE_INFO, wszModel) == 1044);
static_assert(offsetof(SCNMGR_DEVICE_INFO, wszImageClassIndex) == 1076);
using PSCNMGR_DEVICE_INFO = SCNMGR_DEVICE_INFO*;

inline constexpr USHORT SCNMGR_IO_NETWORK = 5;

// {6C2A9E40-7D13-4B8E-A5F1-5130C0000001}
inline constexpr CLSID CLSID_KQScnMgr{0x6C2A9E40, 0x7D13, 0x4B8E, {0xA5, 0xF1, 0x51, 0x30, 0xC0, 0x00, 0x00, 0x01}};
// {6C2A9E41-7D13-4B8E-A5F1-5130C0000002}
inline constexpr IID IID_IKQScnMgr{0x6C2A9E41, 0x7D13, 0x4B8E, {0xA5, 0xF1, 0x51, 0x30, 0xC0, 0x00, 0x00, 0x02}};
// {6C2A9E41-7D13-4B8E-A5F1-5130C0000003}
inline constexpr IID IID_IScnMgrDeviceList{
    0x6C2A9E41, 0x7D13, 0x4B8E, {0xA5, 0xF1, 0x51, 0x30, 0xC0, 0x00, 0x00, 0x03}};

struct IKQScnMgr : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  // 7: the current scanner's record.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentDevice(SCNMGR_DEVICE_INFO* pInfo) = 0;
  // 8: makes the record's device the current one.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentDevice(const SCNMGR_DEVICE_INFO* pInfo) = 0;
  // 9: the device of that number; S_OK (0) when found.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceByNumber(ULONG ulNumber, SCNMGR_DEVICE_INFO* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  // 11: the device of an Image class instance index ("0000").
  virtual HRESULT STDMETHODCALLTYPE GetDeviceByIndex(LPCWSTR pwszIndex, SCNMGR_DEVICE_INFO* pInfo) = 0;
  // 12: the current scanner's record and a new scanner interface object.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentScannerInterface(SCNMGR_DEVICE_INFO* pInfo, IScanner** ppScanner) = 0;
  // 13: the same for the device of an instance index.
  virtual HRESULT STDMETHODCALLTYPE GetScannerInterfaceByIndex(LPWSTR pwszIndex, SCNMGR_DEVICE_INFO* pInfo,
                                                               IScanner** ppScanner) = 0;
};

struct IScnMgrDeviceList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
  // 16: every connected scanner, in an array from the COM task allocator
  // that the caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE EnumConnectedDevices(USHORT* pCount, SCNMGR_DEVICE_INFO** ppDevices) = 0;
};
