// The imaging driver's one creatable class: at the same time the still-image
// user-mode driver (IStiUSD) and the WIA minidriver (IWiaMiniDrv) of the
// scanner. Every member the driver's parts share is declared here; each
// method is defined in the file of its part.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "MiniDrvGuids.h"
#include "ScannerInterfaces.h"
#include "ScannerOutsideInterfaces.h"
#include "WiaPropertyList.h"
#include "atl/atlcom.h"
#include "imgdrv_clsid.h"
#include "pipeline/engine/vellux.h"
#include "scan/ScanRecords.h"
#include "tracelog/Log.h"
#include "win/sti.h"
#include "win/wia.h"

class CKQScan;
class CKQFilterStream;
class CVellux;

// The class's own interface: nothing beyond IUnknown.
struct IMiniDrv : IUnknown {};

// The private properties the driver's parts share by id.
constexpr PROPID kPropPreview = 71683;
constexpr PROPID kPropTMASelect = 71684;
constexpr PROPID kPropTMAMethod = 71685;
constexpr PROPID kPropSourceDepth = 71686;
constexpr PROPID kPropDefaultResolution = 71687;
constexpr PROPID kPropQualityResolution = 71688;
constexpr PROPID kPropResInfo = 71721;

// The scannable area of a source at given resolutions: pixels (thousandths
// of an inch at 1000).
struct EXTENTS {
  LONG lMinX, lMinY, lMaxX, lMaxY;
};
static_assert(sizeof(EXTENTS) == 16);

// One entry of the button event map, 276 bytes as the registry fills it.
struct BUTTON_EVENT {
  GUID guidEvent;  // null when no subkey set it
  char szName[260];
};
static_assert(sizeof(BUTTON_EVENT) == 276);
static_assert(offsetof(BUTTON_EVENT, szName) == 16);

class CKQwiaMiniDrv : public CComObjectRootEx<CComMultiThreadModel>,
                      public CComCoClass<CKQwiaMiniDrv, &CLSID_MiniDrv>,
                      public IMiniDrv,
                      public CVelluxEvents,
                      public IStiUSD,
                      public IWiaMiniDrv {
 public:
  CKQwiaMiniDrv();
  virtual ~CKQwiaMiniDrv();
  CKQwiaMiniDrv(const CKQwiaMiniDrv&) = delete;
  CKQwiaMiniDrv& operator=(const CKQwiaMiniDrv&) = delete;

  DECLARE_REGISTRY_RESOURCEID(101)

  BEGIN_COM_MAP(CKQwiaMiniDrv)
  COM_INTERFACE_ENTRY(IMiniDrv)
  COM_INTERFACE_ENTRY(IStiUSD)
  COM_INTERFACE_ENTRY(IWiaMiniDrv)
  END_COM_MAP()

  HRESULT FinalConstruct();

  // --- CVelluxEvents: the finished image from the image engine ---------------
  LONG ImageCallback(LONG lReason, LONG lReserved, ULONG ulPercent, LONG lLength, BYTE* pBuffer) override;

  // --- IStiUSD ---------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL pHelDcb, DWORD dwStiVersion, HKEY hParametersKey) override;
  HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS pDevCaps) override;
  HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS pDevStatus) override;
  HRESULT STDMETHODCALLTYPE DeviceReset() override;
  HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG pBuffer) override;
  HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE EscapeFunction, LPVOID lpInData, DWORD cbInDataSize,
                                   LPVOID pOutData, DWORD dwOutDataSize, LPDWORD pdwActualData) override;
  HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD pdwLastDeviceError) override;
  HRESULT STDMETHODCALLTYPE LockDevice() override;
  HRESULT STDMETHODCALLTYPE UnLockDevice() override;
  HRESULT STDMETHODCALLTYPE RawReadData(LPVOID lpBuffer, LPDWORD lpdwNumberOfBytes, LPOVERLAPPED lpOverlapped) override;
  HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID lpBuffer, DWORD nNumberOfBytes, LPOVERLAPPED lpOverlapped) override;
  HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID lpBuffer, LPDWORD lpdwNumberOfBytes,
                                           LPOVERLAPPED lpOverlapped) override;
  HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID lpBuffer, DWORD nNumberOfBytes, LPOVERLAPPED lpOverlapped) override;
  HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE hEvent) override;
  HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY lpNotify) override;
  HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* pLastErrorInfo) override;

  // --- IWiaMiniDrv -------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE* pWiasContext, LONG lFlags, BSTR bstrDeviceID,
                                             BSTR bstrRootFullItemName, IUnknown* pStiDevice, IUnknown* pIUnknownOuter,
                                             IWiaDrvItem** ppIDrvItemRoot, IUnknown** ppIUnknownInner,
                                             LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE* pWiasContext, LONG lFlags, PMINIDRV_TRANSFER_CONTEXT pmdtc,
                                               LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE* pWiasContext, LONG lFlags, ULONG nPropSpec,
                                                      const PROPSPEC* pPropSpec, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE* pWiasContext, LONG lFlags, PMINIDRV_TRANSFER_CONTEXT pmdtc,
                                                   LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE* pWiasContext, LONG lFlags, ULONG nPropSpec,
                                                  const PROPSPEC* pPropSpec, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG lFlags, LONG lDevErrVal, LPOLESTR* ppszDevErrStr,
                                                 LONG* plDevErr) override;
  HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE* pWiasContext, LONG lFlags, const GUID* plCommand,
                                             IWiaDrvItem** ppWiaDrvItem, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE* pWiasContext, LONG ulFlags, LONG* pcelt,
                                               WIA_DEV_CAP_DRV** ppCapabilities, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE* pWiasContext, LONG lFlags, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG lFlags, BYTE* pSpecContext, LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE* pWiasContext, LONG lFlags, LONG* pcelt, WIA_FORMAT_INFO** ppwfi,
                                                LONG* plDevErrVal) override;
  HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID* pEventGUID, BSTR bstrDeviceID, ULONG ulReserved) override;
  HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE* pWiasContext) override;

  // --- Device start-up (registry data, scanner interface) ----------------------
  BOOL ReadVendorInstallPath(HKEY hKey);
  void GatherDeviceData(HKEY hKey);
  BOOL RegisterServerDllOn9x();
  BOOL ApplyInstantLampWarmupSetting(HKEY hKey, BOOL bProbe);
  HRESULT CreateScannerInterface(IUnknown** ppUnknown);
  BOOL ReadDeviceDataValues(HKEY hKey);
  // ReadDeviceDataValues' part under the lock, once the capabilities are read.
  BOOL WriteDeviceDataValues(HKEY hKey, const SCANNER_CAPABILITIES& caps, IADF* pADF, IADF2* pADF2, IADF3* pADF3,
                             ICompression* pCompression, IControlPanel* pPanel, IXPA* pXPA, IHWProperty* pHWProperty,
                             DWORD* values);
  void EnsureDefaultStringTable();
  void LoadButtonEventMap(HKEY hKey);

  // --- Item tree and capabilities ----------------------------------------------
  HRESULT BuildItemTree();
  HRESULT DeleteItemTree();
  HRESULT BuildCapabilities();
  void LoadButtonEvents();

  // --- Device events and panel text ----------------------------------------------
  static DWORD WINAPI EventThreadProc(LPVOID pParameter);
  // One pass over the interrupt pipe; 0 after a shutdown or failed opens.
  DWORD RunNotifications(BOOL* pbEvent);
  // Decodes a block by the decoding mode; TRUE when the service is to be told.
  BOOL DecodeInterruptBlock(const BYTE* pBlock);
  int ReadLCD(const BYTE* pPacket);
  // The buttons through the held scanner interface; *pbPressed when one latched.
  HRESULT PollButtons(bool* pbPressed);
  void LatchEvent(const GUID& guid);

  // --- Item properties ---------------------------------------------------------
  HRESULT BuildRootItemProperties(BYTE* pWiasContext);
  HRESULT BuildTopItemProperties(BYTE* pWiasContext);
  HRESULT InitializePrivateProperties(BYTE* pWiasContext);
  HRESULT SetScannerSPFParameters();
  HRESULT SetItemSize(BYTE* pWiasContext);

  // --- Validation of written properties -------------------------------------------
  HRESULT UpdatePreviewControl(BYTE* pWiasContext);
  HRESULT ValidateTMA(BYTE* pWiasContext);
  HRESULT UpdateTopItemProperties(BYTE* pWiasContext);
  HRESULT ValidateIntent(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pContext);
  HRESULT ValidateDataType(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pContext);
  HRESULT UpdateScanRect(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pContext);
  void LogScanRect(BYTE* pWiasContext, const char* pszWhen);
  // When tracing is on: the requested properties' values, one line each.
  void DumpProperties(BYTE* pWiasContext, ULONG nPropSpec, const PROPSPEC* pPropSpec);

  // --- Scan source and geometry --------------------------------------------------
  bool IsFeederSelected(BYTE* pWiasContext);
  bool IsDuplexSelected(BYTE* pWiasContext);
  bool IsTMASelected(BYTE* pWiasContext);
  bool IsNegativeFilmSelected(BYTE* pWiasContext);
  LONG GetPagesToScan(BYTE* pWiasContext);
  HRESULT UpdateDocumentHandlingStatus(BYTE* pWiasContext);
  HRESULT GetExtents(BYTE bTransparency, BYTE bFeeder, LONG lXRes, LONG lYRes, EXTENTS* pExtents);
  HRESULT GetResolutions(BYTE bTransparency, BYTE bFeeder, LONG* plDefault, LONG* plQuality, std::vector<LONG>* pXList,
                         std::vector<LONG>* pYList);

  // --- Acquisition and transfer to the client ---------------------------------
  HRESULT ScanItem(BYTE* pWiasContext, PMINIDRV_TRANSFER_CONTEXT pmdtc);
  HRESULT ScanItemRaw(BYTE* pWiasContext, PMINIDRV_TRANSFER_CONTEXT pmdtc);
  HRESULT SetImageType(BYTE* pWiasContext);
  HRESULT GetScanWidthHeight(BYTE* pWiasContext, GEOM_CONTROL* pGeom, DWORD* pdwPixels, DWORD* pdwLines,
                             DWORD* pdwBytesPerLine);
  HRESULT ValidateDataTransferContext(PMINIDRV_TRANSFER_CONTEXT pmdtc);
  HRESULT WriteTransferBuffer(BYTE* pBuffer, LONG lLength, LONG lPercent);
  // The BMP info header (and with bFileHeader the file header before it) and
  // palette of the context's image, top-down, into pBuffer.
  static HRESULT InitBMPHeader(PMINIDRV_TRANSFER_CONTEXT pmdtc, LONG lDepth, BYTE* pBuffer, LONG* plLength,
                               BOOL bFileHeader);
  static void BilinearInterp(const BYTE* pSrc, BYTE* pDst, LONG lSrcStride, LONG lDstStride, LONG lSrcWidth,
                             LONG lDstWidth, LONG lSrcRows, LONG lDstRows, LONG lDepth);
  // Win32 error or 0.
  static DWORD TruncateFile(HANDLE hFile, LONG lRows);
  static HRESULT FlipBitmap(HANDLE hFile, BYTE* pScratch, LONG lScratch);

  // --- Errors --------------------------------------------------------------------
  // The error-name trace line; the device error becomes hr (0 for success).
  HRESULT MapErrorStr(HRESULT hr, LONG* plDevErrVal);
  // The error-name trace line; the code's text from the task allocator, null
  // for a code without one, untouched for 0.
  HRESULT MapErrorStr(HRESULT hr, LPOLESTR* ppszText);

 protected:
  // The trace every method writes through.
  CLogSettings* m_pLogSettings = nullptr;
  CLog* m_pLog = nullptr;

  // Device (start-up).
  IStiDeviceControl* m_pIStiDevControl = nullptr;
  WCHAR m_szDeviceName[260] = {};
  DWORD m_dwDeviceSubType = 1;
  DWORD m_bPollButtons = 1;
  DWORD m_dwIOType = 1;
  CLSID m_clsidScanner = GUID_NULL;
  char m_szModelString[17] = {};  // 16 characters and the terminator
  char m_szVendor[260] = {};
  char m_szCommonDataFolder[260] = {};
  char m_szNuvaroDriver[260] = {};
  char m_szNetworkDeviceID[260] = {};
  char m_szInstallCLSID[260] = {};
  char m_szInstallRegPath[260] = {};
  DWORD m_dwLoadSettingsOnce = 0;
  DWORD m_dwVLCDmask = 0;
  BYTE m_bVLCDmaskSet = 0;
  DWORD m_dwInterruptBlockSize = 0;
  char m_szPipeName[260] = {};
  BYTE m_bLampOnButton = 0;
  IScanner* m_pIScanner = nullptr;
  DWORD m_dwSessionId = 0;

  // Device events.
  BUTTON_EVENT* m_pButtonEvents = nullptr;
  WORD m_wButtonEventCount = 0;
  LONG* m_plButtonMasks = nullptr;
  GUID m_guidLatchedEvent = GUID_NULL;
  HANDLE m_hNotify = INVALID_HANDLE_VALUE;
  HANDLE m_hEventThread = nullptr;
  HANDLE m_hShutdownEvent = nullptr;
  // Stops the event thread alone: taking the notification handle away must
  // not end a scan, which waits on the shutdown event.
  HANDLE m_hEventThreadStop = nullptr;
  HANDLE m_hCancelEvent = nullptr;
  HANDLE m_hScanCompleteEvent = nullptr;
  LONG m_bScan = 0;
  LONG m_bSuspend = 0;
  // Guards the latched GUID and the notification handle across the event
  // thread, the poll and the service's calls.
  std::mutex m_eventLock;
  // Serialises the starts and stops of the event thread (the service's
  // calls and the power events come on different threads).
  std::mutex m_threadLock;
  // A thread that ended by itself (failed opens) has been traced as such.
  BYTE m_bGaveUpTraced = 0;

  // WIA side.
  BSTR m_bstrDeviceID = nullptr;
  BSTR m_bstrRootFullItemName = nullptr;
  IWiaDrvItem* m_pRootItem = nullptr;
  WiaPropertyList m_wiaProp;
  BYTE m_bRootPropertiesBuilt = 0;
  BYTE m_bFeederShorterThanBed = 0;
  LONG m_lFeederMaxPages = 0;
  std::vector<WIA_DEV_CAP_DRV> m_commands;
  std::vector<WIA_DEV_CAP_DRV> m_events;
  std::vector<WIA_DEV_CAP_DRV> m_all;  // copies of the events, then the commands
  WIA_FORMAT_INFO* m_pFormats = nullptr;
  CKQScan* m_pKQScan = nullptr;
  LONG m_lWiaInitCount = 0;
  CKQFilterStream* m_pFilterStream = nullptr;
  CVellux* m_pVellux = nullptr;
  LONG m_dwAdviseCookie = 0;

  // Acquisition. m_bScan and m_bSuspend are read across service threads
  // through std::atomic_ref.
  std::atomic<BYTE> m_bUserCancel{0};
  PMINIDRV_TRANSFER_CONTEXT m_pCurrentTransfer = nullptr;
  HANDLE m_hRawDumpFile = nullptr;
  HRESULT m_hrTransfer = S_OK;   // the first failed hand-over of the page
  LONGLONG m_cbFileRows = 0;     // row bytes written to the file of the page
  BYTE m_bBackSidePending = 0;   // a duplex sheet's front is read, its back not yet

 private:
  HRESULT AddCapability(const GUID& guid, const char16_t* pszName, const char16_t* pszDescription, ULONG ulFlags,
                        const char16_t* pszIcon);
  void FreeCapabilities();
  HRESULT OpenScannerEngine(LONG* plDevErrVal, CHRESULT& trace);
  HRESULT OpenImageEngine();
  void CloseImageEngine();
  void CloseScannerSessionHeld();
  // One page of either path: the image engine's (processed) or the raw one.
  HRESULT ScanPage(BYTE* pWiasContext, PMINIDRV_TRANSFER_CONTEXT pmdtc, bool bRaw);
  // Bytes to the client's buffer in pieces of whole units, each announced.
  HRESULT SendToClient(const BYTE* pBytes, LONG lLength, LONG lUnit, LONG lPercent, bool bTrace);
  // Bytes to the file of a file transfer, then the progress message.
  HRESULT WriteToFile(const BYTE* pBytes, LONG lLength, LONG lPercent);
  // S_OK when the feeder is ready after all, else the scan engine's code of
  // an empty, jammed or open feeder.
  HRESULT FeederNotReadyReason();
};
