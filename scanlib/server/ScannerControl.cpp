// Lamp, capabilities, buffer geometry, initialisation, scan parameters and gamma.
#include <cstring>

#include "NuvaroError.h"
#include "RecordDumps.h"
#include "Scanner.h"

namespace {

// The value is 131072 bytes, 65536 entries of 2 bytes. It also serves as a marker:
// m_dwPendingGammaSize holds this one-channel size when the pending buffer is a client's table,
// although that buffer holds three channels.
constexpr DWORD kGamma16Size = 0x20000;            // one channel of a client's 16-bit table
constexpr DWORD kGamma16x8Size = 3 * 65536;        // what an 8-bit scan sends
constexpr DWORD kGamma16x16Size = 3 * kGamma16Size;  // what a 16-bit scan hands to the device layer

// Evaluated at compile time. c{} zeroes the record first, so a field that is not assigned here
// reads as 0.
constexpr SCANNER_CAPABILITIES MakeCapabilities() {
  SCANNER_CAPABILITIES c{};
  c.byModelNumber[0] = '5';
  c.byModelNumber[1] = '1';
  c.byModelNumber[2] = '3';
  c.byModelNumber[3] = '0';
  c.wOpticalResolution = 1200;
  c.wMaximumXResolution = 1200;
  c.wMaximumYResolution = 1200;
  c.wMinimumResolution = 75;
  // Counted in the 300ths of an inch that GetBufferInfo divides by, 2550 is 8.5 inches and the
  // 4200 below is 14 inches. At 1200 dpi a length of 4200 gives 4200 * 1200 / 300 = 16800 rows.
  c.dwMaximumWidth = 2550;
  c.dwMinimumWidth = 10;
  c.dwMaximumHeight = 4200;
  c.dwMinimumHeight = 10;
  c.wRawPixelOrder = 1;
  c.wPixelPacking = 1;
  c.dwScanModesSupported = 7;
  c.dwScanOptionsSupported = 12;
  c.wGreyChannelsSupported = 15;
  c.wPaperPath = 1;
  c.byColorBitsPerChannel[0] = 8;
  c.byColorBitsPerChannel[1] = 16;
  c.byGreyBitsPerChannel[0] = 8;
  c.byGreyBitsPerChannel[1] = 16;
  // 65536 entries of 2 bytes make 131072 bytes per channel, the one size SetGammaTable accepts, so
  // these fields and that check have to change together.
  c.dwGammaEntriesPerChannel = 65536;
  c.dwGammaMaxEntryValue = 65535;
  c.dwGammaBytesPerEntry = 2;
  return c;
}
constexpr SCANNER_CAPABILITIES kCapabilities = MakeCapabilities();

}  // namespace

// Lets BusyWait finish before it reads the lamp record. A failed read still writes *pbLampOn
// before the error is set, so the output then has a defined value.
HRESULT CScanner::GetLampStatus(DWORD hSession, BYTE* pbLampOn, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetLampStatus", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbLampOn != nullptr, true)) return call.Result();
  if (BusyWait(call, true) == BusyResult::kFailed) return call.Result();
  TraceDevice("## ZSC : ==> GetLampState ");
  // Zeroed because it is examined before bOk is: if the read puts nothing in it, the lamp is
  // reported as off.
  zsc::ZSC_LampRecord lamp{};
  BOOL bOk = Send(call, zsc::ZOP_READ, 22, 1, sizeof(lamp), nullptr, &lamp);
  // Either value is enough, so {0, 0, 1, 0} reads as on. Values 1 and 3 are not looked at.
  const bool bOn = lamp.dwValue[0] != 0 || lamp.dwValue[2] != 0;
  TraceDevice("## ZSC : bLampOn = %d ", bOn ? 1 : 0);
  *pbLampOn = bOn ? 1 : 0;
  if (!bOk) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    call.SetFailed(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  return call.Result();
}

// Common path of LampOn, LampOff, ADFLampOn and ADFLampOff. bMapError picks how failure is judged:
// when true, a host error fails the call even if Send succeeded, and the error is mapped for the
// client; when false, Send's result alone decides and the code is TERR_NONE.
HRESULT CScanner::SwitchLamp(const char* pszName, bool bOn, bool bMapError, DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, pszName, hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  TraceDevice(bOn ? "## ZSC : ==> SetLampState : ON " : "## ZSC : ==> SetLampState : OFF ");
  zsc::ZSC_LampRecord lamp{{bOn ? 1u : 0u, 0, 0, 0}};
  const BOOL bOk = Send(call, zsc::ZOP_WRITE, 22, 1, sizeof(lamp), &lamp, nullptr);
  if (!bMapError) {
    if (bOk) return S_OK;
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  if (!bOk || m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(MapDeviceError(m_Status.dwHostError));
  }
  return S_OK;
}

HRESULT CScanner::LampOn(DWORD hSession, DWORD* pdwErrorCode) {
  return SwitchLamp("scanlib::LampOn", true, true, hSession, pdwErrorCode);
}

HRESULT CScanner::LampOff(DWORD hSession, DWORD* pdwErrorCode) {
  return SwitchLamp("scanlib::LampOff", false, true, hSession, pdwErrorCode);
}

HRESULT CScanner::GetScannerCapabilities(DWORD hSession, SCANNER_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetScannerCababilities", hSession, pdwErrorCode, 0);
  // Cleared before Begin, so a call that Begin refuses still leaves zeros in the record rather
  // than the caller's old bytes.
  if (pCaps && pdwErrorCode) std::memset(pCaps, 0, sizeof(*pCaps));
  if (!call.Begin(pCaps != nullptr, true)) return call.Result();
  *pCaps = kCapabilities;
  DumpScannerCapabilities(*m_pLog, *pCaps);
  return S_OK;
}

// Computes the line and page size from the parameters passed in, without talking to the device or
// reading m_Params, so it can be asked before SetScannerParameters.
HRESULT CScanner::GetBufferInfo(DWORD hSession, const SCANNER_PARAMETERS* pParam, BUFFER_INFO* pInfo,
                                DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetBufferInfo", hSession, pdwErrorCode, 0);
  if (!call.Begin(pParam && pInfo, true)) return call.Result();
  *pInfo = {};
  const DWORD w = PixelsAcross(pParam->dwWidth, pParam->wXResolution);
  pInfo->dwPixelWidth = w;
  // The length is in 300ths of an inch: 3300 at 600 dpi gives 6600 rows. Multiplying first keeps
  // the precision, and the division drops a fraction, so 10 at 75 dpi gives 2 rows.
  pInfo->dwPixelHeight = (pParam->dwLength * pParam->wYResolution) / 300;
  const bool b8 = pParam->byBitsPerChannel == 8;
  switch (pParam->dwScanMode) {
    case T_COLOR:
      pInfo->dwBytesPerLine = b8 ? w * 3 : w * 6;
      break;
    case T_GREYSCALE:
      pInfo->dwBytesPerLine = b8 ? w : w * 2;
      break;
    case T_BW:
      // Rounded up to whole bytes: 2550 pixels need (2550 + 7) / 8 = 319 bytes.
      pInfo->dwBytesPerLine = (w + 7) / 8;
      break;
    default:
      // The pixel width and height stay filled in and dwBytesPerLine stays 0; the record is still
      // dumped before the error is returned.
      call.SetFailed(TERR_INVALID_PARAMETER);
      break;
  }
  DumpBufferInfo(*m_pLog, *pInfo);
  return call.Result();
}

HRESULT CScanner::InitializeScanner(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::InitializeScanner", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  TraceDevice("## ZSC : SetFlag_CmdForNuvaro(TRUE)");
  TraceDevice("## ZSC : SetFlag_CmdForFW(TRUE)");
  call.Session().m_Device.SetCommandFlags();
  // A table that SetGammaTable has already left pending is kept. The default is built when none is
  // waiting, which is also the case after SendPendingGamma has used one up.
  if (!m_pPendingGamma) {
    TraceDevice("## ZSC: Set Default GAMMA");
    m_pPendingGamma = std::make_unique<BYTE[]>(kDefaultGammaSize);
    BuildDefaultGamma(m_pPendingGamma.get());
    m_dwPendingGammaSize = kDefaultGammaSize;
  }
  SetDefaultScanBlock();
  return S_OK;
}

// The outcome of Begin is the whole answer; this body sends no command and leaves the pending
// gamma and the scan block alone.
HRESULT CScanner::ResetScanner(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ResetScanner", hSession, pdwErrorCode, 0);
  call.Begin(true, true);
  return call.Result();
}

// Runs in a fixed order: ask the device for its status, refuse on the sensor byte, route the tray,
// build and send the scan block, then send the pending gamma. The result of the gamma step becomes
// the result of the call.
HRESULT CScanner::SetScannerParameters(DWORD hSession, const SCANNER_PARAMETERS* pParam, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetScannerParameters", hSession, pdwErrorCode, 0);
  if (!call.Begin(pParam != nullptr, true)) return call.Result();
  DumpScannerParameters(*m_pLog, *pParam);
  // A window narrower than one pixel would give lines of no bytes.
  if (PixelsAcross(pParam->dwWidth, pParam->wXResolution) == 0) return call.Fail(TERR_INVALID_PARAMETER);

  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  if (!Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr) || m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  // Taken from m_Status straight after the inquiry, so the inquiry has to come first.
  const BYTE s = m_Status.bySensorStatus;
  TraceDevice("## ZSC : bySensorStatus = 0x%.2X ", s);
  // A byte of 0 and a byte with both tray bits set, such as 0x12 or 0x13, are refused before
  // m_Params and the scan block are touched.
  if (s == 0 || (s & 0x12) == 0x12) return call.Fail(TERR_ADF_EMPTY);
  RouteFeederTray(s);

  m_Params = *pParam;
  BuildScanBlock(FALSE, m_Params);
  TraceDevice("## ZSC : ==> SetScanPrameter ");
  if (!Send(call, zsc::ZOP_WRITE, 11, 1, sizeof(m_ScanBlock), &m_ScanBlock, nullptr)) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    // A window outside the device line is refused before anything is sent.
    return call.Fail(m_Status.dwHostError == kHostBadRequest ? TERR_INVALID_PARAMETER : TERR_NONE);
  }
  return SendPendingGamma(call, pParam->byBitsPerChannel, pParam->dwScanMode);
}

// Sends the waiting table in the form the bit depth needs, then drops it, so one table is sent at
// most once. A depth other than 1, 8 or 16 returns early and leaves the table waiting.
HRESULT CScanner::SendPendingGamma(CScannerCall& call, BYTE byBits, DWORD dwScanMode) {
  if (!m_pPendingGamma) return call.Result();
  BOOL bOk = TRUE;
  if (byBits == 8 || byBits == 1) {
    TraceDevice("Send Gamma To FW 1 bit or 8 bit");
    TraceDevice("GammaTable Size : %d", static_cast<int>(m_dwPendingGammaSize));
    // The size tells the two kinds of table apart: kGamma16Size marks a client's three-channel
    // 16-bit table, anything else is handled as the default one.
    if (m_dwPendingGammaSize == kGamma16Size) {
      // Three planar blocks, red, green, blue: entry i of each is the high
      // byte of the channel's 16-bit value i.
      auto table = std::make_unique<BYTE[]>(kGamma16x8Size);
      const BYTE* pSrc = m_pPendingGamma.get();
      // The source is little-endian, so the high byte is at the odd offset. For c = 1 and i = 2,
      // table[65538] takes pSrc[131072 + 4 + 1], the high byte of green entry 2.
      for (DWORD c = 0; c < 3; ++c)
        for (DWORD i = 0; i < 65536; ++i) table[c * 65536 + i] = pSrc[c * kGamma16Size + 2 * i + 1];
      TraceDevice("## ZSC : ==> SetGammaTable16x8");
      bOk = Send(call, zsc::ZOP_WRITE, 14, 1, kGamma16x8Size, table.get(), nullptr);
    } else {
      TraceDevice("## ZSC : ==> SetGammaTable8x8");
      bOk = Send(call, zsc::ZOP_WRITE, 14, 17, kDefaultGammaSize, m_pPendingGamma.get(), nullptr);
    }
  } else if (byBits == 16) {
    auto table = std::make_unique<BYTE[]>(kGamma16x16Size);
    if (m_dwPendingGammaSize == kGamma16Size) std::memcpy(table.get(), m_pPendingGamma.get(), kGamma16x16Size);
    const bool bColour = dwScanMode == T_COLOR;
    TraceDevice(bColour ? "## ZSC : ==> SetGammaTable16x16_RGB" : "## ZSC : ==> SetGammaTable16x16_GRAY");
    // The lengths equal the number of 16-bit entries, 3 * 65536 for colour and 65536 for grey,
    // while the buffer itself is 393216 bytes. In the grey case the pointer is at the first
    // channel, red.
    bOk = Send(call, zsc::ZOP_WRITE, 14, bColour ? 22 : 23, bColour ? 196608 : 65536, table.get(), nullptr);
  } else {
    return call.Result();
  }
  // Dropped before bOk is looked at, so a failed send is not repeated by the next
  // SetScannerParameters.
  m_pPendingGamma.reset();
  m_dwPendingGammaSize = 0;
  if (!bOk) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    call.SetFailed(TERR_NONE);
  }
  return call.Result();
}

// Sends nothing itself: the three channels are copied and wait for the next SetScannerParameters.
// The caller's arrays are not needed after the return.
HRESULT CScanner::SetGammaTable(DWORD hSession, UINT uSz, const BYTE* pbyRed, const BYTE* pbyGreen,
                                const BYTE* pbyBlue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetGammaTable", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyRed && pbyGreen && pbyBlue, true)) return call.Result();
  TraceDevice("Check Gamma Table size");
  // uSz is the size of one channel in bytes, not of the three together. The check comes before the
  // reset, so a refused call keeps the table that was pending.
  if (uSz != kGamma16Size) return call.Fail(TERR_INVALID_PARAMETER);
  m_pPendingGamma.reset();
  TraceDevice("## ZSC : GetGammaTable to FW ");
  TraceDevice("## ZSC : USZ %d", static_cast<int>(uSz));
  m_pPendingGamma = std::make_unique<BYTE[]>(kGamma16x16Size);
  std::memcpy(m_pPendingGamma.get(), pbyRed, kGamma16Size);
  std::memcpy(m_pPendingGamma.get() + kGamma16Size, pbyGreen, kGamma16Size);
  std::memcpy(m_pPendingGamma.get() + 2 * kGamma16Size, pbyBlue, kGamma16Size);
  // Records one channel's size although three were copied; SendPendingGamma compares against
  // exactly this value.
  m_dwPendingGammaSize = kGamma16Size;
  return S_OK;
}
