// The hand-over of an acquisition's rows to the WIA client: the check of the
// transfer context, the client's buffer in a callback transfer, the file in a
// file transfer, and the image engine's sink that feeds them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MiniDrv.h"
#include "TraceDumps.h"
#include "win/gdi.h"

namespace {

// Carries scanned image data from the engine to the WIA client, either through the client's buffer
// or into a file. ImageCallback receives header, row and end messages and picks SendToClient or
// WriteToFile by the context's tymed. All of them work on m_pCurrentTransfer, which must be set
// before data arrives. Failures are kept in m_hrTransfer and a client's cancel in m_bUserCancel;
// once either is set, ImageCallback answers 1 to stop the engine.
bool IsFileTransfer(const MINIDRV_TRANSFER_CONTEXT* p) { return p->tymed == TYMED_FILE; }

}  // namespace

HRESULT CKQwiaMiniDrv::ValidateDataTransferContext(PMINIDRV_TRANSFER_CONTEXT pmdtc) {
  CHRESULT trace("CKQwiaMiniDrv::ValidateDataTransferContext", 0, nullptr, 0);
  CLog& log = trace.Log();
  if (!pmdtc) {
    // A wrong size is refused before any other field is read, and without a dump, because the
    // layout of such a record can't be relied on.
    trace.SetResult(E_INVALIDARG);
  } else if (pmdtc->lSize != static_cast<LONG>(sizeof(MINIDRV_TRANSFER_CONTEXT))) {
    log.PrintfAt(0x40, "MINIDRV_TRANSFER_CONTEXT size invalid");
    trace.SetResult(E_INVALIDARG);
  } else if (IsFileTransfer(pmdtc)) {
    // A file transfer gets its bytes from the driver, and WriteToFile lends the context a buffer
    // for each write, so a context that already brings one is contradictory.
    if (pmdtc->bClassDrvAllocBuf || pmdtc->pTransferBuffer || pmdtc->lBufferSize > 0) {
      log.Printf("TYMED_FILE Invalid transfer context");
      DumpTransferContext(log, pmdtc);
      trace.SetResult(E_INVALIDARG);
    }
  } else if (pmdtc->tymed == TYMED_CALLBACK) {
    // Rows handed over by callback need a client to call and, when the class
    // driver brings the buffer, a buffer to copy them into.
    if ((pmdtc->bClassDrvAllocBuf && (pmdtc->lBufferSize <= 0 || !pmdtc->pTransferBuffer)) ||
        !pmdtc->pIWiaMiniDrvCallBack) {
      log.Printf("TYMED_CALLBACK Invalid transfer context");
      DumpTransferContext(log, pmdtc);
      trace.SetResult(E_INVALIDARG);
    }
  }
  return trace.GetResult();
}

// Copies the block piecewise into the client's buffer and calls the client after each piece. lUnit
// is the size that may not be split, a row or a single byte; it must be positive because it
// divides. Errors go into m_hrTransfer as well, since ImageCallback ignores the return value.
HRESULT CKQwiaMiniDrv::SendToClient(const BYTE* pBytes, LONG lLength, LONG lUnit, LONG lPercent, bool bTrace) {
  PMINIDRV_TRANSFER_CONTEXT p = m_pCurrentTransfer;
  if (!p || !p->pIWiaMiniDrvCallBack || lUnit <= 0) return m_hrTransfer = E_INVALIDARG;
  LONG lDone = 0;
  while (lDone < lLength) {
    // The client may hand over another buffer, of another size, after any message.
    const LONG lPiece = std::min(lLength - lDone, lUnit * (p->lBufferSize / lUnit));
    if (lPiece <= 0 || !p->pTransferBuffer) {
      if (m_pLog) m_pLog->PrintfAt(0x80000000, "client buffer of %d bytes holds no row of %d bytes",
                                   static_cast<int>(p->lBufferSize), static_cast<int>(lUnit));
      return m_hrTransfer = E_INVALIDARG;
    }
    std::memmove(p->pTransferBuffer, pBytes + lDone, static_cast<size_t>(lPiece));
    // The client is told the offset at which this piece starts, so cbOffset may advance only after
    // the call.
    const HRESULT hr = p->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, lPercent,
                                                                p->cbOffset, lPiece, p, 0);
    p->cbOffset += lPiece;
    lDone += lPiece;
    if (bTrace && m_pLog && p->cbWidthInBytes > 0) {
      m_pLog->PrintfAt(0x40, "IT_MSG_DATA length %d lines %d total %d total_lines %d", static_cast<int>(lPiece),
                       static_cast<int>(lPiece / p->cbWidthInBytes), static_cast<int>(p->cbOffset),
                       static_cast<int>((p->cbOffset - p->lHeaderSize) / p->cbWidthInBytes));
    }
    // A cancel lets the rest of the block go; the next call answers stop.
    if (hr == S_FALSE) m_bUserCancel = 1;
    else if (FAILED(hr)) return m_hrTransfer = hr;
  }
  return S_OK;
}

HRESULT CKQwiaMiniDrv::WriteToFile(const BYTE* pBytes, LONG lLength, LONG lPercent) {
  PMINIDRV_TRANSFER_CONTEXT p = m_pCurrentTransfer;
  if (!p) return m_hrTransfer = E_INVALIDARG;
  // The context points at the bytes only for the write: the page's own
  // buffer stays the context's.
  BYTE* const pKeptBuffer = p->pTransferBuffer;
  const LONG lKeptSize = p->lBufferSize, lKeptItemSize = p->lItemSize;
  p->pTransferBuffer = const_cast<BYTE*>(pBytes);
  // The WIA helper takes its input from the context, so the sizes must describe this block alone
  // while it runs.
  p->lItemSize = p->lBufferSize = lLength;
  HRESULT hr = wiasWriteBufToFile(0, p);
  // Restored before the result is looked at, so that a failed write doesn't leave the context
  // pointing at the engine's bytes.
  p->pTransferBuffer = pKeptBuffer;
  p->lBufferSize = lKeptSize;
  p->lItemSize = lKeptItemSize;
  if (FAILED(hr)) {
    if (m_pLog) m_pLog->PrintfAt(0x80000000, "wiasWriteBufToFile failed hr 0x%x", static_cast<unsigned>(hr));
    return m_hrTransfer = hr;
  }
  // A negative percentage means write silently; ImageCallback uses it for the file header.
  if (lPercent < 0 || !p->pIWiaMiniDrvCallBack) return S_OK;
  hr = p->pIWiaMiniDrvCallBack->MiniDrvCallback(IT_MSG_STATUS, IT_STATUS_TRANSFER_TO_CLIENT, lPercent, 0, 0, p, 0);
  // Just a cancel counts here. A failing status message doesn't fail the transfer, as the bytes
  // are already written.
  if (hr == S_FALSE) m_bUserCancel = 1;
  return S_OK;
}

HRESULT CKQwiaMiniDrv::WriteTransferBuffer(BYTE* pBuffer, LONG lLength, LONG lPercent) {
  PMINIDRV_TRANSFER_CONTEXT p = m_pCurrentTransfer;
  if (!p || (!pBuffer && lLength > 0)) return m_hrTransfer = E_INVALIDARG;
  if (lLength <= 0) return S_OK;
  // Unit 1 lets the client's pieces end at any byte, as this block needn't consist of rows.
  return IsFileTransfer(p) ? WriteToFile(pBuffer, lLength, lPercent) : SendToClient(pBuffer, lLength, 1, lPercent, false);
}

LONG CKQwiaMiniDrv::ImageCallback(LONG lReason, LONG, ULONG ulPercent, LONG lLength, BYTE* pBuffer) {
  CHRESULT trace("CKQwiaMiniDrv::ImageCallback", 0, nullptr, 0);
  CLog& log = trace.Log();
  PMINIDRV_TRANSFER_CONTEXT p = m_pCurrentTransfer;
  // Covers what happened between messages: after a cancel or failure no further message is
  // processed, whatever its reason.
  if (m_bUserCancel || !p || FAILED(m_hrTransfer)) return 1;
  const LONG lPercent = static_cast<LONG>(std::min(ulPercent, 100u));
  if (lReason == kReasonHeader) {
    log.PrintfAt(0x40, "VX_IMAGE_CALLBACK_DIB_HEADER length %d percent %d", static_cast<int>(lLength),
                 static_cast<int>(lPercent));
    if (!pBuffer || lLength < static_cast<LONG>(sizeof(BITMAPINFOHEADER))) {
      m_hrTransfer = E_FAIL;
      return 1;
    }
    BITMAPINFOHEADER info;
    // Copied out because the engine's bytes needn't be aligned for the structure.
    std::memcpy(&info, pBuffer, sizeof(info));
    DumpBitmapHeader(log, info);
    if (!IsFileTransfer(p)) {
      log.PrintfAt(0x40, "TYMED_CALLBACK");
      // The client gets top-down rows: the sign changes on our copy only.
      std::vector<BYTE> header(pBuffer, pBuffer + lLength);
      // Negating the absolute value works for either sign: 3300 and -3300 both become -3300, the
      // mark of a top-down bitmap.
      const LONG lTopDown = -std::abs(info.biHeight);
      std::memcpy(header.data() + offsetof(BITMAPINFOHEADER, biHeight), &lTopDown, sizeof(lTopDown));
      SendToClient(header.data(), lLength, 1, lPercent, false);
    } else {
      log.PrintfAt(0x40, "TYMED_FILE");
      BITMAPFILEHEADER file = {};
      file.bfType = 0x4D42;
      // 54 is the 14-byte file header plus the 40-byte info header; each palette entry adds 4.
      // With 256 colours the rows start at 54 + 1024 = 1078.
      file.bfOffBits = 54 + 4 * info.biClrUsed;
      file.bfSize = file.bfOffBits + info.biSizeImage;
      // The file header must come first in the file, so the bitmap header follows only if it was
      // written. The bitmap header keeps the engine's height sign here.
      if (SUCCEEDED(WriteToFile(reinterpret_cast<const BYTE*>(&file), sizeof(file), -1)))
        WriteToFile(pBuffer, lLength, lPercent);
    }
  } else if (lReason == kReasonData) {
    log.PrintfAt(0x40, "VX_IMAGECALLBACK_DIB_BUFFER length %d lines %d percent %d", static_cast<int>(lLength),
                 static_cast<int>(p->cbWidthInBytes > 0 ? lLength / p->cbWidthInBytes : 0), static_cast<int>(lPercent));
    // An empty block is no error: the engine is told to go on.
    if (lLength <= 0 || !pBuffer) return 0;
    if (!IsFileTransfer(p)) {
      // Whole rows are kept together by passing the row width as the unit; a width of 0 is refused
      // there and stops the transfer.
      SendToClient(pBuffer, lLength, p->cbWidthInBytes, lPercent, true);
    } else if (SUCCEEDED(WriteToFile(pBuffer, lLength, lPercent))) {
      // Counts row bytes alone, without the two headers.
      m_cbFileRows += lLength;
    }
  } else if (lReason == kReasonEnd) {
    log.PrintfAt(0x40, "VX_IMAGECALLBACK_TERM");
  }
  // Checked again because the message just handled may itself have met a cancel or an error.
  return (m_bUserCancel || FAILED(m_hrTransfer)) ? 1 : 0;
}
