/*
 * Stands in for a scanner and its optional interfaces in tests. Calls pass through Reply, which
 * records them as text and returns the answer scripted for that method, or success by default; on
 * success the methods then copy preset public fields out or store what they were given. The
 * optional interfaces are separate objects that reach the shared state through owner. Page data is
 * generated: GetBufferInfo fixes the line size, StartScan rewinds the page and ReadScanEx delivers
 * it line by line. The functions at the end fill in typical capabilities for a device.
 */
#include "FakeScanner.h"

#include <algorithm>
#include <cstring>

#include "NuvaroError.h"

namespace enginetest {

namespace {

// Allocates with the COM task allocator, so the receiver frees the string with CoTaskMemFree. The
// extra character is the terminator: three characters need room for four. Null when the allocation
// fails.
LPWSTR TaskString(const std::u16string& s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return p;
}

}  // namespace

FakeScanner::FakeScanner() = default;

// The record keeps the full text with its arguments, but the answer is looked up by the part
// before the bracket: "SetLampTimer(15)" is recorded as such and answered by the entry for
// "SetLampTimer". Text without a bracket is used whole. The error code is written on success too,
// as 0 by default.
HRESULT FakeScanner::Reply(const std::string& call, DWORD* pdwError) {
  // The read-ahead thread may be calling ReadScanEx while the test's thread looks at the record,
  // so the list is used only under this lock.
  std::lock_guard guard(m_lock);
  m_calls.push_back(call);
  std::string method = call.substr(0, call.find('('));
  auto it = m_answers.find(method);
  ANSWER a = it == m_answers.end() ? ANSWER{S_OK, 0} : it->second;
  if (pdwError) *pdwError = a.dwError;
  return a.hr;
}

// Returns a copy, which stays valid while further calls are recorded.
std::vector<std::string> FakeScanner::Calls() const {
  std::lock_guard guard(m_lock);
  return m_calls;
}

// Compares the whole recorded text: "LockScanner" does not count "LockScanner(1,0)"; the arguments
// have to be given as well.
size_t FakeScanner::CountOf(const std::string& call) const {
  std::lock_guard guard(m_lock);
  return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

void FakeScanner::ClearCalls() {
  std::lock_guard guard(m_lock);
  m_calls.clear();
}

// Optional interfaces are found only when their name is in offered, so a test can present a device
// with IADF2 but without IADF3 although one object implements both. Anything else leaves the
// output null and returns E_NOINTERFACE.
HRESULT FakeScanner::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The interface pointers belong to this instance, so the table is built on each call and cannot
  // be static.
  const struct {
    const IID* piid;
    const char* pszName;
    IUnknown* p;
  } facets[] = {
      {&IID_IADF2, "IADF2", static_cast<IADF2*>(&m_adf)},
      {&IID_IADF3, "IADF3", static_cast<IADF3*>(&m_adf)},
      {&IID_IADF4, "IADF4", static_cast<IADF4*>(&m_adf)},
      {&IID_IXPA, "IXPA", static_cast<IXPA*>(&m_xpa)},
      {&IID_IXPA2, "IXPA2", static_cast<IXPA2*>(&m_xpa)},
      {&IID_IXPA3, "IXPA3", static_cast<IXPA3*>(&m_xpa)},
      {&IID_IXPA4, "IXPA4", static_cast<IXPA4*>(&m_xpa)},
      {&IID_INVRAMWrapper, "INVRAMWrapper", &m_nvram},
      {&IID_ICompression, "ICompression", &m_compression},
      {&IID_ILampTimer, "ILampTimer", &m_lampTimer},
      {&IID_IControlPanel, "IControlPanel", &m_controlPanel},
      {&IID_IHWProperty, "IHWProperty", &m_hwProperty},
      {&IID_IRGBMatrix, "IRGBMatrix", &m_rgbMatrix},
      {&IID_IJobReserve, "IJobReserve", &m_jobReserve},
      {&IID_ISPF, "ISPF", &m_spf},
      {&IID_IResCCD, "IResCCD", &m_resCCD},
      {&IID_IResolution, "IResolution", &m_resolution},
      {&IID_IScanCancel, "IScanCancel", &m_scanCancel},
  };
  if (riid == IID_IUnknown || riid == IID_IScanner) {
    *ppv = static_cast<IScanner*>(this);
  } else {
    for (const auto& f : facets) {
      if (*f.piid == riid && offered.count(f.pszName)) *ppv = f.p;
    }
  }
  if (!*ppv) return E_NOINTERFACE;
  // The reference is counted on the scanner for every interface, since the optional ones are its
  // members and live as long as it does.
  AddRef();
  return S_OK;
}

HRESULT FakeScanner::OpenScannerSession(LPCWSTR, DWORD, DWORD* phSession, DWORD* pdwError) {
  HRESULT hr = Reply("OpenScannerSession", pdwError);
  if (SUCCEEDED(hr)) *phSession = kSession;
  return hr;
}

HRESULT FakeScanner::CloseScannerSession(DWORD, DWORD* pdwError) { return Reply("CloseScannerSession", pdwError); }

HRESULT FakeScanner::LockScanner(DWORD, WORD wType, DWORD dwTimeout, DWORD* pdwError) {
  // Type and timeout go into the record, so a test can check how the lock was asked for: type 2
  // without waiting reads "LockScanner(2,0)".
  HRESULT hr = Reply("LockScanner(" + std::to_string(wType) + "," + std::to_string(dwTimeout) + ")", pdwError);
  // Successful locks are counted, not just flagged: two locks need two unlocks before LockCount
  // returns to 0.
  if (SUCCEEDED(hr)) ++m_nLocks;
  return hr;
}

HRESULT FakeScanner::UnlockScanner(DWORD, DWORD* pdwError) {
  HRESULT hr = Reply("UnlockScanner", pdwError);
  // A scripted failure leaves the count alone, so the lock is still held afterwards.
  if (FAILED(hr)) return hr;
  if (m_nLocks == 0) {  // scanlib refuses to unlock what is not locked
    *pdwError = 4;
    return E_FAIL;
  }
  --m_nLocks;
  return hr;
}

HRESULT FakeScanner::GetLampStatus(DWORD, BYTE* pb, DWORD* pdwError) {
  HRESULT hr = Reply("GetLampStatus", pdwError);
  if (SUCCEEDED(hr)) *pb = bFlatbedLampOn;
  return hr;
}

HRESULT FakeScanner::LampOn(DWORD, DWORD* pdwError) {
  HRESULT hr = Reply("LampOn", pdwError);
  if (SUCCEEDED(hr)) bFlatbedLampOn = 1;
  return hr;
}

HRESULT FakeScanner::LampOff(DWORD, DWORD* pdwError) { return Reply("LampOff", pdwError); }

HRESULT FakeScanner::GetScannerCapabilities(DWORD, SCANNER_CAPABILITIES* p, DWORD* pdwError) {
  HRESULT hr = Reply("GetScannerCapabilities", pdwError);
  if (SUCCEEDED(hr)) *p = scannerCaps;
  return hr;
}

// Answers with the preset bufferInfo, or computes the layout from the parameters when its
// dwBytesPerLine is 0. The answer is also kept in m_answeredInfo, from which ReadScanEx takes line
// size and page height, so this call has to come before the first read.
HRESULT FakeScanner::GetBufferInfo(DWORD, const SCANNER_PARAMETERS* p, BUFFER_INFO* pInfo, DWORD* pdwError) {
  HRESULT hr = Reply("GetBufferInfo", pdwError);
  if (FAILED(hr)) return hr;
  BUFFER_INFO info = bufferInfo;
  if (info.dwBytesPerLine == 0) {
    info = {};
    // Sizes are in 1/300 inch: a width of 2550 at 600 dpi gives 5100 pixels. Multiplying first
    // matters, as 75 / 300 in integers would be 0.
    info.dwPixelWidth = p->dwWidth * p->wXResolution / 300;
    info.dwPixelHeight = p->dwLength * p->wYResolution / 300;
    const DWORD bits = info.dwPixelWidth * p->byBitsPerChannel;
    // Black and white packs eight pixels into a byte and rounds up: 2550 pixels take 319 bytes. At
    // 8 bits the same line takes 2550 bytes in grey and 7650 in colour.
    info.dwBytesPerLine = p->dwScanMode == T_BW ? (info.dwPixelWidth + 7) / 8
                          : p->dwScanMode == T_GREYSCALE ? bits / 8
                                                         : bits * 3 / 8;
  }
  *pInfo = m_answeredInfo = info;
  return hr;
}
HRESULT FakeScanner::InitializeScanner(DWORD, DWORD* pdwError) { return Reply("InitializeScanner", pdwError); }
HRESULT FakeScanner::ResetScanner(DWORD, DWORD* pdwError) { return Reply("ResetScanner", pdwError); }
HRESULT FakeScanner::SetScannerParameters(DWORD, const SCANNER_PARAMETERS* p, DWORD* pdwError) {
  HRESULT hr = Reply("SetScannerParameters", pdwError);
  if (SUCCEEDED(hr)) lastParams = *p;
  return hr;
}

HRESULT FakeScanner::SetGammaTable(DWORD, UINT uSize, const BYTE*, const BYTE*, const BYTE*, DWORD* pdwError) {
  HRESULT hr = Reply("SetGammaTable", pdwError);
  if (SUCCEEDED(hr)) dwLastGammaSize = uSize;
  return hr;
}

// The page is rewound before the reply, so even a start scripted to fail clears the read counters
// and the list of requests.
HRESULT FakeScanner::StartScan(DWORD, DWORD* pdwError) {
  m_dwLinesRead = 0;
  m_nReads = 0;
  readRequests.clear();
  return Reply("StartScan", pdwError);
}
HRESULT FakeScanner::StopScan(DWORD, DWORD* pdwError) { return Reply("StopScan", pdwError); }
HRESULT FakeScanner::ReadScan(DWORD, BYTE*, DWORD, DWORD* pdwError) { return Reply("ReadScan", pdwError); }
HRESULT FakeScanner::ReadScanEx(DWORD, BYTE* pBuffer, DWORD dwRequest, DWORD* pdwRead, DWORD* pdwError) {
  *pdwRead = 0;
  // The zero-based number of this read within the page. Failed reads count too, so failAtRead and
  // endOfPageAtRead refer to attempts and not to successful reads.
  const int n = m_nReads++;
  readRequests.push_back(dwRequest);
  if (readDelayMs) Sleep(readDelayMs);
  // Runs before the call is recorded and outside the lock, so the hook can use Calls or CountOf
  // without its own thread holding the lock already.
  if (onRead) onRead(n);
  HRESULT hr = Reply("ReadScanEx", pdwError);
  if (FAILED(hr)) return hr;
  // The failure comes before any data is produced: the byte count stays 0 and the page position
  // does not move.
  if (n == failAtRead) {
    *pdwError = failCode;
    return E_FAIL;
  }
  const DWORD bpl = m_answeredInfo.dwBytesPerLine;
  const DWORD total = pageLines ? pageLines : m_answeredInfo.dwPixelHeight;
  // Only whole lines are delivered: a request of 1000 bytes with 300 per line gives 3 lines, 900
  // bytes. The remaining lines are the upper limit; pageLines, when set, replaces the announced
  // height and so makes a page shorter or longer than GetBufferInfo said.
  const DWORD lines = bpl ? std::min(dwRequest / bpl, total - m_dwLinesRead) : 0;
  for (DWORD l = 0; l < lines; ++l) {
    // The byte depends on the line within the page, not within this buffer, so the content is the
    // same however the page is divided into reads.
    for (DWORD c = 0; c < bpl; ++c) pBuffer[l * bpl + c] = PageByte(m_dwLinesRead + l, c);
  }
  m_dwLinesRead += lines;
  *pdwRead = lines * bpl;
  // The two ends differ. At endOfPageAtRead the lines just copied come together with the error, so
  // the caller must use the byte count despite E_FAIL. Otherwise the end takes a read of its own:
  // a page of 10 lines read 4 at a time gives 4, 4 and 2, and the fourth read reports the end with
  // no data.
  if (n == endOfPageAtRead || lines == 0) {
    *pdwError = n == endOfPageAtRead ? TERR_ADF_END_OF_PAGE : TERR_SCANNER_END_OF_PAGE;
    return E_FAIL;
  }
  return S_OK;
}

// --- Feeder ---

HRESULT FakeADF::GetADFCapabilities(DWORD, ADF_CAPABILITIES*, DWORD* e) { return owner->Reply("GetADFCapabilities", e); }
HRESULT FakeADF::ADFPaperFeed(DWORD, DWORD* e) { return owner->Reply("ADFPaperFeed", e); }
HRESULT FakeADF::ADFIsReady(DWORD, BYTE* pb, DWORD* e) {
  HRESULT hr = owner->Reply("ADFIsReady", e);
  // A negative sheets means no sheets are counted and bPaperReady answers directly; from 0 upwards
  // there is paper as long as the count is above 0.
  if (SUCCEEDED(hr)) *pb = owner->sheets < 0 ? owner->bPaperReady : owner->sheets > 0;
  return hr;
}
HRESULT FakeADF::GetADF2Capabilities(DWORD, ADF2_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetADF2Capabilities", e);
  if (SUCCEEDED(hr)) *p = owner->adf2Caps;
  return hr;
}
HRESULT FakeADF::SetADFOptions(DWORD, DWORD o, DWORD* e) { return owner->Reply("SetADFOptions(" + std::to_string(o) + ")", e); }
HRESULT FakeADF::ADFEjectMedia(DWORD, DWORD* e) { return owner->Reply("ADFEjectMedia", e); }
HRESULT FakeADF::ADF2PaperFeed(DWORD, DWORD* pdwLength, DWORD* e) {
  HRESULT hr = owner->Reply("ADF2PaperFeed", e);
  // Only a successful feed takes a sheet, and neither 0 nor a negative count is lowered. With 2
  // sheets, ADFIsReady reports paper until the second feed.
  if (SUCCEEDED(hr) && owner->sheets > 0) --owner->sheets;
  // The length is written even when the feed fails. kNotWritten leaves the caller's variable
  // untouched, which shows whether the caller set it beforehand.
  if (owner->dwFeedLength != FakeScanner::kNotWritten) *pdwLength = owner->dwFeedLength;
  return hr;
}
HRESULT FakeADF::GetADF3Capabilities(DWORD, ADF3_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetADF3Capabilities", e);
  if (SUCCEEDED(hr)) *p = owner->adf3Caps;
  return hr;
}
HRESULT FakeADF::GetHWDuplexToggleState(DWORD, BYTE* pb, DWORD* e) {
  HRESULT hr = owner->Reply("GetHWDuplexToggleState", e);
  if (SUCCEEDED(hr)) *pb = owner->bDuplexToggle;
  return hr;
}
HRESULT FakeADF::SetHWDuplexToggleState(DWORD, BYTE, DWORD* e) { return owner->Reply("SetHWDuplexToggleState", e); }
HRESULT FakeADF::ADFStartJob(DWORD, DWORD* e) { return owner->Reply("ADFStartJob", e); }
HRESULT FakeADF::ADFEndJob(DWORD, DWORD* e) { return owner->Reply("ADFEndJob", e); }
HRESULT FakeADF::GetADF4Capabilities(DWORD, ADF4_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetADF4Capabilities", e);
  if (SUCCEEDED(hr)) *p = owner->adf4Caps;
  return hr;
}
HRESULT FakeADF::GetADFInputTrayCapabilities(DWORD, WORD, ADF_INTRAY_CAPABILITIES*, DWORD* e) {
  return owner->Reply("GetADFInputTrayCapabilities", e);
}
HRESULT FakeADF::SetADFInputTray(DWORD, WORD, DWORD* e) { return owner->Reply("SetADFInputTray", e); }
HRESULT FakeADF::IsInputTrayLoaded(DWORD, WORD, BYTE*, DWORD* e) { return owner->Reply("IsInputTrayLoaded", e); }
HRESULT FakeADF::GetCurrentSide(DWORD, DWORD*, DWORD* e) { return owner->Reply("GetCurrentSide", e); }
HRESULT FakeADF::GetADFLampStatus(DWORD, BYTE*, DWORD* e) { return owner->Reply("GetADFLampStatus", e); }
HRESULT FakeADF::ADFLampOn(DWORD, DWORD* e) { return owner->Reply("ADFLampOn", e); }
HRESULT FakeADF::ADFLampOff(DWORD, DWORD* e) { return owner->Reply("ADFLampOff", e); }
HRESULT FakeADF::GetADFExtendedErrorInfo(DWORD, DWORD* pdwCode) {
  DWORD dwIgnored = 0;
  // This method has no error parameter, so the scripted error code goes into a local and only the
  // result reaches the caller.
  HRESULT hr = owner->Reply("GetADFExtendedErrorInfo", &dwIgnored);
  if (SUCCEEDED(hr)) *pdwCode = owner->dwExtendedError;
  return hr;
}

// --- Transparency adapter ---

HRESULT FakeXPA::GetXPACapabilities(DWORD, XPA_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetXPACapabilities", e);
  if (SUCCEEDED(hr)) *p = owner->xpaCaps;
  return hr;
}
HRESULT FakeXPA::XPAIsReady(DWORD, BYTE*, DWORD* e) { return owner->Reply("XPAIsReady", e); }
HRESULT FakeXPA::XPALampOn(DWORD, DWORD* e) {
  HRESULT hr = owner->Reply("XPALampOn", e);
  if (SUCCEEDED(hr)) owner->bXPALampOn = 1;
  return hr;
}
HRESULT FakeXPA::XPALampOff(DWORD, DWORD* e) { return owner->Reply("XPALampOff", e); }
HRESULT FakeXPA::GetXPALampStatus(DWORD, BYTE* pb, DWORD* e) {
  HRESULT hr = owner->Reply("GetXPALampStatus", e);
  if (SUCCEEDED(hr)) *pb = owner->bXPALampOn;
  return hr;
}
HRESULT FakeXPA::GetXPA3Capabilities(DWORD, XPA3_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetXPA3Capabilities", e);
  if (SUCCEEDED(hr)) *p = owner->xpa3Caps;
  return hr;
}
HRESULT FakeXPA::GetXPATemplate(DWORD, WORD w, XPA_TEMPLATE* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetXPATemplate(" + std::to_string(w) + ")", e);
  // Templates are numbered from 0. A number past the end still succeeds but leaves the caller's
  // structure as it was.
  if (SUCCEEDED(hr) && w < owner->templates.size()) *p = owner->templates[w];
  return hr;
}
HRESULT FakeXPA::PrepareXPAScan(DWORD, WORD, BYTE*, DWORD* e) { return owner->Reply("PrepareXPAScan", e); }
HRESULT FakeXPA::GetXPATemplateSelected(DWORD, WORD*, DWORD* e) { return owner->Reply("GetXPATemplateSelected", e); }
HRESULT FakeXPA::SelectXPATemplate(DWORD, WORD w, DWORD* e) {
  return owner->Reply("SelectXPATemplate(" + std::to_string(w) + ")", e);
}

// --- NVRAM, compression, lamp timer, panel, properties, matrix ---

HRESULT FakeNVRAM::GetNVRAMWrapperCapabilities(DWORD, NVRAMWrapper_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetNVRAMWrapperCapabilities", e);
  if (SUCCEEDED(hr)) *p = owner->nvramCaps;
  return hr;
}
HRESULT FakeNVRAM::GetNVRAMValue(DWORD, DWORD v, DWORD* pdw, DWORD* e) {
  HRESULT hr = owner->Reply("GetNVRAMValue(" + std::to_string(v) + ")", e);
  if (SUCCEEDED(hr)) *pdw = owner->nvram[v];
  return hr;
}
HRESULT FakeNVRAM::SetNVRAMValue(DWORD, DWORD v, DWORD dw, DWORD* e) {
  HRESULT hr = owner->Reply("SetNVRAMValue(" + std::to_string(v) + ")", e);
  // With bNarrowBornOnStore set, value 8 loses its top byte: 0x12345678 is stored as 0x00345678
  // and a later GetNVRAMValue returns that. Other values are stored whole.
  if (SUCCEEDED(hr)) owner->nvram[v] = (v == 8 && owner->bNarrowBornOnStore) ? dw & 0x00FFFFFF : dw;
  return hr;
}
HRESULT FakeNVRAM::GetNVRAMString(DWORD, DWORD, LPWSTR*, DWORD* e) { return owner->Reply("GetNVRAMString", e); }
HRESULT FakeNVRAM::SetNVRAMString(DWORD, DWORD, LPCWSTR, DWORD* e) { return owner->Reply("SetNVRAMString", e); }
HRESULT FakeNVRAM::RAWWriteNVRAM(DWORD, int, DWORD, const BYTE*, DWORD*, DWORD* e) {
  return owner->Reply("RAWWriteNVRAM", e);
}
HRESULT FakeNVRAM::RAWReadNVRAM(DWORD, int, DWORD, BYTE*, DWORD*, DWORD* e) { return owner->Reply("RAWReadNVRAM", e); }

HRESULT FakeCompression::GetCompressionCapabilities(DWORD, COMPRESSION_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetCompressionCapabilities", e);
  if (SUCCEEDED(hr)) *p = owner->compressionCaps;
  return hr;
}
HRESULT FakeCompression::SetCompressionType(DWORD, DWORD t, DWORD* e) {
  return owner->Reply("SetCompressionType(" + std::to_string(t) + ")", e);
}
HRESULT FakeCompression::SetCompressionTransferMode(DWORD, DWORD m, DWORD* e) {
  return owner->Reply("SetCompressionTransferMode(" + std::to_string(m) + ")", e);
}
HRESULT FakeCompression::SetCompressionLevel(DWORD, DWORD, DWORD l, DWORD* e) {
  // Only the level is recorded; the argument before it is left out of the text.
  return owner->Reply("SetCompressionLevel(" + std::to_string(l) + ")", e);
}

HRESULT FakeLampTimer::SetLampTimer(DWORD, WORD w, DWORD* e) {
  HRESULT hr = owner->Reply("SetLampTimer(" + std::to_string(w) + ")", e);
  if (SUCCEEDED(hr)) owner->wLampMinutes = w;
  return hr;
}

HRESULT FakeControlPanel::GetControlPanelCapabilities(DWORD, CONTROL_PANEL_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetControlPanelCapabilities", e);
  if (SUCCEEDED(hr)) *p = owner->panelCaps;
  return hr;
}
HRESULT FakeControlPanel::GetControlPanelValue(DWORD, DWORD, DWORD*, DWORD* e) {
  return owner->Reply("GetControlPanelValue", e);
}
HRESULT FakeControlPanel::SetControlPanelValue(DWORD, DWORD, DWORD, DWORD* e) {
  return owner->Reply("SetControlPanelValue", e);
}
HRESULT FakeControlPanel::SetCodePage(DWORD, DWORD, DWORD* e) { return owner->Reply("SetCodePage", e); }
HRESULT FakeControlPanel::GetControlPanelString(DWORD, DWORD, LPWSTR*, DWORD*, DWORD* e) {
  return owner->Reply("GetControlPanelString", e);
}
// The record holds the value number and the byte count but not the text, which is kept in
// panelText. The lock is tested after Reply, so a call refused for want of a lock still appears in
// the record.
HRESULT FakeControlPanel::SetControlPanelString(DWORD, DWORD v, LPCWSTR psz, DWORD cb, DWORD* e) {
  HRESULT hr = owner->Reply("SetControlPanelString(" + std::to_string(v) + "," + std::to_string(cb) + ")", e);
  // The scanner object takes panel text only from the process holding the lock.
  if (SUCCEEDED(hr) && owner->LockCount() == 0) {
    *e = 4;
    return E_FAIL;
  }
  if (SUCCEEDED(hr)) owner->panelText = psz;
  return hr;
}
HRESULT FakeControlPanel::SetControlPanelDestinationString(DWORD, DWORD, LPCWSTR, DWORD* e) {
  return owner->Reply("SetControlPanelDestinationString", e);
}

// An empty firmware stands for a device without the property and turns a successful reply into
// E_FAIL. Otherwise the caller receives an allocated copy that it has to free.
HRESULT FakeHWProperty::GetHWPropString(DWORD, LPCWSTR, LPWSTR* pp, DWORD* e) {
  HRESULT hr = owner->Reply("GetHWPropString", e);
  if (SUCCEEDED(hr) && owner->firmware.empty()) {
    *e = 14;
    return E_FAIL;
  }
  if (SUCCEEDED(hr)) *pp = TaskString(owner->firmware);
  return hr;
}
HRESULT FakeHWProperty::GetHWPropValue(DWORD, LPCWSTR psz, DWORD* pdw, DWORD* e) {
  HRESULT hr = owner->Reply("GetHWPropValue", e);
  if (FAILED(hr)) return hr;
  // Values are found by property name; a name the test did not enter fails, unlike a call without
  // a scripted answer.
  auto it = owner->hwValues.find(psz);
  if (it == owner->hwValues.end()) {
    *e = 14;
    return E_FAIL;
  }
  *pdw = it->second;
  return hr;
}

HRESULT FakeRGBMatrix::GetRGBMatrixCapabilities(DWORD, RGB_MATRIX_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetRGBMatrixCapabilities", e);
  if (SUCCEEDED(hr)) *p = owner->matrixCaps;
  return hr;
}
HRESULT FakeRGBMatrix::GetRGBMatrix(DWORD, RGB_MATRIX*, DWORD* e) { return owner->Reply("GetRGBMatrix", e); }
HRESULT FakeRGBMatrix::SetRGBMatrix(DWORD, const RGB_MATRIX* p, DWORD* e) {
  HRESULT hr = owner->Reply("SetRGBMatrix", e);
  if (SUCCEEDED(hr)) owner->lastMatrix = *p;
  return hr;
}

// --- Network reservation, profile text, resolution lists, cancel ---

HRESULT FakeJobReserve::JobReserveHW(DWORD, DWORD, DWORD* e) { return owner->Reply("JobReserveHW", e); }
HRESULT FakeJobReserve::JobReleaseHW(DWORD, DWORD* e) { return owner->Reply("JobReleaseHW", e); }
HRESULT FakeJobReserve::GetJobState(DWORD, DWORD* pdw, DWORD* e) {
  HRESULT hr = owner->Reply("GetJobState", e);
  if (SUCCEEDED(hr)) *pdw = owner->dwJobState;
  return hr;
}
HRESULT FakeJobReserve::SetUserReadyToScanState(DWORD, DWORD s, DWORD* e) {
  return owner->Reply("SetUserReadyToScanState(" + std::to_string(s) + ")", e);
}

HRESULT FakeSPF::GetSPFCapabilities(DWORD, SPF_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetSPFCapabilities", e);
  if (SUCCEEDED(hr)) {
    *p = {};
    // An override other than 0 announces a length that differs from the text, to test how a caller
    // copes with the mismatch.
    p->dwProfileLength = owner->spfLengthOverride ? owner->spfLengthOverride
                                                   : static_cast<DWORD>(owner->spfText.size());
  }
  return hr;
}
HRESULT FakeSPF::GetSPFData(DWORD, DWORD cb, BYTE* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetSPFData", e);
  // Copies the smaller of the two sizes: with a 100-byte buffer and 40 bytes of text, 40 are
  // written and the rest of the buffer is left alone.
  if (SUCCEEDED(hr)) std::memcpy(p, owner->spfText.data(), std::min<size_t>(cb, owner->spfText.size()));
  return hr;
}

HRESULT FakeResCCD::GetResCCDCapabilities(DWORD, WORD m, RESCCD_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetResCCDCapabilities(" + std::to_string(m) + ")", e);
  // There are four lists, indexed by the mode. A higher mode succeeds without writing anything, so
  // the caller's structure keeps its content.
  if (SUCCEEDED(hr) && m < 4) *p = owner->legacyLists[m];
  return hr;
}

HRESULT FakeResolution::GetResolutionCapabilities(DWORD, WORD m, RESOLUTION_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetResolutionCapabilities(" + std::to_string(m) + ")", e);
  if (SUCCEEDED(hr) && m < 4) *p = owner->resLists[m];
  return hr;
}

HRESULT FakeScanCancel::GetScanCancelCapabilities(DWORD, SCANCANCEL_CAPABILITIES* p, DWORD* e) {
  HRESULT hr = owner->Reply("GetScanCancelCapabilities", e);
  if (SUCCEEDED(hr)) {
    *p = {};
    // Marks the running scan as one that can be cancelled. The flag is only reached when
    // "IScanCancel" is in offered.
    p->byFlags = 1;
  }
  return hr;
}
HRESULT FakeScanCancel::CancelScan(DWORD, DWORD, DWORD* e) { return owner->Reply("CancelScan", e); }

// --- Set-ups ---

void SetFlatbedScanner(FakeScanner& fake) {
  SCANNER_CAPABILITIES& c = fake.scannerCaps;
  // Cleared first, so that nothing from an earlier set-up remains and fields not named below are
  // 0.
  c = {};
  // Copies four characters without a terminator; the bytes after them are already zero from the
  // clearing.
  std::memcpy(c.byModelNumber, "5130", 4);
  c.wLampWarmupTime = 30;
  c.wOpticalResolution = 600;
  c.wMaximumXResolution = 1200;
  c.wMaximumYResolution = 1200;
  c.wMinimumResolution = 75;
  // In 1/300 inch, as GetBufferInfo reckons: 2550 is 8.5 inches and 3510 is 11.7.
  c.dwMaximumWidth = 2550;
  c.dwMinimumWidth = 75;
  c.dwMaximumHeight = 3510;
  c.dwMinimumHeight = 75;
  c.dwScanModesSupported = T_COLOR | T_GREYSCALE | T_BW;
  c.dwScanOptionsSupported = T_OPTION_PREVIEW | T_OPTION_BW_DITHER;
  c.wGreyChannelsSupported = T_GREY_GREEN | T_GREY_NTSC;
  c.wPaperPath = 0;
  c.byColorBitsPerChannel[0] = 8;
  c.byColorBitsPerChannel[1] = 16;
  c.byGreyBitsPerChannel[0] = 8;
  c.byGreyBitsPerChannel[1] = 16;
  // The three gamma values belong together: 256 entries of one byte each, with 255 as the largest
  // a byte can hold.
  c.dwGammaEntriesPerChannel = 256;
  c.dwGammaMaxEntryValue = 255;
  c.dwGammaBytesPerEntry = 1;
}

void AddFeeder(FakeScanner& fake) {
  // Adds to what is offered and keeps the rest, so it can follow SetFlatbedScanner. IADF4 is not
  // included; a test that needs it inserts the name itself.
  fake.offered.insert({"IADF2", "IADF3"});
  ADF2_CAPABILITIES& a = fake.adf2Caps;
  a = {};
  a.byHasADF = 1;
  a.byADFCanDetectEndOfPage = 1;
  a.dwADFOptionsSupported = T_ADF_DUPLEX | T_ADF_MULTIPAGE_FLOW | T_ADF_FLIP_DUPLEX_PAGE_DATA;
  a.wOpticalResolution = 600;
  a.wMinimumResolution = 75;
  a.wMaximumXResolution = a.wMaximumYResolution = 600;
  a.dwMaximumWidth = 2550;
  a.dwMaximumHeight = 4200;
  a.dwDuplexMaximumWidth = 2550;
  a.dwDuplexMaximumHeight = 4200;
  a.dwScanModesSupported = T_COLOR | T_GREYSCALE | T_BW;
  a.byColorBitsPerChannel[0] = 8;
  a.byGreyBitsPerChannel[0] = 8;
  ADF3_CAPABILITIES& b = fake.adf3Caps;
  b = {};
  b.byHasADF = 1;
  b.wMaxFeederCapacity = 0;
  b.wRotation = 180;
}

// Offers all four adapter interfaces over one set of capabilities. nTemplates must not be
// negative, as it is converted to unsigned types; 0 gives an adapter without templates.
void AddAdapter(FakeScanner& fake, int nTemplates) {
  fake.offered.insert({"IXPA", "IXPA2", "IXPA3", "IXPA4"});
  XPA_CAPABILITIES& x = fake.xpaCaps;
  x = {};
  x.byHasXPA = 1;
  x.wLampWarmupTime = 60;
  x.dwScanModesSupported = T_COLOR | T_COLOR_S3L;
  x.dwScanOptionsSupported = T_OPTION_IR;
  x.byColorBitsPerChannel[0] = 8;
  x.byColorBitsPerChannel[1] = 16;
  x.wRotation = 90;
  fake.xpa3Caps = {};
  fake.xpa3Caps.wNumTemplates = static_cast<WORD>(nTemplates);
  fake.templates.assign(static_cast<size_t>(nTemplates), XPA_TEMPLATE{});
  for (int i = 0; i < nTemplates; ++i) {
    // Each template gets its own values, so a test can tell which one was used: index 0 has
    // rotation 10 and type 1, index 2 has rotation 30 and type 3.
    fake.templates[static_cast<size_t>(i)].wRotation = static_cast<WORD>(10 * (i + 1));
    fake.templates[static_cast<size_t>(i)].wTemplateType = static_cast<WORD>(i + 1);
  }
}

}  // namespace enginetest
