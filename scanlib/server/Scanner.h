// The scanner object: scanlib's one creatable class with the IScanner family.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ScanHelpers.h"
#include "ScannerInterfaces.h"
#include "ScannerSession.h"
#include "atl/atlcom.h"
#include "tracelog/Log.h"

class CScanner;

// Steps 1 to 5 of every session method: the trace object, the null checks,
// error code 0, the session lookup and the lock check.
class CScannerCall {
 public:
  // Only stores its arguments: no lock is taken and no session is looked up until Begin, which is
  // also where a null pdwErrorCode is caught. Keep the object local to the method, since its
  // destruction releases the lock.
  CScannerCall(CScanner& scanner, const char* pszName, DWORD hSession, DWORD* pdwErrorCode, DWORD dwTraceClass)
      : m_Trace(pszName, hSession, pdwErrorCode, dwTraceClass),
        m_Scanner(scanner),
        m_hSession(hSession),
        m_pdwErrorCode(pdwErrorCode) {}

  // False when the call ends here (Result() holds its answer). bSerialise
  // holds the object's own lock for the rest of the call: two threads on one
  // object never share its command block, status and parameter copies.
  bool Begin(bool bPointersSet, bool bNeedLock, bool bSerialise = true);
  // Lets a method end with "return call.Fail(code)": the code goes to the caller, and the trace
  // object and the return value agree on E_FAIL. It writes through m_pdwErrorCode unchecked, so it
  // may be used only once Begin has passed its pointer checks.
  HRESULT Fail(DWORD dwCode) {
    SetFailed(dwCode);
    return E_FAIL;
  }
  void SetFailed(DWORD dwCode) {
    *m_pdwErrorCode = dwCode;
    m_Trace.SetResult(E_FAIL);
  }
  void SetCode(DWORD dwCode) { *m_pdwErrorCode = dwCode; }
  // The counterpart of SetCode: the HRESULT changes and the error code stays. After BusyWait has
  // set E_FAIL this way, the code is still what it was before, TERR_NONE straight after Begin,
  // until the method sets one.
  void SetResult(HRESULT hr) { m_Trace.SetResult(hr); }
  HRESULT Result() const { return m_Trace.GetResult(); }
  // Only for use after Begin returned true: until then m_pSession may be empty, and nothing is
  // checked here.
  CSession& Session() { return *m_pSession; }
  const CSessionRef& SessionRef() const { return m_pSession; }
  // For a call that began with bSerialise false and later needs the object's command block or
  // status. If the guard already owns the lock nothing happens, so a second call does not lock
  // twice.
  void Serialise();

 private:
  // Declared first and so destroyed last: the guard lets go of the object's lock, and the session
  // reference is dropped, before the trace object ends.
  CHRESULT m_Trace;
  CScanner& m_Scanner;
  DWORD m_hSession;
  DWORD* m_pdwErrorCode;
  CSessionRef m_pSession;
  std::unique_lock<std::recursive_mutex> m_Guard;
};

// Sessions are found by id in the registry and are not members of this object. What it holds is
// working state, such as one command block, one status record and one scan block, shared by
// whatever sessions are used through it. CComMultiThreadModel makes the reference count
// thread-safe but does not serialise the methods; m_CallLock does that.
class CScanner : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CScanner, &CLSID_SCANLIB>,
                 public IScanner,
                 public IButton,
                 public IADF4,
                 public INVRAM,
                 public INVRAMWrapper,
                 public IControlPanel2,
                 public IRGBMatrix,
                 public ILog,
                 public ICalibrationSettings,
                 public ILampTimer,
                 public IHWProperty,
                 public IStringTable,
                 public IConvolution,
                 public ILampInstantWarmup,
                 public IResCCD,
                 public IADFDiagnostic {
 public:
  CScanner();
  ~CScanner();

  // ATL reads the registration script from the module's resource of this number, so it must agree
  // with the resource file. In the map below, IADF to IADF3 are reached through IADF4 and
  // IControlPanel through IControlPanel2, because the class does not list the older interfaces as
  // direct bases.
  DECLARE_REGISTRY_RESOURCEID(101)

  BEGIN_COM_MAP(CScanner)
  COM_INTERFACE_ENTRY(IScanner)
  COM_INTERFACE_ENTRY(IButton)
  COM_INTERFACE_ENTRY(INVRAM)
  COM_INTERFACE_ENTRY(INVRAMWrapper)
  COM_INTERFACE_ENTRY2(IADF, IADF4)
  COM_INTERFACE_ENTRY2(IADF2, IADF4)
  COM_INTERFACE_ENTRY2(IADF3, IADF4)
  COM_INTERFACE_ENTRY(IADF4)
  COM_INTERFACE_ENTRY2(IControlPanel, IControlPanel2)
  COM_INTERFACE_ENTRY(IControlPanel2)
  COM_INTERFACE_ENTRY(IRGBMatrix)
  COM_INTERFACE_ENTRY(ILog)
  COM_INTERFACE_ENTRY(ICalibrationSettings)
  COM_INTERFACE_ENTRY(ILampTimer)
  COM_INTERFACE_ENTRY(IHWProperty)
  COM_INTERFACE_ENTRY(IStringTable)
  COM_INTERFACE_ENTRY(IConvolution)
  COM_INTERFACE_ENTRY(ILampInstantWarmup)
  COM_INTERFACE_ENTRY(IResCCD)
  COM_INTERFACE_ENTRY(IADFDiagnostic)
  END_COM_MAP()

  // IScanner
  HRESULT STDMETHODCALLTYPE OpenScannerSession(LPCWSTR pszDevName, DWORD dwDevIOType, DWORD* phSession,
                                               DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE CloseScannerSession(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE LockScanner(DWORD hSession, WORD wLockType, DWORD dwTimeout, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE UnlockScanner(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetLampStatus(DWORD hSession, BYTE* pbLampOn, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE LampOn(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE LampOff(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetScannerCapabilities(DWORD hSession, SCANNER_CAPABILITIES* pScannerCapabilities,
                                                   DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetBufferInfo(DWORD hSession, const SCANNER_PARAMETERS* pScanParam,
                                          BUFFER_INFO* pBufferInfo, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE InitializeScanner(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ResetScanner(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetScannerParameters(DWORD hSession, const SCANNER_PARAMETERS* pScanParam,
                                                 DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetGammaTable(DWORD hSession, UINT uSz, const BYTE* pbyRed, const BYTE* pbyGreen,
                                          const BYTE* pbyBlue, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE StartScan(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE StopScan(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ReadScan(DWORD hSession, BYTE* pbyBuffer, DWORD dwBytes, DWORD* pdwErrorCode) override;
  // Device bytes and caller bytes can differ. When wGreyChannel is not T_GREY_NTSC, grey is
  // scanned in colour and cut to a third, and black-and-white shrinks from 24 bytes to one: a line
  // of 2552 pixels arrives as 7656 bytes and leaves as 319.
  HRESULT STDMETHODCALLTYPE ReadScanEx(DWORD hSession, BYTE* pbyBuffer, DWORD dwBytes, DWORD* pdwBytesRead,
                                       DWORD* pdwErrorCode) override;

  // IButton
  HRESULT STDMETHODCALLTYPE GetButtonCount(DWORD hSession, WORD* pwButtonCount, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetButtonState(DWORD hSession, BYTE byIndex, BYTE* pbyState, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetButtonStateEx(DWORD hSession, BYTE byCount, BYTE* pState, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ResetButton(DWORD hSession, BYTE byIndex, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ResetButtonsEx(DWORD hSession, DWORD* pdwErrorCode) override;

  // IADF to IADF4
  HRESULT STDMETHODCALLTYPE GetADFCapabilities(DWORD hSession, ADF_CAPABILITIES* pADFCapabilities,
                                               DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFPaperFeed(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFIsReady(DWORD hSession, BYTE* pbIsReady, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetADF2Capabilities(DWORD hSession, ADF2_CAPABILITIES* pADF2Capabilities,
                                                DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetADFOptions(DWORD hSession, DWORD dwADFOptionsSelected, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFEjectMedia(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADF2PaperFeed(DWORD hSession, DWORD* pdwLength, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetADF3Capabilities(DWORD hSession, ADF3_CAPABILITIES* pADF3Capabilities,
                                                DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetHWDuplexToggleState(DWORD hSession, BYTE* pbyState, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetHWDuplexToggleState(DWORD hSession, BYTE byState, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFStartJob(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFEndJob(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetADF4Capabilities(DWORD hSession, ADF4_CAPABILITIES* pADF4Capabilities,
                                                DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetADFInputTrayCapabilities(DWORD hSession, WORD wInputTray,
                                                        ADF_INTRAY_CAPABILITIES* pIntrayCaps,
                                                        DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetADFInputTray(DWORD hSession, WORD wInputTray, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE IsInputTrayLoaded(DWORD hSession, WORD wInputTray, BYTE* pbyLoaded,
                                              DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetCurrentSide(DWORD hSession, DWORD* pdwSide, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetADFLampStatus(DWORD hSession, BYTE* pbyLampOn, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFLampOn(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ADFLampOff(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetADFExtendedErrorInfo(DWORD hSession, DWORD* pdwErrorCode) override;

  // IADFDiagnostic
  HRESULT STDMETHODCALLTYPE DiagnosticCommand(DWORD hSession, DWORD dwDiagType, DWORD dwParam1, DWORD dwParam2,
                                              DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE DiagnosticStatus(DWORD hSession, DWORD dwDiagType, DWORD* pdwResult,
                                             DWORD* pdwErrorCode) override;

  // INVRAM
  HRESULT STDMETHODCALLTYPE GetNVRAMCapabilities(DWORD hSession, NVRAM_CAPABILITIES* pNVRAMCapabilities,
                                                 DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE WriteNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, const BYTE* pbData,
                                       DWORD* pcbActual, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE ReadNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, BYTE* pbData,
                                      DWORD* pcbActual, DWORD* pdwErrorCode) override;

  // INVRAMWrapper
  HRESULT STDMETHODCALLTYPE GetNVRAMWrapperCapabilities(DWORD hSession, NVRAMWrapper_CAPABILITIES* pCapabilities,
                                                        DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetNVRAMValue(DWORD hSession, DWORD dwVariable, DWORD* pdwValue,
                                          DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetNVRAMValue(DWORD hSession, DWORD dwVariable, DWORD dwValue,
                                          DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetNVRAMString(DWORD hSession, DWORD dwVariable, LPWSTR* ppszString,
                                           DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetNVRAMString(DWORD hSession, DWORD dwVariable, LPCWSTR pszString,
                                           DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE RAWWriteNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, const BYTE* pbData,
                                          DWORD* pcbActual, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE RAWReadNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, BYTE* pbData,
                                         DWORD* pcbActual, DWORD* pdwErrorCode) override;

  // IControlPanel, IControlPanel2
  HRESULT STDMETHODCALLTYPE GetControlPanelCapabilities(DWORD hSession, CONTROL_PANEL_CAPABILITIES* pCapabilities,
                                                        DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetControlPanelValue(DWORD hSession, DWORD dwVariable, DWORD* pdwValue,
                                                 DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetControlPanelValue(DWORD hSession, DWORD dwVariable, DWORD dwValue,
                                                 DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetCodePage(DWORD hSession, DWORD dwValue, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetControlPanelString(DWORD hSession, DWORD dwVariable, LPWSTR* ppszString,
                                                  DWORD* pdwBytes, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetControlPanelString(DWORD hSession, DWORD dwVariable, LPCWSTR pszString,
                                                  DWORD dwBytes, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetControlPanelDestinationString(DWORD hSession, DWORD dwIndex, LPCWSTR pszString,
                                                             DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetControlPanelDestinationInfoPair(DWORD hSession, DWORD dwIndex, LPCWSTR pszDestString,
                                                               DWORD dwDestID, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetControlPanelDestinationIDList(DWORD hSession, DWORD* pdwDestCount,
                                                             DWORD** ppdwDestIDArray, DWORD* pdwErrorCode) override;

  // IRGBMatrix
  HRESULT STDMETHODCALLTYPE GetRGBMatrixCapabilities(DWORD hSession, RGB_MATRIX_CAPABILITIES* pRGBMatrixCaps,
                                                     DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetRGBMatrix(DWORD hSession, RGB_MATRIX* pMatrix, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetRGBMatrix(DWORD hSession, const RGB_MATRIX* pMatrix, DWORD* pdwErrorCode) override;

  // ILog
  HRESULT STDMETHODCALLTYPE LogString(DWORD dwFunctionAttribute, LPCWSTR pszString) override;
  // Needs no session and takes no object lock, as it reads only the log settings. The answer is 1
  // or 0, and 0 also when there are no settings; a null pbyEnabled gives E_POINTER.
  HRESULT STDMETHODCALLTYPE IsEnabled(DWORD dwFunctionAttribute, BYTE* pbyEnabled) override;

  // ICalibrationSettings
  HRESULT STDMETHODCALLTYPE SetCalibrationType(DWORD hSession, DWORD dwType, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetCalibrationArea(DWORD hSession, const CALIBRATION_AREA* pArea,
                                               DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetCurrentCalibrationGain(DWORD hSession, DWORD* pdw600RedGain, DWORD* pdw600GreenGain,
                                                      DWORD* pdw600BlueGain, DWORD* pdw1200RedGain,
                                                      DWORD* pdw1200GreenGain, DWORD* pdw1200BlueGain,
                                                      DWORD* pdwErrorCode) override;

  // ILampTimer
  HRESULT STDMETHODCALLTYPE SetLampTimer(DWORD hSession, WORD wMinutes, DWORD* pdwErrorCode) override;

  // IHWProperty
  HRESULT STDMETHODCALLTYPE GetHWPropString(DWORD hSession, LPCWSTR pszTagString, LPWSTR* ppszString,
                                            DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE GetHWPropValue(DWORD hSession, LPCWSTR pszTagString, DWORD* pdwValue,
                                           DWORD* pdwErrorCode) override;

  // IStringTable
  HRESULT STDMETHODCALLTYPE GetStringTableCapabilities(DWORD hSession,
                                                       STRINGTABLE_CAPABILITIES* pStringTableCapabilities,
                                                       DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE LoadDefaultStringTable(DWORD hSession, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetStringTable(DWORD hSession, DWORD cbRequested, const BYTE* pbStringData,
                                           DWORD* pdwErrorCode) override;

  // IConvolution
  HRESULT STDMETHODCALLTYPE GetConvolutionCapabilities(DWORD hSession,
                                                       CONVOLUTION_CAPABILITIES* pConvolutionCapabilities,
                                                       DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetConvolutionMatrices(DWORD hSession, WORD wRows, WORD wColumns, const BYTE* pbyRedMatrix,
                                                   BYTE wRedScale, const BYTE* pbyGreenMatrix, BYTE wGreenScale,
                                                   const BYTE* pbyBlueMatrix, BYTE wBlueScale,
                                                   DWORD* pdwErrorCode) override;

  // ILampInstantWarmup
  HRESULT STDMETHODCALLTYPE GetLampInstantWarmupState(DWORD hSession, BYTE* pbyState, DWORD* pdwErrorCode) override;
  HRESULT STDMETHODCALLTYPE SetLampInstantWarmupState(DWORD hSession, BYTE byState, DWORD* pdwErrorCode) override;

  // IResCCD
  HRESULT STDMETHODCALLTYPE GetResCCDCapabilities(DWORD hSession, WORD wScanMethod, RESCCD_CAPABILITIES* pResCCDcaps,
                                                  DWORD* pdwErrorCode) override;

  // Helpers shared by the methods.
  void BuildDeviceCommand(BYTE byOP, BYTE byCode, WORD wQualifier, DWORD dwDataLength);
  // The attribute lets the compiler check the arguments against the format. Its positions are 2
  // and 3, not 1 and 2, because the hidden this pointer counts as the first argument of a member
  // function.
  void TraceDevice(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  // Adds a trace to MapHostError: a code without a row of its own comes back as TERR_UNKNOWN, so
  // the line written here is where its number can still be seen.
  DWORD MapDeviceError(DWORD dwHostError);
  // Gives values to the device and processing words that BuildScanBlock leaves alone when bFull is
  // FALSE; that form relies on this or a full build having run before.
  void SetDefaultScanBlock() { FillDefaultScanBlock(m_ScanBlock); }
  // On FALSE the stored block is unchanged: a width of 1 at resolution 100 comes to 0.33 pixels,
  // rounds to 0 and is refused, while at 150 it rounds up to 1. Neither form writes the ADF word,
  // so a tray chosen there outlives the rebuild.
  BOOL BuildScanBlock(BOOL bFull, const SCANNER_PARAMETERS& params) {
    return DeriveScanBlock(bFull, params, m_ScanBlock);
  }

 private:
  // Needed because CScannerCall::Serialise locks m_CallLock, which is private.
  friend class CScannerCall;
  // The two failures are kept apart because only kHostError leaves a host code in m_Status that
  // MapDeviceError can translate; kFailed means that the dispatch failed without one. In both
  // cases BusyWait has already set E_FAIL on the call but leaves the error code to its caller.
  enum class BusyResult { kIdle, kHostError, kFailed };

  // One command through the session's dispatcher into pReply (the object's
  // status record when none is given).
  BOOL Send(CSession& session, BYTE byOP, BYTE byCode, WORD wQualifier, DWORD dwLength, const void* pIn,
            void* pOut, DEVICE_REPLY* pReply = nullptr);
  // Takes the session from the call, so Begin must have returned true. With pReply left null the
  // answer replaces m_Status; pass a separate record to keep the earlier status.
  BOOL Send(CScannerCall& call, BYTE byOP, BYTE byCode, WORD wQualifier, DWORD dwLength, const void* pIn,
            void* pOut, DEVICE_REPLY* pReply = nullptr) {
    return Send(call.Session(), byOP, byCode, wQualifier, dwLength, pIn, pOut, pReply);
  }
  // One image read of dwLength bytes, sent to the device layer in pieces
  // that its ring can gather on a short page; the reply of the last piece
  // with the bytes of all.
  BOOL ReadImage(CScannerCall& call, WORD wQualifier, DWORD dwLength, BYTE* pOut, DEVICE_REPLY* pRead);
  // The wait of the methods that must not disturb a working scanner.
  BusyResult BusyWait(CScannerCall& call, bool bTraceDetails);
  // True when the last command succeeded (bOk and no host error); otherwise
  // writes the host error, when there is one, and the FALSE marker.
  bool Succeeded(BOOL bOk);
  // A method that only checks its session and the lock.
  HRESULT CheckOnly(const char* pszName, DWORD hSession, DWORD* pdwErrorCode);
  // A fixed record: cleared once the pointers are checked, filled and dumped
  // when the call may go on.
  template <class T, class TMake, class TDump>
  HRESULT ServeRecord(const char* pszName, DWORD hSession, T* pRecord, DWORD* pdwErrorCode, TMake make, TDump dump);
  // The feeder tray that the sensor byte shows, in the ADF word of the block.
  void RouteFeederTray(BYTE bySensor);
  // A status inquiry, then the firmware version word of the capability record.
  BOOL ReadFirmwareWord(CScannerCall& call, DWORD* pdwWord);
  // One signature serves both directions, so pbData is not const. A write that starts from a const
  // buffer, like that of RAWWriteNVRAM, has to cast the const away, and the write path must then
  // leave the buffer unmodified.
  HRESULT RawNVRAM(const char* pszName, bool bWrite, DWORD hSession, int nStartByte, DWORD cbRequested,
                   BYTE* pbData, DWORD* pcbActual, DWORD* pdwErrorCode);
  // The last close of a session: device handle, terminate command; FALSE
  // when the device layer refused to terminate.
  BOOL EndSession(CSession& session);
  // bMapError: the IScanner form, which maps a host error into the code;
  // the feeder form reports only a failed dispatch, with code 0.
  HRESULT SwitchLamp(const char* pszName, bool bOn, bool bMapError, DWORD hSession, DWORD* pdwErrorCode);
  HRESULT SendPendingGamma(CScannerCall& call, BYTE byBits, DWORD dwScanMode);

  // Got from GetLogSettings and given back through ReleaseLogSettings in the destructor, not
  // deleted here. IsEnabled allows for null.
  CLogSettings* m_pLogSettings = nullptr;
  // A pointer rather than a plain member so that the destructor can end the log before it releases
  // the settings; a plain member would outlive the destructor's body.
  std::unique_ptr<CLog> m_pLog;
  std::string m_strModel;
  // Recursive, so a thread already inside a call may begin another on the same object; with a
  // plain std::mutex the second lock would be undefined behaviour.
  std::recursive_mutex m_CallLock;
  // Rewritten by BuildDeviceCommand for each command, so its contents hold only for the one in
  // progress; touch it only while m_CallLock is held.
  zsc::ZCLVndCmd m_Cmd{};
  // Cleared and refilled by each Send without a pReply. A host error has to be read out before the
  // next such command, and each round of BusyWait is one.
  DEVICE_REPLY m_Status{};
  // Set even when the reply goes to a caller's record, so it may belong to a later command than
  // m_Status does.
  BOOL m_bLastOk = FALSE;  // the dispatcher's answer to the last command
  SCANNER_PARAMETERS m_Params{};
  ScanParameterWIA m_ScanBlock{};
  // The array does not know its own length, so it and m_dwPendingGammaSize have to change
  // together. A default table from BuildDefaultGamma takes 3 * 256 = 768 bytes.
  std::unique_ptr<BYTE[]> m_pPendingGamma;
  DWORD m_dwPendingGammaSize = 0;
};

// make fills the record and tells by its result whether to trace it; dump must accept a log and a
// const record, as the functions in RecordDumps.h do.
template <class T, class TMake, class TDump>
HRESULT CScanner::ServeRecord(const char* pszName, DWORD hSession, T* pRecord, DWORD* pdwErrorCode, TMake make,
                              TDump dump) {
  CScannerCall call(*this, pszName, hSession, pdwErrorCode, 0);
  // Comes before Begin so that a caller whose session or lock is refused still gets a cleared
  // record instead of old data. The pointers are tested here as well because Begin has not seen
  // them yet; if either is null the record is not touched.
  if (pRecord && pdwErrorCode) *pRecord = T{};
  if (!call.Begin(pRecord != nullptr, true)) return call.Result();
  // A false result from make only suppresses the dump: the call still returns S_OK, and the error
  // code stays TERR_NONE unless make changes it through something it captured.
  if (make(*pRecord)) dump(*m_pLog, *pRecord);
  return S_OK;
}

// Host error codes, the input side of MapHostError, and not the TERR_ values that callers receive;
// stored unmapped in *pdwErrorCode, one would be read as a NuvaroError.
constexpr DWORD kHostEndOfPage = 0x1005;
constexpr DWORD kHostEndOfSideB = 0x1006;
constexpr DWORD kHostBadRequest = 0x1009;
constexpr DWORD kHostCommFailed = 0x1010;
// A different value from kHostEndOfPage, 0x101A against 0x1005, so a test for one does not catch
// the other.
constexpr DWORD kHostFeederEndOfPage = 0x101A;
