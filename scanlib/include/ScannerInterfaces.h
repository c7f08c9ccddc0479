// The IScanner family that scanlib's scanner object implements, each
// interface's methods in slot order. Every method but OpenScannerSession and
// the ILog pair takes the session handle first and ends with the NuvaroError
// out-parameter; results are S_OK, E_POINTER or E_FAIL.
#pragma once

#include "ScannerGuids.h"
#include "ScannerRecords.h"
#include "win/com.h"

// Defines the abstract COM vtables through which a client drives the scanner, its feeder, lamps,
// panel, stored values and image settings. OpenScannerSession is the one call that yields a
// session handle, and the session-based calls of the other interfaces take such a handle back.
// Most data crosses in records and buffers that the caller supplies; strings and the destination
// ID array come back by pointer instead. Compiled clients call by slot, so inserting, removing or
// reordering a method breaks them, and a new operation belongs in a new derived interface. The
// macro adds the COM calling convention and is undefined after the last interface.
#define SCANLIB_METHOD virtual HRESULT STDMETHODCALLTYPE

// IUnknown fills slots 0 to 2, so OpenScannerSession is slot 3 and ReadScanEx is slot 19. The
// optional parts of the device live in separate interfaces that a client reaches through
// QueryInterface.
struct IScanner : IUnknown {
  // The handle comes back through phSession, apart from the HRESULT and the error code, so it
  // should be read only after the call has succeeded.
  SCANLIB_METHOD OpenScannerSession(LPCWSTR pszDevName, DWORD dwDevIOType, DWORD* phSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD CloseScannerSession(DWORD hSession, DWORD* pdwErrorCode) = 0;
  // wLockType takes T_LOCK_PROCESS or T_LOCK_THREAD. No lock token is returned: UnlockScanner
  // names the lock by its session alone.
  SCANLIB_METHOD LockScanner(DWORD hSession, WORD wLockType, DWORD dwTimeout, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD UnlockScanner(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetLampStatus(DWORD hSession, BYTE* pbLampOn, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD LampOn(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD LampOff(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetScannerCapabilities(DWORD hSession, SCANNER_CAPABILITIES* pScannerCapabilities,
                                        DWORD* pdwErrorCode) = 0;
  // Takes its own parameter record, so a caller can ask for the line and image size of given
  // settings and allocate from the answer. With 7650 bytes per line and 3300 lines, the whole
  // image is 25,245,000 bytes.
  SCANLIB_METHOD GetBufferInfo(DWORD hSession, const SCANNER_PARAMETERS* pScanParam, BUFFER_INFO* pBufferInfo,
                               DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD InitializeScanner(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ResetScanner(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetScannerParameters(DWORD hSession, const SCANNER_PARAMETERS* pScanParam, DWORD* pdwErrorCode) = 0;
  // A single uSz serves all three channels, so the red, green and blue tables must be of equal
  // size.
  SCANLIB_METHOD SetGammaTable(DWORD hSession, UINT uSz, const BYTE* pbyRed, const BYTE* pbyGreen,
                               const BYTE* pbyBlue, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD StartScan(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD StopScan(DWORD hSession, DWORD* pdwErrorCode) = 0;
  // There is no count of bytes delivered here; a caller that must tell a short read from a full
  // one needs ReadScanEx and its pdwBytesRead.
  SCANLIB_METHOD ReadScan(DWORD hSession, BYTE* pbyBuffer, DWORD dwBytes, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ReadScanEx(DWORD hSession, BYTE* pbyBuffer, DWORD dwBytes, DWORD* pdwBytesRead,
                            DWORD* pdwErrorCode) = 0;
};

// The count is a WORD but an index is a BYTE, so these calls can address indexes 0 to 255 at most.
// Narrowing a count of 256 to a BYTE would give 0.
struct IButton : IUnknown {
  SCANLIB_METHOD GetButtonCount(DWORD hSession, WORD* pwButtonCount, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetButtonState(DWORD hSession, BYTE byIndex, BYTE* pbyState, DWORD* pdwErrorCode) = 0;
  // Returns several states in one call; pState must have room for byCount bytes.
  SCANLIB_METHOD GetButtonStateEx(DWORD hSession, BYTE byCount, BYTE* pState, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ResetButton(DWORD hSession, BYTE byIndex, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ResetButtonsEx(DWORD hSession, DWORD* pdwErrorCode) = 0;
};

// Base of the feeder chain. Its own methods take slots 3 to 5, and the later feeder interfaces
// append to them without moving them.
struct IADF : IUnknown {
  SCANLIB_METHOD GetADFCapabilities(DWORD hSession, ADF_CAPABILITIES* pADFCapabilities, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFPaperFeed(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFIsReady(DWORD hSession, BYTE* pbIsReady, DWORD* pdwErrorCode) = 0;
};

// Continues at slot 6 with GetADF2Capabilities and ends at slot 9 with ADF2PaperFeed. A pointer to
// it also serves as an IADF pointer.
struct IADF2 : IADF {
  SCANLIB_METHOD GetADF2Capabilities(DWORD hSession, ADF2_CAPABILITIES* pADF2Capabilities, DWORD* pdwErrorCode) = 0;
  // The options are a mask of T_ADF_ bits passed as one value, for example 0x5 for T_ADF_DUPLEX
  // with T_ADF_MULTIPAGE_FLOW. ADF2_CAPABILITIES reports the supported bits in
  // dwADFOptionsSupported.
  SCANLIB_METHOD SetADFOptions(DWORD hSession, DWORD dwADFOptionsSelected, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFEjectMedia(DWORD hSession, DWORD* pdwErrorCode) = 0;
  // Differs from ADFPaperFeed in the pdwLength result, which belongs with the capability flag
  // byADFFeedCanDetectLengthOfPage.
  SCANLIB_METHOD ADF2PaperFeed(DWORD hSession, DWORD* pdwLength, DWORD* pdwErrorCode) = 0;
};

// Adds slots 10 to 14. The duplex toggle has a getter and a setter here, while ADF3_CAPABILITIES
// tells whether the device has one and of what type.
struct IADF3 : IADF2 {
  SCANLIB_METHOD GetADF3Capabilities(DWORD hSession, ADF3_CAPABILITIES* pADF3Capabilities, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetHWDuplexToggleState(DWORD hSession, BYTE* pbyState, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetHWDuplexToggleState(DWORD hSession, BYTE byState, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFStartJob(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFEndJob(DWORD hSession, DWORD* pdwErrorCode) = 0;
};

// Adds slots 15 to 23, which makes a 24-entry vtable with the inherited methods. Trays are chosen
// by number, and the feeder lamp has calls apart from the lamp calls of IScanner.
struct IADF4 : IADF3 {
  SCANLIB_METHOD GetADF4Capabilities(DWORD hSession, ADF4_CAPABILITIES* pADF4Capabilities, DWORD* pdwErrorCode) = 0;
  // Describes one tray per call; the number of trays comes from wNumInputTrays in
  // ADF4_CAPABILITIES.
  SCANLIB_METHOD GetADFInputTrayCapabilities(DWORD hSession, WORD wInputTray, ADF_INTRAY_CAPABILITIES* pIntrayCaps,
                                             DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetADFInputTray(DWORD hSession, WORD wInputTray, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD IsInputTrayLoaded(DWORD hSession, WORD wInputTray, BYTE* pbyLoaded, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetCurrentSide(DWORD hSession, DWORD* pdwSide, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetADFLampStatus(DWORD hSession, BYTE* pbyLampOn, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFLampOn(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ADFLampOff(DWORD hSession, DWORD* pdwErrorCode) = 0;
  // The only output is pdwErrorCode, so the extended information itself travels in the parameter
  // that elsewhere carries the error of the call.
  SCANLIB_METHOD GetADFExtendedErrorInfo(DWORD hSession, DWORD* pdwErrorCode) = 0;
};

// Command and result are separate calls tied together by dwDiagType; the command returns no result
// value of its own.
struct IADFDiagnostic : IUnknown {
  SCANLIB_METHOD DiagnosticCommand(DWORD hSession, DWORD dwDiagType, DWORD dwParam1, DWORD dwParam2,
                                   DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD DiagnosticStatus(DWORD hSession, DWORD dwDiagType, DWORD* pdwResult, DWORD* pdwErrorCode) = 0;
};

// Byte-level access to the store. The offset is a signed int although the lengths are unsigned, so
// a negative start can be expressed and must be kept out of unsigned sums.
struct INVRAM : IUnknown {
  SCANLIB_METHOD GetNVRAMCapabilities(DWORD hSession, NVRAM_CAPABILITIES* pNVRAMCapabilities, DWORD* pdwErrorCode) = 0;
  // pcbActual reports the bytes handled apart from cbRequested. With a wNVRAMSize of 128, a start
  // at 120 leaves room for 8 bytes, so a request for 16 cannot fit.
  SCANLIB_METHOD WriteNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, const BYTE* pbData, DWORD* pcbActual,
                            DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD ReadNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, BYTE* pbData, DWORD* pcbActual,
                           DWORD* pdwErrorCode) = 0;
};

// Reaches the store by identifier instead of by offset, with the RAW pair beside it taking the
// same arguments as INVRAM. The two interfaces are unrelated types, so each needs its own
// QueryInterface.
struct INVRAMWrapper : IUnknown {
  SCANLIB_METHOD GetNVRAMWrapperCapabilities(DWORD hSession, NVRAMWrapper_CAPABILITIES* pCapabilities,
                                             DWORD* pdwErrorCode) = 0;
  // dwVariable takes one T_NVRAM_VALUE_ bit, not a mask: there is room for one result only.
  SCANLIB_METHOD GetNVRAMValue(DWORD hSession, DWORD dwVariable, DWORD* pdwValue, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetNVRAMValue(DWORD hSession, DWORD dwVariable, DWORD dwValue, DWORD* pdwErrorCode) = 0;
  // The string comes from the COM task allocator; the caller frees it.
  SCANLIB_METHOD GetNVRAMString(DWORD hSession, DWORD dwVariable, LPWSTR* ppszString, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetNVRAMString(DWORD hSession, DWORD dwVariable, LPCWSTR pszString, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD RAWWriteNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, const BYTE* pbData,
                               DWORD* pcbActual, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD RAWReadNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, BYTE* pbData, DWORD* pcbActual,
                              DWORD* pdwErrorCode) = 0;
};

// Values and strings are separate sets, each with its own support mask in
// CONTROL_PANEL_CAPABILITIES.
struct IControlPanel : IUnknown {
  SCANLIB_METHOD GetControlPanelCapabilities(DWORD hSession, CONTROL_PANEL_CAPABILITIES* pCapabilities,
                                             DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetControlPanelValue(DWORD hSession, DWORD dwVariable, DWORD* pdwValue, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetControlPanelValue(DWORD hSession, DWORD dwVariable, DWORD dwValue, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetCodePage(DWORD hSession, DWORD dwValue, DWORD* pdwErrorCode) = 0;
  // The string comes from the COM task allocator; the caller frees it.
  SCANLIB_METHOD GetControlPanelString(DWORD hSession, DWORD dwVariable, LPWSTR* ppszString, DWORD* pdwBytes,
                                       DWORD* pdwErrorCode) = 0;
  // Carries an explicit length in bytes, while the capability record gives its limits in
  // characters. A Windows wide character takes two bytes, so ten characters fill 20 bytes before
  // any terminator.
  SCANLIB_METHOD SetControlPanelString(DWORD hSession, DWORD dwVariable, LPCWSTR pszString, DWORD dwBytes,
                                       DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetControlPanelDestinationString(DWORD hSession, DWORD dwIndex, LPCWSTR pszString,
                                                  DWORD* pdwErrorCode) = 0;
};

// Appends slots 10 and 11. The pair call ties a destination's text to an ID in one step, where
// SetControlPanelDestinationString sets text alone.
struct IControlPanel2 : IControlPanel {
  SCANLIB_METHOD SetControlPanelDestinationInfoPair(DWORD hSession, DWORD dwIndex, LPCWSTR pszDestString,
                                                    DWORD dwDestID, DWORD* pdwErrorCode) = 0;
  // The array is handed back through a pointer to a pointer, with its entry count in pdwDestCount;
  // the caller must not read past that count.
  SCANLIB_METHOD GetControlPanelDestinationIDList(DWORD hSession, DWORD* pdwDestCount, DWORD** ppdwDestIDArray,
                                                  DWORD* pdwErrorCode) = 0;
};

// byCanUploadMatrix and byCanDownloadMatrix in the capability record report the two transfer
// directions separately, so support for one does not imply the other.
struct IRGBMatrix : IUnknown {
  SCANLIB_METHOD GetRGBMatrixCapabilities(DWORD hSession, RGB_MATRIX_CAPABILITIES* pRGBMatrixCaps,
                                          DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetRGBMatrix(DWORD hSession, RGB_MATRIX* pMatrix, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetRGBMatrix(DWORD hSession, const RGB_MATRIX* pMatrix, DWORD* pdwErrorCode) = 0;
};

// The trace log of the scanner object, for clients that write into it.
struct ILog : IUnknown {
  // Neither ILog method has a session or an error code, so logging is possible without an open
  // session handle.
  SCANLIB_METHOD LogString(DWORD dwFunctionAttribute, LPCWSTR pszString) = 0;
  // Takes the same attribute as LogString, so a client can ask first and skip building text that
  // would not be logged.
  SCANLIB_METHOD IsEnabled(DWORD dwFunctionAttribute, BYTE* pbyEnabled) = 0;
};

// The type and the area are set by separate calls, and the gains are read back by a third.
struct ICalibrationSettings : IUnknown {
  SCANLIB_METHOD SetCalibrationType(DWORD hSession, DWORD dwType, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetCalibrationArea(DWORD hSession, const CALIBRATION_AREA* pArea, DWORD* pdwErrorCode) = 0;
  // Fills six values, one per colour at 600 and at 1200. The pointers share one type, so the
  // compiler will not catch two swapped arguments.
  SCANLIB_METHOD GetCurrentCalibrationGain(DWORD hSession, DWORD* pdw600RedGain, DWORD* pdw600GreenGain,
                                           DWORD* pdw600BlueGain, DWORD* pdw1200RedGain, DWORD* pdw1200GreenGain,
                                           DWORD* pdw1200BlueGain, DWORD* pdwErrorCode) = 0;
};

// Write-only: the setting cannot be read back here. The WORD limits it to 65535 minutes.
struct ILampTimer : IUnknown {
  SCANLIB_METHOD SetLampTimer(DWORD hSession, WORD wMinutes, DWORD* pdwErrorCode) = 0;
};

// Properties are found by a text tag, so a new property needs no new method; the caller picks the
// string or the number call to suit the tag.
struct IHWProperty : IUnknown {
  // The string comes from the COM task allocator; the caller frees it.
  SCANLIB_METHOD GetHWPropString(DWORD hSession, LPCWSTR pszTagString, LPWSTR* ppszString, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD GetHWPropValue(DWORD hSession, LPCWSTR pszTagString, DWORD* pdwValue, DWORD* pdwErrorCode) = 0;
};

// The table is replaced as one block of cbRequested bytes; there is no call for a single string.
struct IStringTable : IUnknown {
  SCANLIB_METHOD GetStringTableCapabilities(DWORD hSession, STRINGTABLE_CAPABILITIES* pStringTableCapabilities,
                                            DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD LoadDefaultStringTable(DWORD hSession, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetStringTable(DWORD hSession, DWORD cbRequested, const BYTE* pbStringData, DWORD* pdwErrorCode) = 0;
};

struct IConvolution : IUnknown {
  SCANLIB_METHOD GetConvolutionCapabilities(DWORD hSession, CONVOLUTION_CAPABILITIES* pConvolutionCapabilities,
                                            DWORD* pdwErrorCode) = 0;
  // One row and column count serves all three matrices, so they must have the same shape, while
  // each has its own scale byte. For 3 rows and 3 columns, each matrix has nine coefficients.
  SCANLIB_METHOD SetConvolutionMatrices(DWORD hSession, WORD wRows, WORD wColumns, const BYTE* pbyRedMatrix,
                                        BYTE wRedScale, const BYTE* pbyGreenMatrix, BYTE wGreenScale,
                                        const BYTE* pbyBlueMatrix, BYTE wBlueScale, DWORD* pdwErrorCode) = 0;
};

// The state is a BYTE, not a Windows BOOL, which is four bytes; passing the address of a BOOL
// would leave three of its bytes unwritten.
struct ILampInstantWarmup : IUnknown {
  SCANLIB_METHOD GetLampInstantWarmupState(DWORD hSession, BYTE* pbyState, DWORD* pdwErrorCode) = 0;
  SCANLIB_METHOD SetLampInstantWarmupState(DWORD hSession, BYTE byState, DWORD* pdwErrorCode) = 0;
};

// Asks per scan method, so the flatbed and the feeder can report different resolution lists.
struct IResCCD : IUnknown {
  SCANLIB_METHOD GetResCCDCapabilities(DWORD hSession, WORD wScanMethod, RESCCD_CAPABILITIES* pResCCDcaps,
                                       DWORD* pdwErrorCode) = 0;
};

#undef SCANLIB_METHOD
