// The scanner's vendor protocol over the USB transport: a command block out,
// the device status in, then the command's data phase.
#pragma once

#include "ZEMRecords.h"
#include "ZEM_Globals.h"
#include "ZEM_USB.h"

// Chip-layer codes besides the mapped transport codes 0x261 to 0x268 and the
// firmware codes passed through.
inline constexpr DWORD ZCL_ERR_UNKNOWN_TRANSPORT = 0x202;
inline constexpr DWORD ZCL_ERR_INVALID_PARAMETER = 0x261;
inline constexpr DWORD ZCL_ERR_SIZE_MISMATCH = 0x2A1;

class CZEMChipLayer : public CZEM_Globals {
 public:
  CZEMChipLayer();
  ~CZEMChipLayer() override;

  // One command block out and its 16-byte device status into pStatus (a
  // ZSC_ImgStatus, or the first 16 bytes of a ZSC_Status).
  BOOL SendVendorCmd(HANDLE hDevice, BYTE byOP, BYTE byDTC, WORD wDTQ, DWORD dwDataLength, void* pStatus);
  BOOL GetVendorData(HANDLE hDevice, void* pBuffer, DWORD dwGetDataLength);
  BOOL SendVendorData(HANDLE hDevice, const void* pBuffer, DWORD dwSendDataLength);
  BOOL GetVIDnPID(HANDLE hDevice, WORD* pwVID, WORD* pwPID);
  DWORD GetLastErr() const { return m_dwLastErr; }
  DWORD IndexErr_USBBulkOnly2ZCL(DWORD dwTransportErr);

  const ZCLVndCmd& LastCommand() const { return m_sZCLVndCmd; }

 private:
  DWORD m_dwLastErr = 0;
  CUSBBulkOnly m_objUSBBulk;
  CUSBControl m_objUSBCtrl;
  ZCLVndCmd m_sZCLVndCmd{};
};
