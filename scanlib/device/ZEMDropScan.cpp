// Drop-scan reads: device lines at a native resolution turned into lines at
// the host's resolution (area-averaged across, blended along the page) and
// packed to one bit where the host asked for a bilevel image.
#include <cstring>
#include <vector>

#include "ZEMScanCtrl.h"
#include "ZEM_Debug.h"
#include "win/memory.h"

namespace {

// One read of device lines; ended when the page ended with it (its bytes still count).
enum class LineRead { kOk, kEnded, kFailed };

}  // namespace

BOOL CZEMScanCtrl::ReadDeviceLine(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pLine,
                                  ZSC_ImgStatus* pReadStatus, BOOL* pbEndOfPage) {
  ZSC_INFO4READSCAN sLine = sInfo;
  sLine.dwReadRequest = sInfo.dwOutBytesPerLine;
  const BOOL bResult = ServeRing(hDevice, sLine, pLine, pReadStatus, sInfo.byBitsPerChannel == 16);
  const DWORD dwErr = pReadStatus->dwLastErr;
  *pbEndOfPage = !bResult && (dwErr == ZSC_ERR_END_OF_PAGE || dwErr == ZSC_ERR_END_OF_PAGE_FEEDER) &&
                 pReadStatus->dwSideB_TotalLines > 0;
  if (!bResult && !*pbEndOfPage && (dwErr == ZSC_ERR_END_OF_PAGE || dwErr == ZSC_ERR_END_OF_PAGE_FEEDER))
    *pbEndOfPage = TRUE;  // the page ended with no bytes: nothing more will come
  return bResult;
}

BOOL CZEMScanCtrl::ReadDropScan(HANDLE hDevice, const ZSC_INFO4READSCAN& sInfo, BYTE* pHostBuf,
                                ZSC_ImgStatus* pReadStatus) {
  if (!m_pZSCScParam_WIA || !m_pScParamDevice) {
    pReadStatus->dwLastErr = ZSC_ERR_PARAMETER;
    return FALSE;
  }
  const ScanParameterWIA& H = *m_pZSCScParam_WIA;
  const ScanParameterWIA& D = *m_pScParamDevice;
  const DWORD dwSampleBytes = sInfo.byBitsPerChannel == 16 ? 2 : 1;
  const DWORD dwPixelBytes = dwSampleBytes * sInfo.byChannels;
  const DWORD dwDevBytes = sInfo.dwOutBytesPerLine;
  const DWORD dwOutPixels = H.WidthPixels;
  const BOOL bPack = H.PixelBits == 1;
  const BOOL bVertical = H.Yresolution != D.Yresolution, bHorizontal = H.Xresolution != D.Xresolution;
  const DWORD n = H.WidthBytes ? sInfo.dwReadRequest / H.WidthBytes : 0;
  pReadStatus->dwSideB_TotalLines = 0;
  if (n == 0) return TRUE;

  // Working lines: device width, and at least the output width of 8-bit
  // samples with a zeroed tail for packing.
  const std::uint64_t qwWork = std::max<std::uint64_t>(dwDevBytes, std::uint64_t{dwOutPixels} * dwPixelBytes) + 8;
  if (qwWork > 0x7FFFFFFF) {
    pReadStatus->dwLastErr = ZSC_ERR_PARAMETER;
    return FALSE;
  }
  std::vector<BYTE> prev(qwWork, 0), cur(qwWork, 0), out(qwWork, 0);
  const DWORD dwOutBytes = bPack ? static_cast<DWORD>(dwOutPixels * 0.125 + 0.9) : dwOutPixels * dwPixelBytes;
  const DWORD dwCopy = std::min(dwOutBytes, H.WidthBytes);
  const DWORD dwLinePixels = bHorizontal ? dwOutPixels : D.WidthPixels;

  auto horizontal = [&](BYTE* pLine) {
    if (bHorizontal)
      CZEM_ImgPrcs::ResampleLineX(pLine, H.Xresolution, dwOutPixels, pLine, D.Xresolution, D.WidthPixels,
                                  sInfo.byBitsPerChannel, sInfo.byChannels);
  };
  auto emit = [&](DWORD l, const BYTE* pLine) {
    BYTE* pDst = pHostBuf + std::uint64_t{l} * H.WidthBytes;
    if (bPack) {
      std::memset(out.data() + dwOutPixels, 0, 8);
      if (pLine != out.data()) std::memcpy(out.data(), pLine, dwOutPixels);
      if (!CZEM_ImgPrcs::PackTo1Bit(pDst, out.data(), dwOutBytes, 1)) {
        // A line of up to 8 pixels packs into one byte.
        unsigned v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 1) | (out[k] > 128 ? 1u : 0u);
        if (dwCopy) pDst[0] = static_cast<BYTE>(v);
      }
    } else {
      std::memcpy(pDst, pLine, dwCopy);
    }
  };

  BOOL bResult = TRUE, bEnded = FALSE;
  DWORD dwDelivered = 0;
  // Reads one device line; FALSE ends the read (an error, or the end of the page reached before).
  auto read = [&](BYTE* pLine) -> BOOL {
    BOOL bEndOfPage = FALSE;
    bResult = ReadDeviceLine(hDevice, sInfo, pLine, pReadStatus, &bEndOfPage);
    if (bResult) return TRUE;
    if (bEndOfPage) {
      bEnded = TRUE;
      return pReadStatus->dwSideB_TotalLines > 0;
    }
    return FALSE;
  };

  if (!bVertical) {
    // Across the line only, or (both resolutions the device's own) a plain copy.
    for (DWORD l = 0; l < n; ++l) {
      if (!read(cur.data())) break;
      horizontal(cur.data());
      emit(l, cur.data());
      dwDelivered = l + 1;
      if (bEnded) break;
    }
  } else {
    const DWORD dwOutSamplesPixels = dwLinePixels;
    for (DWORD l = 0; l < n; ++l) {
      BOOL bWritten = FALSE, bFailed = FALSE;
      if (m_dwVerticalRemainder == 0) {
        if (!read(prev.data()) || bEnded || !read(cur.data())) {
          if (!bEnded) bFailed = TRUE;
        }
        horizontal(prev.data());
        if (!bFailed) horizontal(cur.data());
      } else {
        if (m_pLineBuf) std::memcpy(prev.data(), m_pLineBuf, std::min<DWORD>(m_dwLineBufBytes, dwDevBytes));
        if (!bEnded && !read(cur.data()) && !bEnded) bFailed = TRUE;
        if (!bFailed) horizontal(cur.data());
      }
      if (bFailed) break;
      ZEM_TRACE(ZEM_CTRL_INFO, "==> dwOutRequestBytes = %d \n", static_cast<int>(dwDevBytes));
      for (;;) {
        if (CZEM_ImgPrcs::InterpolateLinesY(out.data(), H.Yresolution, dwOutSamplesPixels, prev.data(), cur.data(),
                                            D.Yresolution, &m_dwVerticalRemainder, sInfo.byBitsPerChannel,
                                            sInfo.byChannels)) {
          if (!m_pLineBuf || m_dwLineBufBytes < dwDevBytes) {
            HeapFree(GetProcessHeap(), 0, m_pLineBuf);
            m_pLineBuf = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, dwDevBytes));
            m_dwLineBufBytes = m_pLineBuf ? dwDevBytes : 0;
          }
          if (m_pLineBuf) std::memcpy(m_pLineBuf, cur.data(), dwDevBytes);
          bWritten = TRUE;
          break;
        }
        std::swap(prev, cur);
        if (bEnded) break;
        if (!read(cur.data())) {
          if (!bEnded) bFailed = TRUE;
          break;
        }
        horizontal(cur.data());
      }
      if (bWritten) {
        emit(l, out.data());
        dwDelivered = l + 1;  // the line written from the page's last device line counts too
      }
      if (bFailed || bEnded) break;
    }
  }
  pReadStatus->dwSideB_TotalLines = dwDelivered * H.WidthBytes;
  return bResult;
}
