/*
 * Carries one vendor exchange over USB: SendVendorCmd writes a command block, reads the device
 * status back and judges it, and GetVendorData or SendVendorData then moves the payload announced
 * by that command. GetVIDnPID stands apart: it asks the control object for the device descriptor
 * and needs no command first. Transport, size and firmware failures are recorded in m_dwLastErr,
 * which a later success does not clear, so GetLastErr means something only right after a failed
 * call.
 */
#include "ZEMChipLayer.h"

#include <cstring>

#include "ZEM_Debug.h"

namespace {

// Value initialisation zeroes whatever is not assigned below, so a field added to ZCLVndCmd goes
// out as zero until it is set here.
ZCLVndCmd MakeCommand(BYTE byOP, BYTE byDTC, WORD wDTQ, DWORD dwDataLength) {
  ZCLVndCmd cmd{};
  cmd.dwSignature = zsc::kCommandSignature;
  cmd.byOP = byOP;
  cmd.byDTC = byDTC;
  cmd.wDTQ = wDTQ;
  cmd.dwDataLength = dwDataLength;
  return cmd;
}

}  // namespace

// Seeds the command member with a well-formed status inquiry, so LastCommand() is readable before
// the first send. Nothing goes to the device here.
CZEMChipLayer::CZEMChipLayer() : m_sZCLVndCmd(MakeCommand(zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus, 0, 0)) {
  ZEM_TRACE(ZEM_CHIP_INFO, "CZEMChipLayer:\t CZEMChipLayer\t==>\t #### Start #### \n");
}

CZEMChipLayer::~CZEMChipLayer() {
  ZEM_TRACE(ZEM_CHIP_INFO, "CZEMChipLayer:\t ~CZEMChipLayer\t\t==>\t #### Terminate #### \n");
}

DWORD CZEMChipLayer::IndexErr_USBBulkOnly2ZCL(DWORD dwTransportErr) {
  // None of the values 97 to 104 has bit 0x200 set, so the OR acts as an addition: 97 is 0x61 and
  // becomes 0x261, 104 is 0x68 and becomes 0x268. Anything else, 0 included, becomes 0x202. Note
  // that 0x261 is also ZCL_ERR_INVALID_PARAMETER, so the two cannot be told apart later.
  const DWORD dwChip = dwTransportErr >= 97 && dwTransportErr <= 104 ? (0x200 | dwTransportErr) : 0x202;
  ZEM_TRACE(ZEM_CHIP_INFO, "IndexErr_USBBulkOnly2ZCL\t==>\t USB Error (%lu) => ZCL Error (0x%lX)\n",
            static_cast<unsigned long>(dwTransportErr), static_cast<unsigned long>(dwChip));
  return dwChip;
}

BOOL CZEMChipLayer::SendVendorCmd(HANDLE hDevice, BYTE byOP, BYTE byDTC, WORD wDTQ, DWORD dwDataLength,
                                  void* pStatus) {
  ZEM_TRACE(ZEM_CHIP_INFO, "CZEMChipLayer:\t SendVendorCmd\t==>\t #### Start #### \n");
  // Kept in the member rather than in a local, so LastCommand() still shows the block after a
  // failed send.
  m_sZCLVndCmd = MakeCommand(byOP, byDTC, wDTQ, dwDataLength);
  ZEM_TRACE(ZEM_CHIP_INFO, "SendVendorCmd\t==>\t ZCL Vendor Cmd : OP(0x%X), DTC(%d), DTQ(%d), DataLength(%d) !\n", byOP,
            byDTC, wDTQ, static_cast<int>(dwDataLength));
  DWORD dwReturn = 0;
  if (!m_objUSBBulk.BulkOutToKenl(hDevice, &m_sZCLVndCmd, sizeof m_sZCLVndCmd, &dwReturn)) {
    m_dwLastErr = IndexErr_USBBulkOnly2ZCL(m_objUSBBulk.GetLastErr());
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorCmd\t==>\t Bulk Out <m_sZCLVndCmd> Failed !\n");
    return FALSE;
  }
  // The transport can succeed and still report a short count, so the count is checked on its own.
  if (dwReturn != sizeof m_sZCLVndCmd) {
    m_dwLastErr = ZCL_ERR_SIZE_MISMATCH;
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorCmd\t==>\t Bulk Out Size is no matched ! Request (%lu) <=> Return (%lu)\n",
              static_cast<unsigned long>(sizeof m_sZCLVndCmd), static_cast<unsigned long>(dwReturn));
    return FALSE;
  }
  // The status is read into scratch storage first, so a short reply never
  // leaves a torn record; the caller's record receives every byte that came.
  ZSC_ImgStatus sStatus{};
  if (!m_objUSBBulk.BulkInFromKenl(hDevice, &sStatus, sizeof sStatus, &dwReturn)) {
    m_dwLastErr = IndexErr_USBBulkOnly2ZCL(m_objUSBBulk.GetLastErr());
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorCmd\t==>\t Bulk In <pZCL_Device_Status> Failed !\n");
    return FALSE;
  }
  // Copied before the length and firmware checks, so the caller can read the status even when this
  // call returns FALSE. After a failed bulk transfer the caller's record is left untouched. A null
  // pStatus only skips the copy; the checks below use the local record.
  if (pStatus) std::memcpy(pStatus, &sStatus, sizeof sStatus);
  if (dwReturn != sizeof sStatus) {
    m_dwLastErr = ZCL_ERR_SIZE_MISMATCH;
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorCmd\t==>\t Bulk In Size is no matched ! Request (%lu) <=> Return (%lu)\n",
              static_cast<unsigned long>(sizeof sStatus), static_cast<unsigned long>(dwReturn));
    return FALSE;
  }
  // The transfer worked but the device reports an error of its own. Its code is kept unmapped;
  // MapErrorCode turns it into a host code later.
  if (sStatus.dwLastErr != 0) {
    m_dwLastErr = sStatus.dwLastErr;
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorCmd\t==>\t Device Status return dwLastErr (0x%.4X)\n", sStatus.dwLastErr);
    return FALSE;
  }
  ZEM_TRACE(ZEM_CHIP_INFO, "SendVendorCmd\t==>\t ==== End ==== \n");
  return TRUE;
}

// Reads the data phase of the command sent before. The buffer must hold dwGetDataLength bytes, and
// a zero length is refused before the transport is touched.
BOOL CZEMChipLayer::GetVendorData(HANDLE hDevice, void* pBuffer, DWORD dwGetDataLength) {
  ZEM_TRACE(ZEM_CHIP_INFO, "CZEMChipLayer:\t GetVendorData\t==>\t #### Start #### \n");
  if (dwGetDataLength == 0) return FALSE;
  DWORD dwReturn = 0;
  if (!m_objUSBBulk.BulkInFromKenl(hDevice, pBuffer, dwGetDataLength, &dwReturn)) {
    m_dwLastErr = IndexErr_USBBulkOnly2ZCL(m_objUSBBulk.GetLastErr());
    ZEM_TRACE(ZEM_CHIP_ERR, "GetVendorData\t==>\t m_objUSBBulk.BulkInFromKenl return FALSE !!\n");
    return FALSE;
  }
  // Only the exact length counts as success: 500 bytes for a request of 512 gives
  // ZCL_ERR_SIZE_MISMATCH, which the error map turns into 0x1010.
  if (dwReturn != dwGetDataLength) {
    m_dwLastErr = ZCL_ERR_SIZE_MISMATCH;
    ZEM_TRACE(ZEM_CHIP_ERR, "GetVendorData\t==>\t dwReturn(%d) != dwGetDataLength(%d) \n", static_cast<int>(dwReturn),
              static_cast<int>(dwGetDataLength));
    return FALSE;
  }
  return TRUE;
}

// Writes the data phase of the command sent before. The length should match the dwDataLength given
// to SendVendorCmd, since nothing here compares the two.
BOOL CZEMChipLayer::SendVendorData(HANDLE hDevice, const void* pBuffer, DWORD dwSendDataLength) {
  ZEM_TRACE(ZEM_CHIP_INFO, "CZEMChipLayer:\t SendVendorData\t==>\t #### Start #### \n");
  DWORD dwReturn = 0;
  if (!m_objUSBBulk.BulkOutToKenl(hDevice, pBuffer, dwSendDataLength, &dwReturn)) {
    m_dwLastErr = IndexErr_USBBulkOnly2ZCL(m_objUSBBulk.GetLastErr());
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorData\t==>\t m_objUSBBulk.BulkOutToKenl return FALSE !!\n");
    return FALSE;
  }
  if (dwReturn != dwSendDataLength) {
    m_dwLastErr = ZCL_ERR_SIZE_MISMATCH;
    ZEM_TRACE(ZEM_CHIP_ERR, "SendVendorData\t==>\t dwReturn(%d) != dwSendDataLength(%d) \n",
              static_cast<int>(dwReturn), static_cast<int>(dwSendDataLength));
    return FALSE;
  }
  return TRUE;
}

// The two outputs are written together and only on success, so after FALSE they keep the caller's
// values.
BOOL CZEMChipLayer::GetVIDnPID(HANDLE hDevice, WORD* pwVID, WORD* pwPID) {
  ZEM_TRACE(ZEM_CHIP_INFO, "CZEMChipLayer:\t GetVIDnPID\t==>\t #### Start #### \n");
  if (!hDevice || !pwVID || !pwPID) {
    m_dwLastErr = ZCL_ERR_INVALID_PARAMETER;
    ZEM_TRACE(ZEM_CHIP_ERR, "GetVIDnPID\t==>\tParameter is NULL\n");
    return FALSE;
  }
  DEVICE_DESCRIPTOR sDesc{};
  if (!m_objUSBCtrl.GetDeviceDescriptor(hDevice, &sDesc)) {
    // Control errors pass through the same mapping as bulk errors, so callers see one set of chip
    // codes.
    m_dwLastErr = IndexErr_USBBulkOnly2ZCL(m_objUSBCtrl.GetLastErr());
    ZEM_TRACE(ZEM_CHIP_ERR, "GetVIDnPID\t==>\t m_objUSBCtrl.GetDeviceDescriptor return FALSE ! \n");
    return FALSE;
  }
  *pwVID = sDesc.usVendorId;
  *pwPID = sDesc.usProductId;
  ZEM_TRACE(ZEM_CHIP_INFO, "GetVIDnPID\t==>\t VID(0x%x) & PID(0x%x) \n", *pwVID, *pwPID);
  return TRUE;
}
