// The scan-control object: the device side of one scanner object. It keeps
// the borrowed device handle, the chip layer, the line rings, the scan
// parameter block, the page state of a running scan and the last host error.
// Every request reaches it through ZEMFlowCtrl.
#pragma once

#include "ZEMChipLayer.h"
#include "ZEMRecords.h"
#include "ZEM_Globals.h"
#include "ZEM_RingBuf.h"

class CZEMScanCtrl : public CZEM_Globals {
 public:
  CZEMScanCtrl();
  ~CZEMScanCtrl() override;
  CZEMScanCtrl(const CZEMScanCtrl&) = delete;
  CZEMScanCtrl& operator=(const CZEMScanCtrl&) = delete;

  // --- Life cycle, connection and queries ---
  BOOL InitializeDriver();
  BOOL IqyScannerHandle(ZSC_Status* pZSCStatus);
  BOOL SendScannerHandle(const HANDLE* phDevice, ZSC_Status* pZSCStatus);
  BOOL CheckVIDnPID(HANDLE hDevice, WORD wChkVID, WORD wChkPID);
  BOOL ReleaseScanner();
  BOOL TerminateDriver();
  BOOL IqyDeviceStatus(HANDLE hDevice, ZSC_Status* pZSCStatus);
  BOOL IqyFWStatus(HANDLE hDevice, ZSC_Status* pZSCStatus);
  static void InitCap_Kalvex(ZSC_CapInfo* pCap);
  BOOL GetCap_Kalvex(HANDLE hDevice, ZSC_CapInfo* pCap, ZSC_Status* pZSCStatus);
  void SetFlag_CmdForNuvaro(BOOL bFlag) { m_bCmdForNuvaro = bFlag ? 1 : 0; }
  void SetFlag_CmdForFW(BOOL bFlag) { m_bCmdForFW = bFlag ? 1 : 0; }
  static void ClearStatus(ZSC_Status* pZSCStatus);
  BOOL CheckError(DWORD dwCode, ZSC_Status* pZSCStatus);
  DWORD MapErrorCode(DWORD dwCode);

  // --- Settings records (one operation per record and direction) ---
  BOOL SendRecord(const char* pszName, HANDLE hDevice, BYTE byDTC, WORD wDTQ, const void* pData, DWORD dwLength,
                  ZSC_Status* pZSCStatus);
  BOOL GetRecord(const char* pszName, HANDLE hDevice, BYTE byDTC, WORD wDTQ, void* pData, DWORD dwLength,
                 ZSC_Status* pZSCStatus);
  BOOL BareCommand(const char* pszName, HANDLE hDevice, BYTE byDTC, ZSC_Status* pZSCStatus);
  BOOL AllocGammaBuffer();
  BOOL GetNVRAM(HANDLE hDevice, WORD wAddress, DWORD dwLength, void* pBuffer, ZSC_Status* pZSCStatus);
  BOOL SendNVRAM(HANDLE hDevice, WORD wAddress, DWORD dwLength, const void* pBuffer, ZSC_Status* pZSCStatus);
  BOOL GetCalibImg(HANDLE hDevice, BYTE byHostCode, WORD wSet, DWORD dwLength, void* pBuffer,
                   ZSC_Status* pZSCStatus);
  BOOL SendPanelValue(HANDLE hDevice, WORD wDTQ, DWORD dwLength, const void* pBuffer, ZSC_Status* pZSCStatus);

  // --- Scan parameter block ---
  BOOL SendScanParameterWIA(HANDLE hDevice, const ScanParameterWIA* pParam, ZSC_Status* pZSCStatus);
  BOOL SendScParam_ZCLWIA(HANDLE hDevice, const ScanParameterWIA* pParam, ZSC_Status* pZSCStatus);
  BOOL GetScanParameterWIA(HANDLE hDevice, ScanParameterWIA* pOut, ZSC_Status* pZSCStatus);
  BOOL GetScParam_ZCLWIA(HANDLE hDevice, ScanParameterWIA* pParam, ZSC_Status* pZSCStatus);
  static DWORD SnapResolution(DWORD dwResolution);
  static BOOL IsNativeResolution(DWORD dwResolution);

  // --- Scan start, stop, abort and paper motion ---
  BOOL CmdStartScan(HANDLE hDevice, ZSC_Status* pZSCStatus);
  BOOL StopScanRequest(HANDLE hDevice, ZSC_Status* pZSCStatus);
  BOOL CmdStopScan(HANDLE hDevice, ZSC_Status* pZSCStatus);
  BOOL CmdAbortScan(HANDLE hDevice, ZSC_Status* pZSCStatus);
  void CleanData(HANDLE hDevice, DWORD dwLines);
  BOOL CmdPickMedia(HANDLE hDevice, ZSC_Status* pZSCStatus);
  BOOL CmdEjectMedia(HANDLE hDevice, ZSC_Status* pZSCStatus);
  BOOL CmdLoopPaperFeed(HANDLE hDevice, ZSC_Status* pZSCStatus);

  // --- Image read path ---
  BOOL GetReadScanEx(HANDLE hDevice, const ZCLVndCmd* pCmd, ZSC_INFO4READSCAN sInfo, BYTE* pHostBuf,
                     ZSC_ImgStatus* pReadStatus);
  BOOL ReadScanEx_B8S_DM_RB(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                            ZSC_ImgStatus* pReadStatus);
  BOOL ReadScanEx_B16S_DM_RB(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                             ZSC_ImgStatus* pReadStatus);
  BOOL GetBlkImgFromFW(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, ZSC_ImgStatus* pBlockStatus);
  static void CopyStatus(const ZSC_ImgStatus* pBlockStatus, ZSC_ImgStatus* pReadStatus);
  BOOL ReadScan(HANDLE hDevice, const ZCLVndCmd* pCmd, ZSC_INFO4READSCAN sInfo, BYTE* pHostBuf,
                ZSC_ImgStatus* pReadStatus);
  BOOL ReadScan_L8_RAW(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf, ZSC_ImgStatus* pReadStatus);
  BOOL ReadDropScan(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf, ZSC_ImgStatus* pReadStatus);

  // --- Trace names and dumps ---
  const char* OpName(BYTE byOP);
  const char* CtrlCodeName(BYTE byCode);
  const char* DataQualifierName(BYTE byCode, WORD wDTQ);
  static void ShowBlockImageStatus(const ZSC_ImgStatus* pStatus);
  static void ShowScanParameterWIA(const ScanParameterWIA* pParam);

  // --- Members (read and written directly by the layer's operations) ---
  DWORD m_bCmdForNuvaro = 0;
  DWORD m_bCmdForFW = 0;
  DWORD m_bDriverInitialized = 0;
  LONG m_bNeedSendReadScanCmd = 1;
  DWORD m_bNeedSendStartScanCmd = 0;
  DWORD m_bNeedSendStopScanCmd = 0;
  DWORD m_bDeviceCancelled = 0;
  double m_dMaxWidthInch = 8.96;
  DWORD m_dwVerticalRemainder = 0;
  CZEMChipLayer m_objZCL;
  CZEM_RingBuf m_objRingBuf[RING_COUNT];
  BYTE* m_pLineBuf = nullptr;   // the drop-scan's saved device line
  DWORD m_dwLineBufBytes = 0;
  BYTE* m_pBlockBuf = nullptr;  // the lines of one image block, kept from block to block
  std::uint64_t m_qwBlockBufBytes = 0;
  BOOL m_bBlockDataFailed = FALSE;  // the lines of the last block fetched could not be read
  BYTE* m_pGammaBuf = nullptr;
  ScanParameterWIA* m_pZSCScParam_WIA = nullptr;
  ScanParameterWIA* m_pScParamDevice = nullptr;
  DWORD m_dwLastError = 0;
  HANDLE m_hDevice = nullptr;
  ZSC_ImgStatus m_sBlockStatus{};
  ZSC_INFO4READSCAN m_sZSCInfo4ReadScan{};
  ZSC_READPARAM m_sZSCReadParam{};
  ZSC_ImgStatus m_sReadStatus{};
  DWORD m_dwEndedPagesA = 0;
  char m_szName[4][256] = {};

 private:
  // A failed exchange leaves the device's code in the status; a transport
  // failure, which brings none, leaves the chip layer's, so that no failed
  // transfer is answered as a success.
  BOOL FailTransfer(ZSC_Status* pZSCStatus);
  void ResetReadParam();
  void ReleaseRings();
  void ClearRings();
  // Polls the device status until it is idle: up to 200 rounds, 500 ms apart.
  // FALSE when an inquiry fails; TRUE when idle and also when the rounds run out.
  BOOL WaitWhileBusy(HANDLE hDevice, ZSC_Status* pZSCStatus, const char* pszRound, const char* pszBusy,
                     const char* pszIdle, BOOL* pbExhausted);
  BOOL SendStopCommand(HANDLE hDevice, ZSC_Status* pZSCStatus);
  // Bytes of a ring for a block of page case 0 or 1; 0 when the size cannot be had.
  DWORD RingBytes(const ZSC_INFO4READSCAN& sInfo, BYTE byPageCase, int nRing) const;
  BOOL AllocRings(const ZSC_INFO4READSCAN& sInfo, BYTE byPageCase, ZSC_ImgStatus* pBlockStatus);
  BOOL ServeRing(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf, ZSC_ImgStatus* pReadStatus,
                 BOOL b16Bit);
  BOOL ReadDeviceLine(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pLine, ZSC_ImgStatus* pReadStatus,
                      BOOL* pbEndOfPage);

  BOOL m_bOwnHandle = FALSE;  // the handle came from IqyScannerHandle
};

// The one entry of the device layer for every host command.
BOOL ZEMFlowCtrl(CZEMScanCtrl* pCtrl, const ZCLVndCmd* pCmd, void* pInBuf, void* pOutBuf, ZSC_Status* pZSCStatus);
