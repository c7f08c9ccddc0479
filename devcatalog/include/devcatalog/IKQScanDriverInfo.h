// The driver information server's class and interface, as setup programs
// use them: the family's installed and connected scanners, and the ISIS
// drivers that serve one of them.
#pragma once

#include <cstddef>

#include "win/com.h"
#include "win/oleauto.h"
#include "win/types.h"

// One scanner, 576 bytes in the caller's memory; arrays of it come from the
// COM task allocator and are freed by the caller with CoTaskMemFree.
struct KQ_SCAN_DEVICE_INFO {
  WCHAR wszFriendlyName[256];     // the scanner's display name
  WCHAR wszImageClassIndex[16];   // the instance subkey of the Image class key, "0000"
  WCHAR wszModelNumber[16];       // the model number text
};
static_assert(sizeof(KQ_SCAN_DEVICE_INFO) == 576);
static_assert(offsetof(KQ_SCAN_DEVICE_INFO, wszImageClassIndex) == 512);
static_assert(offsetof(KQ_SCAN_DEVICE_INFO, wszModelNumber) == 544);

// {7D4C1A30-5B2E-4C61-8E0F-5130D0000001}
inline constexpr CLSID CLSID_KQScanDriverInfo{
    0x7D4C1A30, 0x5B2E, 0x4C61, {0x8E, 0x0F, 0x51, 0x30, 0xD0, 0x00, 0x00, 0x01}};
// {7D4C1A31-5B2E-4C61-8E0F-5130D0000002}
inline constexpr IID IID_IKQScanDriverInfo{
    0x7D4C1A31, 0x5B2E, 0x4C61, {0x8E, 0x0F, 0x51, 0x30, 0xD0, 0x00, 0x00, 0x02}};
// {7D4C1A32-5B2E-4C61-8E0F-5130D0000003}
inline constexpr GUID LIBID_DEVCATALOGLib{0x7D4C1A32, 0x5B2E, 0x4C61, {0x8E, 0x0F, 0x51, 0x30, 0xD0, 0x00, 0x00, 0x03}};

struct IKQScanDriverInfo : IUnknown {
  // Every scanner of the family installed in the Image class, in its order.
  virtual HRESULT STDMETHODCALLTYPE EnumKQScanners(ULONG* pdwCount, KQ_SCAN_DEVICE_INFO** ppKQScanDeviceInfo) = 0;
  // The scanners the scan manager reports connected; a null array for none.
  virtual HRESULT STDMETHODCALLTYPE EnumConnectedKQScanners(ULONG* pdwCount,
                                                            KQ_SCAN_DEVICE_INFO** ppKQScanDeviceInfo) = 0;
  // The ISIS drivers of the scanner at an Image class index; always S_OK,
  // the outputs written only when the family's ISIS driver file is there.
  virtual HRESULT STDMETHODCALLTYPE GetDriverInfo(BSTR bstrImageClassIndex, BSTR* bstrISISDriverName,
                                                  BSTR* bstrISISScanDescription, LONG* VRSDriverInstalled,
                                                  BSTR* bstrVRS_ISISDriverName, BSTR* bstrVRS_ISISScanDescription,
                                                  BSTR* bstrScannerModel) = 0;
};
