// INVRAM and INVRAMWrapper: raw NVRAM transfers, the named variables and the
// one string variable.
#include <algorithm>
#include <cstring>
#include <string>

#include "NuvaroError.h"
#include "Scanner.h"
#include "win/com.h"
#include "win/strings.h"

namespace {

constexpr WORD kNVRAMBase = 0x1000;  // NVRAM offset 0 as the device addresses it
// Together with kNVRAMBase this gives a range of 512 bytes, both ends included.
constexpr WORD kNVRAMLast = 0x11FF;
constexpr DWORD kMaxTransfer = 255;  // a command carries the low 8 bits of the length
// The string takes offsets 0x19 to 0x26 and so ends before the variable at 0x28.
constexpr WORD kStringOffset = 0x19;
constexpr DWORD kStringBytes = 14;

// One named variable. dwId is a single bit, so that ids can be combined into the capabilities
// mask, and bySize may not exceed 4 because values travel through 4-byte buffers.
struct NVRAM_VARIABLE {
  DWORD dwId;
  WORD wOffset;
  BYTE bySize;
  bool bWritable;
};

constexpr NVRAM_VARIABLE kVariables[] = {
    {0x1, 0x00, 4, true},      {0x2, 0x0C, 3, true},      {0x4, 0x0F, 1, true},     {0x8, 0x10, 3, true},
    {0x10, 0x13, 3, true},     {0x20, 0x16, 1, true},     {0x40, 0x28, 4, false},   {0x80, 0x2C, 4, false},
    {0x100, 0x30, 4, false},   {0x400, 0x4A, 1, true},    {0x800, 0x4B, 1, true},   {0x1000, 0x4C, 1, true},
    {0x2000, 0x40, 2, false},  {0x4000, 0x38, 2, false},
};

// Compares the whole id, so a combination such as 0x3 finds nothing and gives null.
const NVRAM_VARIABLE* FindVariable(DWORD dwId) {
  for (const NVRAM_VARIABLE& v : kVariables)
    if (v.dwId == dwId) return &v;
  return nullptr;
}

constexpr NVRAMWrapper_CAPABILITIES MakeWrapperCapabilities() {
  NVRAMWrapper_CAPABILITIES c{};
  c.wNVRAMSize = 127;
  // The mask is the union of the writable ids: 0x3F from the first six and 0x1C00 from 0x400,
  // 0x800 and 0x1000, together 0x1C3F. Read-only variables are left out, though GetNVRAMValue
  // still reads them.
  for (const NVRAM_VARIABLE& v : kVariables)
    if (v.bWritable) c.dwNVRAMSupportedValues |= v.dwId;
  c.dwNVRAMSupportedStrings = 1;
  return c;
}
constexpr NVRAMWrapper_CAPABILITIES kWrapperCapabilities = MakeWrapperCapabilities();
// Stops the build when a change to kVariables alters the mask that clients are given.
static_assert(kWrapperCapabilities.dwNVRAMSupportedValues == 0x1C3F);

}  // namespace

// Unlike the feeder records, the fill returns false here and the dump does nothing.
HRESULT CScanner::GetNVRAMCapabilities(DWORD hSession, NVRAM_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord(
      "scanlib::GetNVRAMCapabilities", hSession, pCaps, pdwErrorCode,
      [](NVRAM_CAPABILITIES& c) {
        c.wNVRAMSize = 144;
        return false;
      },
      [](CLog&, const NVRAM_CAPABILITIES&) {});
}

HRESULT CScanner::GetNVRAMWrapperCapabilities(DWORD hSession, NVRAMWrapper_CAPABILITIES* pCaps,
                                              DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetNVRAMWrapperCapabilities", hSession, pdwErrorCode, 0);
  // Cleared before Begin so that a refused call leaves zeros.
  if (pCaps && pdwErrorCode) *pCaps = {};
  if (!call.Begin(pCaps != nullptr, true)) return call.Result();
  *pCaps = kWrapperCapabilities;
  // SetNVRAMValue tests its variable against this copy in the session, not against the constant,
  // so the store is needed for later writes.
  call.Session().m_State.NVRAMWrapperCaps = kWrapperCapabilities;
  return S_OK;
}

// Common path of the four raw methods, which differ in direction and traced name. On success
// *pcbActual is the full cbRequested and on failure it is 0, also when earlier chunks of the
// request had gone through.
HRESULT CScanner::RawNVRAM(const char* pszName, bool bWrite, DWORD hSession, int nStartByte, DWORD cbRequested,
                           BYTE* pbData, DWORD* pcbActual, DWORD* pdwErrorCode) {
  CScannerCall call(*this, pszName, hSession, pdwErrorCode, 0);
  if (!call.Begin(pbData && pcbActual, true)) return call.Result();
  *pcbActual = 0;
  // Start bytes 0x1000 and up name the same offsets as 0 and up.
  const WORD wStart = static_cast<WORD>(static_cast<DWORD>(nStartByte) & 0xFFFF) | kNVRAMBase;
  auto fail = [&] {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    *pcbActual = 0;
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  };
  // The device routes only its NVRAM range; a request beyond it is refused
  // here rather than reported as done.
  if (wStart > kNVRAMLast || cbRequested > static_cast<DWORD>(kNVRAMLast - wStart + 1)) {
    // No command was sent, so the status is cleared; otherwise fail would trace the host error of
    // an earlier command.
    m_Status = {};
    return fail();
  }
  // Longer requests go as several commands, so the count reported is the
  // count transferred.
  DWORD dwDone = 0;
  // The full 512 bytes go as 255, 255 and 2, at 0x1000, 0x10FF and 0x11FE. The test is at the end,
  // so a request for 0 bytes still sends one command of length 0.
  do {
    const DWORD dwChunk = std::min(cbRequested - dwDone, kMaxTransfer);
    const WORD wQualifier = static_cast<WORD>(wStart + dwDone);
    TraceDevice(bWrite ? "## ZSC : ==> SetNVRAM " : "## ZSC : ==> GetNVRAM ");
    TraceDevice("## ZSC : wOffset = 0x%.4X ", wQualifier);
    TraceDevice("## ZSC : cbRequested = %d ", static_cast<int>(dwChunk));
    const BOOL bOk = bWrite ? Send(call, zsc::ZOP_WRITE, 18, wQualifier, dwChunk, pbData + dwDone, nullptr)
                            : Send(call, zsc::ZOP_READ, 18, wQualifier, dwChunk, nullptr, pbData + dwDone);
    if (!bOk || m_Status.dwHostError) return fail();
    dwDone += dwChunk;
  } while (dwDone < cbRequested);
  *pcbActual = cbRequested;
  return S_OK;
}

HRESULT CScanner::WriteNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, const BYTE* pbData,
                             DWORD* pcbActual, DWORD* pdwErrorCode) {
  // RawNVRAM takes one pointer for both directions, hence the cast; with bWrite true the data goes
  // into Send's outgoing argument.
  return RawNVRAM("scanlib::WriteNVRAM", true, hSession, nStartByte, cbRequested, const_cast<BYTE*>(pbData),
                  pcbActual, pdwErrorCode);
}

HRESULT CScanner::ReadNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, BYTE* pbData, DWORD* pcbActual,
                            DWORD* pdwErrorCode) {
  return RawNVRAM("scanlib::ReadNVRAM", false, hSession, nStartByte, cbRequested, pbData, pcbActual, pdwErrorCode);
}

// Same transfer as WriteNVRAM under another traced name; RAWReadNVRAM pairs with ReadNVRAM in the
// same way.
HRESULT CScanner::RAWWriteNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, const BYTE* pbData,
                                DWORD* pcbActual, DWORD* pdwErrorCode) {
  return RawNVRAM("scanlib::RAWWriteNVRAM", true, hSession, nStartByte, cbRequested, const_cast<BYTE*>(pbData),
                  pcbActual, pdwErrorCode);
}

HRESULT CScanner::RAWReadNVRAM(DWORD hSession, int nStartByte, DWORD cbRequested, BYTE* pbData, DWORD* pcbActual,
                               DWORD* pdwErrorCode) {
  return RawNVRAM("scanlib::RAWReadNVRAM", false, hSession, nStartByte, cbRequested, pbData, pcbActual,
                  pdwErrorCode);
}

// Reads one named variable after waiting for a busy device. Neither the session's capabilities nor
// bWritable is consulted, so the read-only counters of the table can be read too.
HRESULT CScanner::GetNVRAMValue(DWORD hSession, DWORD dwVariable, DWORD* pdwValue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetNVRAMValue", hSession, pdwErrorCode, 1);
  if (!call.Begin(pdwValue != nullptr, true)) return call.Result();
  if (BusyWait(call, false) == BusyResult::kFailed) return call.Result();
  const NVRAM_VARIABLE* pVar = FindVariable(dwVariable);
  if (!pVar) return call.Fail(TERR_INVALID_PARAMETER);

  // For id 0x400 the offset 0x4A gives the device address 0x104A.
  const WORD wQualifier = kNVRAMBase + pVar->wOffset;
  TraceDevice("## ZSC : ==> GetNVRAM ");
  TraceDevice("## ZSC : wOffset = 0x%.4X ", wQualifier);
  TraceDevice("## ZSC : cbRequested = %d ", pVar->bySize);
  // Zeroed because a short variable fills just the low bytes. A 3-byte variable read as 10 27 00
  // becomes 0x2710, which is 10000.
  BYTE byValue[4] = {};
  if (!Send(call, zsc::ZOP_READ, 18, wQualifier, pVar->bySize, nullptr, byValue) || m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  // The whole u32 is the value: bytes above the variable's size are 0.
  *pdwValue = byValue[0] | byValue[1] << 8 | byValue[2] << 16 | static_cast<DWORD>(byValue[3]) << 24;
  m_pLog->PrintfAt(1, "NVRAMWrapper: Variable %d set to %d", static_cast<int>(dwVariable),
                   static_cast<int>(*pdwValue));
  return call.Result();
}

// Writes one named variable, after two checks: the id must share a bit with the session's mask,
// and it must be exactly one writable entry of the table.
HRESULT CScanner::SetNVRAMValue(DWORD hSession, DWORD dwVariable, DWORD dwValue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetNVRAMValue", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  // Only what the session's capabilities offered can be written.
  if (!(dwVariable & call.Session().m_State.NVRAMWrapperCaps.dwNVRAMSupportedValues))
    return call.Fail(TERR_INVALID_PARAMETER);
  const NVRAM_VARIABLE* pVar = FindVariable(dwVariable);
  // The mask test alone would let a combination such as 0x3 through; the lookup finds no entry for
  // it and the call fails here.
  if (!pVar || !pVar->bWritable) return call.Fail(TERR_INVALID_PARAMETER);

  const WORD wQualifier = kNVRAMBase + pVar->wOffset;
  TraceDevice("## ZSC : ==> SetNVRAM ");
  TraceDevice("## ZSC : wOffset = 0x%.4X ", wQualifier);
  TraceDevice(dwVariable == T_NVRAM_VALUE_SCAN_COUNT ? "## ZSC : cbRequested = %d " : "## ZSC : byDataLength = %d ",
              pVar->bySize);
  // Lowest byte first, the order in which GetNVRAMValue puts the value together. The first bySize
  // bytes are sent, so 0x01020304 for a 3-byte variable goes out as 04 03 02.
  const BYTE byValue[4] = {static_cast<BYTE>(dwValue), static_cast<BYTE>(dwValue >> 8),
                           static_cast<BYTE>(dwValue >> 16), static_cast<BYTE>(dwValue >> 24)};
  if (!Send(call, zsc::ZOP_WRITE, 18, wQualifier, pVar->bySize, byValue, nullptr) || m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  m_pLog->Printf("NVRAMWrapper: Variable %d set to %d", static_cast<int>(dwVariable), static_cast<int>(dwValue));
  return S_OK;
}

// Returns the string in memory from CoTaskMemAlloc, which the client releases with CoTaskMemFree.
// The output is set to null first, so the failure returns after that point leave it null.
HRESULT CScanner::GetNVRAMString(DWORD hSession, DWORD dwVariable, LPWSTR* ppszString, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetNVRAMString", hSession, pdwErrorCode, 0);
  if (!call.Begin(ppszString != nullptr, true)) return call.Result();
  *ppszString = nullptr;
  if (dwVariable != 1) return call.Fail(TERR_INVALID_PARAMETER);
  TraceDevice("## ZSC : ==> GetNVRAM ");
  TraceDevice("## ZSC : wOffset = 0x%.4X ", kNVRAMBase + kStringOffset);
  TraceDevice("## ZSC : cbRequested = %d ", static_cast<int>(kStringBytes));
  // One byte longer than the device field, so that a text filling all 14 bytes still ends in a
  // zero for strlen.
  char szText[kStringBytes + 1] = {};
  if (!Send(call, zsc::ZOP_READ, 18, kNVRAMBase + kStringOffset, kStringBytes, nullptr, szText) ||
      m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  szText[kStringBytes] = '\0';  // all 14 bytes may be text
  const int nLength = static_cast<int>(std::strlen(szText));
  auto* pszOut = static_cast<LPWSTR>(CoTaskMemAlloc((nLength + 1) * sizeof(WCHAR)));
  if (!pszOut) return call.Fail(TERR_OUT_OF_MEMORY);
  // Given an explicit length, the conversion writes no terminator, so the next line adds it in the
  // extra element allocated above.
  MultiByteToWideChar(CP_ACP, 0, szText, nLength, pszOut, nLength);
  pszOut[nLength] = 0;
  *ppszString = pszOut;
  return S_OK;
}

HRESULT CScanner::SetNVRAMString(DWORD hSession, DWORD dwVariable, LPCWSTR pszString, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetNVRAMString", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  if (dwVariable != 1) return call.Fail(TERR_INVALID_PARAMETER);
  if (!pszString) return call.Fail(TERR_OUT_OF_MEMORY);
  // At most 14 bytes of text, with a terminating zero when shorter.
  char szText[kStringBytes + 1] = {};
  // This first call asks for the size, terminator included. An empty text gives 1 and a failed
  // conversion 0; both skip the copy and leave szText empty, so a single zero byte is written to
  // the device.
  const int cb = WideCharToMultiByte(CP_ACP, 0, pszString, -1, nullptr, 0, nullptr, nullptr);
  if (cb > 1) {
    std::string text(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_ACP, 0, pszString, -1, text.data(), cb, nullptr, nullptr);
    std::memcpy(szText, text.data(), std::min<size_t>(std::strlen(text.c_str()), kStringBytes));
  }
  const DWORD n = static_cast<DWORD>(std::strlen(szText));
  // A text of 3 bytes is sent as 4 with its zero, which ends the string ahead of older bytes in
  // the field. A text of 14 or more is cut to 14 and sent without a zero, which GetNVRAMString
  // allows for.
  const DWORD dwLength = n < kStringBytes ? n + 1 : kStringBytes;
  TraceDevice("## ZSC : ==> SetNVRAM ");
  TraceDevice("## ZSC : wOffset = 0x%.4X ", kNVRAMBase + kStringOffset);
  TraceDevice("## ZSC : byDataLength = %d ", static_cast<int>(dwLength));
  const BOOL bOk = Send(call, zsc::ZOP_WRITE, 18, kNVRAMBase + kStringOffset, dwLength, szText, nullptr);
  if (m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    call.SetCode(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  // A host error fails the call even if Send succeeded. If Send fails without one, the result
  // becomes E_FAIL and no communication code is set here.
  if (!bOk || m_Status.dwHostError) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    call.SetResult(E_FAIL);
  }
  return call.Result();
}
