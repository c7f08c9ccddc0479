// Starting, stopping and reading a scan; the front-panel buttons.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "NuvaroError.h"
#include "Scanner.h"

namespace {

bool IsEndOfPage(DWORD dwHostError) {
  return dwHostError == kHostEndOfPage || dwHostError == kHostEndOfSideB || dwHostError == kHostFeederEndOfPage;
}

// The device layer gathers a read's lines in a ring of 1.1 pages (at least
// 33 lines) and fetches the next block of up to 32 lines only while more than
// 32 lines of it are free: on a short page a read of more lines than the ring
// less 33 is never filled, and the read runs out of passes.
constexpr unsigned long long kRingMinLines = 33;

}  // namespace

// Reads dwLength bytes in pieces of at most the ring less 33 lines. With 100 lines of 1,000 bytes
// the ring is 110 lines and a piece 77 lines, so 200,000 bytes go out as 77,000, 77,000 and
// 46,000. With 30 lines or fewer the ring is at its minimum of 33 and the reads go line by line.
BOOL CScanner::ReadImage(CScannerCall& call, WORD wQualifier, DWORD dwLength, BYTE* pOut, DEVICE_REPLY* pRead) {
  const unsigned long long ullRing = std::max(m_ScanBlock.Lines * 11ull / 10, kRingMinLines);
  const unsigned long long ullLine = m_ScanBlock.WidthBytes ? m_ScanBlock.WidthBytes : 1;
  const unsigned long long ullPiece = std::max(ullRing - kRingMinLines, 1ull) * ullLine;
  // A read that fits one piece, or one without a buffer, goes out as a single command and leaves
  // pRead as Send filled it.
  if (!pOut || dwLength <= ullPiece) return Send(call, zsc::ZOP_READ, 6, wQualifier, dwLength, nullptr, pOut, pRead);
  DWORD dwTotal = 0;
  BOOL bOk = TRUE;
  while (bOk && dwTotal < dwLength) {
    const DWORD dwPiece = static_cast<DWORD>(std::min<unsigned long long>(dwLength - dwTotal, ullPiece));
    bOk = Send(call, zsc::ZOP_READ, 6, wQualifier, dwPiece, nullptr, pOut + dwTotal, pRead);
    // The part that came with a failing piece is counted too, since the loop tests bOk only
    // afterwards. The min keeps dwTotal, and so the write position, within dwLength.
    dwTotal += std::min(pRead->dwBytes, dwPiece);
    // A piece that comes back short ends the read even when it succeeded; this also stops the loop
    // when nothing is delivered.
    if (pRead->dwBytes < dwPiece) break;
  }
  // pRead holds the last piece's reply: its host error stands, but its byte count must become the
  // sum of all pieces.
  pRead->dwBytes = dwTotal;
  return bOk;
}

HRESULT CScanner::StartScan(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::StartScan", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  TraceDevice("## ZSC : ==> CmdStartScan ");
  if (!Send(call, zsc::ZOP_COMMAND, 7, 0, 0, nullptr, nullptr)) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(MapDeviceError(m_Status.dwHostError));
  }
  return S_OK;
}

HRESULT CScanner::StopScan(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::StopScan", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  TraceDevice("## ZSC : ==> CmdStopScan ");
  if (!Send(call, zsc::ZOP_COMMAND, 8, 0, 0, nullptr, nullptr)) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(MapDeviceError(m_Status.dwHostError));
  }
  return S_OK;
}

// Reads 8-bit or 16-bit data with one command straight into the caller's buffer. The buffer is set
// to 0xFF first, so bytes the read does not write keep that value.
HRESULT CScanner::ReadScan(DWORD hSession, BYTE* pbyBuffer, DWORD dwBytes, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ReadScan", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyBuffer != nullptr, true)) return call.Result();
  std::memset(pbyBuffer, 0xFF, dwBytes);
  // 16 and 48 bits a pixel both mean 16 bits a sample, in one or three channels; they take
  // qualifier 0x12, other depths 0x02.
  const bool b16 = m_ScanBlock.PixelBits == 16 || m_ScanBlock.PixelBits == 48;
  TraceDevice(b16 ? "## ZSC : ==> GetReadScan_B16S " : "## ZSC : ==> GetReadScan_B8S ");
  DEVICE_REPLY read{};
  BOOL bOk = Send(call, zsc::ZOP_READ, 6, b16 ? 0x12 : 0x02, dwBytes, nullptr, pbyBuffer, &read);
  // The host error and bOk are tested apart: a host error alone sets E_FAIL, while a failed
  // command also gets its mapped error code.
  if (read.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", read.dwHostError);
    call.SetResult(E_FAIL);
  }
  if (!bOk) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", read.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    call.SetFailed(MapDeviceError(read.dwHostError));
  }
  return call.Result();
}

// Reads image data and reports how many bytes of pbyBuffer it filled. Colour and NTSC grey go
// straight to the caller through ReadImage; for the other modes a larger colour read lands in a
// temporary buffer and is reduced from there.
HRESULT CScanner::ReadScanEx(DWORD hSession, BYTE* pbyBuffer, DWORD dwBytes, DWORD* pdwBytesRead,
                             DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ReadScanEx", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyBuffer && pdwBytesRead, true)) return call.Result();
  std::memset(pbyBuffer, 0xFF, dwBytes);
  TraceDevice("## ZSC : dwBytes = %u ", dwBytes);
  const bool b16 = m_ScanBlock.PixelBits == 16 || m_ScanBlock.PixelBits == 48;
  const WORD wQualifier = b16 ? 0x12 : 0x02;
  const char* pszRead = b16 ? "## ZSC : ==> GetReadScanEx_B16S " : "## ZSC : ==> GetReadScanEx_B8S ";
  const DWORD dwMode = m_Params.dwScanMode;
  const WORD wGrey = m_Params.wGreyChannel;
  DEVICE_REPLY read{};

  if (wGrey == T_GREY_NTSC || dwMode == T_COLOR) {
    TraceDevice("%s", pszRead);
    BOOL bOk = ReadImage(call, wQualifier, dwBytes, pbyBuffer, &read);
    *pdwBytesRead = read.dwBytes;
    TraceDevice("## ZSC : *pdwBytesRead = %u ", *pdwBytesRead);
    // The byte count is already stored here, so the caller learns how much arrived even when the
    // read failed, as at the end of a page.
    if (!bOk) {
      TraceDevice("## ZSC : dwLastErr = 0x%.4X ", read.dwHostError);
      TraceDevice("## ZSC : @@ FALSE @@ ");
      call.SetFailed(MapDeviceError(read.dwHostError));
    }
    return call.Result();
  }

  // The scanner was asked for colour: one channel becomes grey, or eight
  // pixels become one byte of black and white.
  const bool bBW = dwMode == T_BW;
  // Colour takes 3 bytes a pixel: one grey byte needs 3 bytes, and one black and white byte needs
  // 8 pixels, so 24. For dwBytes of 1,000 that is 3,000 or 24,000 bytes.
  const DWORD dwFactor = bBW ? 24 : 3;
  BYTE* pTemp = nullptr;
  std::unique_ptr<BYTE[]> temp;
  if (dwMode == T_GREYSCALE || bBW) {
    // 64-bit size: a huge dwBytes must not wrap to a short buffer.
    const unsigned long long ullSize = static_cast<unsigned long long>(dwBytes) * dwFactor;
    // Past this test dwBytes * dwFactor fits 32 bits for grey and black and white, which the DWORD
    // products below rely on. The largest dwBytes is 1,431,655,765 for grey and 178,956,970 for
    // black and white.
    if (ullSize > 0xFFFFFFFFull) return call.Fail(TERR_INVALID_PARAMETER);
    // The nothrow form turns a failed allocation into an error code instead of an exception
    // leaving this COM method; temp frees the buffer on every return.
    temp.reset(new (std::nothrow) BYTE[ullSize]);
    if (!temp) return call.Fail(TERR_OUT_OF_MEMORY);
    pTemp = temp.get();
  }
  TraceDevice("%s", pszRead);
  BOOL bOk = ReadImage(call, wQualifier, pTemp ? dwBytes * dwFactor : 0, pTemp, &read);
  bool bConvert = bOk;
  if (!bOk) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", read.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    // The end of a page still delivers its last part, as in the direct case.
    bConvert = IsEndOfPage(read.dwHostError);
    // The three end-of-page codes share one error code here. The call then reports failure
    // although the converted data and its count are valid, so a caller must look at the code
    // before dropping the buffer.
    call.SetFailed(bConvert ? TERR_ADF_END_OF_PAGE : MapDeviceError(read.dwHostError));
  }
  // After any other error the caller's buffer still holds just the 0xFF fill, since the read went
  // to the temporary buffer.
  if (!bConvert) return call.Result();
  // Bounds the input by the size of the temporary buffer, whatever count the reply gives.
  const DWORD n = std::min(read.dwBytes, dwBytes * dwFactor);
  const DWORD w = m_ScanBlock.WidthPixels;
  // Only full groups of 24 bytes count for black and white: 2,410 bytes read report 100.
  if (bBW) {
    TraceDevice("## ZSC : ==> [TransColor2BW]");
    TransColor2BW(pTemp, pbyBuffer, n, dwBytes, w, wGrey);
    *pdwBytesRead = n / 24;
  } else {
    *pdwBytesRead = TransColor2Grey(pTemp, pbyBuffer, n, w, wGrey);
  }
  TraceDevice("## ZSC : *pdwBytesRead = %u ", *pdwBytesRead);
  return call.Result();
}

// Answers a constant once the call is accepted; no command goes to the device.
HRESULT CScanner::GetButtonCount(DWORD hSession, WORD* pwButtonCount, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetButtonCount", hSession, pdwErrorCode, 1);
  if (!call.Begin(pwButtonCount != nullptr, true)) return call.Result();
  *pwButtonCount = 6;
  return S_OK;
}

// Asks the device for its status and compares the whole button byte with the one bit of byIndex. A
// status of 0x04 gives 1 for index 2, while 0x05 gives 0 for every index; GetButtonStateEx tests
// each bit by itself.
HRESULT CScanner::GetButtonState(DWORD hSession, BYTE byIndex, BYTE* pbyState, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetButtonState", hSession, pdwErrorCode, 1);
  if (!call.Begin(pbyState != nullptr, true)) return call.Result();
  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  BOOL bOk = Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr);
  // The inquiry has already gone out when the index is checked. An index above 3 fails with
  // TERR_NONE as its code, and *pbyState is not written here.
  if (byIndex > 3) return call.Fail(TERR_NONE);
  *pbyState = m_Status.byButtonStatus == (1u << byIndex) ? 1 : 0;
  if (!bOk) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  if (*pbyState) m_pLog->Printf("Button %d has been pressed", byIndex);
  return S_OK;
}

HRESULT CScanner::GetButtonStateEx(DWORD hSession, BYTE byCount, BYTE* pState, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetButtonStateEx", hSession, pdwErrorCode, 1);
  if (!call.Begin(pState != nullptr, true)) return call.Result();
  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  if (!Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr)) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  // The status byte has 8 buttons, but byCount can be up to 255: entries from 8 on become 0, and
  // testing i first keeps the shift within range. Status 0x05 with byCount 10 gives 1, 0, 1 and
  // then seven zeros.
  for (DWORD i = 0; i < byCount; ++i) pState[i] = i < 8 && (m_Status.byButtonStatus >> i) & 1 ? 1 : 0;
  for (DWORD i = 0; i < byCount; ++i)
    if (pState[i]) m_pLog->Printf("Button %d has been pressed", static_cast<int>(i));
  return S_OK;
}

// Checks the session and returns; no reset command is sent and the button index is ignored.
HRESULT CScanner::ResetButton(DWORD hSession, BYTE, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ResetButton", hSession, pdwErrorCode, 1);
  call.Begin(true, true);
  return call.Result();
}

HRESULT CScanner::ResetButtonsEx(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ResetButtonsEx", hSession, pdwErrorCode, 1);
  call.Begin(true, true);
  return call.Result();
}
