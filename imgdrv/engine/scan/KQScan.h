// The scan engine: the one object through which the WIA minidriver drives
// the scanner over scanlib's IScanner family. Operations are in slot order.
#pragma once

#include <memory>

#include "ScannerInterfaces.h"
#include "ScannerOutsideInterfaces.h"
#include "pipeline/stages/scan_control.h"
#include "profile/spf_records.h"
#include "scan/ScanRecords.h"
#include "scan/ScanThread.h"
#include "scan/ZarnError.h"
#include "scan/ZarnTrace.h"

class CKQSWBornOnDate;
class CScanAttrib;

// The device tone tables: one table per colour, made on the first build.
struct HW_GAMMA {
  DWORD dwSize = 0;  // bytes of one table
  std::unique_ptr<BYTE[]> pRed, pGreen, pBlue;
};

class CKQScan {
 public:
  explicit CKQScan(IScanner* pScanner);
  // Virtual, and it stops a read-ahead that still runs before anything it
  // uses goes away.
  virtual ~CKQScan();
  CKQScan(const CKQScan&) = delete;
  CKQScan& operator=(const CKQScan&) = delete;

  virtual HRESULT SetShutdownEvent(HANDLE hEvent);
  virtual HRESULT SetCancelEvent(HANDLE hEvent);
  virtual HRESULT getADFCanDetectEndOfPage(BYTE* pb);
  virtual HRESULT getXPARotation(WORD wTemplate, DWORD* pdw);
  virtual HRESULT getCompressionType(DWORD* pdw);
  virtual HRESULT getExclusionAreas(DWORD* pdwCount, SPF_EXCLUSION_AREA** ppList);
  virtual HRESULT setLCDScanToString(BSTR bstrText);
  virtual HRESULT setLampTimeout(DWORD dwSetting);
  virtual HRESULT getADFType(DWORD* pdw);
  virtual HRESULT setCompressionType(DWORD dwType);
  virtual HRESULT getCompressionTypesAvailable(DWORD* pdw);
  virtual HRESULT getFlatbedCoeffs(SPF_COEFFS* p);
  virtual HRESULT getDarkTuningCoeffs(void* p);
  virtual HRESULT getDefaults(SPF_DEFAULTS* p);
  virtual HRESULT getSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p);
  virtual HRESULT getNeg6x3Matrix(SPF_MATRIX6X3* p);
  virtual HRESULT getNeg3x3Matrix(SPF_MATRIX* p);
  virtual HRESULT getPrintMatrix(SPF_MATRIX* p);
  virtual HRESULT getADFMatrix(SPF_MATRIX* p);
  virtual HRESULT getSlideMatrix(SPF_MATRIX* p);
  virtual HRESULT getKchromeSlideCoeffs(SPF_COEFFS* p);
  virtual HRESULT getSlideCoeffs(SPF_COEFFS* p);
  virtual HRESULT getNegCoeffs(SPF_COEFFS* p);
  virtual HRESULT getGammaBytesPerEntry(DWORD* pdw);
  virtual HRESULT getGammaMaxEntryValue(DWORD* pdw);
  virtual HRESULT getGammaEntriesPerChannel(DWORD* pdw);
  virtual HRESULT setGammaTable(DWORD dwSize, const BYTE* pRed, const BYTE* pGreen, const BYTE* pBlue);
  virtual HRESULT needsGammaTable(BYTE* pb);
  virtual HRESULT maxOpticalResolution(DWORD* pdw);
  virtual HRESULT maxPixelDepth(BYTE bXPA, BYTE bADF, DWORD* pdw);
  virtual HRESULT scannerHasColor(BYTE* pb);
  virtual HRESULT adfAbortStack();
  virtual HRESULT lampOn(BYTE bXPA);
  virtual HRESULT getLampStatus(BYTE* pbOn, BYTE bXPA);
  virtual HRESULT adfReady(BYTE* pb);
  virtual HRESULT adfAvailable(BYTE* pb);
  virtual HRESULT adfMaxPages(DWORD* pdw);
  virtual HRESULT tmaAvailable(BYTE* pb);
  virtual HRESULT putTMAReady(BYTE bReady);
  virtual HRESULT getTMAReady(BYTE* pb);
  virtual HRESULT maxExtentX(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw);
  virtual HRESULT minExtentY(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw);
  virtual HRESULT minExtentX(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw);
  virtual HRESULT maxExtentY(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw);
  virtual HRESULT minResolution(BYTE bXPA, BYTE bADF, DWORD* pdw);
  virtual HRESULT maxResolutionX(BYTE bXPA, BYTE bADF, DWORD* pdw);
  virtual HRESULT maxResolutionY(BYTE bXPA, BYTE bADF, DWORD* pdw);
  virtual HRESULT getScanCount(DWORD* pdw);
  virtual HRESULT getBornOnDate(DWORD* pdw);
  virtual HRESULT initImtyp(IMAGE_INFO* pInfo);
  virtual HRESULT initGeom(GEOM_CONTROL* pGeom, BYTE bOversample, BYTE* pbDownScale, BYTE* pbTwoCCD);
  virtual HRESULT getGeomControl(GEOM_CONTROL* pGeom);
  virtual HRESULT getScanGeom(GEOM_CONTROL* pGeom);
  virtual HRESULT initDriver(LPCWSTR pszDeviceName, WORD wIOType);
  virtual HRESULT closeDriver(BYTE bCloseSession);
  virtual HRESULT firstScanInit(SCAN_PROPS* pProps);
  virtual HRESULT secondScanInit(DWORD* pdwPixelWidth, DWORD* pdwPixelHeight, DWORD* pdwBytesPerLine);
  virtual HRESULT finalScanInit();
  virtual HRESULT scanTerm(BYTE bForced);
  virtual HRESULT scan(WORD wMarker, BYTE* pBuffer, DWORD dwSize, DWORD* pdwCount, DWORD dwBytesPerLine);
  virtual HRESULT cancelScan();
  virtual HRESULT getSpecialMaxPixProcessing(BYTE* pb);
  virtual HRESULT getPrintMatrixMaxPix(SPF_MATRIX* p);
  virtual HRESULT getADFMatrixMaxPix(SPF_MATRIX* p);
  virtual HRESULT getSharpSmoothCoeffsMaxPix(SPF_SHARP_SMOOTH* p);
  virtual HRESULT getFlatbedCoeffsMaxPix(SPF_COEFFS* p);
  virtual HRESULT getRescanCapable(BYTE* pb);
  virtual HRESULT getScannerPageFedFromADF(BYTE* pb);
  virtual HRESULT getScannerLocked(BYTE* pb);
  virtual HRESULT unlockScanner();
  virtual HRESULT getScannerType(DWORD* pdw);
  virtual HRESULT getDarkTuningCoeffs2(SPF_DARK_VALUES* p);
  virtual HRESULT getADFCoeffs(SPF_COEFFS* p);
  virtual HRESULT initHWSharpening(DWORD dwIgnored, BYTE* pb);
  virtual HRESULT getGrayMatrixCoeffs(SPF_GRAY* p);
  virtual HRESULT HWMatrixAvail(BYTE* pb);
  virtual HRESULT initHWMatrix(const RGB_MATRIX* pMatrix);
  virtual HRESULT getSlideDefaultSelection(SPF_SELECTION* p);
  virtual HRESULT getNegDefaultSelection(SPF_SELECTION* p);
  virtual HRESULT getFirmwareVersion(LPWSTR* ppsz);
  virtual HRESULT getNetworkState(DWORD* pdwState);
  virtual HRESULT putNetworkState(DWORD dwState);
  virtual HRESULT getDuplexAvailable(BYTE* pb);
  virtual HRESULT getDuplexSWControlAvailable(BYTE* pb);
  virtual HRESULT getDuplexEnabled(BYTE* pb);
  virtual HRESULT getADFRotation(DWORD* pdw);
  virtual HRESULT initGeom2(GEOM_CONTROL* pGeom, BYTE bOversample, BYTE* pbDownScale, DWORD* pdwCCDCode);
  virtual HRESULT getRescanCapable2(BYTE* pb, BYTE bADF);
  virtual HRESULT getSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p);
  virtual HRESULT getDeEchoFilter(DWORD dwIgnored, DWORD* pdw);
  virtual HRESULT setScannerTonemap();
  virtual HRESULT getHWThresholdActive(BYTE* pb);
  virtual HRESULT getHWThresholdLevel(DWORD* pdw);
  virtual HRESULT getDefaultResolution(BYTE bXPA, BYTE bADF, DWORD* pdw) = 0;
  virtual HRESULT createScannerTonemap();
  virtual HRESULT getReservedCapability(BYTE* pb);
  virtual HRESULT getSlideSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p);
  virtual HRESULT getSlideSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p);
  virtual HRESULT getNegSharpSmoothCoeffs(SPF_SHARP_SMOOTH* p);
  virtual HRESULT getNegSharpSmoothCoeffs2(SPF_SHARP_SMOOTH2* p);
  virtual HRESULT getSoftenCenterCoeffs(SPF_SOFTEN_CENTER* p);
  virtual HRESULT getFlatbedDestreakCoeffs(DWORD* pdwCount, SPF_DESTREAK** ppList);
  virtual HRESULT getSlideDestreakCoeffs(DWORD* pdwCount, SPF_DESTREAK** ppList);
  virtual HRESULT getNegDestreakCoeffs(DWORD* pdwCount, SPF_DESTREAK** ppList);
  virtual HRESULT getFlatbedDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual HRESULT getSlideDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual HRESULT getNegDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual HRESULT getScannerModelNumber(LPWSTR* ppsz);
  virtual HRESULT getXPAModelNumber(LPWSTR* ppsz);
  virtual HRESULT getLargeFormatDustnscratchCoeffs(DWORD* pdwCount, SPF_DUSTNSCRATCH** ppList);
  virtual HRESULT setupScanParam();
  virtual HRESULT createScanAttrib(const char* pszText, DWORD cbLength);
  virtual HRESULT mapNuvaroError(DWORD dwNuvaroError);
  virtual HRESULT getCompressionLevel();
  virtual HRESULT setDitherMatrix();
  virtual HRESULT finalScanInitHook();
  virtual HRESULT setRGBMatrix();
  virtual HRESULT setADFOptions();
  virtual void getResolutionList(GEOM_CONTROL* pGeom);
  virtual BYTE GetResInfo(GEOM_CONTROL* pGeom, RES_INFO* pInfo);

  // The next feeder job takes one sheet (single-page flow) even where the
  // feeder offers multi-page flow: a multi-page job draws the next sheet in
  // before the current one is read, so a run that may stop with sheets left
  // in the tray would lose that sheet when its job ends.
  void SetOneSheetJob(BYTE bOneSheet) { m_bOneSheetJob = bOneSheet; }

  // Test view of what initDriver learned.
  const SCANNER_CAPABILITIES& ScannerCaps() const { return m_scannerCaps; }
  const HW_GAMMA& HWGamma() const { return m_hwGamma; }
  const TlutControl& LutControl() const { return m_lutControl; }
  DWORD CurrentLamp() const { return m_currentLamp; }
  DWORD LampOnTime() const { return m_dwLampOnTime; }
  BOOL IsOpened() const { return m_bOpened; }
  BOOL HasScanAttrib() const { return m_pScanAttrib != nullptr; }
  BOOL HasBornOnDate() const { return m_pBornOnDate != nullptr; }
  DWORD CompressionTypeValue() const { return m_compressionType; }
  DWORD CompressionLevelValue() const { return m_compressionLevel; }
  const SCANNER_PARAMETERS& ScanParams() const { return m_scanParams; }
  const IMAGE_INFO ImageType() const { return {m_colorChannel, m_bitsPerChannel, m_ditherThreshold}; }
  DWORD FedLength() const { return m_dwFedLength; }
  BYTE PaperFed() const { return m_bPaperFed; }
  BYTE JobLocked() const { return m_bJobLocked; }
  BYTE ScanStarted() const { return m_bScanStarted; }
  const ScanThreadNuvaro2& ReadAhead() const { return m_ScanThreadNuvaro2; }
  void StoreScanProps(const SCAN_PROPS& props) {
    m_scanProps = props;
    m_bScanPropsSet = 1;
  }
  void StoreImageType(LONG colorChannel, DWORD bitsPerChannel) {
    m_colorChannel = colorChannel;
    m_bitsPerChannel = bitsPerChannel;
  }
  IUnknown* HeldInterface(REFIID riid) const;

 protected:
  // The process lock of 30,000 ms every engine lock uses; its result is the
  // running result.
  HRESULT LockProcess(CZarnHRESULT& trace);
  HRESULT UnlockProcess(CZarnHRESULT& trace);
  HRESULT MappedError() { return mapNuvaroError(m_dwErrorCode); }
  // The source of the coming scan: adapter, feeder or flatbed.
  bool FeederPresent() const { return m_pADF2 && m_adf2Caps.byHasADF; }
  bool AdapterPresent() const { return m_pXPA && m_xpaCaps.byHasXPA; }
  void ReleaseInterfaces();
  template <typename T>
  HRESULT ProfileRecord(const char* pszName, T* p, void (CScanAttrib::*getter)(T*));
  template <typename T>
  HRESULT ProfileList(const char* pszName, DWORD* pdwCount, T** ppList,
                      void (CScanAttrib::*getter)(DWORD*, T**));
  HRESULT ModelNumberString(const char* pszName, LPWSTR* ppsz);
  void TraceCurrentLamp(CLog& log);
  void InitDriverFeeder(CZarnHRESULT& trace);
  void InitDriverAdapter(CZarnHRESULT& trace);
  void InitDriverDeviceRecords(CZarnHRESULT& trace);
  void InitDriverResolutionLists(CZarnHRESULT& trace);
  void InitDriverProfile(CZarnHRESULT& trace);
  // The scan method of the stored properties: 0 flatbed, 1 feeder, 2 and 3
  // adapter positives and negatives; the index of the source's flags.
  WORD SourceMethod() const;
  int SourceIndex() const { return m_scanProps.useXPA ? 2 : m_scanProps.useADF ? 1 : 0; }
  enum class Limit { MaxX, MaxY, MinX, MinY, MinRes, MaxResX, MaxResY };
  HRESULT QueryLimit(const char* pszName, Limit which, BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw);
  BYTE WalkResolution(LONG x, LONG y, RES_INFO* pInfo);
  BYTE WalkLegacyResolution(LONG x, LONG y, RES_INFO* pInfo);
  HRESULT FinalScanInitSteps(CZarnHRESULT& trace);
  HRESULT FinalScanInitFeeder(CZarnHRESULT& trace);
  HRESULT FinalScanInitCompression(CZarnHRESULT& trace);
  // Undoes the locks of a set-up that failed before a scan could start.
  void ReleaseFailedSetUp(CZarnHRESULT& trace);
  // The call's result as the running result; a failure's code into *pdwCode
  // unless an earlier one is there.
  void KeepFirstError(CZarnHRESULT& trace, HRESULT hr, DWORD* pdwCode);
  // Ends the feeder job: ADFEndJob when IADF3 is held, the eject of the page
  // and the job's unlock, each failure kept as by KeepFirstError.
  void EndFeederJob(CZarnHRESULT& trace, DWORD* pdwCode);
  // The item's window can end before the scanner's page does (the scanner
  // library lengthens the page by its margins): the rest of the page is read
  // and dropped, so that the stop ends the page normally. Stopped before
  // its end, a feeder page is aborted, and with it the job and the other
  // side of the sheet.
  void DrainPage();

  TlutControl m_lutControl;
  ThalfControl m_halfControl;
  IScanner* m_pScanIntf = nullptr;
  IADF2* m_pADF2 = nullptr;
  IADF4* m_pADF4 = nullptr;
  IXPA* m_pXPA = nullptr;
  IXPA2* m_pXPA2 = nullptr;
  IXPA3* m_pXPA3 = nullptr;
  INVRAMWrapper* m_pNVRAM = nullptr;
  ICompression* m_pCompression = nullptr;
  ILampTimer* m_pLampTimer = nullptr;
  IControlPanel* m_pControlPanel = nullptr;
  IHWProperty* m_pHWProperty = nullptr;
  IADF3* m_pADF3 = nullptr;
  IRGBMatrix* m_pRGBMatrix = nullptr;
  IJobReserve* m_pReserveIntf = nullptr;
  ISPF* m_pSPF = nullptr;
  IResCCD* m_pResCCD = nullptr;
  IXPA4* m_pXPA4 = nullptr;
  IResolution* m_pResolution = nullptr;
  SCANNER_CAPABILITIES m_scannerCaps{};
  ADF2_CAPABILITIES m_adf2Caps{};
  XPA_CAPABILITIES m_xpaCaps{};
  XPA3_CAPABILITIES m_xpa3Caps{};
  std::unique_ptr<XPA_TEMPLATE[]> m_pTemplates;
  NVRAMWrapper_CAPABILITIES m_nvramCaps{};
  COMPRESSION_CAPABILITIES m_compressionCaps{};
  CONTROL_PANEL_CAPABILITIES m_panelCaps{};
  SCANNER_PARAMETERS m_scanParams{};
  BUFFER_INFO m_bufferInfo{};
  ADF3_CAPABILITIES m_adf3Caps{};
  ADF4_CAPABILITIES m_adf4Caps{};
  RGB_MATRIX_CAPABILITIES m_matrixCaps{};
  SPF_CAPABILITIES m_spfCaps{};
  DWORD m_ioType = 0;
  HW_GAMMA m_hwGamma;
  RESCCD_CAPABILITIES m_legacyResLists[4]{};
  RESOLUTION_CAPABILITIES m_resLists[4]{};
  DWORD m_hSession = 0;
  DWORD m_dwErrorCode = 0;
  BYTE m_bOpened = 0;
  BYTE m_bScanStarted = 0;
  BYTE m_bScanLocked = 0;
  BYTE m_bJobLocked = 0;
  BYTE m_bScannerInitialized = 0;
  BYTE m_bPaperFed = 0;
  BYTE m_bReserved = 0;
  BYTE hwMatrixSet = 0;
  BYTE m_bSixColor[3] = {};  // flatbed, feeder, adapter
  BYTE m_bInfrared[3] = {};  // flatbed, feeder, adapter
  BYTE m_bScanPropsSet = 0;
  BYTE m_bOneSheetJob = 0;
  SCAN_PROPS m_scanProps{};
  BYTE m_bGeomSet = 0;
  GEOM_CONTROL m_geom{};
  LONG m_colorChannel = 0;
  DWORD m_bitsPerChannel = 8;
  LONG m_ditherThreshold = 0;
  DWORD m_compressionType = COMPRESS_NONE;
  DWORD m_compressionLevel = 0;
  DWORD m_dwFedLength = 0;
  RGB_MATRIX m_hwMatrix{};
  BYTE m_bDuplexEnabled = 0;
  BYTE m_bHWThresholdActive = 0;
  DWORD m_dwHWThresholdLevel = 0;
  CKQSWBornOnDate* m_pBornOnDate = nullptr;
  DWORD m_dwScanCount = 0;
  DWORD m_dwLampOnTime = 0;
  DWORD m_currentLamp = 0;  // 0 unknown, 1 flatbed lamp, 2 adapter lamp
  ScanThreadNuvaro2 m_ScanThreadNuvaro2;
  CScanAttrib* m_pScanAttrib = nullptr;
  CZarnLog* m_pLog = nullptr;
};

// The engine of this scanner family.
class CZarnKalvex : public CKQScan {
 public:
  using CKQScan::CKQScan;

  HRESULT needsGammaTable(BYTE* pb) override;
  HRESULT getDefaultResolution(BYTE bXPA, BYTE bADF, DWORD* pdw) override;
};

// The engine over the scanner object's IUnknown, which is its IScanner; none
// when no memory could be had.
CZarnKalvex* CreateZarnKalvex(IUnknown* pScanner);
