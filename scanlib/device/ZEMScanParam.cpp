// The scan parameter block: resolution snapping, NVRAM margins, the full-width
// device line, and the scan description of the read path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ZEMScanCtrl.h"
#include "ZEM_Debug.h"
#include "win/memory.h"

namespace {

// Must stay in ascending order: SnapResolution returns the first entry above the request.
constexpr DWORD kNativeResolutions[] = {150, 200, 300, 600, 1200};
constexpr WORD kNvramMarginAddress = zsc::kDtqNvramBase + zsc::kNvramMargins;

// Field names of the dump, in block order.
constexpr const char* kParamNames[40] = {
    "ADF", "TPA", "Endorser", "OpticalXResolution", "OpticalYResolution", "BedWidth", "BedHeight",
    "IntensityRange.lMin", "IntensityRange.lMax", "IntensityRange.lStep", "ContrastRange.lMin",
    "ContrastRange.lMax", "ContrastRange.lStep", "SupportedCompressionType", "SupportedDataTypes", "WidthPixels",
    "WidthBytes", "Lines", "DataType", "PixelBits", "Intensity", "Contrast", "Xresolution", "Yresolution",
    "Window.xPos", "Window.yPos", "Window.xExtent", "Window.yExtent", "DitherPattern", "Negative", "Mirror",
    "AutoBack", "ColorDitherPattern", "ToneMap", "Compression", "RawDataFormat", "RawPixelOrder",
    "bNeedDataAlignment", "DelayBetweenRead", "MaxBufferSize"};

// Page modes of the ADF code: multipage, duplex, up-face.
struct AdfMode {
  DWORD dwCode;
  BYTE byMultiPage, byDuplex, byUpFace;
};
constexpr AdfMode kAdfModes[] = {
    {7, 0, 0, 0}, {135, 0, 0, 0}, {11, 0, 0, 1}, {139, 0, 0, 1}, {23, 1, 0, 0}, {27, 1, 0, 1}, {31, 1, 1, 0},
};
// Used for codes missing from the table. Code 143, which the margin code below treats specially,
// thus becomes duplex with a single page.
constexpr AdfMode kAdfOther = {0, 0, 1, 0};

// Compares the whole code and not single bits, so a code with one more bit set does not match its
// neighbour: 23 is simplex multipage, 31 duplex multipage.
AdfMode DecodeAdf(DWORD dwAdf) {
  for (const AdfMode& m : kAdfModes)
    if (m.dwCode == dwAdf) return m;
  return kAdfOther;
}

// Rounds bits up to whole bytes. The fraction is a multiple of 0.125, so adding 0.9 before
// truncation is enough: 9 pixels of 1 bit give 1.125 + 0.9, cut to 2, while 8 pixels give 1.9, cut
// to 1.
DWORD BytesFor(DWORD dwPixelBits, std::uint64_t qwPixels) {
  return static_cast<DWORD>(std::trunc(static_cast<double>(dwPixelBits) * static_cast<double>(qwPixels) * 0.125 + 0.9));
}

// Multiplies in 64 bits before dividing, so the product cannot overflow; the quotient is cut down.
// Scale(300, 2000, 250) gives 2400. dwFrom must not be 0, which SendScanParameterWIA checks first.
DWORD Scale(DWORD dwTo, DWORD dwValue, DWORD dwFrom) {
  return static_cast<DWORD>(std::uint64_t{dwTo} * dwValue / dwFrom);
}

// Signed 64-bit arithmetic keeps a negative start visible and the sum from wrapping. A negative
// start can arise when a wide window is counted back from the right edge.
BOOL FitsLine(std::int64_t llStart, DWORD dwBytes, DWORD dwLineBytes) {
  return llStart >= 0 && llStart + dwBytes <= dwLineBytes;
}

// Allocates the block zeroed on first use and returns the same one later, so the pointer stays
// valid from request to request. The result is null when memory is short.
ScanParameterWIA* AllocBlock(ScanParameterWIA*& pBlock) {
  if (!pBlock) pBlock = static_cast<ScanParameterWIA*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *pBlock));
  return pBlock;
}

}  // namespace

BOOL CZEMScanCtrl::IsNativeResolution(DWORD dwResolution) {
  for (DWORD r : kNativeResolutions)
    if (r == dwResolution) return TRUE;
  return FALSE;
}

// Rounds up to the next native value, so the read path can drop pixels or lines instead of
// inventing them: 100 becomes 150, 250 becomes 300 and 400 becomes 600. Above 1200 there is no
// larger step, and 2400 becomes 1200.
DWORD CZEMScanCtrl::SnapResolution(DWORD dwResolution) {
  if (IsNativeResolution(dwResolution)) return dwResolution;
  for (DWORD r : kNativeResolutions)
    if (dwResolution < r) return r;
  return 1200;
}

void CZEMScanCtrl::ShowScanParameterWIA(const ScanParameterWIA* pParam) {
  // Copies the block as 40 DWORDs, so its first 160 bytes must match kParamNames in order. A field
  // added or moved there needs the same change in the names.
  DWORD dwField[40];
  std::memcpy(dwField, pParam, sizeof dwField);
  ZEM_TRACE(ZEM_CTRL_INFO, "----------- Show ScanParameter by WIA -----------\n");
  for (int i = 0; i < 40; ++i) ZEM_TRACE(ZEM_CTRL_INFO, "%s\t= %d\n", kParamNames[i], static_cast<int>(dwField[i]));
}

// A transfer in two steps: the command announces the length, then the data follows with that same
// length. The data is not sent if the command fails.
BOOL CZEMScanCtrl::SendScParam_ZCLWIA(HANDLE hDevice, const ScanParameterWIA* pParam, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: SendScParam_ZCLWIA==> #### Start #### \n");
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_WRITE, zsc::kDtcScanParameters, 1, sizeof *pParam, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ShowScanParameterWIA(pParam);
  if (!m_objZCL.SendVendorData(hDevice, pParam, sizeof *pParam)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorData return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

BOOL CZEMScanCtrl::GetScParam_ZCLWIA(HANDLE hDevice, ScanParameterWIA* pParam, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: GetScParam_ZCLWIA==> #### Start #### \n");
  if (!m_objZCL.SendVendorCmd(hDevice, zsc::ZOP_READ, zsc::kDtcScanParameters, 1, sizeof *pParam, pZSCStatus)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ SendVendorCmd return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  if (!m_objZCL.GetVendorData(hDevice, pParam, sizeof *pParam)) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ GetVendorData return FALSE\n");
    return FailTransfer(pZSCStatus);
  }
  ShowScanParameterWIA(pParam);
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", TRUE);
  return TRUE;
}

// Reads into the device block first and copies from there after success, so a failed read leaves
// the host block and pOut as they were. pOut may be null.
BOOL CZEMScanCtrl::GetScanParameterWIA(HANDLE hDevice, ScanParameterWIA* pOut, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: GetScanParameterWIA==> #### Start #### \n");
  pZSCStatus->hDevice = hDevice;
  if (!AllocBlock(m_pZSCScParam_WIA) || !AllocBlock(m_pScParamDevice)) return FALSE;
  if (!GetScParam_ZCLWIA(hDevice, m_pScParamDevice, pZSCStatus)) return FALSE;
  *m_pZSCScParam_WIA = *m_pScParamDevice;
  if (pOut) *pOut = *m_pScParamDevice;
  return TRUE;
}

// Turns the host's request into three forms: the unchanged copy, the block w at device resolution
// that describes the wanted image, and pSend, which asks the device for its full line. The read
// path later cuts the image out of that line with dwOutStartBytes. The scan description must be
// filled here before lines are read or drained.
BOOL CZEMScanCtrl::SendScanParameterWIA(HANDLE hDevice, const ScanParameterWIA* pParam, ZSC_Status* pZSCStatus) {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: SendScanParameterWIA==> #### Start #### \n");
  pZSCStatus->hDevice = hDevice;
  const DWORD X = pParam->Xresolution, Y = pParam->Yresolution;
  // Resolutions of 0 have no device counterpart and would divide by zero below.
  if (X == 0 || Y == 0) return CheckError(ZSC_ERR_PARAMETER, pZSCStatus);
  ScanParameterWIA* pSend = static_cast<ScanParameterWIA*>(HeapAlloc(GetProcessHeap(), 0, sizeof *pSend));
  if (!pSend || !AllocBlock(m_pZSCScParam_WIA) || !AllocBlock(m_pScParamDevice)) {
    HeapFree(GetProcessHeap(), 0, pSend);
    return FALSE;
  }
  ZSC_INFO4READSCAN& sInfo = m_sZSCInfo4ReadScan;
  if (X == 1200 && pParam->PixelBits > 16) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Enable Special Function for 1200 Dpi Scan\n");
    sInfo.bSpecial1200Dpi = 1;
  }
  *m_pZSCScParam_WIA = *pParam;
  *m_pScParamDevice = *pParam;
  ScanParameterWIA& w = *m_pScParamDevice;

  // Cleared per request, so a native resolution is not treated like the previous, snapped one.
  sInfo.bDropScan = 0;
  if (!IsNativeResolution(X)) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Enable Special Function for %d Dpi Scan\n", static_cast<int>(X));
    sInfo.bDropScan = 1;
    w.Xresolution = SnapResolution(X);
  }
  if (!IsNativeResolution(Y)) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> Enable Special Function for %d Dpi Scan\n", static_cast<int>(Y));
    sInfo.bDropScan = 1;
    // These Y values go to the device unchanged, yet bDropScan stays set and the scaling below
    // runs with equal resolutions. X has no such exception.
    const BOOL bKeep = Y == 400 || (Y == 240 && pParam->DataType <= 2);
    w.Yresolution = bKeep ? Y : SnapResolution(Y);
  }
  const DWORD Xd = w.Xresolution, Yd = w.Yresolution;
  if (sInfo.bDropScan) {
    // Positions and sizes move from the requested to the device resolution. For X 250 snapped to
    // 300, an xPos of 100 becomes 120 and an extent of 2000 becomes 2400.
    w.Window.xPos = Scale(Xd, w.Window.xPos, X);
    w.Window.xExtent = Scale(Xd, w.Window.xExtent, X);
    if (w.PixelBits == 1) {
      // The device scans grey; the read path packs the lines to one bit.
      w.PixelBits = 8;
      w.DataType = 2;
      // Rounds up to a multiple of 8 pixels, so the packed line fills whole bytes: 2401 becomes
      // 2408.
      w.Window.xExtent = 8 * static_cast<DWORD>(std::trunc(w.Window.xExtent * 0.125 + 0.9));
    }
    w.WidthPixels = Scale(Xd, w.WidthPixels, X);
    w.WidthBytes = BytesFor(w.PixelBits, w.WidthPixels);
    w.Window.yPos = Scale(Yd, w.Window.yPos, Y);
    w.Window.yExtent = Scale(Yd, w.Window.yExtent, Y);
    w.Lines = w.Window.yExtent - w.Window.yPos;
    w.MaxBufferSize = BytesFor(w.PixelBits, w.WidthPixels);
    m_dwVerticalRemainder = 0;
  }

  // Two cases switch margins off: a two-line request drops the side margins, and TPA 1 drops both
  // kinds.
  BOOL bSideMargins = TRUE, bPageMargins = TRUE;
  if (pParam->Lines == 2) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> m_pZSCScParam_WIA->Line == 2\n==> For CCD Adjust\n");
    bSideMargins = FALSE;
  }
  if (pParam->TPA == 1) {
    ZEM_TRACE(ZEM_CTRL_INFO, "==> m_pZSCScParam_WIA->TPA == 1\n");
    bSideMargins = bPageMargins = FALSE;
  }

  // A failed margin read is no failure of this request: the defaults below apply.
  ZEM_TRACE(ZEM_CTRL_INFO, "==> Get Offset Value from NVRAM\n");
  zsc::ZSC_NvramMargins sMargins{};
  {
    ZSC_Status sScratch{};
    // The scratch status and the restored last error keep a failed margin read invisible to the
    // caller.
    const DWORD dwKeepLastError = m_dwLastError;
    if (!GetNVRAM(hDevice, kNvramMarginAddress, sizeof sMargins, &sMargins, &sScratch)) sMargins = {};
    m_dwLastError = dwKeepLastError;
  }
  // After a failed read the four values are 0. The range checks then turn TOP_Y into 20, TOP_X
  // into 95 and BTM_X into 50, while a BTM_Y of 0 is in range and stays.
  int nTopY = sMargins.TOP_Y, nBtmY = sMargins.BTM_Y, nTopX = sMargins.TOP_X, nBtmX = sMargins.BTM_X;

  // Cleared first, so that a request without page margins does not keep those of the previous
  // scan.
  m_sZSCReadParam.TOP_Y = m_sZSCReadParam.BTM_Y = 0;
  if (bPageMargins) {
    if (nTopY < 1 || nTopY > 39) nTopY = 20;
    if (nBtmY < -39 || nBtmY > 19) nBtmY = -9;
    // With this bit set the top margin becomes 0. Code 143 keeps the negated top value as its
    // bottom margin, for example -20, and the other codes end with 0 for both.
    if (pParam->ADF & zsc::kAdfTray1) {
      nBtmY = -nTopY;
      nTopY = 0;
      if (pParam->ADF != 143 && nBtmY < 0) nBtmY = 0;
    }
    // The margins count in 1/300 inch. At X 600 a top of 20 gives 40 and a bottom of -9 gives -18;
    // with Yd 600 the page then grows by 600 * 40 / 300 = 80 lines.
    const SHORT sTop = static_cast<SHORT>(std::trunc(X / 300.0 * nTopY));
    const SHORT sBtm = static_cast<SHORT>(std::trunc(X / 300.0 * nBtmY));
    m_sZSCReadParam.TOP_Y = sTop;
    m_sZSCReadParam.BTM_Y = sBtm;
    // Both margins are scaled by the requested X and then again by Yd: the
    // device and the read path are tuned to this page length.
    if (sBtm > sTop)
      w.Lines += static_cast<DWORD>(std::trunc((sBtm + sTop) * static_cast<double>(Yd) / 300 + 0.5));
    else
      w.Lines += static_cast<DWORD>(std::trunc(static_cast<double>(Yd) * sTop / 300 + 0.5));
    // The window height has to follow the lengthened page, or the device would be asked for fewer
    // lines than the read path expects.
    w.Window.yExtent = w.Lines;
    ZEM_TRACE(ZEM_CTRL_INFO, "TOP_Y = %d, BTM_Y = %d", sTop, sBtm);
  }

  // Byte offsets without margins, used as they are when bSideMargins is off. An xPos of 100 at 24
  // bits starts at byte 300.
  std::int64_t llStart[2] = {static_cast<std::int64_t>(w.Window.xPos) * w.PixelBits / 8,
                             static_cast<std::int64_t>(w.Window.xPos) * w.PixelBits / 8};
  if (bSideMargins) {
    if (nTopX < 76 || nTopX > 134) nTopX = 95;
    if (nBtmX < 26 || nBtmX > 64) nBtmX = 50;
    ZEM_TRACE(ZEM_CTRL_ERR, "==>Top_X = %d, BTM_X = %d\n", nTopX, nBtmX);
    // This combination uses fixed offsets in place of the stored ones. They also pass through the
    // scaling below: 74 becomes 37 pixels, or 111 bytes.
    if (Xd == 150 && w.PixelBits == 24) {
      nBtmX = 0;
      nTopX = 74;
    }
    // Side offsets are in 1/300 inch too, so 50 becomes 100 pixels at 600 dpi.
    const std::int64_t llBtmPx = static_cast<std::int64_t>(nBtmX) * Xd / 300;
    const std::int64_t llTopPx = static_cast<std::int64_t>(nTopX) * Xd / 300;
    llStart[BTM] = (llBtmPx + w.Window.xPos) * w.PixelBits / 8;
    ZEM_TRACE(ZEM_CTRL_INFO, "==> m_sZSCInfo4ReadScan.dwOutStartBytes[BTM] == %d\n", static_cast<int>(llStart[BTM]));
    // With this bit the top side is counted back from 8.5 inches and xPos is not used. At 300 dpi,
    // an offset of 95 and an extent of 2400 give 95 + 2550 - 2400 = 245 pixels.
    if (w.ADF & zsc::kAdfTray1)
      llStart[TOP] = static_cast<std::int64_t>(std::trunc(llTopPx + 8.5 * Xd - w.Window.xExtent)) * w.PixelBits / 8;
    else
      llStart[TOP] = (llTopPx + w.Window.xPos) * w.PixelBits / 8;
    ZEM_TRACE(ZEM_CTRL_INFO, "==> m_sZSCScInfo4ReadScan.dwOutStartBytes[TOP] = %d\n", static_cast<int>(llStart[TOP]));
    // A width over the limit is just traced here; the refusal comes from the FitsLine check below.
    if ((w.WidthPixels + llBtmPx) / static_cast<double>(Xd) >= m_dMaxWidthInch)
      ZEM_TRACE(ZEM_CTRL_ERR, "==>ScanArea_BTM Error NV(%d) Width(%d)", nBtmX, static_cast<int>(w.WidthPixels));
    if ((w.WidthPixels + llTopPx) / static_cast<double>(Xd) >= m_dMaxWidthInch)
      ZEM_TRACE(ZEM_CTRL_ERR, "==>ScanArea_TOP Error NV(%d) Width(%d)", nTopX, static_cast<int>(w.WidthPixels));
  }

  // The full line is cut to a multiple of 32 pixels, which is a whole number of bytes at any
  // depth. With the default width, 300 dpi gives 2688 pixels; 150 dpi gives 1344, or 1312 at 24
  // bits.
  DWORD W = static_cast<DWORD>(std::trunc(Xd * m_dMaxWidthInch)) / 32 * 32;
  if (Xd == 150 && w.PixelBits == 24) W -= 32;
  const std::uint64_t qwDevLineBytes = std::uint64_t{W} * w.PixelBits / 8;
  const AdfMode sMode = DecodeAdf(w.ADF);

  // The window comes from the caller: one that does not fit inside the device
  // line, or a page whose image size does not fit the read command, is refused
  // before the block reaches the device.
  const std::uint64_t qwReadBytes = std::uint64_t{w.Lines} * w.WidthBytes * 2;
  // The top side is checked just for duplex scans. With a line of 2688 bytes, a start at 50 leaves
  // room for 2638: a width of 2550 passes and 2640 is refused.
  if (!FitsLine(llStart[BTM], w.WidthBytes, static_cast<DWORD>(qwDevLineBytes)) ||
      (sMode.byDuplex && !FitsLine(llStart[TOP], w.WidthBytes, static_cast<DWORD>(qwDevLineBytes))) ||
      qwDevLineBytes > 0xFFFFFFFFu || qwReadBytes > 0xFFFFFFFFu || w.WidthBytes == 0) {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ Scan window does not fit the device line\n");
    HeapFree(GetProcessHeap(), 0, pSend);
    return CheckError(ZSC_ERR_PARAMETER, pZSCStatus);
  }
  sInfo.dwOutStartBytes[BTM] = static_cast<DWORD>(llStart[BTM]);
  sInfo.dwOutStartBytes[TOP] = static_cast<DWORD>(llStart[TOP]);

  *pSend = w;
  // From here on pSend differs from w: the device gets a window over its whole line, while w keeps
  // the size of the wanted image.
  pSend->WidthPixels = W;
  pSend->Window.xPos = 0;
  pSend->Window.xExtent = W;
  pSend->BedWidth = static_cast<DWORD>(std::trunc(m_dMaxWidthInch * 1000));
  pSend->WidthBytes = static_cast<DWORD>(qwDevLineBytes);
  // The result is kept until the end, so the scan description below is filled in even when the
  // transfer fails.
  const BOOL bResult = SendScParam_ZCLWIA(hDevice, pSend, pZSCStatus);

  sInfo.MultiPage = sMode.byMultiPage;
  sInfo.Duplex = sMode.byDuplex;
  sInfo.UpFace = sMode.byUpFace;
  ZEM_TRACE(ZEM_CTRL_INFO, "==>MultiPage(%d),Duplex(%d),UpFace(%d)\n", sInfo.MultiPage, sInfo.Duplex, sInfo.UpFace);
  sInfo.byReserved = 0;
  // Tests the depth after the drop-scan change, so a 1-bit request that is scanned in grey is
  // described with 8 bits. Depths not listed, such as 24, count as three channels of 8 bits.
  switch (w.PixelBits) {
    case 1: sInfo.byBitsPerChannel = 1, sInfo.byChannels = 1; break;
    case 8: sInfo.byBitsPerChannel = 8, sInfo.byChannels = 1; break;
    case 16: sInfo.byBitsPerChannel = 16, sInfo.byChannels = 1; break;
    case 48: sInfo.byBitsPerChannel = 16, sInfo.byChannels = 3; break;
    default: sInfo.byBitsPerChannel = 8, sInfo.byChannels = 3; break;
  }
  sInfo.dwDevPixels = W;
  // CleanData sizes its reads with this value, so it has to be the full device line and not the
  // shorter output line.
  sInfo.dwDevBytesPerLine = pSend->WidthBytes;
  sInfo.dwOutPixels = w.WidthPixels;
  sInfo.dwOutBytesPerLine = w.WidthBytes;
  sInfo.dwLines = w.Lines;
  // Room for twice the page, held at the DWORD limit instead of wrapping to a small size. For 3300
  // lines of 8064 bytes it is 53,222,400.
  sInfo.dwRingBytes = static_cast<DWORD>(std::min<std::uint64_t>(2ull * w.Lines * pSend->WidthBytes, 0xFFFFFFFFu));
  HeapFree(GetProcessHeap(), 0, pSend);
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", bResult);
  return bResult;
}
