// Interfaces of the IScanner family that scanlib declares but does not
// implement: other scanner objects of the family offer them, and the scan
// engine asks for them and works on without them when they are refused.
// Slots are counted across each inheritance chain (IXPA to IXPA4).
#pragma once

#include "ScannerGuids.h"
#include "ScannerRecords.h"
#include "win/com.h"

#define SCANLIB_METHOD virtual HRESULT STDMETHODCALLTYPE

// A class object that makes the scanner object of one model.
struct KQScanClassFactory : IUnknown {
  SCANLIB_METHOD CreateScannerForModel(BSTR bstrModelNumber, IUnknown** ppUnknown) = 0;
};

// The transparency adapter.
struct IXPA : IUnknown {
  SCANLIB_METHOD GetXPACapabilities(DWORD hSession, XPA_CAPABILITIES* pXPACapabilities, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD XPAIsReady(DWORD hSession, BYTE* pbIsReady, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD XPALampOn(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD XPALampOff(DWORD hSession, DWORD* pdwErrorCode) = 0;
};

struct IXPA2 : IXPA {
  SCANLIB_METHOD GetXPALampStatus(DWORD hSession, BYTE* pbyLampOn, DWORD* pdwErrorCode) = 0;
};

struct IXPA3 : IXPA2 {
  SCANLIB_METHOD GetXPA3Capabilities(DWORD hSession, XPA3_CAPABILITIES* pXPA3Capabilities, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetXPATemplate(DWORD hSession, WORD wTemplate, XPA_TEMPLATE* pTemplate, DWORD* pdwErrorCode) = 0;
  // Prepares a 16-bit adapter scan of the method (2 positive, 3 negative);
  // the 96-byte area it fills is the adapter's own.
  SCANLIB_METHOD PrepareXPAScan(DWORD hSession, WORD wScanMethod, BYTE* pbyArea, DWORD* pdwErrorCode) = 0;
};

struct IXPA4 : IXPA3 {
  SCANLIB_METHOD GetXPATemplateSelected(DWORD hSession, WORD* pwTemplate, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SelectXPATemplate(DWORD hSession, WORD wTemplate, DWORD* pdwErrorCode) = 0;
};

struct ICompression : IUnknown {
  SCANLIB_METHOD GetCompressionCapabilities(DWORD hSession, COMPRESSION_CAPABILITIES* pCapabilities,
                                            DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetCompressionType(DWORD hSession, DWORD dwType, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetCompressionTransferMode(DWORD hSession, DWORD dwMode, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetCompressionLevel(DWORD hSession, DWORD dwKind, DWORD dwLevel, DWORD* pdwErrorCode) = 0;
};

// The reservation of a network scanner for one job.
struct IJobReserve : IUnknown {
  SCANLIB_METHOD JobReserveHW(DWORD hSession, DWORD dwFlags, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD JobReleaseHW(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetJobState(DWORD hSession, DWORD* pdwState, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetUserReadyToScanState(DWORD hSession, DWORD dwState, DWORD* pdwErrorCode) = 0;
};

// The scanner profile text kept by the scanner object.
struct ISPF : IUnknown {
  SCANLIB_METHOD GetSPFCapabilities(DWORD hSession, SPF_CAPABILITIES* pCapabilities, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetSPFData(DWORD hSession, DWORD cbData, BYTE* pbyData, DWORD* pdwErrorCode) = 0;
};

// Resolution lists per scan method.
struct IResolution : IUnknown {
  SCANLIB_METHOD GetResolutionCapabilities(DWORD hSession, WORD wScanMethod, RESOLUTION_CAPABILITIES* pCapabilities,
                                           DWORD* pdwErrorCode) = 0;
};

struct IScanCancel : IUnknown {
  SCANLIB_METHOD GetScanCancelCapabilities(DWORD hSession, SCANCANCEL_CAPABILITIES* pCapabilities,
                                           DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD CancelScan(DWORD hSession, DWORD dwHow, DWORD* pdwErrorCode) = 0;
};

#undef SCANLIB_METHOD
