// IControlPanel and IControlPanel2: the number that the front panel shows.
#include <cstdlib>
#include <cstring>
#include <string>

#include "NuvaroError.h"
#include "Scanner.h"
#include "win/com.h"
#include "win/strings.h"

namespace {

// Both setters send this code with ZOP_WRITE and qualifier 1. The payloads differ:
// SetControlPanelValue sends four bytes, SetControlPanelString a five-byte frame.
constexpr BYTE kPanelCode = 45;  // ZSCC_PANEL_LCD_STRING
constexpr DWORD kPanelNumber = 2;
// GetControlPanelValue answers it exactly like kPanelNumber, while SetControlPanelValue refuses it
// with TERR_INVALID_PARAMETER.
constexpr DWORD kPanelNumberToo = 4;  // read-only alias of the panel number
// Strings are numbered apart from values: this 1 is compared only in the two string methods.
constexpr DWORD kPanelText = 1;
// Upper bound on the inquiries SetControlPanelValue makes after a write. The loop has no pause of
// its own, so the longest wait depends on how long each Send takes.
constexpr int kPanelPolls = 100;

// Starts from an all-zero record, so a field that is not set here is reported as zero.
constexpr CONTROL_PANEL_CAPABILITIES MakePanelCapabilities() {
  CONTROL_PANEL_CAPABILITIES c{};
  c.byHasControlPanel = 1;
  c.dwSupportedValues = 0x26;
  c.dwSupportedStrings = 2;
  // Entry 0 is the limit that both string methods apply, but they read it from the session's copy,
  // not from this constant.
  c.wMaxStringCharacters[0] = 3;
  return c;
}
constexpr CONTROL_PANEL_CAPABILITIES kPanelCapabilities = MakePanelCapabilities();

// The wide text in the ANSI code page.
std::string AnsiText(LPCWSTR pszText) {
  // With length -1 the returned size counts the terminator: "12" gives 3 and an empty text gives
  // 1. A failed conversion gives 0, so the test below turns both empty and failed into an empty
  // string.
  const int cb = WideCharToMultiByte(CP_ACP, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
  if (cb <= 1) return {};
  std::string text(static_cast<size_t>(cb), '\0');
  WideCharToMultiByte(CP_ACP, 0, pszText, -1, text.data(), cb, nullptr, nullptr);
  // Drops the terminator that the second call wrote, so "12" shrinks from 3 characters to 2.
  // Without this the string would carry a trailing zero character.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The destination methods: the scanner has no destination list, so no index
// lies below its 0 entries.
HRESULT RefuseDestination(CScanner& scanner, const char* pszName, DWORD hSession, DWORD* pdwErrorCode) {
  // Begin runs first, so a call that it refuses gets that result and not TERR_INVALID_PARAMETER.
  CScannerCall call(scanner, pszName, hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  return call.Fail(TERR_INVALID_PARAMETER);
}

}  // namespace

// Hands the same constant record to the caller and to the session. The copy in the session matters
// later: GetControlPanelString and SetControlPanelString take their length limit from it.
HRESULT CScanner::GetControlPanelCapabilities(DWORD hSession, CONTROL_PANEL_CAPABILITIES* pCaps,
                                              DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetControlPanelCapabilities", hSession, pdwErrorCode, 0);
  // Done before Begin, so that the caller sees zeros and not stale data even when Begin refuses
  // the call.
  if (pCaps && pdwErrorCode) *pCaps = {};
  if (!call.Begin(pCaps != nullptr, true)) return call.Result();
  *pCaps = kPanelCapabilities;
  call.Session().m_State.ControlPanelCaps = kPanelCapabilities;
  return S_OK;
}

// Asks the device anew on each call; the number comes from the status that the inquiry leaves in
// m_Status, not from a value remembered by SetControlPanelValue.
HRESULT CScanner::GetControlPanelValue(DWORD hSession, DWORD dwVariable, DWORD* pdwValue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetControlPanelValue", hSession, pdwErrorCode, 1);
  if (!call.Begin(pdwValue != nullptr, true)) return call.Result();
  TraceDevice("## ZSC : ==> IqyDeviceStatus");
  const BOOL bOk = Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr);
  // A host error ends the call before *pdwValue is touched, since m_Status then holds no count to
  // pass on.
  if (m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  TraceDevice("## ZSC : byPanelCount = %d ", m_Status.byPanelCount);
  // Stored before bOk is tested, so an inquiry that fails without a host error still hands the
  // count over along with the failure.
  if (dwVariable == kPanelNumber || dwVariable == kPanelNumberToo) *pdwValue = m_Status.byPanelCount;
  if (!bOk) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  m_pLog->PrintfAt(1, "Control Panel: Variable %d set to %d", static_cast<int>(dwVariable),
                   static_cast<int>(*pdwValue));
  return S_OK;
}

// Writes the number, then polls the device until its status shows that number, so that a caller
// normally returns to a panel that is already up to date.
HRESULT CScanner::SetControlPanelValue(DWORD hSession, DWORD dwVariable, DWORD dwValue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetControlPanelValue", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  if (dwVariable != kPanelNumber) return call.Fail(TERR_INVALID_PARAMETER);
  TraceDevice("## ZSC : ==> SetPanelLCDString");
  TraceDevice("## ZSC : dwValue = %d", static_cast<int>(dwValue));
  // Lowest byte first, whatever the host's byte order: 300 is 0x12C and goes out as 2C 01 00 00.
  const BYTE byValue[4] = {static_cast<BYTE>(dwValue), static_cast<BYTE>(dwValue >> 8),
                           static_cast<BYTE>(dwValue >> 16), static_cast<BYTE>(dwValue >> 24)};
  // A value the scanner never got is not reported as set.
  if (!Succeeded(Send(call, zsc::ZOP_WRITE, kPanelCode, 1, sizeof(byValue), byValue, nullptr)))
    return call.Fail(TERR_NONE);

  Sleep(200);
  bool bLastFailed = false;
  // A failed inquiry does not end the wait. Only the last poll made decides: one good answer
  // clears earlier failures, and 99 good ones do not help if the 100th fails.
  for (int i = 1; i <= kPanelPolls; ++i) {
    TraceDevice("## ZSC : ==> IqyDeviceStatus <%d>", i);
    const BOOL bOk = Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr);
    if (m_Status.dwHostError) TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    bLastFailed = !bOk || m_Status.dwHostError;
    if (bLastFailed) continue;
    TraceDevice("## ZSC : byPanelCount = %d ", m_Status.byPanelCount);
    if (m_Status.byPanelCount == dwValue) break;
  }
  if (bLastFailed) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  m_pLog->Printf("Control Panel: Variable %d set to %d", static_cast<int>(kPanelNumber), static_cast<int>(dwValue));
  return S_OK;
}

// Accepts 1252 alone and stores nothing; the string methods convert with CP_ACP whatever was asked
// for here.
HRESULT CScanner::SetCodePage(DWORD hSession, DWORD dwValue, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetCodePage", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  if (dwValue != 1252) return call.Fail(TERR_INVALID_PARAMETER);
  return S_OK;
}

// Returns the panel count as a text of at most one character. The buffer comes from
// CoTaskMemAlloc, so the caller owns it and must release it with CoTaskMemFree.
HRESULT CScanner::GetControlPanelString(DWORD hSession, DWORD dwVariable, LPWSTR* ppszString, DWORD* pdwBytes,
                                        DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetControlPanelString", hSession, pdwErrorCode, 0);
  if (!call.Begin(ppszString && pdwBytes, true)) return call.Result();
  if (dwVariable != kPanelText) return call.Fail(TERR_INVALID_PARAMETER);
  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  const BOOL bOk = Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr);
  if (!bOk || m_Status.dwHostError) {
    TraceDevice("## ZSC : dwLastErr = 0x%.4X ", m_Status.dwHostError);
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_SCANNER_COMMUNICATION_FAILED);
  }
  TraceDevice("## ZSC : byPanelCount = %d ", m_Status.byPanelCount);
  // The number itself is the character; the session's limit may cut it.
  const WORD wLimit = call.Session().m_State.ControlPanelCaps.wMaxStringCharacters[0];
  // A count of 65 becomes "A"; a count of 0 is itself the terminator and gives an empty text.
  const char szText[2] = {static_cast<char>(m_Status.byPanelCount), '\0'};
  const int nLength = wLimit == 0 ? 0 : static_cast<int>(std::strlen(szText));
  // The size is in bytes and includes the terminator: 4 for one character, 2 for an empty text.
  const DWORD cbOut = static_cast<DWORD>(nLength + 1) * sizeof(WCHAR);
  auto* pszOut = static_cast<LPWSTR>(CoTaskMemAlloc(cbOut));
  if (!pszOut) {
    *ppszString = nullptr;
    return call.Fail(TERR_OUT_OF_MEMORY);
  }
  // Skipped for an empty text because the conversion treats a source length of 0 as an error. With
  // an explicit length it writes no terminator, so the next line must add it.
  if (nLength) MultiByteToWideChar(CP_ACP, 0, szText, nLength, pszOut, nLength);
  pszOut[nLength] = 0;
  *ppszString = pszOut;
  *pdwBytes = cbOut;
  return S_OK;
}

// Reads the text as a decimal number and sends it in a frame. The byte count parameter is ignored,
// so the text must end with a zero character. Unlike SetControlPanelValue, this does not wait for
// the panel to show the number.
HRESULT CScanner::SetControlPanelString(DWORD hSession, DWORD dwVariable, LPCWSTR pszString, DWORD,
                                        DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetControlPanelString", hSession, pdwErrorCode, 0);
  if (!call.Begin(pszString != nullptr, true)) return call.Result();
  if (dwVariable != kPanelText) return call.Fail(TERR_INVALID_PARAMETER);
  const WORD wLimit = call.Session().m_State.ControlPanelCaps.wMaxStringCharacters[0];
  // The cut is made after conversion, so it counts ANSI bytes: with a limit of 3, "1234" becomes
  // "123". A limit of 0 leaves nothing, which parses as 0.
  const std::string text = AnsiText(pszString).substr(0, wLimit);
  // Takes the leading digits and reports no error: "12a" gives 12 and "abc" gives 0.
  const long n = std::strtol(text.c_str(), nullptr, 10);
  // Only the low byte of n travels, followed by the low byte of n + 1: for 12 the frame is FA 01
  // 0C 0D FD, and for 255 the middle bytes are FF 00.
  const BYTE byFrame[5] = {0xFA, 0x01, static_cast<BYTE>(n), static_cast<BYTE>(n + 1), 0xFD};
  TraceDevice("## ZSC : ==> SetPanelLCDString");
  TraceDevice("## ZSC : nTmp = %d", static_cast<int>(n));
  if (!Succeeded(Send(call, zsc::ZOP_WRITE, kPanelCode, 1, sizeof(byFrame), byFrame, nullptr)))
    return call.Fail(TERR_NONE);
  return S_OK;
}

HRESULT CScanner::SetControlPanelDestinationString(DWORD hSession, DWORD, LPCWSTR, DWORD* pdwErrorCode) {
  return RefuseDestination(*this, "scanlib::SetControlPanelDestinationString", hSession, pdwErrorCode);
}

HRESULT CScanner::SetControlPanelDestinationInfoPair(DWORD hSession, DWORD, LPCWSTR, DWORD, DWORD* pdwErrorCode) {
  return RefuseDestination(*this, "scanlib::SetControlPanelDestinationInfoPair", hSession, pdwErrorCode);
}

// Unlike the two destination setters it has outputs, so it sets them to an empty list before
// failing; a caller that ignores the result still finds a count of 0 and a null array.
HRESULT CScanner::GetControlPanelDestinationIDList(DWORD hSession, DWORD* pdwDestCount, DWORD** ppdwDestIDArray,
                                                   DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetControlPanelDestinationIDList", hSession, pdwErrorCode, 0);
  if (!call.Begin(pdwDestCount && ppdwDestIDArray, true)) return call.Result();
  *pdwDestCount = 0;
  *ppdwDestIDArray = nullptr;  // no list: nothing for the caller to free
  return call.Fail(TERR_NONE);
}
